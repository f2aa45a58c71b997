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

    // While one lives, a large block freed is kept for the next image of
    // its size: a detector's stages drop and take images of the scan's size
    // one after another, and fresh pages cost the system their clearing.
    // A request that no kept block fits first frees them all, so no more
    // memory is held than a plain allocator's highest point; the last one
    // to end frees the rest.
    class Reuse {
    public:
        Reuse();
        ~Reuse();
        Reuse(const Reuse&) = delete;
        Reuse& operator=(const Reuse&) = delete;
    };
};
