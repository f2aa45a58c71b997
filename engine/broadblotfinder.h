#pragma once

#include <opencv2/core.hpp>

// Finds wide, faint blots of dust on smooth ground: a dozen to a few dozen
// levels over 15 to 30 pixels. They nearly fill the detector's background
// square, which then sees little of them, and over their width the grain
// averages out, so they show plainly against the mean of a wide ring. What
// tells them from the picture's own soft shapes (a cloud, a shade of skin, a
// glow) is their edge: the ground reaches right up to a blot on every side,
// where a soft shape falls off gradually, and a blot's top is flat. The
// ground beyond is quiet, where texture is not, and few like it stand near.
class BroadBlotFinder {
public:
    // Sets 1 in mask (picture's size, CV_8U) on the blots it finds that the
    // mask does not hold yet. picture is the smoothed grey scan; faint is
    // the least contrast a mark reaches at the strength in use.
    static void find(cv::Mat& mask, const cv::Mat& picture, int faint);
};
