#pragma once

#include <opencv2/core.hpp>

// Finds specks of a few pixels on the leaves of prints, whose JPEG halved
// the chroma.
//
// The JPEG keeps one chroma for every square of four pixels, so a speck of
// a few pixels takes most of the leaf's chroma from the pixels around it and
// keeps only its own luminance. Among leaves a small dot brighter or darker
// than its surround is common: a lit tip of a leaf, a gap seen between
// leaves, the grain and the veins. But a lit tip is more of the leaf's
// colour, and gains chroma as it brightens; a pale speck that stands far
// above the grain and the veins, or above the lit sides of the leaves
// around, and keeps no more than about the ring's chroma is grey laid over
// the leaf. A gap is dark by a colour of its own, and the
// decoder smears the leaves' chroma into it, so it keeps at least the
// leaves' ratio of chroma to luminance; a dark speck takes chroma away with
// the luminance, and keeps less.
class LeafDotFinder {
public:
    // Sets 1 in mask (CV_8UC1, rgb's size) on the specks found; leaves the
    // other pixels as they are. rgb is CV_8UC3 in red, green, blue order,
    // a print whose chroma a JPEG halved. ground holds, for every block of
    // side pixels of the scan, whether it is busy, colourful ground
    // (non-zero); only on its foliage is anything found. strength 1..6 says
    // how faint a speck still counts.
    static void find(cv::Mat& mask, const cv::Mat& rgb, const cv::Mat1b& ground, int side, int strength);
};
