#pragma once

#include <opencv2/core.hpp>

// Finds grey specks on dim, coloured, quiet ground: a night sky, a dark
// blue or brown backdrop. There the dust of a positive film, dark as it is,
// often lies near the ground's own luminance, or even above it, and the
// film's grain, strongest in the dark, hides it from the luminance.
//
// Dust is grey, and grain is grey too: the grain moves all three channels
// alike and leaves the chroma as it was, with only the sensor's colour noise
// in it. A grey mark at opacity a takes a of the ground's chroma away,
// straight toward grey. So at each pixel the chroma lost along the ground's
// own hue, the mean of a small square against the mean of a ring around it,
// shows the mark far above the noise, while the luminance it moved tells the
// mark's own level: the ground's luminance plus the luminance change over
// the opacity. A speck counts when that level is a dark grey (dust on a
// positive is nearly black; a star, a light, is far lighter for the chroma
// it takes), its opacity is one a layer can have, its colour stays on the
// path to grey, the ring around it keeps one colour, and few like it lie
// near.
class DimSpeckFinder {
public:
    // Sets 1 in mask (CV_8UC1, rgb's size) on the specks found; leaves the
    // other pixels as they are. rgb is CV_8UC3 in red, green, blue order;
    // faint is the least contrast a mark reaches at the strength in use.
    static void find(cv::Mat& mask, const cv::Mat& rgb, int faint);
};
