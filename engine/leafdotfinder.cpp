#include "engine/leafdotfinder.h"

#include <algorithm>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "engine/foliageblocks.h"
#include "engine/ringdots.h"
#include "engine/runcomponents.h"

namespace {

// All figures below were set on drawn prints (with the truth of their dust)
// apart from those the tests and the benchmark use.

// A pale dot rises at least this many levels above the brightest pixel of
// the rings around it (by strength 1..6), beyond the grain and the veins of
// the leaves, and keeps at most most_kept of the ring's chroma along its
// hue, straying from it by at most hue_stray of it.
const int least_rise[7] = {0, 21, 18, 15, 14, 13, 12};
const float most_kept = 1.05f;
const float hue_stray = 0.08f;
// A pale dot that rises less, by at least least_lit_rise, but lies
// above_lit levels above the lit sides of the leaves around it (all but
// the brightest lit_share of the pixels within lit_reach) is no leaf
// either, if it keeps at most most_lit_kept of the ring's chroma: a lit tip
// of a leaf in the dark gaps gains more.
const int least_lit_rise[7] = {0, 14, 11, 8, 7, 6, 5};
const int above_lit = 20;
const double lit_share = 0.01;
const int lit_reach = 24;
const float most_lit_kept = 1.2f;
// A dark dot sinks at least this many levels below the darkest pixel of
// the rings around it (by strength 1..6), and its darkest pixel keeps at
// most ratio_kept of the ring's ratio of chroma to luminance.
const int least_depth[7] = {0, 16, 13, 10, 9, 8, 7};
const float ratio_kept = 1.0f;
// Larger than this, or wider, a dot is the larger finders' business.
const int largest_area = 30;
const int widest = 8;
// The ring of ground a dot is judged against: between these distances.
const int ring_near = 1;
const int ring_far = 4;
// Dust lies sparse: two such dots within crowd_reach pixels of each other
// are the leaves' own, a texture that makes them.
const double crowd_reach = 32;

// The level of the lit sides of the leaves around (x, y) of luma: all but
// the brightest lit_share of the pixels within lit_reach lie at or below it.
int lit_sides(const cv::Mat& luma, cv::Point at)
{
    const cv::Rect window = cv::Rect(at.x - lit_reach, at.y - lit_reach, 2 * lit_reach + 1, 2 * lit_reach + 1)
                            & cv::Rect(0, 0, luma.cols, luma.rows);
    int counts[256] = {};
    for (int y = window.y; y < window.y + window.height; ++y) {
        const uchar* l = luma.ptr<uchar>(y);
        for (int x = window.x; x < window.x + window.width; ++x)
            ++counts[l[x]];
    }
    int brighter = 0;
    int level = 255;
    while (level > 0 && brighter + counts[level] <= lit_share * window.area())
        brighter += counts[level--];
    return level;
}

// Whether a pale dot (tone t, luma the box looked at) keeps the leaves' hue
// at too little chroma for a lit piece of a leaf: standing far above the
// grain with no more than the ring's chroma, or above the leaves' lit sides
// with little more.
bool is_pale_speck(const RingDots::Tone& t, const cv::Mat& luma, int rise)
{
    if (t.stray > hue_stray * t.chroma)
        return false;
    if (t.kept <= most_kept && RingDots::stands_out(luma, t.at.x, t.at.y, rise, true))
        return true;
    return t.kept <= most_lit_kept && t.dot_luma >= float(lit_sides(luma, t.at) + above_lit);
}

bool is_dark_speck(const RingDots::Tone& t)
{
    return t.dot_luma > 0 && t.ring_luma > 0 && float(cv::norm(t.dot)) / t.dot_luma <= ratio_kept * t.chroma / t.ring_luma;
}

// Whether the dot at hand (tone t, in the box part of the scan) has a ring
// of the hue of the leaves of its block.
bool on_leaves(const RingDots::Tone& t, const cv::Mat& part, const LeafRing::Leaves& leaves, int side)
{
    cv::Size whole;
    cv::Point origin;
    part.locateROI(whole, origin);
    const int by = std::min(leaves.chroma.rows - 1, (origin.y + t.at.y) / side);
    const int bx = std::min(leaves.chroma.cols - 1, (origin.x + t.at.x) / side);
    return FoliageBlocks::of_leaf_hue(t.ring, leaves.chroma(by, bx));
}

// The blocks of foliage all of whose neighbours within the scan are
// foliage too: at the edge of foliage the rings reach into the ground
// beside it, whose stars, lashes and screen dots stand out of the leaves as
// dust does.
cv::Mat1b inner_blocks(const LeafRing::Leaves& leaves)
{
    cv::Mat1b inner;
    cv::erode(leaves.ratio > 0, inner, cv::Mat());
    return inner;
}

// Sets in mask the dots of found (CV_8U) that lie alone: no other within
// crowd_reach.
void mark_lone(cv::Mat& mask, const cv::Mat& found)
{
    RunComponents components;
    cv::Mat stats, centres;
    const int count = components.label(found, stats, centres);
    std::vector<uchar> lone(size_t(count), 0);
    for (int i = 1; i < count; ++i) {
        const cv::Point2d a(centres.at<double>(i, 0), centres.at<double>(i, 1));
        lone[size_t(i)] = 1;
        for (int j = 1; j < count && lone[size_t(i)]; ++j)
            if (j != i && cv::norm(a - cv::Point2d(centres.at<double>(j, 0), centres.at<double>(j, 1))) <= crowd_reach)
                lone[size_t(i)] = 0;
    }
    RunComponents::paint(mask, components.runs(), lone);
}

} // namespace

void LeafDotFinder::find(cv::Mat& mask, const cv::Mat& rgb, const cv::Mat1b& ground, int side, int strength)
{
    const LeafRing::Leaves leaves = FoliageBlocks::leaves_of(rgb, ground, side);
    if (leaves.ratio.empty())
        return;
    const cv::Mat1b foliage = inner_blocks(leaves);
    const int s = std::clamp(strength, 1, 6);
    const auto judge = [&](bool light) {
        return [&, light](int label, const int* st, const cv::Mat& labels, const cv::Mat& part, const cv::Mat& luma) {
            const RingDots::Tone t = RingDots::tone_of(label, st, labels, part, luma, light, ring_near, ring_far);
            return t.seen && on_leaves(t, part, leaves, side) && (light ? is_pale_speck(t, luma, least_rise[s]) : is_dark_speck(t));
        };
    };
    cv::Mat found(mask.size(), CV_8UC1, cv::Scalar(0));
    RingDots::mark(found, rgb, foliage, side, {ring_far, least_lit_rise[s], true, largest_area, widest}, judge(true));
    RingDots::mark(found, rgb, foliage, side, {ring_far, least_depth[s], false, largest_area, widest}, judge(false));
    mark_lone(mask, found);
}
