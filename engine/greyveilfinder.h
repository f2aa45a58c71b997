#pragma once

#include <opencv2/core.hpp>

// Finds translucent dark grey specks of ten to a few hundred pixels on busy,
// colourful ground (foliage) on film: dust on a positive frame.
//
// Such a speck dims the leaves under it about as a shade does, and in
// luminance it joins the gaps between them. But a shade scales a leaf's
// colour toward black, and a gap has a colour of its own, while a grey layer
// mixes every leaf under it with the same grey at the same share. So all
// round the speck, whichever leaf or gap its edge crosses, the colour just
// inside keeps one share of the hue just outside, and follows the line from
// it to one grey: the dust's.
class GreyVeilFinder {
public:
    // Sets 1 in mask (CV_8UC1, rgb's size) on the specks found; leaves the
    // other pixels as they are. rgb is CV_8UC3 in red, green, blue order,
    // with chroma as sharp as its luminance (film). ground holds, for every
    // block of side pixels of the scan, whether it is busy, colourful ground
    // (non-zero); only there is anything found. strength 1..6 says how faint
    // a speck still counts.
    static void find(cv::Mat& mask, const cv::Mat& rgb, const cv::Mat1b& ground, int side, int strength);
};
