#include "engine/quietspeckfinder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/blockspread.h"
#include "engine/largeimages.h"
#include "engine/likegrid.h"
#include "engine/neighbourhood.h"
#include "engine/runcomponents.h"

namespace {

// A scale of specks: the mean of the square of half side centre around a
// pixel against the mean of its ring, the square of half side outer less
// the square of half side inner, which holds a speck of that scale with its
// soft edge. Larger than largest_area, or wider than widest, a candidate's
// ground is no longer the ring. A speck stands factor grains above its
// block's median.
struct Scale {
    int centre;
    int inner;
    int outer;
    int largest_area;
    int widest;
    float factor;
    int ring_area() const { return (2 * outer + 1) * (2 * outer + 1) - (2 * inner + 1) * (2 * inner + 1); }
    int centre_area() const { return (2 * centre + 1) * (2 * centre + 1); }
};
// Specks of a few pixels, against their single pixel's contrast; and wide
// faint blots a dozen pixels or more across, against the mean of a square
// of them, in which grain, much finer, averages out.
const Scale fine_scale{0, 2, 4, 40, 9, 4.0f};
const Scale wide_scale{4, 8, 13, 600, 30, 4.0f};
// A point (a star, a clump of grain) has its contrast at the fine scale, a
// wide blot has not: a wide candidate whose fine contrast peaks above
// sharp_share of its wide peak is a point seen wide.
const float sharp_share = 2.0f;
// The contrast is kept in 1 / unit levels, as a signed byte: positive where
// the picture is darker than its ring.
const int unit = 2;
// Rows of a band of the pool.
const int band_rows = 64;
// Blocks whose grain sets their bars; every other pixel of every other row
// is sampled for it.
const int block_side = 128;
// A block's bar is shared with its neighbours cell by cell: a cell takes
// the bars of its block's neighbours, but of those of texture (a bar over
// texture_ratio times its own: leaves beside sky) only within share_reach
// of it. Where the cell's own block is flat throughout (none of its patches
// of texture_side reaches texture_ratio times its bar), it takes them only
// within texture_reach of the neighbour's textured patches: the leaves may
// fill only the far half of the neighbour's block, and a speck on the sky
// between lies as far from them as the rest of that sky.
const int cell_side = 32;
const int share_reach = 48;
const int texture_side = 16;
const int texture_reach = 16;
const float texture_ratio = 2.0f;
// The grain of a block is the smaller of the spreads from the median to the
// upper and the lower upper_share percentile of its contrast (marks and
// texture of one polarity raise only their own side); a speck's bar is at
// least least_share of the faintest level.
const double upper_share = 0.9;
const float least_share = 0.5f;
// Its pixels reach down to floor_share of the bar.
const float floor_share = 0.7f;
// How much its neighbours may raise a block's bar for a speck there to
// count: beside foliage the bar rises with the leaves' and hides the faint
// stars of a star field next to them, whose brighter stars would then stand
// alone.
const float level_rise = 1.3f;
// Of the pixels between quiet_gap and quiet_reach of a speck's box (widened
// by the scale's centre, over which its contrast spreads), at most
// quiet_share reach quiet_level of its peak in either polarity.
const int quiet_gap = 2;
const int quiet_reach = 8;
const float quiet_level = 0.5f;
const float quiet_share = 0.05f;
// The marks found already, and marks_reach around them (the ring contrast's
// halo), are no ground of a speck's: a speck beside another is no less
// foreign.
const int marks_reach = 4;
// like_limit others that reach their bar within like_radius make a pattern
// that repeats: stars, grain clumps, dots. Fewer may be other dust.
const int like_radius = 128;
const double like_limit = 6.0;
// Near texture a cell shares the bar of the textured block beside it, and a
// speck on the smooth side of the seam, a few pixels off leaves or a roof's
// edge, stays below that bar though it stands well clear of its own
// ground's grain. There its bar is that of the patches within ground_reach
// around it that are of one ground (within ground_ratio of the least bar,
// at least ground_least of them), where that lies eased_ratio below the
// shared one. The patches of other ground must lie to one side, or be at
// most scattered_most: in a crown of twigs the sky shows between them in
// bits, and leaves have smooth insides all about.
const int ground_reach = 2;
const float ground_ratio = 1.5f;
const float ground_least = 0.4f;
const int scattered_most = 12;
const float eased_ratio = 1.2f;
// Ground at least this bright (a day sky, skin) holds no stars.
const double bright_level = 96.0;
// Around a speck the detector's wide contrast of the other polarity stays
// below other_share of the speck's peak: it is no light within a larger dark
// shape, or the reverse.
const int other_reach = 4;
const float other_share = 0.5f;

// Sums over the columns of a band of rows, kept as the band slides down.
struct ColumnSums {
    std::vector<int> outer;
    std::vector<int> inner;
    std::vector<int> centre;
};

// Adds the rows from y - half to y + half (the edge rows repeated past the
// image) to the columns' sums.
void add_rows(const cv::Mat& picture, int y, int half, std::vector<int>& sums, int offset)
{
    for (int dy = -half; dy <= half; ++dy) {
        const uchar* p = picture.ptr<uchar>(std::clamp(y + dy, 0, picture.rows - 1));
        int* sum = sums.data() + offset;
        for (int x = 0; x < picture.cols; ++x)
            sum[x] += p[x];
    }
}

// The columns' sums at the band's first row; the columns beyond the image's
// sides repeat its edge columns.
void start_band(const cv::Mat& picture, int y0, const Scale& s, ColumnSums& sums)
{
    std::fill(sums.outer.begin(), sums.outer.end(), 0);
    std::fill(sums.inner.begin(), sums.inner.end(), 0);
    std::fill(sums.centre.begin(), sums.centre.end(), 0);
    add_rows(picture, y0, s.outer, sums.outer, s.outer);
    add_rows(picture, y0, s.inner, sums.inner, s.outer);
    add_rows(picture, y0, s.centre, sums.centre, s.outer);
}

void slide(std::vector<int>& sums, const uchar* add, const uchar* drop, int width, int offset)
{
    for (int x = 0; x < width; ++x)
        sums[size_t(x + offset)] += add[x] - drop[x];
}

void slide_down(const cv::Mat& picture, int y, const Scale& s, ColumnSums& sums)
{
    const auto row = [&](int r) { return picture.ptr<uchar>(std::clamp(r, 0, picture.rows - 1)); };
    slide(sums.outer, row(y + s.outer), row(y - s.outer - 1), picture.cols, s.outer);
    slide(sums.inner, row(y + s.inner), row(y - s.inner - 1), picture.cols, s.outer);
    slide(sums.centre, row(y + s.centre), row(y - s.centre - 1), picture.cols, s.outer);
}

void repeat_edges(int width, int reach, std::vector<int>& sums)
{
    for (int i = 0; i < reach; ++i) {
        sums[size_t(i)] = sums[size_t(reach)];
        sums[size_t(width + reach + i)] = sums[size_t(width + reach - 1)];
    }
}

// The running sums of a row of column sums: prefix[i] is the sum of the
// first i, so that every window's sum is one difference.
void prefix_of(const std::vector<int>& sums, std::vector<int>& prefix)
{
    const int count = int(sums.size());
    prefix[0] = 0;
    int i = 0;
#if CV_SIMD128
    // Four at a time: each lane adds the lanes before it, then the total
    // so far.
    cv::v_int32x4 carry = cv::v_setzero_s32();
    for (; i + 4 <= count; i += 4) {
        cv::v_int32x4 v = cv::v_load(sums.data() + i);
        v = v + cv::v_rotate_left<1>(v);
        v = v + cv::v_rotate_left<2>(v);
        v = v + carry;
        cv::v_store(prefix.data() + i + 1, v);
        carry = cv::v_broadcast_element<3>(v);
    }
#endif
    int total = prefix[size_t(i)];
    for (; i < count; ++i) {
        total += sums[size_t(i)];
        prefix[size_t(i + 1)] = total;
    }
}

// The rounded quotient of one pixel, as integer division of d plus or less
// half of whole rounds it, within the contrast's range.
schar contrast_of(int d, int whole)
{
    const int v = (d >= 0 ? d + whole / 2 : d - whole / 2) / whole;
    return schar(std::clamp(v, -127, 127));
}

// The running sums of a row's column sums, one for each square.
struct RowSums {
    std::vector<int> outer;
    std::vector<int> inner;
    std::vector<int> centre;
};

// One row of the contrast from the columns' sums, several pixels at once:
// the quotient is taken in float and put right by its remainder (the float
// is off by at most one once the numerator is cut to the contrast's range),
// since a division per pixel was most of the pass's time.
void contrast_row(const ColumnSums& sums, const Scale& s, int width, RowSums& prefix, schar* out)
{
    prefix_of(sums.outer, prefix.outer);
    prefix_of(sums.inner, prefix.inner);
    prefix_of(sums.centre, prefix.centre);
    const int ring = s.ring_area();
    const int middle = s.centre_area();
    const int whole = ring * middle;
    const int* po = prefix.outer.data();
    const int* pi = prefix.inner.data() + s.outer;
    const int* pc = prefix.centre.data() + s.outer;
    const auto numerator = [&](int x) {
        const int outer = po[x + 2 * s.outer + 1] - po[x];
        const int inner = pi[x + s.inner + 1] - pi[x - s.inner];
        const int centre = pc[x + s.centre + 1] - pc[x - s.centre];
        return ((outer - inner) * middle - centre * ring) * unit;
    };
    int x = 0;
#if CV_SIMD
    const int step = cv::v_int32::nlanes;
    const cv::v_int32 v_middle = cv::vx_setall_s32(middle), v_ring = cv::vx_setall_s32(ring);
    const cv::v_int32 v_unit = cv::vx_setall_s32(unit), v_half = cv::vx_setall_s32(whole / 2);
    const cv::v_int32 v_whole = cv::vx_setall_s32(whole), v_cut = cv::vx_setall_s32(128 * whole);
    const cv::v_int32 v_zero = cv::vx_setzero_s32(), v_most = cv::vx_setall_s32(127);
    const cv::v_float32 v_inverse = cv::vx_setall_f32(1.0f / float(whole));
    const auto contrast = [&](int at) {
        const cv::v_int32 outer = cv::vx_load(po + at + 2 * s.outer + 1) - cv::vx_load(po + at);
        const cv::v_int32 inner = cv::vx_load(pi + at + s.inner + 1) - cv::vx_load(pi + at - s.inner);
        const cv::v_int32 centre = cv::vx_load(pc + at + s.centre + 1) - cv::vx_load(pc + at - s.centre);
        const cv::v_int32 d = ((outer - inner) * v_middle - centre * v_ring) * v_unit;
        const cv::v_int32 negative = d < v_zero;
        const cv::v_int32 size = cv::v_min(cv::v_select(negative, v_half - d, d + v_half), v_cut);
        cv::v_int32 q = cv::v_trunc(cv::v_cvt_f32(size) * v_inverse);
        const cv::v_int32 rest = size - q * v_whole;
        q = cv::v_min(q - (rest >= v_whole) + (rest < v_zero), v_most);
        return cv::v_select(negative, v_zero - q, q);
    };
    for (; x + 4 * step <= width; x += 4 * step) {
        const cv::v_int16 first = cv::v_pack(contrast(x), contrast(x + step));
        const cv::v_int16 second = cv::v_pack(contrast(x + 2 * step), contrast(x + 3 * step));
        cv::v_store(out + x, cv::v_pack(first, second));
    }
#endif
    for (; x < width; ++x)
        out[x] = contrast_of(numerator(x), whole);
}

// The contrast of every pixel (the mean of the centre square around it)
// against the mean of its ring. Unlike the envelope of a closing or an
// opening, which grain lifts, the ring's mean leaves the contrast of grain
// centred on 0.
void ring_contrast(const cv::Mat& picture, const Scale& s, cv::Mat& out)
{
    out.create(picture.size(), CV_8S);
    cv::parallel_for_(cv::Range(0, (picture.rows + band_rows - 1) / band_rows), [&](const cv::Range& r) {
        const size_t padded = size_t(picture.cols + 2 * s.outer);
        ColumnSums sums{std::vector<int>(padded), std::vector<int>(padded), std::vector<int>(padded)};
        RowSums prefix{std::vector<int>(padded + 1), std::vector<int>(padded + 1), std::vector<int>(padded + 1)};
        for (int band = r.start; band < r.end; ++band) {
            const int y0 = band * band_rows;
            start_band(picture, y0, s, sums);
            for (int y = y0; y < std::min(picture.rows, y0 + band_rows); ++y) {
                if (y > y0)
                    slide_down(picture, y, s, sums);
                repeat_edges(picture.cols, s.outer, sums.outer);
                repeat_edges(picture.cols, s.outer, sums.inner);
                repeat_edges(picture.cols, s.outer, sums.centre);
                contrast_row(sums, s, picture.cols, prefix, out.ptr<schar>(y));
            }
        }
    });
}

// A polarity's bar of every block, and of every cell shared with the
// neighbouring blocks: grain and texture run on across block edges, but a
// speck of sky a block away from the leaves lies no nearer them than the
// rest of that sky, whose grain its own block measures.
struct Bars {
    cv::Mat1f shared;
    cv::Mat1f own;
    float shared_at(int x, int y) const { return shared(y / cell_side, x / cell_side); }
};

// How far apart a cell and a block lie: the larger of the gaps between
// them across and down.
int apart(const cv::Rect& cell, const cv::Rect& block)
{
    const int dx = std::max({0, block.x - (cell.x + cell.width), cell.x - (block.x + block.width)});
    const int dy = std::max({0, block.y - (cell.y + cell.height), cell.y - (block.y + block.height)});
    return std::max(dx, dy);
}

cv::Rect block_rect(int bx, int by)
{
    return cv::Rect(bx * block_side, by * block_side, block_side, block_side);
}

// A polarity's bar from the median and grain of its contrast: sign 1 for
// dark, -1 for light, factor grains above the median, at least least.
struct BarRule {
    float sign;
    float factor;
    float least;
    float bar(float median, float grain) const { return std::max(least, sign * median + factor * grain); }
};

// The grain of the patches of texture_side, read block by block as the
// bars need them: only blocks beside texture are read.
struct Patches {
    const cv::Mat& contrast;
    int blocks_across;
    std::vector<cv::Mat1f> median;
    std::vector<cv::Mat1f> grain;
};

Patches patches_of(const cv::Mat& contrast)
{
    const int across = (contrast.cols + block_side - 1) / block_side;
    const size_t blocks = size_t(across) * size_t((contrast.rows + block_side - 1) / block_side);
    return {contrast, across, std::vector<cv::Mat1f>(blocks), std::vector<cv::Mat1f>(blocks)};
}

// The median and grain of the patches of block (bx, by), read on first
// use; the rectangle of the block inside the image in block.
void patches_at(int bx, int by, Patches& patches, const cv::Mat1f*& median, const cv::Mat1f*& grain, cv::Rect& block)
{
    const size_t at = size_t(by) * size_t(patches.blocks_across) + size_t(bx);
    block = block_rect(bx, by) & cv::Rect(0, 0, patches.contrast.cols, patches.contrast.rows);
    if (patches.median[at].empty())
        BlockSpread::signed_of(patches.contrast(block), texture_side, upper_share, patches.median[at], patches.grain[at]);
    median = &patches.median[at];
    grain = &patches.grain[at];
}

// Whether one of the patches of block (bx, by) whose bar in the polarity
// of rule passes level lies within reach of area.
bool texture_within(const cv::Rect& area, int bx, int by, Patches& patches, const BarRule& rule, float level, int reach)
{
    const cv::Mat1f* median = nullptr;
    const cv::Mat1f* grain = nullptr;
    cv::Rect block;
    patches_at(bx, by, patches, median, grain, block);
    for (int y = 0; y < median->rows; ++y)
        for (int x = 0; x < median->cols; ++x)
            if (rule.bar((*median)(y, x), (*grain)(y, x)) > level
                && apart(area, cv::Rect(block.x + x * texture_side, block.y + y * texture_side, texture_side, texture_side))
                       <= reach)
                return true;
    return false;
}

// Whether a cell of block (bx, by) takes the bar of the textured neighbour
// block (nx, ny): near its texture where the cell's block is flat, near the
// block elsewhere.
bool near_texture(const cv::Rect& cell, int bx, int by, int nx, int ny, Patches& patches, const BarRule& rule,
                  float textured)
{
    if (texture_within(block_rect(bx, by), bx, by, patches, rule, textured, 0))
        return apart(cell, block_rect(nx, ny)) <= share_reach;
    return texture_within(cell, nx, ny, patches, rule, textured, texture_reach);
}

Bars shared_bars(const cv::Mat1f& own, Patches& patches, const BarRule& rule)
{
    const int per_block = block_side / cell_side;
    cv::Mat1f shared(own.rows * per_block, own.cols * per_block);
    for (int cy = 0; cy < shared.rows; ++cy)
        for (int cx = 0; cx < shared.cols; ++cx) {
            const int bx = cx / per_block, by = cy / per_block;
            const cv::Rect cell(cx * cell_side, cy * cell_side, cell_side, cell_side);
            const float textured = texture_ratio * own(by, bx);
            float most = own(by, bx);
            for (int ny = std::max(0, by - 1); ny <= std::min(own.rows - 1, by + 1); ++ny)
                for (int nx = std::max(0, bx - 1); nx <= std::min(own.cols - 1, bx + 1); ++nx)
                    if (own(ny, nx) <= textured || near_texture(cell, bx, by, nx, ny, patches, rule, textured))
                        most = std::max(most, own(ny, nx));
            shared(cy, cx) = (own(by, bx) + most) * 0.5f;
        }
    return {shared, own};
}

// The bars of one polarity of blocks with the given medians and grains of
// the contrast.
cv::Mat1f bars_of(const cv::Mat1f& median, const cv::Mat1f& grain, const BarRule& rule)
{
    cv::Mat1f bars(median.size());
    for (int by = 0; by < median.rows; ++by)
        for (int bx = 0; bx < median.cols; ++bx)
            bars(by, bx) = rule.bar(median(by, bx), grain(by, bx));
    return bars;
}

BarRule dark_rule_of(int faint, float grain_factor)
{
    return {1.0f, grain_factor, least_share * float(faint) * float(unit)};
}

void block_bars(const cv::Mat& contrast, int faint, float grain_factor, Bars& dark, Bars& light)
{
    cv::Mat1f median, grain;
    BlockSpread::signed_of(contrast, block_side, upper_share, median, grain);
    const BarRule dark_rule = dark_rule_of(faint, grain_factor);
    const BarRule light_rule{-1.0f, dark_rule.factor, dark_rule.least};
    Patches patches = patches_of(contrast);
    dark = shared_bars(bars_of(median, grain, dark_rule), patches, dark_rule);
    light = shared_bars(bars_of(median, grain, light_rule), patches, light_rule);
}

struct Candidate {
    float x;
    float y;
    int peak;
    // Whether it may be a speck: small, on level ground, at its bar.
    bool speck;
    // Whether it reaches its bar at a speck's size: a like of a speck.
    bool like;
    bool dark;
    int label;
};

// The components of one polarity's pixels above their block's floor.
struct Polarity {
    std::vector<RunComponents::Run> runs;
    cv::Mat stats;
};

void mark_floor(const cv::Mat& contrast, bool dark, const cv::Mat1f& bars, cv::Mat& binary)
{
    const cv::Mat1i floors = BlockSpread::floors_of(bars, floor_share);
    cv::parallel_for_(cv::Range(0, contrast.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            const schar* c = contrast.ptr<schar>(y);
            uchar* o = binary.ptr<uchar>(y);
            const int* floor = floors.ptr<int>(y / cell_side);
            for (int x1 = 0; x1 < contrast.cols; x1 += cell_side) {
                const int level = floor[x1 / cell_side];
                const int x2 = std::min(contrast.cols, x1 + cell_side);
                if (dark)
                    for (int x = x1; x < x2; ++x)
                        o[x] = int(c[x]) >= level ? 1 : 0;
                else
                    for (int x = x1; x < x2; ++x)
                        o[x] = -int(c[x]) >= level ? 1 : 0;
            }
        }
    });
}

Polarity collect(const cv::Mat& contrast, bool dark, const Bars& bars, const Scale& s, cv::Mat& binary,
                 RunComponents& components, std::vector<Candidate>& out)
{
    mark_floor(contrast, dark, bars.shared, binary);
    Polarity polarity;
    cv::Mat centres;
    const int n = components.label(binary, polarity.stats, centres);
    polarity.runs = components.runs();
    const int sign = dark ? 1 : -1;
    std::vector<int> peaks(size_t(n), 0);
    for (const RunComponents::Run& run : polarity.runs) {
        const schar* c = contrast.ptr<schar>(run.y);
        for (int x = run.start; x < run.end; ++x)
            peaks[size_t(run.label)] = std::max(peaks[size_t(run.label)], sign * int(c[x]));
    }
    for (int i = 1; i < n; ++i) {
        const double* m = centres.ptr<double>(i);
        const int by = int(m[1]) / block_side;
        const int bx = int(m[0]) / block_side;
        const int* st = polarity.stats.ptr<int>(i);
        const bool small = st[cv::CC_STAT_AREA] <= s.largest_area && st[cv::CC_STAT_WIDTH] <= s.widest
                           && st[cv::CC_STAT_HEIGHT] <= s.widest;
        const float shared = bars.shared_at(int(m[0]), int(m[1]));
        const bool level = shared <= level_rise * bars.own(by, bx);
        // A like is of a speck's size: a larger shape nearby (a larger
        // speck, a hair) does not make a speck one of a pattern.
        const bool like = small && float(peaks[size_t(i)]) >= shared;
        out.push_back(Candidate{float(m[0]), float(m[1]), peaks[size_t(i)], small && level && like, like, dark, i});
    }
    return polarity;
}

// Whether the ground around the speck's box is quiet: grain on sky or skin
// stays well below a speck's contrast, the edges of leaves, twigs and
// shadows do not. The marks in mask are left out of that ground.
bool quiet_around(const int* st, const cv::Mat& contrast, const cv::Mat& mask, int peak, int widen)
{
    const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
    return Neighbourhood::quiet(contrast, box, quiet_gap + widen, quiet_reach + widen, quiet_level * float(peak),
                                quiet_share, mask, marks_reach);
}

bool free_of_other(const int* st, const cv::Mat& other, int peak)
{
    const cv::Rect box = cv::Rect(st[cv::CC_STAT_LEFT] - other_reach, st[cv::CC_STAT_TOP] - other_reach,
                                  st[cv::CC_STAT_WIDTH] + 2 * other_reach, st[cv::CC_STAT_HEIGHT] + 2 * other_reach)
                         & cv::Rect(0, 0, other.cols, other.rows);
    double most = 0;
    cv::minMaxLoc(other(box), nullptr, &most);
    return most * unit < double(peak) * other_share;
}

// The highest fine contrast of each component of one polarity.
std::vector<int> fine_peaks(const Polarity& polarity, bool dark, const cv::Mat& fine)
{
    std::vector<int> peaks(size_t(polarity.stats.rows), 0);
    const int sign = dark ? 1 : -1;
    for (const RunComponents::Run& run : polarity.runs) {
        const schar* f = fine.ptr<schar>(run.y);
        int& most = peaks[size_t(run.label)];
        for (int x = run.start; x < run.end; ++x)
            most = std::max(most, sign * int(f[x]));
    }
    return peaks;
}

// Whether a wide candidate is a mark the finer finders left: no point seen
// wide, and not already painted (its wide contrast spreads beyond a mark
// they found, and painting it again would only widen the paint).
bool wide_blot(const Candidate& c, const int* st, int fine_peak, const cv::Mat& mask)
{
    const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
    return float(fine_peak) <= sharp_share * float(c.peak) && cv::countNonZero(mask(box)) == 0;
}

// Which components of one polarity hold a mark found already.
std::vector<uchar> found_of(const Polarity& polarity, const cv::Mat& mask)
{
    std::vector<uchar> found(size_t(polarity.stats.rows), 0);
    for (const RunComponents::Run& run : polarity.runs) {
        const uchar* m = mask.ptr<uchar>(run.y);
        for (int x = run.start; x < run.end; ++x)
            found[size_t(run.label)] |= m[x] ? 1 : 0;
    }
    return found;
}

// The likes of the candidates: all of them, and for a dark one on flat
// ground only the dark ones not found yet. The patterns among which a dark
// point is detail on quiet ground (grain clumps, dots) are dark themselves;
// the light stars of a night sky are none, and neither is a drift of dust
// found already: dust lies in drifts. Among lashes, the light gaps between
// them and a piece of a lash painted already are still of the row.
struct Likes {
    LikeGrid all;
    LikeGrid dark_unfound;
    LikeGrid light_unfound;
};

void add_likes(const std::vector<Candidate>& candidates, const Polarity& darks, const Polarity& lights,
               const cv::Mat& mask, Likes& likes)
{
    const std::vector<uchar> dark_found = found_of(darks, mask);
    const std::vector<uchar> light_found = found_of(lights, mask);
    for (size_t i = 0; i < candidates.size(); ++i) {
        const Candidate& c = candidates[i];
        if (!c.like)
            continue;
        likes.all.add(int(i), c.x, c.y);
        if ((c.dark ? dark_found : light_found)[size_t(c.label)])
            continue;
        (c.dark ? likes.dark_unfound : likes.light_unfound).add(int(i), c.x, c.y);
    }
}

// Whether the block at (bx, by) is flat ground: none of its patches is
// textured in the polarity of rule, but for those that hold a mark found
// already (a strong speck or a hair raises its patch's bar).
bool flat_ground(int bx, int by, Patches& patches, const BarRule& rule, float own, const cv::Mat& mask)
{
    const cv::Mat1f* median = nullptr;
    const cv::Mat1f* grain = nullptr;
    cv::Rect block;
    patches_at(bx, by, patches, median, grain, block);
    for (int y = 0; y < median->rows; ++y)
        for (int x = 0; x < median->cols; ++x) {
            const cv::Rect patch = cv::Rect(block.x + x * texture_side, block.y + y * texture_side, texture_side,
                                            texture_side)
                                   & block;
            if (rule.bar((*median)(y, x), (*grain)(y, x)) > texture_ratio * own && cv::countNonZero(mask(patch)) == 0)
                return false;
        }
    return true;
}

// Both polarities' bar rules and bars, as the likes of a candidate read
// them.
struct Rules {
    BarRule dark;
    BarRule light;
    const Bars& dark_bars;
    const Bars& light_bars;
};

// Whether the block at (bx, by) is bright ground, on which no star shines:
// a light point there that repeats is a drift of dust, not a field of stars.
bool bright_ground(const cv::Mat& picture, int bx, int by)
{
    const cv::Rect block = block_rect(bx, by) & cv::Rect(0, 0, picture.cols, picture.rows);
    return cv::mean(picture(block))[0] >= bright_level;
}

// Whether fewer than like_limit others lie around the candidate. A light
// one near the image's edge is judged by as much of the field as one inside
// it: the brighter stars of a sparse field show few others there. A dark
// one keeps the limit shrunk with the part of its neighbourhood inside the
// image, which a drift of dust along the edge passes.
// A dark one on flat ground counts only the dark likes not found yet.
bool alone(const Candidate& c, int index, const Likes& likes, Patches& patches, const Rules& rules,
           const cv::Mat& picture, const cv::Mat& mask)
{
    const int bx = int(c.x) / block_side, by = int(c.y) / block_side;
    if (!c.dark)
        return likes.all.alone_in_field(index, c.x, c.y, like_limit)
               || (bright_ground(picture, bx, by) && likes.light_unfound.alone_in_field(index, c.x, c.y, like_limit)
                   && flat_ground(bx, by, patches, rules.light, rules.light_bars.own(by, bx), mask));
    if (likes.all.alone(index, c.x, c.y, like_limit))
        return true;
    return likes.dark_unfound.alone(index, c.x, c.y, like_limit)
           && flat_ground(bx, by, patches, rules.dark, rules.dark_bars.own(by, bx), mask);
}

// The bar of the patch (px, py), counted in patches across the image.
float patch_bar(int px, int py, Patches& patches, const BarRule& rule)
{
    const int per_block = block_side / texture_side;
    const cv::Mat1f* median = nullptr;
    const cv::Mat1f* grain = nullptr;
    cv::Rect block;
    patches_at(px / per_block, py / per_block, patches, median, grain, block);
    return rule.bar((*median)(py % per_block, px % per_block), (*grain)(py % per_block, px % per_block));
}

// The bar of the ground the patch (px, py) lies on, read from the patches
// around it within ground_reach that are of one ground: the least of their
// bars and those within ground_ratio of it, the highest of these, if
// ground_least of them are and the others, of other ground, lie to one side
// (a seam runs by) or are few; none (infinite) elsewhere, as among leaves or
// the twigs of a crown, whose smooth bits lie scattered.
float ground_bar(int px, int py, cv::Size across, Patches& patches, const BarRule& rule)
{
    const int side = 2 * ground_reach + 1;
    float bars[side * side];
    for (int dy = -ground_reach; dy <= ground_reach; ++dy)
        for (int dx = -ground_reach; dx <= ground_reach; ++dx) {
            const int x = px + dx, y = py + dy;
            const bool inside = x >= 0 && y >= 0 && x < across.width && y < across.height;
            bars[(dy + ground_reach) * side + dx + ground_reach] = inside ? patch_bar(x, y, patches, rule) : -1.0f;
        }
    float least = std::numeric_limits<float>::infinity();
    for (float bar : bars)
        if (bar >= 0.0f)
            least = std::min(least, bar);
    int count = 0, inside = 0;
    float most = least;
    cv::Rect other;
    int others = 0;
    for (int i = 0; i < side * side; ++i) {
        if (bars[i] < 0.0f)
            continue;
        ++inside;
        if (bars[i] <= ground_ratio * least) {
            ++count, most = std::max(most, bars[i]);
            continue;
        }
        ++others;
        const cv::Rect at(i % side - ground_reach, i / side - ground_reach, 1, 1);
        other = other.empty() ? at : other | at;
    }
    const bool one_side
        = others <= scattered_most || other.x >= 0 || other.y >= 0 || other.br().x <= 1 || other.br().y <= 1;
    return float(count) >= ground_least * float(inside) && one_side ? most : std::numeric_limits<float>::infinity();
}

// Whether a cell's shared bar stands well above the least bar of the blocks
// around it: a seam between two grounds may run close by.
bool beside_seam(const Bars& bars, int cx, int cy)
{
    const int per_block = block_side / cell_side;
    const int bx = cx / per_block, by = cy / per_block;
    float least = bars.own(by, bx);
    for (int y = std::max(0, by - 1); y <= std::min(bars.own.rows - 1, by + 1); ++y)
        for (int x = std::max(0, bx - 1); x <= std::min(bars.own.cols - 1, bx + 1); ++x)
            least = std::min(least, bars.own(y, x));
    return bars.shared(cy, cx) > eased_ratio * least;
}

// Reads the grain of the patches of every block that the cells beside a
// seam reach, all at once: the blocks are many on a large scan.
void read_patches_beside_seams(const Bars& bars, Patches& patches)
{
    const int per_block = block_side / cell_side;
    cv::Mat1b needed(bars.own.size(), uchar(0));
    for (int cy = 0; cy < bars.shared.rows; ++cy)
        for (int cx = 0; cx < bars.shared.cols; ++cx)
            if (beside_seam(bars, cx, cy)) {
                const int bx = cx / per_block, by = cy / per_block;
                needed(cv::Rect(bx - 1, by - 1, 3, 3) & cv::Rect(0, 0, needed.cols, needed.rows)) = 1;
            }
    std::vector<cv::Point> blocks;
    for (int by = 0; by < needed.rows; ++by)
        for (int bx = 0; bx < needed.cols; ++bx)
            if (needed(by, bx))
                blocks.emplace_back(bx, by);
    cv::parallel_for_(cv::Range(0, int(blocks.size())), [&](const cv::Range& r) {
        for (int i = r.start; i < r.end; ++i) {
            const cv::Mat1f* median = nullptr;
            const cv::Mat1f* grain = nullptr;
            cv::Rect block;
            patches_at(blocks[size_t(i)].x, blocks[size_t(i)].y, patches, median, grain, block);
        }
    });
}

// The eased bar of every patch (0 where the shared bar holds): the bar of
// its own ground, where that lies well below the bar its cell shares.
cv::Mat1f eased_bars(const Bars& bars, Patches& patches, const BarRule& rule, cv::Size image)
{
    const cv::Size across((image.width + texture_side - 1) / texture_side,
                          (image.height + texture_side - 1) / texture_side);
    cv::Mat1f eased(across.height, across.width, 0.0f);
    read_patches_beside_seams(bars, patches);
    const int per_cell = cell_side / texture_side;
    cv::parallel_for_(cv::Range(0, bars.shared.rows), [&](const cv::Range& r) {
        for (int cy = r.start; cy < r.end; ++cy)
            for (int cx = 0; cx < bars.shared.cols; ++cx) {
                if (!beside_seam(bars, cx, cy))
                    continue;
                for (int py = cy * per_cell; py < std::min(across.height, (cy + 1) * per_cell); ++py)
                    for (int px = cx * per_cell; px < std::min(across.width, (cx + 1) * per_cell); ++px) {
                        const float ground = ground_bar(px, py, across, patches, rule);
                        if (bars.shared(cy, cx) >= eased_ratio * ground)
                            eased(py, px) = ground;
                    }
            }
    });
    return eased;
}

// The floor of every patch: that of its eased bar, or beside eased patches
// the lowest of theirs, so that a shape reaching out of them (a lash from
// its tip) is seen whole; 0 elsewhere.
cv::Mat1i eased_floors(const cv::Mat1f& eased)
{
    cv::Mat1i floors(eased.size(), 0);
    for (int py = 0; py < eased.rows; ++py)
        for (int px = 0; px < eased.cols; ++px) {
            if (eased(py, px) <= 0.0f)
                continue;
            const int level = std::max(1, int(std::ceil(eased(py, px) * floor_share)));
            for (int y = std::max(0, py - 1); y <= std::min(eased.rows - 1, py + 1); ++y)
                for (int x = std::max(0, px - 1); x <= std::min(eased.cols - 1, px + 1); ++x)
                    floors(y, x) = floors(y, x) ? std::min(floors(y, x), level) : level;
        }
    return floors;
}

// The pixels of one polarity that reach the floor of their patch and are not
// found yet; every pixel of binary is written.
void mark_eased_floor(const cv::Mat& contrast, int sign, const cv::Mat1f& eased, const cv::Mat& mask, cv::Mat& binary)
{
    const cv::Mat1i floors = eased_floors(eased);
    cv::parallel_for_(cv::Range(0, contrast.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            const schar* c = contrast.ptr<schar>(y);
            const uchar* m = mask.ptr<uchar>(y);
            uchar* o = binary.ptr<uchar>(y);
            const int* floor = floors.ptr<int>(y / texture_side);
            for (int x1 = 0; x1 < contrast.cols; x1 += texture_side) {
                const int level = floor[x1 / texture_side];
                const int x2 = std::min(contrast.cols, x1 + texture_side);
                if (level <= 0) {
                    std::fill(o + x1, o + x2, uchar(0));
                    continue;
                }
                for (int x = x1; x < x2; ++x)
                    o[x] = !m[x] && sign * int(c[x]) >= level ? 1 : 0;
            }
        }
    });
}

// Whether the pixels from a candidate's peak on that lie at least half its
// contrast beyond its ground run on out of the window around its box: the
// candidate is the end of a line (the tip of a lash or a twig, whose ring
// holds more of the ground than the line's body does), not a speck.
bool line_end(const int* st, const cv::Mat& picture, cv::Point at, int sign, int peak)
{
    const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
    const cv::Rect window = Neighbourhood::grown(box, quiet_reach, picture);
    const int v0 = picture.at<uchar>(at);
    // The peak lies peak / unit levels beyond its ring's mean.
    const int level = sign * v0 + (peak + unit) / (2 * unit);
    return Neighbourhood::runs_out(window, at, [&](cv::Point q) { return sign * int(picture.at<uchar>(q)) <= level; });
}

// The components of one polarity's pixels over their eased floors, with
// the peak of each and where it lies.
struct Eased {
    std::vector<RunComponents::Run> runs;
    cv::Mat stats;
    cv::Mat centres;
    std::vector<int> peaks;
    std::vector<cv::Point> peak_at;
};

Eased eased_components(const cv::Mat& contrast, int sign, RunComponents& components, const cv::Mat& binary)
{
    Eased e;
    const int n = components.label(binary, e.stats, e.centres);
    e.runs = components.runs();
    e.peaks.assign(size_t(n), 0);
    e.peak_at.assign(size_t(n), cv::Point());
    for (const RunComponents::Run& run : e.runs) {
        const schar* c = contrast.ptr<schar>(run.y);
        for (int x = run.start; x < run.end; ++x)
            if (sign * int(c[x]) > e.peaks[size_t(run.label)])
                e.peaks[size_t(run.label)] = sign * int(c[x]), e.peak_at[size_t(run.label)] = cv::Point(x, run.y);
    }
    return e;
}

// Which components may be specks: small, reaching the eased bar of the
// patch their middle lies in; likes receives them.
std::vector<uchar> eased_specks(const Eased& e, const cv::Mat1f& eased, LikeGrid& likes)
{
    std::vector<uchar> speck(size_t(e.stats.rows), 0);
    for (int i = 1; i < e.stats.rows; ++i) {
        const double* m = e.centres.ptr<double>(i);
        const int* st = e.stats.ptr<int>(i);
        const float bar = eased(int(m[1]) / texture_side, int(m[0]) / texture_side);
        const bool small = st[cv::CC_STAT_AREA] <= fine_scale.largest_area && st[cv::CC_STAT_WIDTH] <= fine_scale.widest
                           && st[cv::CC_STAT_HEIGHT] <= fine_scale.widest;
        speck[size_t(i)] = small && bar > 0.0f && float(e.peaks[size_t(i)]) >= bar;
        if (speck[size_t(i)])
            likes.add(i, float(m[0]), float(m[1]));
    }
    return speck;
}

// What one polarity's eased pass reads beside the fine scale's contrast.
struct EasedGround {
    const cv::Mat& picture;
    const Bars& bars;
    const BarRule& rule;
    // The detector's wide contrast of the other polarity.
    const cv::Mat& other;
    // The likes of the shared bars' candidates.
    const LikeGrid& shared_likes;
};

// The specks of one polarity beside a seam, judged against their own
// ground's eased bar: small, reaching it, alone among their likes and the
// shared bars' likes, on quiet ground, in no larger shape of the other
// polarity and no end of a line.
void find_eased(cv::Mat& mask, const cv::Mat& contrast, bool dark, const EasedGround& g, Patches& patches,
                RunComponents& components, cv::Mat& binary)
{
    const cv::Mat1f eased = eased_bars(g.bars, patches, g.rule, contrast.size());
    if (cv::countNonZero(eased) == 0)
        return;
    const int sign = dark ? 1 : -1;
    mark_eased_floor(contrast, sign, eased, mask, binary);
    const Eased e = eased_components(contrast, sign, components, binary);
    LikeGrid likes(contrast.size(), like_radius);
    const std::vector<uchar> speck = eased_specks(e, eased, likes);
    std::vector<uchar> keep(speck.size(), 0);
    for (int i = 1; i < e.stats.rows; ++i) {
        const int* st = e.stats.ptr<int>(i);
        const double* m = e.centres.ptr<double>(i);
        const int peak = e.peaks[size_t(i)];
        keep[size_t(i)] = speck[size_t(i)] && likes.alone_in_field(i, float(m[0]), float(m[1]), like_limit)
                          && g.shared_likes.alone_in_field(-1, float(m[0]), float(m[1]), like_limit)
                          && quiet_around(st, contrast, mask, peak, 0) && free_of_other(st, g.other, peak)
                          && !line_end(st, g.picture, e.peak_at[size_t(i)], sign, peak);
    }
    RunComponents::paint(mask, e.runs, keep);
}

// The specks of one scale into mask; contrast receives the scale's
// contrast. fine, for the wide scale, is the fine scale's contrast.
void find_at(cv::Mat& mask, const cv::Mat& picture, const cv::Mat& dark, const cv::Mat& light, int faint,
             RunComponents& components, const Scale& s, cv::Mat& contrast, const cv::Mat* fine)
{
    cv::Mat binary;
    contrast.allocator = LargeImages::allocator();
    binary.allocator = LargeImages::allocator();
    ring_contrast(picture, s, contrast);
    Bars dark_bars, light_bars;
    block_bars(contrast, faint, s.factor, dark_bars, light_bars);
    binary.create(picture.size(), CV_8U);
    std::vector<Candidate> all;
    const Polarity darks = collect(contrast, true, dark_bars, s, binary, components, all);
    const Polarity lights = collect(contrast, false, light_bars, s, binary, components, all);
    binary.release();
    std::vector<int> dark_fine, light_fine;
    if (fine) {
        dark_fine = fine_peaks(darks, true, *fine);
        light_fine = fine_peaks(lights, false, *fine);
    }

    Likes likes{LikeGrid(picture.size(), like_radius), LikeGrid(picture.size(), like_radius),
                LikeGrid(picture.size(), like_radius)};
    add_likes(all, darks, lights, mask, likes);
    Patches patches = patches_of(contrast);
    const BarRule dark_rule = dark_rule_of(faint, s.factor);
    const Rules rules{dark_rule, {-1.0f, dark_rule.factor, dark_rule.least}, dark_bars, light_bars};
    std::vector<uchar> dark_keep(size_t(darks.stats.rows), 0);
    std::vector<uchar> light_keep(size_t(lights.stats.rows), 0);
    for (size_t i = 0; i < all.size(); ++i) {
        const Candidate& c = all[i];
        if (!c.speck || !alone(c, int(i), likes, patches, rules, picture, mask))
            continue;
        const int* st = (c.dark ? darks.stats : lights.stats).ptr<int>(c.label);
        if (fine && !wide_blot(c, st, (c.dark ? dark_fine : light_fine)[size_t(c.label)], mask))
            continue;
        if (quiet_around(st, contrast, mask, c.peak, s.centre) && free_of_other(st, c.dark ? light : dark, c.peak))
            (c.dark ? dark_keep : light_keep)[size_t(c.label)] = 1;
    }
    RunComponents::paint(mask, darks.runs, dark_keep);
    RunComponents::paint(mask, lights.runs, light_keep);
    if (fine)
        return;
    binary.create(picture.size(), CV_8U);
    find_eased(mask, contrast, true, {picture, dark_bars, rules.dark, light, likes.all}, patches, components, binary);
    find_eased(mask, contrast, false, {picture, light_bars, rules.light, dark, likes.all}, patches, components, binary);
}

} // namespace

void QuietSpeckFinder::find(cv::Mat& mask, const cv::Mat& picture, const cv::Mat& dark, const cv::Mat& light, int faint,
                            RunComponents& components)
{
    cv::Mat fine, wide;
    find_at(mask, picture, dark, light, faint, components, fine_scale, fine, nullptr);
    find_at(mask, picture, dark, light, faint, components, wide_scale, wide, &fine);
}
