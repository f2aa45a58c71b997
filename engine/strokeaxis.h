#pragma once

#include <opencv2/imgproc.hpp>

// A shape of the dust finders read as a straight stroke, from its moments:
// its length along its main axis, its mean width across and the direction
// of that axis. A lash, a hair's piece and a speck all get one; how long
// they are against how wide tells a stroke from a blot.
class StrokeAxis {
public:
    float length;
    float width;
    cv::Point2f along;

    // The axis of a shape of at least one pixel.
    static StrokeAxis of(const cv::Moments& m);
};
