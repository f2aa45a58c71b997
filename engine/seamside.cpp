#include "engine/seamside.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "engine/dusthue.h"
#include "engine/neighbourhood.h"

namespace {

// The ring around the mark, past its soft edge.
const int ring_gap = 2;
const int ring_reach = 6;
// Each ground holds at least side_share of the ring, and each arc is one
// piece: its largest part holds arc_share of it.
const double side_share = 0.2;
const double arc_share = 0.9;
// Two grounds differ by at least ground_step levels in some channel of their
// mean colours; within one ground grain and shading stay well below.
const double ground_step = 30.0;
// The arc of the ground a mark is judged against is flat: its grey spreads
// by at most flat_spread levels (a standard deviation, the mark's blurred
// edge and the grain with it). That arc is the larger one: the mark lies
// mostly on that ground.
const double flat_spread = 14.0;
// The mark stands at least least_depth levels beyond that ground, and as far
// from the level of the other ground, at least other_share of its depth, or
// a ground step from its colour: a piece of the other one (the stub of a
// bough) keeps its level and its colour, where a grey blot as light as the
// leaves beside it is no leaf.
const double least_depth = 10.0;
const double other_share = 0.35;
// Ground pixels within like_share of the mark's depth of its level are of
// the mark's own level; more than like_limit of them and the mark is part of
// a larger shape on that ground too.
const double like_share = 0.35;
const double like_limit = 0.2;
// Levels of chroma a grey mark may show beyond those of its ground.
const float hue_tolerance = 8.0f;
const int means_rounds = 6;
// Both grounds run on beyond the mark: in its box grown by broad_reach, the
// pixels nearer each ground's colour than the other's fill at least
// broad_share of the window, and an opening by broad_side keeps open_share
// of them: the sky beside a tree and the tree's leaves, where a leaf among
// the gaps, a twig or a lash on the skin is as narrow as it is.
const int broad_reach = 24;
const double broad_share = 0.2;
const int broad_side = 11;
const double open_share = 0.7;
// Away from the mark (mark_side) and the edge (edge_side) the ground the mark
// lies on spreads by at most ground_spread levels: sky, skin, the night, a
// wall, where a leaf among leaves shows the shades of its neighbours.
const int edge_side = 7;
const int mark_side = 13;
const double ground_spread = 8.0;
// The mark stands grain_factor spreads of that ground's grain beyond it: the
// rule trusts the one side instead of the crowd and texture around, so only
// a plain mark passes, not a clump of grain at the edge.
const double grain_factor = 5.0;
// Dust is a solid blot: its pixels fill at least solid_share of the polygon
// of its convex hull (small blots more than fill it, the hull running
// through their pixels' middles). A fork of twigs beside leaves, or the tip
// of a bough with a speck on it, fills less.
const double solid_share = 0.95;

struct Sides {
    cv::Mat first;
    cv::Mat second;
};

// The ring's pixels split by their colour into the two nearest of two
// means, started from its darkest and its lightest pixel.
Sides split_by_colour(const cv::Mat& colour, const cv::Mat& grey, const cv::Mat& ring)
{
    cv::Point darkest, lightest;
    cv::minMaxLoc(grey, nullptr, nullptr, &darkest, &lightest, ring);
    cv::Vec3f means[2] = {cv::Vec3f(colour.at<cv::Vec3b>(darkest)), cv::Vec3f(colour.at<cv::Vec3b>(lightest))};
    Sides s{cv::Mat(ring.size(), CV_8U, cv::Scalar(0)), cv::Mat(ring.size(), CV_8U, cv::Scalar(0))};
    for (int round = 0; round < means_rounds; ++round) {
        s.first.setTo(0);
        s.second.setTo(0);
        for (int y = 0; y < ring.rows; ++y) {
            const uchar* r = ring.ptr<uchar>(y);
            const cv::Vec3b* c = colour.ptr<cv::Vec3b>(y);
            for (int x = 0; x < ring.cols; ++x)
                if (r[x]) {
                    const cv::Vec3f p(c[x]);
                    (cv::norm(p - means[0]) <= cv::norm(p - means[1]) ? s.first : s.second).at<uchar>(y, x) = 255;
                }
        }
        if (!cv::countNonZero(s.first) || !cv::countNonZero(s.second))
            break;
        const cv::Scalar a = cv::mean(colour, s.first);
        const cv::Scalar b = cv::mean(colour, s.second);
        means[0] = cv::Vec3f(float(a[0]), float(a[1]), float(a[2]));
        means[1] = cv::Vec3f(float(b[0]), float(b[1]), float(b[2]));
    }
    return s;
}

// Whether the pixels of own fill their convex hull as a blot does.
bool solid(const cv::Mat& own)
{
    std::vector<cv::Point> pixels, hull;
    cv::findNonZero(own, pixels);
    if (pixels.size() < 3)
        return true;
    cv::convexHull(pixels, hull);
    return double(pixels.size()) >= solid_share * cv::contourArea(hull);
}

// Whether the pixels of side lie in one arc.
bool one_arc(const cv::Mat& side)
{
    cv::Mat parts, stats, centres;
    const int count = cv::connectedComponentsWithStats(side, parts, stats, centres, 8, CV_32S);
    int largest = 0, all = 0;
    for (int i = 1; i < count; ++i) {
        largest = std::max(largest, stats.at<int>(i, cv::CC_STAT_AREA));
        all += stats.at<int>(i, cv::CC_STAT_AREA);
    }
    return all > 0 && largest >= arc_share * all;
}

double channel_step(const cv::Scalar& a, const cv::Scalar& b)
{
    return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

// Whether the mark (own) lies on top of the flat ground of the arc side and
// is no piece of the ground of the arc other.
bool on_top_of(const cv::Mat& grey, const cv::Mat& colour, const cv::Mat& own, const cv::Mat& side, const cv::Mat& other,
               bool dark)
{
    cv::Scalar level, spread;
    cv::meanStdDev(grey, level, spread, side);
    const double mark = cv::mean(grey, own)[0];
    const double depth = dark ? level[0] - mark : mark - level[0];
    if (spread[0] > flat_spread || depth < least_depth || cv::countNonZero(side) < cv::countNonZero(other))
        return false;
    if (std::abs(cv::mean(grey, other)[0] - mark) < std::max(least_depth, other_share * depth)
        && channel_step(cv::mean(colour, own), cv::mean(colour, other)) < ground_step)
        return false;
    const cv::Mat towards = dark ? cv::Mat(grey - mark) : cv::Mat(mark - grey);
    const cv::Mat like = (towards < depth * like_share) & side;
    if (cv::countNonZero(like) > like_limit * cv::countNonZero(side))
        return false;
    return DustHue::off_grey(cv::mean(colour, own), cv::mean(colour, side)) <= hue_tolerance;
}

// Whether the pixels of window nearer to first than to second, and those
// nearer to second, are both broad grounds, and the first is flat away from
// the mark (own, in window) and the edge.
bool both_broad(const cv::Mat& window, const cv::Mat& grey, const cv::Mat& own, const cv::Scalar& first,
                const cv::Scalar& second)
{
    cv::Mat near_first(window.size(), CV_8U, cv::Scalar(0));
    const cv::Vec3f a{float(first[0]), float(first[1]), float(first[2])};
    const cv::Vec3f b{float(second[0]), float(second[1]), float(second[2])};
    for (int y = 0; y < window.rows; ++y) {
        const cv::Vec3b* c = window.ptr<cv::Vec3b>(y);
        uchar* n = near_first.ptr<uchar>(y);
        for (int x = 0; x < window.cols; ++x) {
            const cv::Vec3f p(c[x]);
            n[x] = cv::norm(p - a) <= cv::norm(p - b) ? 255 : 0;
        }
    }
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(broad_side, broad_side));
    for (const cv::Mat& side : {near_first, cv::Mat(~near_first)}) {
        const int pixels = cv::countNonZero(side);
        cv::Mat opened;
        cv::morphologyEx(side, opened, cv::MORPH_OPEN, kernel);
        if (pixels < broad_share * window.total() || cv::countNonZero(opened) < open_share * pixels)
            return false;
    }
    cv::Mat inner, near_mark;
    cv::erode(near_first, inner, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(edge_side, edge_side)));
    cv::dilate(own, near_mark, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(mark_side, mark_side)));
    const cv::Mat ground = inner & ~near_mark;
    cv::Scalar level, spread;
    cv::meanStdDev(grey, level, spread, ground);
    return cv::countNonZero(ground) > 0 && spread[0] <= ground_spread
           && std::abs(cv::mean(grey, own)[0] - level[0]) >= grain_factor * spread[0];
}

} // namespace

bool SeamSide::lies_on_top(const cv::Mat& labels, int label, const int* st, const cv::Mat& picture,
                           const cv::Mat& colour, bool dark, Levels& levels)
{
    // Both grounds are read whole: at the image's edge the windows are cut.
    const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
    const cv::Rect broad = Neighbourhood::grown(box, broad_reach, labels);
    if (colour.empty() || broad.width < box.width + 2 * broad_reach || broad.height < box.height + 2 * broad_reach)
        return false;
    const Neighbourhood::Ring r = Neighbourhood::ring_of(label, st, labels, ring_gap, ring_reach);
    const int ring_pixels = cv::countNonZero(r.ring);
    if (ring_pixels == 0)
        return false;
    cv::Mat grey;
    picture(r.wide).convertTo(grey, CV_32F);
    const cv::Mat window = colour(r.wide);
    const Sides s = split_by_colour(window, grey, r.ring);
    if (std::min(cv::countNonZero(s.first), cv::countNonZero(s.second)) < side_share * ring_pixels || !one_arc(s.first)
        || !one_arc(s.second) || channel_step(cv::mean(window, s.first), cv::mean(window, s.second)) < ground_step)
        return false;
    if (!solid(r.own))
        return false;
    const bool first_side = on_top_of(grey, window, r.own, s.first, s.second, dark);
    if (!first_side && !on_top_of(grey, window, r.own, s.second, s.first, dark))
        return false;
    const cv::Mat& side = first_side ? s.first : s.second;
    const cv::Mat& other = first_side ? s.second : s.first;
    cv::Mat broad_grey;
    picture(broad).convertTo(broad_grey, CV_32F);
    levels.mark = cv::mean(grey, r.own)[0];
    levels.ground = cv::mean(grey, side)[0];
    return both_broad(colour(broad), broad_grey, labels(broad) == label, cv::mean(window, side), cv::mean(window, other));
}
