#pragma once

#include <opencv2/core.hpp>

// Where a curve ends. A hair ends in the ground it lies on; a stretch of a
// bough between two forks, which a ridge search also takes for a thin curve
// when the bough is little wider than a hair, runs on at both its ends into
// more of the picture of its own level: the fork above, the thicker bough
// below.
class CurveEnds {
public:
    // Whether both ends of the curve (own, 8-bit, non-zero on the curve's
    // pixels, in its pieces) run on into the grey picture at the curve's
    // level. The picture and own cover the same box.
    static bool both_run_on(const cv::Mat& grey, const cv::Mat& own);
    // Whether an end of the curve meets another surface: ahead of it the
    // picture is mostly off the ground the curve lies on, where beside the
    // curve it is not. A lash grows out of the lid's edge or from among the
    // lashes of its row; a hair ends in its own ground.
    static bool one_meets_another(const cv::Mat& grey, const cv::Mat& own);
};
