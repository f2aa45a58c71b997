#include "engine/darkdotfinder.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "engine/dusthue.h"
#include "engine/neighbourhood.h"
#include "engine/ringdots.h"
#include "engine/runcomponents.h"

namespace {

// All figures below were set on drawn film frames (with the truth of their
// dust) apart from those the tests and the benchmark use.

// A dot lies at least this many levels below the darkest pixel of the two
// rings of a pair around it (by strength 1..6).
const int least_depth[7] = {0, 18, 15, 12, 11, 10, 9};
// Larger than this, or wider, a dark patch is a gap or the larger finders'
// business.
const int largest_area = 30;
const int widest = 8;
// The ring of ground a dot is judged against: between these distances.
const int ring_near = 1;
const int ring_far = 4;
// A speck's darkest pixel keeps the ring's hue, straying from it by at most
// hue_stray of the ring's chroma, at most most_kept of that chroma. The gaps
// and shadows between leaves keep more, or another hue.
const float hue_stray = 0.05f;
const float most_kept = 0.25f;

// Whether the dot's darkest pixel keeps the hue of the ring of ground
// around it at a small share of its chroma: grey laid over the leaf.
bool is_dark_speck(int label, const int* st, const cv::Mat& labels, const cv::Mat& rgb, const cv::Mat& luma)
{
    const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
    const cv::Rect wide = Neighbourhood::grown(box, ring_far, labels);
    const cv::Mat own = labels(wide) == label;
    cv::Mat near, far;
    cv::dilate(own, near, cv::Mat::ones(2 * ring_near + 1, 2 * ring_near + 1, CV_8U));
    cv::dilate(own, far, cv::Mat::ones(2 * ring_far + 1, 2 * ring_far + 1, CV_8U));
    const cv::Mat ring = far & ~near;
    if (cv::countNonZero(ring) == 0)
        return false;
    cv::Point darkest;
    cv::minMaxLoc(luma(wide), nullptr, nullptr, &darkest, nullptr, own);
    const cv::Vec3b& p = rgb(wide).at<cv::Vec3b>(darkest);
    float dot_luma = 0, ring_luma = 0;
    const cv::Vec3f dot = DustHue::chroma_off_luma(cv::Scalar(p[0], p[1], p[2]), dot_luma);
    const cv::Vec3f ground = DustHue::chroma_off_luma(cv::mean(rgb(wide), ring), ring_luma);
    const float gg = ground.dot(ground);
    if (gg <= 0)
        return false;
    const float kept = dot.dot(ground) / gg;
    const float stray = float(cv::norm(dot - ground * kept)) / std::sqrt(gg);
    return kept <= most_kept && stray <= hue_stray;
}

} // namespace

void DarkDotFinder::find(cv::Mat& mask, const cv::Mat& rgb, const cv::Mat1b& ground, int side, int strength)
{
    const cv::Rect box = RingDots::ground_box(ground, side, rgb, RingDots::farthest + ring_far);
    if (box.empty())
        return;
    const cv::Mat part = rgb(box);
    const cv::Mat luma = RingDots::luma_of(part);
    const cv::Mat map = RingDots::candidates(luma, ground, side, box.tl(), least_depth[std::clamp(strength, 1, 6)], false);
    RunComponents components;
    cv::Mat stats, centres;
    const int count = components.label(map, stats, centres);
    std::vector<uchar> keep(size_t(count), 0);
    cv::parallel_for_(cv::Range(1, count), [&](const cv::Range& r) {
        for (int i = r.start; i < r.end; ++i) {
            const int* st = stats.ptr<int>(i);
            if (st[cv::CC_STAT_AREA] <= largest_area && std::max(st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]) <= widest)
                keep[size_t(i)] = is_dark_speck(i, st, components.labels(), part, luma) ? 1 : 0;
        }
    });
    cv::Mat out = mask(box);
    RunComponents::paint(out, components.runs(), keep);
}
