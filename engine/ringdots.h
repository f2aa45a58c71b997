#pragma once

#include <opencv2/core.hpp>

// Dots of a few pixels on busy ground that stand out of every pixel around
// them: brighter (or darker) than each pixel of the borders of two squares
// about them, the nearer pair for a dot of a pixel or two, the farther for
// one of four or five. Between a dot and those rings lies its soft edge.
// Among leaves nearly every pixel fails at the first pixel looked at, so
// the rings are read pixel by pixel.
class RingDots {
public:
    // The farthest ring from a dot, in pixels.
    static const int farthest = 4;

    // The box of the scan that holds the blocks of ground (side pixels each,
    // non-zero in ground), widened by reach; empty without ground.
    static cv::Rect ground_box(const cv::Mat1b& ground, int side, const cv::Mat& rgb, int reach);
    // The luminance of an RGB image (CV_8UC3, red, green, blue), CV_8UC1.
    static cv::Mat luma_of(const cv::Mat& rgb);
    // Whether (x, y) of luma rises by at least rise above every pixel of
    // both rings of one of the pairs (light), or sinks that far below them.
    static bool stands_out(const cv::Mat& luma, int x, int y, int rise, bool light);
    // The pixels of luma, a box of the scan whose corner is origin, that
    // lie on the ground and stand out so: 1, else 0.
    static cv::Mat candidates(const cv::Mat& luma, const cv::Mat1b& ground, int side, cv::Point origin, int rise, bool light);
};
