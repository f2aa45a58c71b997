#include "engine/lashcomb.h"

#include <opencv2/imgproc.hpp>

#include "engine/strokeaxis.h"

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

// The piece's centre in the image, its length along its main axis, mean
// width and direction, from its moments.
LashComb::Tooth tooth_of(const cv::Moments& m, cv::Point origin, int peak)
{
    const StrokeAxis axis = StrokeAxis::of(m);
    const cv::Point2f centre(float(origin.x + m.m10 / m.m00), float(origin.y + m.m01 / m.m00));
    return {centre, axis.length, axis.width, axis.along, peak};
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
