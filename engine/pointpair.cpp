#include "engine/pointpair.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace {

// The widest spread of a star's light across the candidate's own pixels
// (their tails cut off at its edge), in pixels.
const double star_across = 1.6;
// A pair's spread along its axis is at least this many times that across
// it: two points about a star's width apart, where a round speck's is one.
const double pair_drawn_out = 1.5;
// Below this peak (levels of contrast) grain shapes the spread.
const int shape_peak = 20;

// The light-weighted spread of the candidate's pixels along its long and
// its short axis, squared.
struct Spread {
    double along = 0.0;
    double across = 0.0;
};

Spread spread_of(const cv::Mat& contrast, const cv::Mat& labels, int label, const cv::Rect& box)
{
    cv::Mat light = contrast(box).clone();
    light.setTo(0, labels(box) != label);
    const cv::Moments m = cv::moments(light);
    Spread s;
    if (m.m00 <= 0.0)
        return s;
    const double xx = m.mu20 / m.m00, yy = m.mu02 / m.m00, xy = m.mu11 / m.m00;
    const double half = 0.5 * (xx + yy);
    const double spread = std::sqrt(std::max(0.0, 0.25 * (xx - yy) * (xx - yy) + xy * xy));
    s.along = half + spread;
    s.across = std::max(0.0, half - spread);
    return s;
}

} // namespace

bool PointPair::side_by_side(const cv::Mat& contrast, const cv::Mat& labels, int label, const cv::Rect& box, int peak)
{
    if (peak < shape_peak)
        return false;
    const Spread s = spread_of(contrast, labels, label, box);
    return s.across > 0.0 && s.across <= star_across * star_across
           && s.along >= pair_drawn_out * pair_drawn_out * s.across;
}
