#pragma once

#include <opencv2/core.hpp>

// What of a light candidate its brightest points do not explain. A star is
// a point the optics spread no wider than a known Gaussian, and a double or
// triple star is two or three of them: taking away that widest spread at
// each of its peaks leaves next to nothing. A flat speck, alone or with a
// star on it, keeps a wide plateau that no few points cover.
class PointRemainder {
public:
    // Whether least pixels or more of the candidate (label in labels,
    // within box) keep a contrast (CV_8U) at their block's floor (floors by
    // blocks of block_side) once points of its peaks, each the brightest
    // left, are taken away with the widest spread of a star. A lone star
    // is told after its first peak.
    static bool keeps(const cv::Mat& contrast, const cv::Mat& labels, int label, const cv::Rect& box,
                      const cv::Mat1f& floors, int block_side, int points, int least);
    // How many pieces the candidate's crest (its pixels at crest_share of
    // its peak or more) falls into: one for a speck's plateau, one for each
    // star where stars run together.
    static int crests(const cv::Mat& contrast, const cv::Mat& labels, int label, const cv::Rect& box, int peak,
                      float crest_share);
    // Those pixels (255, in box) and what they enclose: the blot, with a
    // star on it, without the stars beside it.
    static cv::Mat blot(const cv::Mat& contrast, const cv::Mat& labels, int label, const cv::Rect& box,
                        const cv::Mat1f& floors, int block_side, int points);
};
