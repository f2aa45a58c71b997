/*
 * Marks small dots on chosen blocks of a scan in two stages, a cheap luminance test on each ground
 * pixel and then a caller's verdict on each connected dot. mark drives it: it cuts out the box
 * around the ground, turns it to luminance, maps the pixels that stand out, labels them and paints
 * the accepted dots into the mask. From the cut onwards coordinates count from the box's corner,
 * so only the block lookup adds the origin back. tone_of stands apart from that path, as a measure
 * of hue that a judge can call with the arguments it is given.
 */
#include "engine/ringdots.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "engine/dusthue.h"
#include "engine/neighbourhood.h"
#include "engine/runcomponents.h"

namespace {

// The rings: the borders of the squares at distances nearest_ring and one
// more, or one more and two more.
const int nearest_ring = 2;
// Pairs 2 with 3 and 3 with 4; the assertion below ties the last ring to the margin that mark adds
// around the ground.
const int ring_pairs = 2;
static_assert(nearest_ring + ring_pairs == RingDots::farthest, "the farthest ring");

// Whether every pixel on the border of the square at distance d from
// (x, y) lies beyond level (below it for a light dot, above it for a dark
// one), the image's edge pixels standing for those beyond it. Most pixels
// fail at the first look.
bool beyond_border(const cv::Mat& luma, int x, int y, int d, int level, bool light)
{
    // Equality fails too, which is why stands_out shifts its level by one.
    const auto fails = [&](uchar v) { return light ? v >= level : v <= level; };
    // With a positive rise, a pixel in the outermost row or column is compared with itself here
    // and so never stands out.
    const int left = std::max(0, x - d), right = std::min(luma.cols - 1, x + d);
    const int top = std::max(0, y - d), bottom = std::min(luma.rows - 1, y + d);
    for (const int row : {top, bottom}) {
        const uchar* l = luma.ptr<uchar>(row);
        for (int u = left; u <= right; ++u)
            if (fails(l[u]))
                return false;
    }
    // The corners were read with the top and bottom rows, so only the two side pixels of each row
    // between remain.
    for (int v = top + 1; v < bottom; ++v) {
        const uchar* l = luma.ptr<uchar>(v);
        if (fails(l[left]) || fails(l[right]))
            return false;
    }
    return true;
}

} // namespace

cv::Rect RingDots::ground_box(const cv::Mat1b& ground, int side, const cv::Mat& rgb, int reach)
{
    std::vector<cv::Point> blocks;
    cv::findNonZero(ground, blocks);
    if (blocks.empty())
        return cv::Rect();
    const cv::Rect b = cv::boundingRect(blocks);
    return Neighbourhood::grown(cv::Rect(b.x * side, b.y * side, b.width * side, b.height * side), reach, rgb);
}

cv::Mat RingDots::luma_of(const cv::Mat& rgb)
{
    cv::Mat luma(rgb.size(), CV_8UC1);
    cv::parallel_for_(cv::Range(0, rgb.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            const uchar* p = rgb.ptr<uchar>(y);
            uchar* l = luma.ptr<uchar>(y);
            for (int x = 0; x < rgb.cols; ++x, p += 3)
                l[x] = uchar(DustHue::luma_at(p));
        }
    });
    return luma;
}

bool RingDots::stands_out(const cv::Mat& luma, int x, int y, int rise, bool light)
{
    // The level every ring pixel must lie beyond; the ring between the two
    // of a pair is read once.
    const int level = light ? luma.ptr<uchar>(y)[x] - rise + 1 : luma.ptr<uchar>(y)[x] + rise - 1;
    // No 8-bit value lies below 0 or above 255, so no ring could pass. Otherwise a light dot of
    // 200 with rise 30 gives level 171, and ring pixels may reach 170 at most.
    if (light ? level <= 0 : level >= 255)
        return false;
    for (int d = nearest_ring; d < nearest_ring + ring_pairs; ++d)
        if (beyond_border(luma, x, y, d + 1, level, light) && beyond_border(luma, x, y, d, level, light))
            return true;
    return false;
}

cv::Mat RingDots::candidates(const cv::Mat& luma, const cv::Mat1b& ground, int side, cv::Point origin, int rise, bool light)
{
    cv::Mat map(luma.size(), CV_8UC1, cv::Scalar(0));
    cv::parallel_for_(cv::Range(0, luma.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            // Rows past the last whole block take the ground of the last one.
            const uchar* g = ground.ptr<uchar>(std::min(ground.rows - 1, (y + origin.y) / side));
            uchar* m = map.ptr<uchar>(y);
            // Block by block: the ground is set or not for a whole run.
            for (int x1 = 0; x1 < luma.cols;) {
                const int block = std::min(ground.cols - 1, (x1 + origin.x) / side);
                // With side 16 and origin.x 10, the first run ends at x 6 and the next at 22. The
                // last block runs to the image's edge, which also ensures that the loop ends.
                const int x2 = block == ground.cols - 1 ? luma.cols : std::min(luma.cols, (block + 1) * side - origin.x);
                if (g[block])
                    for (int x = x1; x < x2; ++x)
                        m[x] = stands_out(luma, x, y, rise, light) ? 1 : 0;
                x1 = x2;
            }
        }
    });
    return map;
}

RingDots::Tone RingDots::tone_of(int label, const int* st, const cv::Mat& labels, const cv::Mat& rgb, const cv::Mat& luma,
                                 bool light, int ring_near, int ring_far)
{
    const Neighbourhood::Ring r = Neighbourhood::ring_of(label, st, labels, ring_near, ring_far);
    Tone t;
    if (cv::countNonZero(r.ring) == 0)
        return t;
    // The search keeps to the dot's own pixels, and the place found counts from the corner of
    // r.wide until it is shifted below.
    cv::minMaxLoc(luma(r.wide), nullptr, nullptr, light ? nullptr : &t.at, light ? &t.at : nullptr, r.own);
    const cv::Vec3b& p = rgb(r.wide).at<cv::Vec3b>(t.at);
    t.dot = DustHue::chroma_off_luma(cv::Scalar(p[0], p[1], p[2]), t.dot_luma);
    const cv::Vec3f ground = DustHue::chroma_off_luma(cv::mean(rgb(r.wide), r.ring), t.ring_luma);
    const float gg = ground.dot(ground);
    // A grey ring has no hue to project on, and the division below would be by zero. The caller
    // must check seen, since at is not yet in box coordinates here.
    if (gg <= 0)
        return t;
    t.seen = true;
    t.at += r.wide.tl();
    // Projects the dot's chroma on the ring's: for a ring of (10, 0, -10) and a dot of (6, 2, -4),
    // kept is 100 / 200 = 0.5 and stray the length of (1, 2, 1), about 2.4. A dot of opposite hue
    // gives a negative share.
    t.kept = t.dot.dot(ground) / gg;
    t.stray = float(cv::norm(t.dot - ground * t.kept));
    t.chroma = std::sqrt(gg);
    t.ring = ground;
    return t;
}

void RingDots::mark(cv::Mat& mask, const cv::Mat& rgb, const cv::Mat1b& ground, int side, const Dots& dots, const Judge& judge)
{
    // The margin leaves room for the rings of stands_out and for the judge's wider ring around a
    // dot at the ground's border.
    const cv::Rect box = ground_box(ground, side, rgb, farthest + dots.ring_far);
    if (box.empty())
        return;
    const cv::Mat part = rgb(box);
    const cv::Mat luma = luma_of(part);
    const cv::Mat map = candidates(luma, ground, side, box.tl(), dots.rise, dots.light);
    RunComponents components;
    cv::Mat stats, centres;
    const int count = components.label(map, stats, centres);
    // Bytes rather than vector<bool>, whose packed bits threads could not write side by side.
    // Entry 0 stays 0, as labels are judged from 1 on.
    std::vector<uchar> keep(size_t(count), 0);
    cv::parallel_for_(cv::Range(1, count), [&](const cv::Range& r) {
        for (int i = r.start; i < r.end; ++i) {
            const int* st = stats.ptr<int>(i);
            // Size is tested first to spare the judge, which runs on several threads at once and
            // must not change shared state unguarded.
            if (st[cv::CC_STAT_AREA] <= dots.largest_area && std::max(st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]) <= dots.widest)
                keep[size_t(i)] = judge(i, st, components.labels(), part, luma) ? 1 : 0;
        }
    });
    // A view into mask, not a copy, so painting in box coordinates lands in the caller's mask.
    cv::Mat out = mask(box);
    RunComponents::paint(out, components.runs(), keep);
}
