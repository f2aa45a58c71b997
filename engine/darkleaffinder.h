#pragma once

#include <opencv2/core.hpp>

// Finds translucent dark grey specks on the busy, colourful ground
// (foliage) of prints, whose JPEG halved the chroma.
//
// Such a speck lies over leaves and the dark gaps between them, and is
// darker than the leaves around it about as much as a shaded leaf is, so
// the luminance does not tell it; and a near-black layer keeps the leaf's
// hue, as a shadow does. But a layer of a dark grey well above black adds
// a little grey to what it dims: the pixels keep less of the leaves' ratio
// of chroma to luminance than a shaded leaf, which keeps all of it. Where
// that share falls far enough, over a patch wide enough for the halved
// chroma to be its own, the patch is a speck.
class DarkLeafFinder {
public:
    // Sets 1 in mask (CV_8UC1, rgb's size) on the specks found; leaves the
    // other pixels as they are. rgb is CV_8UC3 in red, green, blue order.
    // ground holds, for every block of side pixels of the scan, whether it
    // is busy, colourful ground (non-zero); only there is anything found.
    // strength 1..6 says how faint a speck still counts.
    static void find(cv::Mat& mask, const cv::Mat& rgb, const cv::Mat1b& ground, int side, int strength);
};
