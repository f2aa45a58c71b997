#pragma once

#include <QImage>

#include "engine/image.h"

// The automatic dust detector: finds dark and light specks, hairs and
// scratches that lie on top of the picture, and leaves alone the fine detail
// of the picture itself (stars, lashes, branches, halftone dots).
//
// A mark is foreign to its surround: a morphological closing (for dark
// marks) or opening (for light ones) wider than the mark removes it, so its
// difference to that background stands out above the local texture. Detail
// repeats instead: its candidates come in crowds of their like, or join into
// structures longer than any hair. Those are dropped.
class DustFinder {
public:
    // Fills mask (grey's size) with 1 on the marks to paint out, already
    // widened by the margin the inpainting needs, and 0 elsewhere. colour is
    // the RGB888 scan of grey, for the hue test, or a null image for grey
    // scans. strength 1..6 says how faint a mark still counts. OpenCV errors
    // pass through to the caller, which catches them at its boundary.
    static void find(Image& mask, const Image& grey, const QImage& colour, int strength);
};
