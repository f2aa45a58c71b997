#pragma once

#include <opencv2/core.hpp>

// Finds the small light specks on busy, colourful ground (foliage), a few
// pixels across, which the chroma of the larger marks does not show.
//
// Among leaves a small bright dot is common: a lit piece of a leaf between
// darker ones. But a brighter piece of leaf is more of the leaf's colour,
// its chroma grows with its luminance, while a pale grey speck over a leaf
// brightens it and takes chroma away. A dot brighter than every pixel of a
// ring around it, that keeps the ring's hue at less of its chroma, is dust.
class PaleDotFinder {
public:
    // Sets 1 in mask (CV_8UC1, rgb's size) on the specks found; leaves the
    // other pixels as they are. rgb is CV_8UC3 in red, green, blue order.
    // ground holds, for every block of side pixels of the scan, whether it
    // is busy, colourful ground (non-zero); only there is anything found.
    // sharp says that the scan's chroma is as sharp as its luminance (no
    // JPEG halved it). strength 1..6 says how faint a speck still counts.
    static void find(cv::Mat& mask, const cv::Mat& rgb, const cv::Mat1b& ground, int side, bool sharp, int strength);
};
