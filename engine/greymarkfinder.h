#pragma once

#include <opencv2/core.hpp>

// Finds grey dust on colourful, busy ground, where the luminance alone
// cannot tell a speck from the leaves around it: foliage is a texture of
// leaves of every shade and of the size of dust.
//
// Dust is grey and lies on top. A grey level laid over a coloured ground at
// opacity a keeps the ground's hue but lowers its chroma by (1 - a), while
// the luminance moves toward the dust's level; a shadow or a darker leaf
// keeps the ratio of chroma to luminance instead. Where the ground is
// clearly saturated and textured, a patch whose ratio falls far below its
// ground's is a mark. Elsewhere (sky, skin, night, grey pictures) nothing is
// found: the luminance detector knows those grounds better. The work is done
// at half resolution, where a print's JPEG keeps its chroma, and again at
// full resolution for the specks of a few pixels, more strictly where a JPEG
// halved the chroma; the smallest light specks there are judged against a
// ring around them (PaleDotFinder).
class GreyMarkFinder {
public:
    // Sets 1 in mask (CV_8UC1, rgb's size) on the marks found; leaves the
    // other pixels as they are. rgb is CV_8UC3 in red, green, blue order,
    // half its cv::pyrDown (which other passes read as well). strength 1..6
    // says how faint a mark still counts. OpenCV errors pass through to the
    // caller.
    static void find(cv::Mat& mask, const cv::Mat& rgb, const cv::Mat& half, int strength);
};
