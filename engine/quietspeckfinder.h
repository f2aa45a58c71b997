#pragma once

#include <opencv2/core.hpp>

#include "engine/runcomponents.h"

// Finds faint specks on quiet ground (sky, skin, a night sky): where nothing
// around a speck comes near its contrast, a speck a few grains deep is
// foreign all the same. Its contrast is read against the mean of a ring
// around it, which grain does not bias the way the upper or lower envelope
// of a closing or opening is biased, so the bar can follow the grain
// closely: for specks of a few pixels at their single pixels, for wide faint
// blots over the mean of a square of them, in which the grain averages out.
// A speck counts when it stands well above the spread of that contrast in
// its block, is compact, its ground around it is quiet, it has no like
// nearby (stars, grain clumps and dots repeat) and it does not lie inside a
// larger shape of the other polarity; a wide blot also has no sharp point
// in it, as a star has. Beside a seam with texture, whose bar the blocks
// near it share, a speck of a few pixels is read against the bar of the
// patches of its own ground, and is then also no end of a line.
class QuietSpeckFinder {
public:
    // Sets 1 in mask (picture's size, CV_8U) on the specks. picture is the
    // smoothed grey scan; dark and light are the detector's wide contrasts
    // (CV_8U, picture's size) of dark and light shapes; faint is the least
    // contrast a mark reaches at the strength in use. components is the
    // detector's labelling of the same size, reused for its label image.
    static void find(cv::Mat& mask, const cv::Mat& picture, const cv::Mat& dark, const cv::Mat& light, int faint,
                     RunComponents& components);
};
