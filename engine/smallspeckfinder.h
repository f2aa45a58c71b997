#pragma once

#include <opencv2/core.hpp>

#include "engine/runcomponents.h"

// Finds small compact specks (a few pixels to a few dozen) too faint for the
// wide background of the dust detector: against a background only a little
// wider than the speck, a nearby larger shape or a steep slope of the
// picture does not swallow the speck's contrast, and without further
// softening a speck of two pixels keeps most of its peak. A speck counts
// when it stands well above the grain of its block (or a little less far
// above it on quiet ground, where nothing around it comes near its
// contrast), is compact, has no like of either polarity nearby (stars,
// dots, leaves and lashes repeat) and does not lie inside a larger shape of
// the other polarity (a catch-light in a pupil, a gap between leaves).
class SmallSpeckFinder {
public:
    // Sets 1 in mask (picture's size, CV_8U) on the specks. picture is the
    // smoothed grey scan; dark and light are the detector's wide contrasts
    // (CV_8U, picture's size) of dark and light shapes; faint is the least
    // contrast a mark reaches at the strength in use. components is the
    // detector's labelling of the same size, reused for its label image.
    static void find(cv::Mat& mask, const cv::Mat& picture, const cv::Mat& dark, const cv::Mat& light, int faint,
                     RunComponents& components);
};
