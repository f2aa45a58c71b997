#pragma once

#include <vector>

#include "engine/image.h"
#include "engine/point.h"

// One traced region of a 0/1 mask.
class Blob {
public:
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    int extent() const { return width() > height() ? width() : height(); }
    double aspect() const { return double(width()) / double(height()); }
    bool touches_frame(const Image& img) const;
    // Fills where the row and column spans of the contour overlap with v and
    // clears the rest of the row spans; v should not be 3.
    void mark_area(Image& img, uchar v) const;

    Point centre;
    int area = 0;
    int perimeter = 0;
    int diagonal = 0;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    // The pixels the walk arrived at, in walking order; repeats kept.
    std::vector<Point> contour;
    int flag = 1;
};
