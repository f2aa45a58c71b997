#include "engine/lashcomb.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace {

// The top of a candidate: its pixels at top_share of its peak contrast or
// more. Lashes that touch do so on their faint sides, well below it.
const float top_share = 0.5f;
// A tooth has at least tooth_area pixels of the top and is tooth_elongation
// times as long as it is wide.
const int tooth_area = 8;
const float tooth_elongation = 2.5f;
// The teeth hold at least teeth_share of the top: a speck beside a lash
// keeps a compact piece of its own there.
const double teeth_share = 0.8;

// The piece's length along its main axis, mean width and direction, from
// its moments.
LashComb::Tooth tooth_of(const cv::Moments& m, cv::Point origin, int peak)
{
    const double a = m.mu20 / m.m00, b = m.mu11 / m.m00, c = m.mu02 / m.m00;
    const double spread = std::sqrt(std::max(0.0, (a - c) * (a - c) / 4.0 + b * b));
    // A straight stroke of length L spreads L * L / 12 along its axis.
    const float length = float(std::sqrt(12.0 * ((a + c) / 2.0 + spread)));
    const double angle = 0.5 * std::atan2(2.0 * b, a - c);
    const cv::Point2f centre(float(origin.x + m.m10 / m.m00), float(origin.y + m.m01 / m.m00));
    return {centre, length, float(m.m00) / std::max(1.0f, length), cv::Point2f(float(std::cos(angle)), float(std::sin(angle))),
            peak};
}

} // namespace

std::vector<LashComb::Tooth> LashComb::teeth(const cv::Mat& contrast, const cv::Mat& labels, int label, const cv::Rect& box,
                                             int peak)
{
    const cv::Mat top = (labels(box) == label) & (contrast(box) >= float(peak) * top_share);
    cv::Mat parts;
    const int count = cv::connectedComponents(top, parts, 8, CV_32S);
    if (count < 3)
        return {};
    std::vector<Tooth> found;
    const int all = cv::countNonZero(top);
    int held = 0;
    for (int i = 1; i < count; ++i) {
        const cv::Mat piece = parts == i;
        const cv::Moments m = cv::moments(piece, true);
        if (m.m00 < tooth_area)
            continue;
        double most = 0;
        cv::minMaxLoc(contrast(box), nullptr, &most, nullptr, nullptr, piece);
        const Tooth t = tooth_of(m, box.tl(), int(most));
        if (t.length < tooth_elongation * t.width)
            continue;
        found.push_back(t);
        held += int(m.m00);
    }
    if (found.size() < 2 || held < teeth_share * all)
        return {};
    return found;
}
