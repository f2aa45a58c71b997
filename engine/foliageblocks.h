#pragma once

#include <opencv2/core.hpp>

#include "engine/leafring.h"

// The blocks of busy, colourful ground that are foliage, where the leaf
// finders of prints may judge marks by the leaves' colour.
//
// Foliage covers a wide piece of ground of one hue. A few busy, colourful
// blocks alone are the twigs of a tree against the sky, whose mix with the
// sky is as grey as a speck; and the blocks a piece reaches into the sky
// between the twigs beside the leaves have the sky's hue. Neither holds
// leaves.
class FoliageBlocks {
public:
    // The leaves (LeafRing::leaves_of) of the blocks of ground (side pixels
    // each, non-zero where busy and colourful) that are foliage: their
    // ratio is 0 on every other block. rgb is CV_8UC3 in red, green, blue
    // order. Empty where no piece of ground is wide enough.
    static LeafRing::Leaves leaves_of(const cv::Mat& rgb, const cv::Mat1b& ground, int side);
    // Whether a chroma has the hue of the leaves' chroma.
    static bool of_leaf_hue(const cv::Vec3f& chroma, const cv::Vec3f& leaves);
};
