#pragma once

#include <vector>

#include <opencv2/core.hpp>

// Lashes that run together at their roots make one candidate of the dust
// finder, a comb: only their faint sides touch, and at half its peak
// contrast it falls apart into the strokes of the single lashes, side by
// side. A speck keeps one flat top there, and a speck that touches a lash
// keeps its own compact piece beside the lash's stroke.
class LashComb {
public:
    // One lash of a comb: its centre in the image, its length along its
    // main axis, its mean width across, the direction of the axis and its
    // peak contrast.
    struct Tooth {
        cv::Point2f centre;
        float length;
        float width;
        cv::Point2f along;
        int peak;
    };

    // The teeth of the candidate of the given label (its box in labels and
    // contrast, its peak contrast): empty unless its top falls apart into
    // two strokes or more that hold nearly all of that top.
    static std::vector<Tooth> teeth(const cv::Mat& contrast, const cv::Mat& labels, int label, const cv::Rect& box, int peak);
};
