#include "engine/smallspeckfinder.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/blockspread.h"
#include "engine/largeimages.h"
#include "engine/neighbourgrid.h"
#include "engine/neighbourhood.h"
#include "engine/quietspeckfinder.h"
#include "engine/runcomponents.h"
#include "engine/squarefilter.h"

namespace {

// Half the side of the small square closing and opening: a little wider than
// the specks this finder looks for, narrow enough that a shape a few pixels
// away stays out of the background.
const int small_reach = 4;
// Blocks whose grain sets their bars, and the pixels of a block sampled for it.
const int block_side = 128;
const int sample_step = 3;
// A speck that stands sure_factor grains above the block's median (the
// grain is the smaller of the two polarities' spreads from the median to
// the upper_share percentile: texture and marks raise only their own), and
// at least sure_share of the faintest level the detector knows, is foreign
// to any ground. One that stands only speck_factor grains above it, at least
// speck_share of the faintest level, is one on a quiet ground: on sky, skin
// or a night sky grain alone seldom reaches it, on foliage the leaves' own
// edges do.
const float sure_factor = 8.0f;
const float sure_share = 1.5f;
const float speck_factor = 4.0f;
const float speck_share = 0.75f;
const double upper_share = 0.9;
// A speck's pixels reach down to floor_share of the sure bar.
const float floor_share = 0.5f;
// Larger than this, or wider, a candidate is the detector's own business or
// part of the picture.
const int largest_area = 60;
const int widest = 12;
// like_limit candidates (of either polarity) reaching like_share of their
// bar within like_radius make a repeating pattern: grain clumps, stars,
// dots, leaves. Fewer may be other specks.
const float like_share = 0.5f;
const int like_radius = 64;
const int like_limit = 3;
// Around a speck, the wide contrast of the other polarity stays below this
// share of the speck's peak: otherwise the speck is a light inside a larger
// dark shape (or the reverse).
const int ring_reach = 4;
const float other_share = 0.5f;
// The ground around a speck below the sure bar is quiet: of the pixels
// between quiet_gap and quiet_reach of its box, at most quiet_share reach
// quiet_level of its peak in the fine contrast of either polarity.
const int quiet_gap = 2;
const int quiet_reach = 8;
const float quiet_level = 0.5f;
const float quiet_share = 0.05f;
// How much its neighbours may raise a block's sure bar for a speck below
// it to count.
const float level_rise = 1.3f;

struct Grain {
    cv::Mat1f median;
    cv::Mat1f spread;
};

// A polarity's fine contrast at one pixel: the narrow closing above the
// picture (dark) or the picture above the narrow opening (light).
struct Fine {
    const cv::Mat& picture;
    const cv::Mat& background;
    bool dark;

    const uchar* row(const cv::Mat& m, int y) const { return m.ptr<uchar>(y); }
    int at(const uchar* p, const uchar* b, int x) const { return dark ? b[x] - p[x] : p[x] - b[x]; }
};

Grain block_grain(const Fine& fine)
{
    const cv::Mat& picture = fine.picture;
    const int nx = (picture.cols + block_side - 1) / block_side;
    const int ny = (picture.rows + block_side - 1) / block_side;
    Grain grain{cv::Mat1f(ny, nx), cv::Mat1f(ny, nx)};
    cv::parallel_for_(cv::Range(0, ny), [&](const cv::Range& r) {
        for (int by = r.start; by < r.end; ++by)
            for (int bx = 0; bx < nx; ++bx) {
                int counts[256] = {0};
                int total = 0;
                const int x2 = std::min(picture.cols, (bx + 1) * block_side);
                const int y2 = std::min(picture.rows, (by + 1) * block_side);
                for (int y = by * block_side; y < y2; y += sample_step) {
                    const uchar* p = fine.row(picture, y);
                    const uchar* b = fine.row(fine.background, y);
                    for (int x = bx * block_side + (y % 2); x < x2; x += 2, ++total)
                        ++counts[fine.at(p, b, x)];
                }
                // On quiet ground the grain's spread is a level or two:
                // whole levels would set the bars a grain too high or low.
                const float median = BlockSpread::level_between(counts, total, 0.5);
                const float upper = BlockSpread::level_between(counts, total, upper_share);
                grain.median(by, bx) = std::max(0.0f, median);
                grain.spread(by, bx) = std::max(1.0f, upper - median);
            }
    });
    return grain;
}

struct Candidate {
    float x;
    float y;
    int peak;
    bool speck;
    // Whether it reaches the sure bar: foreign to any ground.
    bool sure;
    bool like;
    bool dark;
    int label;
};

// A polarity's bars by block: the sure bar (its floor and the level of a
// like derive from it) and the lower bar of a speck on quiet ground.
struct Bars {
    cv::Mat1f sure;
    cv::Mat1f speck;
    // The sure bar of the block alone, before its neighbours' share.
    cv::Mat1f own;
};

// The components of one polarity's pixels above their block's floor.
struct Polarity {
    std::vector<RunComponents::Run> runs;
    cv::Mat stats;
};

// Candidates of one polarity: components of the pixels above their block's
// floor, with their peak against the bars.
Polarity collect(const Fine& fine, const Bars& bars, cv::Mat& binary, RunComponents& components,
                 std::vector<Candidate>& out)
{
    const cv::Mat& picture = fine.picture;
    cv::Mat1i floors(bars.sure.size());
    for (int by = 0; by < floors.rows; ++by)
        for (int bx = 0; bx < floors.cols; ++bx)
            floors(by, bx) = std::max(1, int(std::ceil(bars.sure(by, bx) * floor_share)));
    cv::parallel_for_(cv::Range(0, picture.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            const uchar* p = fine.row(picture, y);
            const uchar* b = fine.row(fine.background, y);
            uchar* o = binary.ptr<uchar>(y);
            const int* floor = floors.ptr<int>(y / block_side);
            for (int x1 = 0; x1 < picture.cols; x1 += block_side) {
                const int level = floor[x1 / block_side];
                const int x2 = std::min(picture.cols, x1 + block_side);
                if (fine.dark)
                    for (int x = x1; x < x2; ++x)
                        o[x] = b[x] - p[x] >= level ? 1 : 0;
                else
                    for (int x = x1; x < x2; ++x)
                        o[x] = p[x] - b[x] >= level ? 1 : 0;
            }
        }
    });
    Polarity polarity;
    cv::Mat centres;
    const int n = components.label(binary, polarity.stats, centres);
    polarity.runs = components.runs();
    std::vector<int> peaks(size_t(n), 0);
    for (const RunComponents::Run& run : polarity.runs) {
        const uchar* p = fine.row(picture, run.y);
        const uchar* b = fine.row(fine.background, run.y);
        for (int x = run.start; x < run.end; ++x)
            peaks[size_t(run.label)] = std::max(peaks[size_t(run.label)], fine.at(p, b, x));
    }
    for (int i = 1; i < n; ++i) {
        const double* m = centres.ptr<double>(i);
        const int by = int(m[1]) / block_side;
        const int bx = int(m[0]) / block_side;
        const float peak = float(peaks[size_t(i)]);
        const int* st = polarity.stats.ptr<int>(i);
        const bool small = st[cv::CC_STAT_AREA] <= largest_area && st[cv::CC_STAT_WIDTH] <= widest
                           && st[cv::CC_STAT_HEIGHT] <= widest;
        out.push_back(Candidate{float(m[0]), float(m[1]), peaks[size_t(i)], small && peak >= bars.speck(by, bx),
                                peak >= bars.sure(by, bx), peak >= bars.sure(by, bx) * like_share, fine.dark, i});
    }
    return polarity;
}

// A bar of every block of one polarity: the median plus factor grains (the
// smaller of the two polarities'), at least share of the faintest level.
cv::Mat1f bar_of(const Grain& own, const Grain& other, int faint, float factor, float share, cv::Mat1f* alone = nullptr)
{
    cv::Mat1f bars(own.median.size());
    for (int by = 0; by < bars.rows; ++by)
        for (int bx = 0; bx < bars.cols; ++bx)
            bars(by, bx) = std::max(float(faint) * share,
                                    own.median(by, bx) + factor * std::min(own.spread(by, bx), other.spread(by, bx)));
    if (alone)
        *alone = bars.clone();
    // Grain and texture run on across block edges.
    cv::Mat1f spread;
    cv::dilate(bars, spread, cv::Mat::ones(3, 3, CV_8U));
    return (bars + spread) * 0.5f;
}

Bars bars_of(const Grain& own, const Grain& other, int faint)
{
    Bars b;
    b.sure = bar_of(own, other, faint, sure_factor, sure_share, &b.own);
    b.speck = bar_of(own, other, faint, speck_factor, speck_share);
    return b;
}

// Whether the candidate's block lies on level ground: its neighbours' grain
// or texture raises its sure bar by at most level_rise. Beside foliage the
// floor rises with the leaves' bars and hides the faint stars of a star
// field next to them, which would leave a faint star without likes.
bool on_level_ground(const Candidate& c, const Bars& bars)
{
    const int bx = int(c.x) / block_side;
    const int by = int(c.y) / block_side;
    return bars.sure(by, bx) <= level_rise * bars.own(by, bx);
}

// Whether fewer than like_limit other candidates lie within radius of c.
bool alone(const Candidate& c, const std::vector<Candidate>& all, const NeighbourGrid& grid, float radius)
{
    const int reach = int(std::ceil(radius / float(grid.side())));
    const int likes = grid.count_near(int(c.x), int(c.y), [&](int j) {
        const Candidate& o = all[size_t(j)];
        const float dx = o.x - c.x;
        const float dy = o.y - c.y;
        return &o != &c && dx * dx + dy * dy <= radius * radius;
    }, reach);
    return likes < like_limit;
}

// Whether the wide contrast of the other polarity around the speck's box
// stays low: the speck is not a light within a dark shape or the reverse.
bool free_of_other(const int* st, const cv::Mat& other, int peak)
{
    const cv::Rect box = cv::Rect(st[cv::CC_STAT_LEFT] - ring_reach, st[cv::CC_STAT_TOP] - ring_reach,
                                  st[cv::CC_STAT_WIDTH] + 2 * ring_reach, st[cv::CC_STAT_HEIGHT] + 2 * ring_reach)
                         & cv::Rect(0, 0, other.cols, other.rows);
    double most = 0;
    cv::minMaxLoc(other(box), nullptr, &most);
    return most < double(peak) * other_share;
}

// Whether the ground around the speck's box is quiet: few pixels of it
// reach quiet_level of the speck's peak in the fine contrast of either
// polarity. Grain on sky or skin stays below; the edges of leaves, twigs
// and shadows do not.
bool quiet_around(const int* st, const Fine& a, const Fine& b, int peak)
{
    const cv::Rect image(0, 0, a.picture.cols, a.picture.rows);
    const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
    const cv::Rect wide = cv::Rect(box.x - quiet_reach, box.y - quiet_reach, box.width + 2 * quiet_reach,
                                   box.height + 2 * quiet_reach) & image;
    const cv::Rect own = cv::Rect(box.x - quiet_gap, box.y - quiet_gap, box.width + 2 * quiet_gap,
                                  box.height + 2 * quiet_gap) & image;
    const float level = quiet_level * float(peak);
    int ground = 0, busy = 0;
    for (int y = wide.y; y < wide.y + wide.height; ++y) {
        const uchar* p = a.row(a.picture, y);
        const uchar* pa = a.row(a.background, y);
        const uchar* pb = b.row(b.background, y);
        const bool across = y >= own.y && y < own.y + own.height;
        for (int x = wide.x; x < wide.x + wide.width; ++x) {
            if (across && x >= own.x && x < own.x + own.width)
                continue;
            ++ground;
            if (float(a.at(p, pa, x)) >= level || float(b.at(p, pb, x)) >= level)
                ++busy;
        }
    }
    return float(busy) <= quiet_share * float(ground);
}

} // namespace

void SmallSpeckFinder::find(cv::Mat& mask, const cv::Mat& picture, const cv::Mat& dark, const cv::Mat& light, int faint,
                            RunComponents& components)
{
    cv::Mat closed, opened, between;
    for (cv::Mat* m : {&closed, &opened, &between})
        m->allocator = LargeImages::allocator();
    SquareFilter::close(picture, closed, between, small_reach);
    SquareFilter::open(picture, opened, between, small_reach);
    const Fine dark_fine{picture, closed, true};
    const Fine light_fine{picture, opened, false};

    const Grain dark_grain = block_grain(dark_fine);
    const Grain light_grain = block_grain(light_fine);
    const Bars dark_bars = bars_of(dark_grain, light_grain, faint);
    const Bars light_bars = bars_of(light_grain, dark_grain, faint);

    // The binary image of the candidates reuses the intermediate's pixels.
    cv::Mat& binary = between;
    std::vector<Candidate> all;
    const Polarity darks = collect(dark_fine, dark_bars, binary, components, all);
    const Polarity lights = collect(light_fine, light_bars, binary, components, all);
    between.release();

    NeighbourGrid grid(picture.size(), like_radius);
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].like || all[i].speck)
            grid.add(int(all[i].x), int(all[i].y), int(i));

    std::vector<uchar> dark_keep(size_t(darks.stats.rows), 0);
    std::vector<uchar> light_keep(size_t(lights.stats.rows), 0);
    for (const Candidate& c : all) {
        if (!c.speck || (!c.sure && !on_level_ground(c, c.dark ? dark_bars : light_bars)))
            continue;
        if (!alone(c, all, grid, Neighbourhood::seen_radius(c.x, c.y, float(like_radius), picture.size())))
            continue;
        const int* st = (c.dark ? darks.stats : lights.stats).ptr<int>(c.label);
        const bool quiet = c.sure || quiet_around(st, c.dark ? dark_fine : light_fine, c.dark ? light_fine : dark_fine, c.peak);
        if (quiet && free_of_other(st, c.dark ? light : dark, c.peak))
            (c.dark ? dark_keep : light_keep)[size_t(c.label)] = 1;
    }
    RunComponents::paint(mask, darks.runs, dark_keep);
    RunComponents::paint(mask, lights.runs, light_keep);
    closed.release();
    opened.release();
    // The faintest of them show only against a ring's mean, on quiet ground.
    QuietSpeckFinder::find(mask, picture, dark, light, faint, components);
}
