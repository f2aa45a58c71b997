#pragma once

#include <vector>

#include <opencv2/core.hpp>

// Joins the pieces of ridge that one broken hair leaves: where a hair
// crosses texture or fades, its ridge breaks, and each piece alone may be
// too short to tell from grain or from the picture's line work. Pieces
// whose ends meet, in position and in direction (each end points at the
// other across the gap), are one curve.
class HairChains {
public:
    struct Chains {
        // The chain of each piece, in the order of the pieces given.
        std::vector<int> of_piece;
        // The length of each chain: its pieces' extents and the gaps.
        std::vector<float> length;
    };

    // pieces are labels of the label image (CV_32S), boxes their bounding
    // boxes, in the same order.
    static Chains link(const cv::Mat& labels, const std::vector<int>& pieces, const std::vector<cv::Rect>& boxes);
};
