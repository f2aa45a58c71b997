#include "engine/pointremainder.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace {

// The widest spread of a star in the contrast: the optics' widest point
// (1.6 px) grown by the picture's smoothing and the contrast's 3 x 3 mean.
const float star_spread = 2.0f;
// A peak's pixel lies up to this far from the point's true centre.
const float centre_slack = 0.7f;

// Beyond this reach a star's light is lost in the rounding of the contrast.
const int star_reach = 12;

// A star's light, as a share of its peak, by the squared distance from its
// peak's pixel (up to star_reach).
const std::vector<float>& star_light()
{
    static const std::vector<float> light = [] {
        std::vector<float> l(size_t(star_reach * star_reach + 1));
        const float k = 1.0f / (2.0f * star_spread * star_spread);
        for (size_t d2 = 0; d2 < l.size(); ++d2) {
            const float d = std::max(0.0f, std::sqrt(float(d2)) - centre_slack);
            l[d2] = std::exp(-d * d * k);
        }
        return l;
    }();
    return light;
}

// Calls f(x, y, share) for the pixels of a box of size within a star's
// reach of at, share the star's light there.
template <class F>
void around_point(cv::Size size, cv::Point at, F f)
{
    const std::vector<float>& light = star_light();
    for (int y = std::max(0, at.y - star_reach); y <= std::min(size.height - 1, at.y + star_reach); ++y)
        for (int x = std::max(0, at.x - star_reach); x <= std::min(size.width - 1, at.x + star_reach); ++x) {
            const int d2 = (x - at.x) * (x - at.x) + (y - at.y) * (y - at.y);
            if (d2 <= star_reach * star_reach)
                f(x, y, light[size_t(d2)]);
        }
}

// Takes away a point of height peak at at, spread as widely as a star.
void take_point(cv::Mat1f& level, cv::Point at, float peak)
{
    around_point(level.size(), at, [&](int x, int y, float share) { level(y, x) -= peak * share; });
}

// The pixels of a mark and the holes they enclose (255).
cv::Mat filled(const cv::Mat& mark)
{
    cv::Mat outside;
    cv::copyMakeBorder(mark, outside, 1, 1, 1, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    cv::floodFill(outside, cv::Point(0, 0), cv::Scalar(128));
    return outside(cv::Rect(1, 1, mark.cols, mark.rows)) != 128;
}

// The candidate's level in its box, the floor under it and the peaks taken
// away as points.
struct Taken {
    cv::Mat own;
    cv::Mat1f level;
    cv::Mat1f floor;
    std::vector<cv::Point> peaks;
    std::vector<float> heights;
};

// The pixels left at or above their floor (255).
cv::Mat left_of(const Taken& t)
{
    return (t.level >= t.floor) & t.own;
}

// Takes away the brightest peak left as a point; false when none is left.
bool take_brightest(Taken& t)
{
    double peak = 0;
    cv::Point at;
    cv::minMaxLoc(t.level, nullptr, &peak, nullptr, &at, t.own);
    if (peak <= 0)
        return false;
    take_point(t.level, at, float(peak));
    t.peaks.push_back(at);
    t.heights.push_back(float(peak));
    return true;
}

Taken level_of(const cv::Mat& contrast, const cv::Mat& labels, int label, const cv::Rect& box, const cv::Mat1f& floors,
               int block_side)
{
    Taken t;
    t.own = labels(box) == label;
    contrast(box).convertTo(t.level, CV_32F);
    t.level.setTo(0.0f, ~t.own);
    t.floor.create(box.size());
    for (int y = 0; y < box.height; ++y)
        for (int x = 0; x < box.width; ++x)
            t.floor(y, x) = floors((box.y + y) / block_side, (box.x + x) / block_side);
    return t;
}

} // namespace

bool PointRemainder::keeps(const cv::Mat& contrast, const cv::Mat& labels, int label, const cv::Rect& box,
                           const cv::Mat1f& floors, int block_side, int points, int least)
{
    Taken t = level_of(contrast, labels, label, box, floors, block_side);
    // What is left only shrinks as more is taken away.
    for (int i = 0; i < points; ++i)
        if (!take_brightest(t) || cv::countNonZero(left_of(t)) < least)
            return false;
    return true;
}

int PointRemainder::crests(const cv::Mat& contrast, const cv::Mat& labels, int label, const cv::Rect& box, int peak,
                           float crest_share)
{
    cv::Mat crest = (labels(box) == label) & (contrast(box) >= crest_share * float(peak));
    cv::Mat pieces;
    return cv::connectedComponents(crest, pieces, 8, CV_32S) - 1;
}

cv::Mat PointRemainder::blot(const cv::Mat& contrast, const cv::Mat& labels, int label, const cv::Rect& box,
                             const cv::Mat1f& floors, int block_side, int points)
{
    Taken t = level_of(contrast, labels, label, box, floors, block_side);
    for (int taken = 0; taken < points && take_brightest(t);)
        ++taken;
    // The blot's outline: what is left, its gaps closed and its holes filled.
    cv::Mat outline;
    cv::morphologyEx(left_of(t), outline, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5)));
    outline = filled(outline);
    cv::dilate(outline, outline, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(5, 5)));
    // A point whose peak lies off the blot is a star beside it: its light,
    // as far as it reaches the floor, stays.
    cv::Mat paint = t.own.clone();
    for (size_t i = 0; i < t.peaks.size(); ++i)
        if (!outline.at<uchar>(t.peaks[i]))
            around_point(paint.size(), t.peaks[i], [&](int x, int y, float share) {
                if (t.heights[i] * share >= t.floor(y, x))
                    paint.at<uchar>(y, x) = 0;
            });
    return paint;
}
