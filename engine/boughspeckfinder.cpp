#include "engine/boughspeckfinder.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "engine/blobshape.h"
#include "engine/blockspread.h"
#include "engine/dusthue.h"
#include "engine/litwoodfinder.h"
#include "engine/largeimages.h"
#include "engine/lashcomb.h"
#include "engine/neighbourgrid.h"
#include "engine/neighbourhood.h"
#include "engine/runcomponents.h"
#include "engine/squarefilter.h"
#include "engine/twigspeckfinder.h"

namespace {

// All figures below were set on drawn prints and film frames (with the
// truth of their dust) apart from those the tests and the benchmark use.

// A blob of the plain contrast at most this long and large is a speck's
// size (25 px across, with its soft edge); smaller than least_area it is
// grain or left to the finder of small specks.
const int longest_blob = 32;
const int largest_blob = 700;
const int least_area = 10;
// The background of the line work: a closing (for dark specks) as wide as
// the detector's, after an opening only as wide as the grain, that keeps
// the gap between a speck and a twig open; softened as the detector's.
const int background_reach = 13;
const int grain_reach = 2;
const int soften_side = 3;
// The side of the blocks whose plain contrast sets their bars. A block's
// bar is its median plain contrast plus bar_factor spreads (from the median
// to the upper_share percentile, the smaller of the two polarities'), at
// least faint_share of the faintest level, and then the lowest of the
// blocks around it: the lower percentile keeps the spread of a block with
// some line work that of its grain, and the lowest neighbour gives a block
// full of twigs the bar of the sky beside them.
const int block_side = 128;
const float bar_factor = 7.0f;
const double upper_share = 0.75;
const float faint_share = 2.0f;
// The line work and the specks: the plain contrast at work_share of the
// bar or more.
const float work_share = 0.5f;
// A component is a blob when it is compact: no longer than blob_elongation
// of its widths, filling blob_fill of its box and solid_share of its convex
// hull (a few overlapping round blots do, the fork of a twig does not).
const float blob_elongation = 2.0f;
const double blob_fill = 0.4;
const double solid_share = 0.85;
// Speck-like blobs within crowd_radius, at least a third the size: more
// than crowd_limit make leaves, or the sky seen between twigs.
const int crowd_radius = 48;
const int crowd_limit = 1;
// Points (components of at least point_area pixels reaching their bar, of
// any shape) within the crowd radius: more than point_limit make a field of
// stars or grain.
const int point_area = 3;
const int point_limit = 3;
// Around a blob on flat ground (flat_share of its ring within flat_levels
// of the ring's median) only the points on that ground count, those whose
// background's level is within ground_gap of the blob's: the lashes of a
// lid stand on its skin, not on the white of the eye beside them, and make
// no field around a speck there. Nor do lines there, points at least
// line_elongation times as long as wide: the lashes around a speck on the
// skin between them are no stars or grain. Among twigs the ground is not
// flat, and their pieces still count.
const int flat_levels = 10;
const double flat_share = 0.7;
const int ground_gap = 60;
const double line_elongation = 3.0;
// A blob already marked for seen_share of its pixels is done.
const double seen_share = 0.3;
// The ring around a blob (two to four steps out) holds at least ring_least
// pixels; those within ring_likeness of the blob's depth of its level
// continue it, no more than ring_share of them may. The blob stands at
// least depth_share of its mean contrast from its ring.
const int ring_least = 10;
const double ring_likeness = 0.35;
const double ring_share = 0.2;
const double depth_share = 0.5;
// The light marks' contrast around a blob stays below other_share of its
// peak: a dark shape within a light one is no speck.
const int other_reach = 4;
const float other_share = 0.5f;
// Levels of chroma a grey speck may show beyond its ring's.
const float hue_tolerance = 6.0f;
// The soft edge of a twig joins a speck a few pixels beside it into the
// line work, but the gap between them is lighter than either: at a higher
// share of the bar the speck stands alone. Cores are the pixels of the
// tangles (components of the line work too large or long for a speck) at
// core_shares of the bar, in blobs of at least least_core pixels; a core
// kept is painted grown by a step within the line work (its soft edge).
const float core_shares[] = {2.0f, 4.0f, 8.0f};
const int least_core = 20;
// A speck the soft edge of a darker twig joins meets it in a saddle below
// both: the tangles' pixels that keep peak_share of the highest plain
// contrast within peak_reach fall apart there, before any share of the bar
// cuts them. Such a core is round, at most peak_elongation as long as
// wide: the tip of a twig cut off so is drawn out.
const int peak_reach = 3;
const float peak_share = 0.6f;
const double peak_elongation = 1.6;
// A core is no knot of twigs, where they cross or fork: the lowest of the
// picture's closings along lines of line_directions directions (a line
// twice the core's longer side and 7 more, at most longest_line, long
// enough to pass a speck, short enough to follow a twig) keeps the twigs,
// and leaves the core line_share of its plain contrast or more.
const int line_directions = 16;
const int longest_line = 41;
const double line_share = 0.7;
// Nor a darker leaf among leaves: the ground within busy_reach of it is
// busy and colourful, most of its pixels (busy_share) saturated, with
// saturated_chroma levels of chroma (the largest less the smallest channel)
// and saturated_ratio of their luminance, and those spread in luminance by
// busy_spread (a standard deviation) or more; or, at the edge of foliage
// against the sky, edge_share of them spread by edge_spread. Blue sky is
// saturated but smooth, and bare twigs are not saturated.
const int busy_reach = 24;
const int saturated_chroma = 18;
const float saturated_ratio = 0.55f;
const double busy_share = 0.85;
const double busy_spread = 18.0;
const double edge_share = 0.5;
const double edge_spread = 23.0;
const int least_saturated = 10;

// Lashes side by side (two lower lashes at an eye's corner, close together
// or meeting in a V) run into one compact blob, but its top (its pixels at
// half its peak or more) is drawn in lines: it falls apart into their
// strokes, or, when the blob is at least lines_extent long, less than
// lines_top_share of the top is left after a 3 x 3 erosion. A speck's top is
// solid; over a leaf's edge, on busy colourful ground, it may be thin too.
const int lines_extent = 16;
const double lines_top_share = 0.5;

using Blob = BlobShape::Blob;

// A point of the plain contrast, the level of the background under it, and
// whether it is a line.
struct GroundPoint {
    cv::Point2f at;
    int ground;
    bool line;
};

// The background's level at (x, y): the picture there plus the plain
// contrast, by which the picture lies below its background.
int ground_at(const cv::Mat& picture, const cv::Mat& plain, int x, int y)
{
    return int(picture.at<uchar>(y, x)) + int(plain.at<uchar>(y, x));
}

int peak_in(const cv::Mat& image, const cv::Rect& box, const cv::Mat& shape)
{
    double most = 0;
    cv::minMaxLoc(image(box), nullptr, &most, nullptr, nullptr, shape);
    return int(most);
}

// The blob of a component: its shape in its box (and that shape's
// moments), its peak and mean plain contrast.
Blob blob_of(const cv::Rect& box, const cv::Mat& shape, const cv::Moments& m, int peak, const cv::Mat& plain)
{
    const cv::Point2f centre(float(box.x + m.m10 / std::max(1.0, m.m00)), float(box.y + m.m01 / std::max(1.0, m.m00)));
    return {box, shape, centre, int(m.m00), peak, float(cv::mean(plain(box), shape)[0])};
}

// The moments (up to the second) of each component of runs.
std::vector<cv::Moments> moments_of(const std::vector<RunComponents::Run>& runs, int count)
{
    std::vector<cv::Vec6d> sums(size_t(count), cv::Vec6d::all(0.0));
    for (const RunComponents::Run& run : runs) {
        const double n = run.end - run.start, y = run.y;
        const double first = run.start, last = run.end - 1;
        const double sx = n * (first + last) / 2.0;
        const double sxx = (last * (last + 1) * (2 * last + 1) - (first - 1) * first * (2 * first - 1)) / 6.0;
        sums[size_t(run.label)] += cv::Vec6d(n, sx, n * y, sxx, y * sx, n * y * y);
    }
    std::vector<cv::Moments> moments;
    moments.reserve(size_t(count));
    for (const cv::Vec6d& m : sums)
        moments.emplace_back(m[0], m[1], m[2], m[3], m[4], m[5], 0, 0, 0, 0);
    return moments;
}

// Whether a component is compact enough for a speck, given its moments.
bool compact(const cv::Mat& shape, const cv::Moments& moments)
{
    return BlobShape::compact(shape, {least_area, blob_fill, blob_elongation, solid_share}, moments);
}

// The speck-like blobs of the plain contrast: its compact components of a
// speck's size that reach their block's bar. Where tangles is given, it
// receives for each label whether the component is too large or long for
// a speck.
std::vector<Blob> blobs_of(const cv::Mat& picture, const cv::Mat& plain, const cv::Mat& binary, const cv::Mat1f& bars,
                           int side, RunComponents& components, std::vector<GroundPoint>& points,
                           std::vector<uchar>* tangles = nullptr)
{
    cv::Mat stats, centres;
    const int count = components.label(binary, stats, centres);
    const cv::Mat& labels = components.labels();
    std::vector<int> peak(size_t(count), 0);
    for (const RunComponents::Run& run : components.runs()) {
        const uchar* p = plain.ptr<uchar>(run.y);
        for (int x = run.start; x < run.end; ++x)
            peak[size_t(run.label)] = std::max(peak[size_t(run.label)], int(p[x]));
    }
    const std::vector<cv::Moments> moments = moments_of(components.runs(), count);
    std::vector<Blob> blobs;
    if (tangles)
        tangles->assign(size_t(count), 0);
    for (int i = 1; i < count; ++i) {
        const int* st = stats.ptr<int>(i);
        const double* c = centres.ptr<double>(i);
        const bool small = st[cv::CC_STAT_AREA] <= largest_blob && st[cv::CC_STAT_WIDTH] <= longest_blob
                           && st[cv::CC_STAT_HEIGHT] <= longest_blob;
        if (tangles)
            (*tangles)[size_t(i)] = small ? 0 : 1;
        if (st[cv::CC_STAT_AREA] >= point_area && st[cv::CC_STAT_AREA] <= largest_blob
            && float(peak[size_t(i)]) >= bars(int(c[1]) / side, int(c[0]) / side))
            points.push_back({cv::Point2f(float(c[0]), float(c[1])), ground_at(picture, plain, int(c[0]), int(c[1])),
                              BlobShape::elongation(moments[size_t(i)]) >= line_elongation});
        if (st[cv::CC_STAT_AREA] < least_area || float(peak[size_t(i)]) < bars(int(c[1]) / side, int(c[0]) / side)
            || !small)
            continue;
        const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
        const cv::Mat shape = labels(box) == i;
        const cv::Moments moments = cv::moments(shape, true);
        if (compact(shape, moments))
            blobs.push_back(blob_of(box, shape, moments, peak[size_t(i)], plain));
    }
    return blobs;
}

// Whether the blob stands apart from its ring by its level, and keeps no
// hue of its own.
bool stands_apart(const Blob& b, const cv::Mat& picture, const cv::Mat& colour)
{
    const Neighbourhood::Ring r = Neighbourhood::ring_of(b.box, b.shape, picture);
    const cv::Rect& wide = r.wide;
    const cv::Mat& own = r.own;
    const cv::Mat& ring = r.ring;
    const int ring_pixels = cv::countNonZero(ring);
    if (ring_pixels < ring_least)
        return false;
    cv::Mat grey;
    picture(wide).convertTo(grey, CV_32F);
    const double level = cv::mean(grey, own)[0];
    const double around = cv::mean(grey, ring)[0];
    const double depth = around - level;
    if (depth < depth_share * b.mean)
        return false;
    const cv::Mat towards = grey - level;
    const cv::Mat like = (towards < depth * ring_likeness) & ring;
    if (cv::countNonZero(like) > ring_pixels * ring_share)
        return false;
    return colour.empty() || DustHue::off_grey(cv::mean(colour(wide), own), cv::mean(colour(wide), ring)) <= hue_tolerance;
}

// How many blobs of at least a third its size, and how many points of any
// size, stand within the crowd radius of blob index.
int likes_near(size_t index, const std::vector<Blob>& blobs, const NeighbourGrid& grid)
{
    const Blob& b = blobs[index];
    return grid.count_near(int(b.centre.x), int(b.centre.y), [&](int j) {
        const Blob& o = blobs[size_t(j)];
        const cv::Point2f d = o.centre - b.centre;
        return size_t(j) != index && 3 * o.area >= b.area && d.dot(d) <= float(crowd_radius * crowd_radius);
    });
}

// The blob is one of the points itself unless it is a core, cut from a
// tangle. Only the points that are no lines and whose ground is within
// ground_gap of the one given count, all where it is below 0.
int points_near(const Blob& b, int ground, const std::vector<GroundPoint>& points, const NeighbourGrid& grid, bool core)
{
    const int near = grid.count_near(int(b.centre.x), int(b.centre.y), [&](int j) {
        const GroundPoint& p = points[size_t(j)];
        const cv::Point2f d = p.at - b.centre;
        return d.dot(d) <= float(crowd_radius * crowd_radius)
               && (ground < 0 || (!p.line && std::abs(p.ground - ground) <= ground_gap));
    });
    return core ? near : near - 1;
}

// The share of the blob's ring within flat_levels of the ring's median.
double flat_share_of(const Blob& b, const cv::Mat& picture)
{
    const Neighbourhood::Ring r = Neighbourhood::ring_of(b.box, b.shape, picture);
    std::vector<uchar> levels;
    const cv::Mat window = picture(r.wide);
    for (int y = 0; y < window.rows; ++y)
        for (int x = 0; x < window.cols; ++x)
            if (r.ring.at<uchar>(y, x))
                levels.push_back(window.at<uchar>(y, x));
    if (levels.empty())
        return 0.0;
    std::nth_element(levels.begin(), levels.begin() + long(levels.size() / 2), levels.end());
    const int median = levels[levels.size() / 2];
    const long near = std::count_if(levels.begin(), levels.end(),
                                    [&](uchar v) { return std::abs(int(v) - median) <= flat_levels; });
    return double(near) / double(levels.size());
}

// Whether few points stand near the blob: of any ground and shape, or,
// where it lies on flat ground, of its own and no lines.
bool few_points_near(const Blob& b, const cv::Mat& picture, const cv::Mat& plain, const std::vector<GroundPoint>& points,
                     const NeighbourGrid& grid, bool core)
{
    if (points_near(b, -1, points, grid, core) <= point_limit)
        return true;
    if (flat_share_of(b, picture) < flat_share)
        return false;
    return points_near(b, ground_at(picture, plain, int(b.centre.x), int(b.centre.y)), points, grid, core) <= point_limit;
}

// Whether the blob is a speck not yet marked, and no dark shape within a
// light one: the light marks' contrast around it stays low.
bool is_new_speck(const Blob& b, const cv::Mat& mask, const cv::Mat& light)
{
    if (cv::countNonZero(mask(b.box) & b.shape) > seen_share * b.area)
        return false;
    return peak_in(light, Neighbourhood::grown(b.box, other_reach, mask), cv::Mat()) < other_share * float(b.peak);
}

// The plain contrast of one polarity: against a background that keeps the
// gap between a speck and the line work beside it.
cv::Mat plain_of(const cv::Mat& picture, bool dark)
{
    cv::Mat plain, background, between;
    for (cv::Mat* m : {&plain, &background, &between})
        m->allocator = LargeImages::allocator();
    if (dark) {
        SquareFilter::open(picture, background, between, grain_reach);
        SquareFilter::close(background, background, between, background_reach);
        SquareFilter::mean_of_difference(background, picture, plain, soften_side);
    } else {
        SquareFilter::close(picture, background, between, grain_reach);
        SquareFilter::open(background, background, between, background_reach);
        SquareFilter::mean_of_difference(picture, background, plain, soften_side);
    }
    return plain;
}

// The bars of the plain contrast's blocks (own), the other polarity's
// plain contrast beside it: grain shows in both, line work in one.
cv::Mat1f plain_bars(const cv::Mat& own, const cv::Mat& other, int faint)
{
    cv::Mat1f median, spread, other_median, other_spread;
    BlockSpread::of(own, block_side, upper_share, median, spread);
    BlockSpread::of(other, block_side, upper_share, other_median, other_spread);
    cv::Mat1f bars(median.size());
    for (int y = 0; y < bars.rows; ++y)
        for (int x = 0; x < bars.cols; ++x)
            bars(y, x) = std::max(float(faint) * faint_share,
                                  median(y, x) + bar_factor * std::min(spread(y, x), other_spread(y, x)));
    cv::Mat1f lowest;
    cv::erode(bars, lowest, cv::Mat::ones(3, 3, CV_8U), cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
    return lowest;
}

// The pixels of the plain contrast at share of their block's bar or more;
// of those set in within only, unless within is empty.
cv::Mat at_share_of_bar(const cv::Mat& plain, const cv::Mat1f& bars, float share, const cv::Mat& within)
{
    cv::Mat binary;
    binary.allocator = LargeImages::allocator();
    binary.create(plain.size(), CV_8U);
    cv::parallel_for_(cv::Range(0, plain.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            const uchar* p = plain.ptr<uchar>(y);
            const uchar* t = within.empty() ? nullptr : within.ptr<uchar>(y);
            const float* bar = bars.ptr<float>(y / block_side);
            uchar* o = binary.ptr<uchar>(y);
            for (int x = 0; x < plain.cols; ++x)
                o[x] = (t == nullptr || t[x]) && float(p[x]) >= bar[x / block_side] * share ? 1 : 0;
        }
    });
    return binary;
}

// The line work and the specks: the plain contrast at work_share of its
// block's bar or more.
cv::Mat line_work_of(const cv::Mat& plain, const cv::Mat1f& bars)
{
    return at_share_of_bar(plain, bars, work_share, cv::Mat());
}

// The blob of shape at box, in a window around it (box within wide).
cv::Mat shape_in(const Blob& b, const cv::Rect& wide)
{
    cv::Mat shape = cv::Mat::zeros(wide.size(), CV_8U);
    b.shape.copyTo(shape(b.box - wide.tl()), b.shape);
    return shape;
}

// Whether the ground around a core is busy and colourful, as foliage is.
bool on_busy_ground(const Blob& b, const cv::Mat& picture, const cv::Mat& colour)
{
    if (colour.empty())
        return false;
    const cv::Rect wide = Neighbourhood::grown(b.box, busy_reach, picture);
    double sum = 0, squares = 0;
    int count = 0;
    for (int y = wide.y; y < wide.y + wide.height; ++y) {
        const uchar* c = colour.ptr<uchar>(y);
        const uchar* g = picture.ptr<uchar>(y);
        for (int x = wide.x; x < wide.x + wide.width; ++x) {
            const int chroma = std::max({c[3 * x], c[3 * x + 1], c[3 * x + 2]}) - std::min({c[3 * x], c[3 * x + 1], c[3 * x + 2]});
            if (chroma >= saturated_chroma && float(chroma) >= saturated_ratio * float(g[x])) {
                ++count;
                sum += g[x];
                squares += double(g[x]) * g[x];
            }
        }
    }
    if (count < least_saturated)
        return false;
    const double share = double(count) / double(wide.area());
    const double mean = sum / count;
    const double spread = std::sqrt(std::max(0.0, squares / count - mean * mean));
    return (share >= busy_share && spread >= busy_spread) || (share >= edge_share && spread >= edge_spread);
}

// Whether the blob is lashes side by side, its top drawn in lines.
bool lashes_side_by_side(const Blob& b, const cv::Mat& picture, const cv::Mat& colour, const cv::Mat& plain)
{
    cv::Mat own;
    b.shape.convertTo(own, CV_32S, 1.0 / 255.0);
    if (!LashComb::teeth(plain(b.box), own, 1, cv::Rect(cv::Point(0, 0), b.box.size()), b.peak).empty())
        return true;
    if (std::max(b.box.width, b.box.height) < lines_extent || on_busy_ground(b, picture, colour))
        return false;
    const cv::Mat top = b.shape & (plain(b.box) * 2 >= b.peak);
    cv::Mat padded, inner;
    cv::copyMakeBorder(top, padded, 1, 1, 1, 1, cv::BORDER_CONSTANT, 0);
    cv::erode(padded, inner, cv::Mat());
    return cv::countNonZero(inner) < lines_top_share * cv::countNonZero(top);
}

// Whether a core is a knot of twigs: the lowest of the picture's closings
// along lines of every direction takes most of its contrast away.
bool is_knot(const Blob& b, const cv::Mat& picture, const cv::Mat& plain)
{
    const int length = std::min(longest_line, 2 * std::max(b.box.width, b.box.height) + 7) | 1;
    const int half = length / 2;
    const cv::Rect wide = Neighbourhood::grown(b.box, half + 2, picture);
    const cv::Mat window = picture(wide);
    cv::Mat lowest(window.size(), CV_8U, cv::Scalar(255)), closed;
    for (int k = 0; k < line_directions; ++k) {
        const double angle = CV_PI * k / line_directions;
        const cv::Point reach(int(std::lround(std::cos(angle) * half)), int(std::lround(std::sin(angle) * half)));
        cv::Mat line = cv::Mat::zeros(length, length, CV_8U);
        cv::line(line, cv::Point(half, half) - reach, cv::Point(half, half) + reach, cv::Scalar(1));
        cv::morphologyEx(window, closed, cv::MORPH_CLOSE, line, cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
        cv::min(lowest, closed, lowest);
    }
    const cv::Mat shape = shape_in(b, wide);
    cv::Mat left;
    cv::subtract(lowest, window, left, cv::noArray(), CV_32F);
    const double plain_mean = cv::mean(plain(wide), shape)[0];
    return cv::mean(left, shape)[0] < line_share * plain_mean;
}

// Paints the blob, grown by a step within the line work where given.
void paint(cv::Mat& mask, const Blob& b, const cv::Mat& grow_within)
{
    if (grow_within.empty()) {
        mask(b.box).setTo(1, b.shape);
        return;
    }
    const cv::Rect wide = Neighbourhood::grown(b.box, 1, mask);
    cv::Mat shape;
    cv::dilate(shape_in(b, wide), shape, cv::Mat::ones(3, 3, CV_8U));
    mask(wide).setTo(1, shape & grow_within(wide));
}

// Paints the blobs that have few likes and points near, are new specks,
// stand apart from their ring, are no lashes side by side and pass the
// test asked; cores are grown within the line work.
template <typename Test>
void paint_specks(cv::Mat& mask, const cv::Mat& picture, const cv::Mat& colour, const cv::Mat& light, const cv::Mat& plain,
                  const std::vector<Blob>& blobs, const std::vector<GroundPoint>& points, const cv::Mat& line_work, Test test)
{
    NeighbourGrid grid(picture.size(), crowd_radius);
    for (size_t i = 0; i < blobs.size(); ++i)
        grid.add(int(blobs[i].centre.x), int(blobs[i].centre.y), int(i));
    NeighbourGrid point_grid(picture.size(), crowd_radius);
    for (size_t i = 0; i < points.size(); ++i)
        point_grid.add(int(points[i].at.x), int(points[i].at.y), int(i));
    const bool cores = !line_work.empty();
    std::vector<uchar> keep(blobs.size(), 0);
    for (size_t i = 0; i < blobs.size(); ++i)
        keep[i] = likes_near(i, blobs, grid) <= crowd_limit
                  && few_points_near(blobs[i], picture, plain, points, point_grid, cores)
                  && is_new_speck(blobs[i], mask, light) && stands_apart(blobs[i], picture, colour)
                  && !lashes_side_by_side(blobs[i], picture, colour, plain) && test(blobs[i]);
    for (size_t i = 0; i < blobs.size(); ++i)
        if (keep[i])
            paint(mask, blobs[i], line_work);
}

// The pixels of the tangles at share of their block's bar or more.
cv::Mat cores_at(const cv::Mat& plain, const cv::Mat1f& bars, const cv::Mat& tangles, float share)
{
    return at_share_of_bar(plain, bars, share, tangles);
}

// The box of the tangles' runs, grown by reach within the image; empty
// when there are none.
cv::Rect tangles_box(const std::vector<RunComponents::Run>& runs, const std::vector<uchar>& tangled, int reach, cv::Size size)
{
    int left = size.width, top = size.height, right = 0, bottom = 0;
    for (const RunComponents::Run& run : runs)
        if (tangled[size_t(run.label)]) {
            left = std::min(left, run.start);
            right = std::max(right, run.end);
            top = std::min(top, run.y);
            bottom = std::max(bottom, run.y + 1);
        }
    if (left >= right)
        return cv::Rect();
    return cv::Rect(left - reach, top - reach, right - left + 2 * reach, bottom - top + 2 * reach) & cv::Rect(cv::Point(0, 0), size);
}

// The pixels of the tangles (within their box) at work_share of the bar or
// more that keep peak_share of the highest plain contrast within
// peak_reach.
cv::Mat cores_near_peaks(const cv::Mat& plain, const cv::Mat1f& bars, const cv::Mat& tangles, const cv::Rect& box)
{
    cv::Mat binary, peaks;
    for (cv::Mat* m : {&binary, &peaks})
        m->allocator = LargeImages::allocator();
    binary.create(plain.size(), CV_8U);
    binary.setTo(0);
    SquareFilter::dilate(plain(box), peaks, peak_reach);
    cv::parallel_for_(cv::Range(box.y, box.y + box.height), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            const uchar* p = plain.ptr<uchar>(y);
            const uchar* t = tangles.ptr<uchar>(y);
            const uchar* top = peaks.ptr<uchar>(y - box.y) - box.x;
            const float* bar = bars.ptr<float>(y / block_side);
            uchar* o = binary.ptr<uchar>(y);
            for (int x = box.x; x < box.x + box.width; ++x)
                o[x] = t[x] && float(p[x]) >= bar[x / block_side] * work_share && float(p[x]) >= peak_share * float(top[x]) ? 1 : 0;
        }
    });
    return binary;
}

// The specks of one polarity, given its plain contrast, bars and line work:
// the blobs of the line work, then the cores of its tangles.
void find_specks(cv::Mat& mask, const cv::Mat& picture, const cv::Mat& colour, const cv::Mat& light, const cv::Mat& plain,
                 const cv::Mat1f& bars, const cv::Mat& binary, RunComponents& components)
{
    std::vector<GroundPoint> points;
    std::vector<uchar> tangled;
    const std::vector<Blob> blobs = blobs_of(picture, plain, binary, bars, block_side, components, points, &tangled);
    cv::Mat tangles;
    tangles.allocator = LargeImages::allocator();
    tangles.create(binary.size(), CV_8U);
    tangles.setTo(0);
    RunComponents::paint(tangles, components.runs(), tangled);
    paint_specks(mask, picture, colour, light, plain, blobs, points, cv::Mat(), [](const Blob&) { return true; });
    const auto is_core = [&](const Blob& b) {
        return b.area >= least_core && !on_busy_ground(b, picture, colour) && !is_knot(b, picture, plain);
    };
    const cv::Rect box = tangles_box(components.runs(), tangled, peak_reach, plain.size());
    if (!box.empty()) {
        std::vector<GroundPoint> peak_points;
        const std::vector<Blob> peak_cores = blobs_of(picture, plain, cores_near_peaks(plain, bars, tangles, box), bars, block_side,
                                                      components, peak_points);
        paint_specks(mask, picture, colour, light, plain, peak_cores, points, binary, [&](const Blob& b) {
            return BlobShape::elongation(b.shape) <= peak_elongation && is_core(b);
        });
    }
    for (float share : core_shares) {
        std::vector<GroundPoint> core_points;
        const std::vector<Blob> cores = blobs_of(picture, plain, cores_at(plain, bars, tangles, share), bars, block_side, components,
                                                 core_points);
        paint_specks(mask, picture, colour, light, plain, cores, points, binary, is_core);
    }
}

} // namespace

void BoughSpeckFinder::find(cv::Mat& mask, const cv::Mat& picture, const cv::Mat& colour, const cv::Mat& light, int faint,
                            RunComponents& components)
{
    const cv::Mat dark_plain = plain_of(picture, true);
    const cv::Mat1f bars = plain_bars(dark_plain, plain_of(picture, false), faint);
    const cv::Mat line_work = line_work_of(dark_plain, bars);
    find_specks(mask, picture, colour, light, dark_plain, bars, line_work, components);
    // Specks on the twigs themselves join them in the line work.
    TwigSpeckFinder::find(mask, picture, line_work, dark_plain, bars, block_side, colour, light, components);
    LitWoodFinder::find(mask, picture, colour, line_work, faint, components);
}
