#pragma once

#include <opencv2/core.hpp>

#include "engine/runcomponents.h"

// Finds faint grey specks on quiet coloured ground (sky, skin) by the
// chroma they take away. A grey mark laid over a coloured ground at opacity
// a lowers the ground's chroma by (1 - a) along the ground's own hue, while
// grain and the picture's shading brighten or darken all three channels
// alike and leave the chroma as it is. Where the grain hides a speck a few
// pixels across in the luminance, the speck still shows in the chroma it
// lost, against little more than the scanner's noise. A speck counts when
// its loss stands well above the spread of that loss in its block, it is
// small, its brightness moved towards the grey of dust by as much as its
// chroma says (a shadow or a stroke of paint does not), the ground around
// it is quiet and it has no like nearby (stars and dots repeat).
class ChromaSpeckFinder {
public:
    // Sets 1 in mask (rgb's size, CV_8U) on the specks; the marks already
    // in it are left out of the search and of its likes. rgb is CV_8UC3 in
    // red, green, blue order; picture the smoothed grey scan; faint the least
    // contrast a mark reaches at the strength in use. components is the
    // detector's labelling of the same size, reused for its label image.
    static void find(cv::Mat& mask, const cv::Mat& rgb, const cv::Mat& picture, int faint, RunComponents& components);
};
