#pragma once

#include <opencv2/core.hpp>

// Whether a light mark that stands among texture is a pale grey layer on
// top of colourful ground rather than a piece of that texture.
//
// Among leaves, on the skin between lashes or the blue sky between twigs,
// the light texture is the ground itself: a lit piece of a leaf is more of
// the leaf's colour, so it keeps at least the chroma of the ground around
// it. Pale grey dust over that ground lightens it and takes chroma away: the
// texture does not continue across it. Stars on the night sky and the white
// sky between twigs lie on grey ground, where the test says nothing.
class PaleMarkTest {
public:
    // labels holds the candidates (CV_32S), label the one at hand and box
    // its bounding box; colour is the CV_8UC3 scan of the same size.
    static bool takes_colour(const cv::Mat& labels, int label, const cv::Rect& box, const cv::Mat& colour);
};
