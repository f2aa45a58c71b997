#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "engine/neighbourgrid.h"

// The likes of a mark: the other marks of its kind within a radius. Stars,
// grain clumps and halftone dots repeat, a speck of dust mostly stands
// alone. The marks are kept by cells as wide as the radius, so that a count
// visits the nine cells around a mark only.
class LikeGrid {
public:
    // An empty grid over an image of the given size.
    LikeGrid(cv::Size size, int like_radius);
    // Adds the mark numbered index, centred at (x, y).
    void add(int index, float x, float y);
    // Whether fewer than limit others lie within the radius of the mark
    // numbered index at (x, y); near the image's edge the limit shrinks
    // with the part of the neighbourhood the image holds.
    bool alone(int index, float x, float y, double limit) const;
    // Whether fewer than limit others lie within the radius around (x, y)
    // whose part inside the image is as large as the whole neighbourhood
    // (at most twice the radius): near the image's edge a mark is judged by
    // as much of the field as one inside it.
    bool alone_in_field(int index, float x, float y, double limit) const;

private:
    struct Mark {
        int index;
        float x;
        float y;
    };

    int likes_of(int index, float x, float y, float within) const;

    cv::Size image;
    int radius;
    std::vector<Mark> marks;
    NeighbourGrid grid;
};
