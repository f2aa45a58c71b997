#pragma once

#include <opencv2/core.hpp>

// Finds dust on printed pictures made of a screen of dots (magazine and
// newspaper pictures), where every dot is a dark mark of the size of dust
// and the luminance detector rightly leaves them all alone.
//
// Where a block of the picture is a regular screen (its spectrum holds most
// of its energy in a few sharp peaks), the screen is removed by a mean over
// about one period: what is left is the tone the dots print. A speck on top
// breaks the screen: a light one covers the dots and raises the tone, a dark
// one fills the gaps and lowers it, over an area of its own size. The dots
// themselves leave the tone smooth. Elsewhere nothing is done, at the cost
// of a quick look at each block.
class ScreenMarkFinder {
public:
    // Sets 1 in mask (CV_8UC1, picture's size) on the marks found; leaves
    // the other pixels as they are. picture is the smoothed grey CV_8UC1
    // scan; faint is the least contrast (levels) a mark reaches. OpenCV
    // errors pass through to the caller.
    static void find(cv::Mat& mask, const cv::Mat& picture, int faint);
};
