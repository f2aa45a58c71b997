#pragma once

#include <opencv2/core.hpp>

// Finds hairs, fibres and scratches: long thin curves that lie on top of the
// picture. Their contrast may be too faint, pixel by pixel, to stand above
// the grain, but the mean along a short line that follows the curve stands
// far above it, while grain averages away. A curve counts as a mark when it
// is long, thin, bends smoothly and crosses its ground (the same ground on
// both of its sides); the picture's own line work joins larger structures
// (twigs their boughs, lashes their lid) and is left alone.
class HairFinder {
public:
    // Sets 1 in mask (contrast's size, CV_8U) on the curves of one polarity.
    // contrast is the CV_8U difference of the picture to its background that
    // lost every mark of the polarity (softened over 3 x 3), picture the
    // smoothed grey scan, colour the RGB scan (empty for a grey one). faint
    // is the least contrast a mark reaches at the strength in use.
    static void find(cv::Mat& mask, const cv::Mat& contrast, const cv::Mat& picture, const cv::Mat& colour, int faint);
};
