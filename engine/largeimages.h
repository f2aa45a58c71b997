#pragma once

#include <opencv2/core.hpp>

// An allocator of cv::Mat pixels for the working images of a large scan
// (tens of megabytes each, written once, dropped after one use): blocks
// aligned for the system's large pages and asked to be backed by them, so
// that first writing and freeing them costs little of the time the pixel
// work itself takes. Small images get the usual blocks. Set it on a Mat
// before it is created: mat.allocator = LargeImages::allocator().
class LargeImages {
public:
    static cv::MatAllocator* allocator();
};
