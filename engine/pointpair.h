#pragma once

#include <opencv2/core.hpp>

// Whether a light candidate is drawn out like two stars side by side. Two
// points closer than their own width run into one shape without a dip, but
// across the line through them it stays as narrow as one star, and along it
// it is drawn out; a speck of the same area is as wide one way as the other,
// or wider than a star across. Faint shapes are left alone: grain shapes
// their spread more than their light does.
class PointPair {
public:
    // Whether the candidate (label in labels, within box; its contrast, CV_8U,
    // peaking at peak) has a star's narrow spread across its long axis and
    // a pair's length along it.
    static bool side_by_side(const cv::Mat& contrast, const cv::Mat& labels, int label, const cv::Rect& box, int peak);
};
