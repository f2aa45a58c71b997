#pragma once

#include <opencv2/core.hpp>

// Finds dark specks of a few pixels on busy, colourful ground (foliage) on
// film: dust on a positive frame, pinholes on an inverted negative.
//
// Among leaves a small dark dot is common: a gap between leaves seen
// through a hole in them, a leaf's shadowed tip. But such a dot has a
// colour of its own, the gap's or the shadowed leaf's, which keeps much of
// the chroma of the leaves around it or strays from their hue. A speck is
// grey: the ring's hue, exactly, at a small share of its chroma. Film keeps
// the chroma of every pixel, so a dot of a few pixels still shows it. A
// translucent speck, mixed with the leaf by the optics, keeps more of that
// chroma, but on the way from the leaf's colour to a grey, not to black.
class DarkDotFinder {
public:
    // Sets 1 in mask (CV_8UC1, rgb's size) on the specks found; leaves the
    // other pixels as they are. rgb is CV_8UC3 in red, green, blue order,
    // with chroma as sharp as its luminance (film). ground holds, for every
    // block of side pixels of the scan, whether it is busy, colourful ground
    // (non-zero); only there is anything found. strength 1..6 says how faint
    // a speck still counts.
    static void find(cv::Mat& mask, const cv::Mat& rgb, const cv::Mat1b& ground, int side, int strength);
};
