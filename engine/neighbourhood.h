#pragma once

#include <opencv2/core.hpp>

// The surround of a mark, as the dust finders judge it: a box widened by a
// reach, and how much of a square neighbourhood the image holds (near its
// edge part of a mark's likes are missing, and counts of them shrink).
class Neighbourhood {
public:
    // The box grown by reach on every side, within the image.
    static cv::Rect grown(const cv::Rect& box, int reach, const cv::Mat& image);
    // The share of the square of the given half side around (x, y) that
    // lies in an image of the given size: at least a quarter, at most all.
    static double seen_share(float x, float y, float half, cv::Size size);
    // Whether the ground between gap and reach of box is quiet in contrast
    // (CV_8S): at most share of its pixels reach level in either polarity.
    static bool quiet(const cv::Mat& contrast, const cv::Rect& box, int gap, int reach, float level, float share);
};
