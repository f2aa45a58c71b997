#pragma once

#include <opencv2/core.hpp>

// Finds translucent pale specks on busy, colourful ground (foliage): on
// film, where the chroma keeps the sensor's own detail pixel by pixel, and
// the wider ones on prints, whose JPEG halved the chroma.
//
// A pale speck over a leaf lightens it about as much as a lit leaf stands
// above the darker leaves and gaps around it, and keeps the leaf's hue, so
// neither the luminance nor the hue tells it. But a lit leaf is more of its
// colour: its chroma grows with its luminance, and its ratio of chroma to
// luminance stays that of the leaves around it. A pale grey layer adds
// luminance and no chroma: the ratio falls well below theirs, even where
// the leaf under the speck is lighter than its ring and keeps all of the
// ring's chroma. On film the same share tells a pale speck over a dark gap
// between the leaves, which it lifts to about the leaves' own level.
class PaleLeafFinder {
public:
    // Sets 1 in mask (CV_8UC1, rgb's size) on the specks found; leaves the
    // other pixels as they are. rgb is CV_8UC3 in red, green, blue order.
    // ground holds, for every block of side pixels of the scan, whether it
    // is busy, colourful ground (non-zero); only there is anything found.
    // sharp says that the scan's chroma is as sharp as its luminance (no
    // JPEG halved it); where it is not, only the larger specks are judged.
    // strength 1..6 says how faint a speck still counts.
    static void find(cv::Mat& mask, const cv::Mat& rgb, const cv::Mat1b& ground, int side, bool sharp, int strength);
};
