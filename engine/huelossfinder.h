#pragma once

#include <opencv2/core.hpp>

// Finds grey specks and hairs that differ from a smooth, coloured ground
// more in hue than in brightness: dust near the level of a night sky, faint
// to the luminance and hidden among its stars, yet plain to see as grey on
// the blue.
//
// A grey layer at opacity a takes a of the ground's chroma away and moves
// the luminance toward its own level; the picture's own light points (stars,
// lamps) add light and keep their ground's hue, a point's own tint moving
// it by a small share of the light it adds. A patch whose loss of chroma is
// large against its change in brightness, on a ground of one hue around it,
// is such a layer. The work is done at half resolution, where a print's JPEG
// keeps its chroma and the film's colour noise is halved.
class HueLossFinder {
public:
    // Sets 1 in mask (CV_8UC1, rgb's size) on the marks found; leaves the
    // other pixels as they are. rgb is CV_8UC3 in red, green, blue order,
    // half its cv::pyrDown (which other passes read as well). strength 1..6
    // says how faint a mark still counts. OpenCV errors pass through to the
    // caller.
    static void find(cv::Mat& mask, const cv::Mat& rgb, const cv::Mat& half, int strength);
};
