#include "engine/chromaspeckfinder.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/blockspread.h"
#include "engine/dusthue.h"
#include "engine/largeimages.h"
#include "engine/likegrid.h"
#include "engine/neighbourhood.h"
#include "engine/runcomponents.h"

namespace {

// All figures below were set on drawn prints and film frames (with the
// truth of their dust) apart from those the tests and the benchmark use.

// A pixel's ground is the mean colour of the square of half side outer
// around it less the square of half side inner, which holds a speck of a
// few pixels with its soft edge. The pixel itself is seen through a 3 x 3
// binomial smoothing: the scanner's noise differs from channel to channel
// and the smoothing takes most of it.
const int inner = 2;
const int outer = 4;
// Ground with less chroma than this (the length of its colour less its
// grey, in levels) has too little to lose: grey skies, white paper, and a
// night sky, whose faintly tinted stars would pass for specks.
const float least_chroma = 20.0f;
// The loss is kept in 1 / unit levels, as a signed byte.
const int unit = 4;
// Rows of a band of the pool, and columns of a stretch of it.
const int band_rows = 64;
const int stretch = 64;
// Blocks whose spread of the loss sets their bars; every other pixel of
// every other row is sampled for it. A speck's loss stands factor spreads
// (from the median to the upper_share percentile, or down to the lower one,
// the smaller) above the block's median, and at least least_share of the
// faintest level the detector knows. Its pixels reach down to floor_share
// of the bar.
const int block_side = 128;
const double upper_share = 0.9;
const float factor = 4.5f;
const float least_share = 0.35f;
const float floor_share = 0.6f;
// A scan's chroma is often kept at half resolution and coarsely (a JPEG's
// 4:2:0), which smears the chroma a mark takes away over a block of
// bleed_reach around it: a loss under bled_share of the faintest level
// counts only clear of the marks found already.
const int bleed_reach = 12;
const float bled_share = 0.5f;
// Larger than this, or wider, a candidate is the detector's own business or
// part of the picture.
const int largest_area = 60;
const int widest = 12;
// like_limit others at their bar within like_radius make a pattern that
// repeats: stars, dots. Fewer may be other dust; the marks already found
// are not counted.
const int like_radius = 128;
const double like_limit = 4.0;
// Of the pixels between quiet_gap and quiet_reach of a speck's box, at most
// quiet_share lose or gain quiet_level of its peak loss: the edges of
// leaves, lashes and patterns of colour do.
const int quiet_gap = 2;
const int quiet_reach = 8;
const float quiet_level = 0.5f;
const float quiet_share = 0.05f;
// The grey the speck's loss and its step in brightness call for: at most
// darkest_dust for a darker speck, at least lightest_dust for a lighter
// one, beyond which a shadow, a stroke of paint or a lit patch of the
// picture lies. Its colour strays from its ground's hue by at most
// hue_stray of its loss, with stray_noise levels for the scanner's noise.
const float darkest_dust = 110.0f;
const float lightest_dust = 160.0f;
const float hue_stray = 0.5f;
const float stray_noise = 1.5f;
// A step in brightness of at most grain_step levels is of the grain's
// size: the pixels beyond half of it run through the grain out of any
// window, and whether the speck is the end of a line is read in its chroma
// loss, which the grain leaves alone.
const float grain_step = 16.0f;

using Colour = cv::Vec3f;

// Two differences of channels span a colour's chroma (the colour less its
// grey): red less green and blue less green. In them the dot product of two
// chromas is (2 u1 u2 + 2 v1 v2 - u1 v2 - v1 u2) / 3.
void differences_of(const cv::Mat& rgb, cv::Mat& out)
{
    out.create(rgb.size(), CV_16SC2);
    for (int y = 0; y < rgb.rows; ++y) {
        const uchar* p = rgb.ptr<uchar>(y);
        short* o = out.ptr<short>(y);
        int x = 0;
#if CV_SIMD128
        for (; x + 16 <= rgb.cols; x += 16) {
            cv::v_uint8x16 r, g, b;
            cv::v_load_deinterleave(p + 3 * x, r, g, b);
            cv::v_uint16x8 r0, r1, g0, g1, b0, b1;
            cv::v_expand(r, r0, r1);
            cv::v_expand(g, g0, g1);
            cv::v_expand(b, b0, b1);
            const cv::v_int16x8 green0 = cv::v_reinterpret_as_s16(g0), green1 = cv::v_reinterpret_as_s16(g1);
            cv::v_store_interleave(o + 2 * x, cv::v_reinterpret_as_s16(r0) - green0, cv::v_reinterpret_as_s16(b0) - green0);
            cv::v_store_interleave(o + 2 * x + 16, cv::v_reinterpret_as_s16(r1) - green1, cv::v_reinterpret_as_s16(b1) - green1);
        }
#endif
        for (; x < rgb.cols; ++x) {
            o[2 * x] = short(p[3 * x] - p[3 * x + 1]);
            o[2 * x + 1] = short(p[3 * x + 2] - p[3 * x + 1]);
        }
    }
}

// One row of the loss, from the ring's sums (wide less narrow) and the
// smoothed pixel (times 16), all in the two differences.
void loss_row(const short* wide, const short* narrow, const short* smooth, int width, schar* out)
{
    const float ring = float((2 * outer + 1) * (2 * outer + 1) - (2 * inner + 1) * (2 * inner + 1));
    const float to_ring = ring / 16.0f;
    // The dot product's and the length's factor of a third, and the ring's
    // scale, go into these.
    const float least = least_chroma * least_chroma * ring * ring * 3.0f;
    const float per_unit = float(unit) / (ring * std::sqrt(3.0f));
    int x = 0;
#if CV_SIMD128
    const cv::v_float32x4 v_to_ring = cv::v_setall_f32(to_ring), v_least = cv::v_setall_f32(least);
    const cv::v_float32x4 v_per_unit = cv::v_setall_f32(per_unit), v_zero = cv::v_setzero_f32();
    const cv::v_float32x4 v_two = cv::v_setall_f32(2.0f), v_one = cv::v_setall_f32(1.0f);
    // Four pixels in float lanes, from the sums in the two differences.
    const auto four = [&](cv::v_int32x4 wu, cv::v_int32x4 wv, cv::v_int32x4 nu, cv::v_int32x4 nv, cv::v_int32x4 su,
                          cv::v_int32x4 sv) {
        const cv::v_float32x4 gu = cv::v_cvt_f32(wu - nu), gv = cv::v_cvt_f32(wv - nv);
        const cv::v_float32x4 du = gu - cv::v_cvt_f32(su) * v_to_ring, dv = gv - cv::v_cvt_f32(sv) * v_to_ring;
        const cv::v_float32x4 dot = v_two * (du * gu + dv * gv) - du * gv - dv * gu;
        const cv::v_float32x4 square = v_two * (gu * gu + gv * gv - gu * gv);
        const cv::v_float32x4 loss = dot / cv::v_sqrt(cv::v_max(square, v_one)) * v_per_unit;
        return cv::v_round(cv::v_select(square < v_least, v_zero, loss));
    };
    for (; x + 8 <= width; x += 8) {
        cv::v_int16x8 wu, wv, nu, nv, su, sv;
        cv::v_load_deinterleave(wide + 2 * x, wu, wv);
        cv::v_load_deinterleave(narrow + 2 * x, nu, nv);
        cv::v_load_deinterleave(smooth + 2 * x, su, sv);
        const cv::v_int32x4 low = four(cv::v_expand_low(wu), cv::v_expand_low(wv), cv::v_expand_low(nu),
                                       cv::v_expand_low(nv), cv::v_expand_low(su), cv::v_expand_low(sv));
        const cv::v_int32x4 high = four(cv::v_expand_high(wu), cv::v_expand_high(wv), cv::v_expand_high(nu),
                                        cv::v_expand_high(nv), cv::v_expand_high(su), cv::v_expand_high(sv));
        const cv::v_int16x8 both = cv::v_pack(low, high);
        cv::v_pack_store(out + x, both);
    }
#endif
    for (; x < width; ++x) {
        const float gu = float(wide[2 * x] - narrow[2 * x]), gv = float(wide[2 * x + 1] - narrow[2 * x + 1]);
        const float du = gu - float(smooth[2 * x]) * to_ring, dv = gv - float(smooth[2 * x + 1]) * to_ring;
        const float dot = 2.0f * (du * gu + dv * gv) - du * gv - dv * gu;
        const float square = 2.0f * (gu * gu + gv * gv - gu * gv);
        const float loss = dot / std::sqrt(std::max(square, 1.0f)) * per_unit;
        out[x] = square < least ? 0 : schar(std::clamp(int(std::lround(loss)), -127, 127));
    }
}

// Adds (sign 1) or takes away (sign -1) a row of the two differences to
// the sums of the columns.
void add_row(std::vector<int>& columns, const short* row, int sign)
{
    for (size_t k = 0; k < columns.size(); ++k)
        columns[k] += sign * int(row[k]);
}

// Along a row of column sums (the two differences side by side), the sum of
// the 2 reach + 1 columns around every pixel of [x0, x1), the row's ends
// repeated; out starts at x0.
void window_sums(const std::vector<int>& columns, int reach, int x0, int x1, std::vector<int>& prefix,
                 std::vector<short>& out)
{
    const int width = int(columns.size()) / 2;
    const int count = x1 - x0 + 2 * reach;
    prefix.resize(size_t(2 * count + 2));
    prefix[0] = prefix[1] = 0;
    for (int i = 0; i < count; ++i) {
        const int x = std::clamp(x0 + i - reach, 0, width - 1);
        prefix[size_t(2 * i + 2)] = prefix[size_t(2 * i)] + columns[size_t(2 * x)];
        prefix[size_t(2 * i + 3)] = prefix[size_t(2 * i + 1)] + columns[size_t(2 * x + 1)];
    }
    const int span = 2 * (2 * reach + 1);
    for (int k = 0; k < 2 * (x1 - x0); ++k)
        out[size_t(k)] = short(prefix[size_t(k + span)] - prefix[size_t(k)]);
}

// The 3 x 3 binomial over [x0, x1) of a row from the rows above and below
// it, the row's ends repeated, times 16; out starts at x0.
void binomial_row(const short* above, const short* row, const short* below, int width, int x0, int x1,
                  std::vector<int>& columns, std::vector<short>& out)
{
    const int from = 2 * std::max(0, x0 - 1);
    const int to = 2 * std::min(width, x1 + 1);
    for (int k = from; k < to; ++k)
        columns[size_t(k)] = int(above[k]) + 2 * int(row[k]) + int(below[k]);
    const int* c = columns.data();
    short* o = out.data();
    const int first = std::max(2 * x0, 2);
    const int last = std::min(2 * x1, 2 * width - 2);
    for (int k = first; k < last; ++k)
        o[k - 2 * x0] = short(c[k - 2] + 2 * c[k] + c[k + 2]);
    const auto at_end = [&](int k) {
        o[k - 2 * x0] = short(c[k >= 2 ? k - 2 : k] + 2 * c[k] + c[k + 2 < 2 * width ? k + 2 : k]);
    };
    for (int k = 2 * x0; k < first; ++k)
        at_end(k);
    for (int k = std::max(first, last); k < 2 * x1; ++k)
        at_end(k);
}

// Whether every pixel of the band in the columns [x0, x1) has less chroma
// than the least a ground needs, with room for rounding: then so has the
// mean of any ring among them, and their loss is 0.
bool grey_stretch(const cv::Mat& band, int x0, int x1)
{
    // The squared chroma in the two differences is 2 (u u + v v - u v) / 3.
    const int greyest = int(least_chroma * least_chroma * 3.0f * 0.9f);
    for (int y = 0; y < band.rows; ++y) {
        const short* d = band.ptr<short>(y);
        int most = 0;
        for (int k = 2 * x0; k < 2 * x1; k += 2) {
            const int u = d[k], v = d[k + 1];
            most = std::max(most, 2 * (u * u + v * v - u * v));
        }
        if (most >= greyest)
            return false;
    }
    return true;
}

// The loss of every pixel of the rows [y0, y1), from a band of the scan
// with the margin the squares need. The sums stay in integers: the
// smoothing is the 3 x 3 binomial (1 2 1 across and down, the 3 x 3
// Gaussian's close kin). The squares' column sums move down the band a row
// at a time, so each pixel is added and taken away once. Stretches of grey
// (the bed, grey skies, paper) lose nothing and are not worked out.
void loss_band(const cv::Mat& rgb, int y0, int y1, cv::Mat& out)
{
    const int top = std::max(0, y0 - outer);
    const int bottom = std::min(rgb.rows, y1 + outer);
    cv::Mat band;
    differences_of(rgb.rowRange(top, bottom), band);
    const auto row = [&](int y) { return band.ptr<short>(std::clamp(y, 0, rgb.rows - 1) - top); };
    const int stretches = (rgb.cols + stretch - 1) / stretch;
    std::vector<uchar> grey(static_cast<size_t>(stretches));
    for (int i = 0; i < stretches; ++i)
        grey[size_t(i)] = grey_stretch(band, std::max(0, i * stretch - outer), std::min(rgb.cols, (i + 1) * stretch + outer));
    const size_t n = size_t(2 * rgb.cols);
    std::vector<int> wide_columns(n, 0), narrow_columns(n, 0), smooth_columns(n), prefix;
    std::vector<short> wide(2 * stretch), narrow(2 * stretch), smooth(2 * stretch);
    for (int dy = -outer; dy <= outer; ++dy)
        add_row(wide_columns, row(y0 + dy), 1);
    for (int dy = -inner; dy <= inner; ++dy)
        add_row(narrow_columns, row(y0 + dy), 1);
    for (int y = y0; y < y1; ++y) {
        if (y > y0) {
            add_row(wide_columns, row(y + outer), 1);
            add_row(wide_columns, row(y - outer - 1), -1);
            add_row(narrow_columns, row(y + inner), 1);
            add_row(narrow_columns, row(y - inner - 1), -1);
        }
        schar* o = out.ptr<schar>(y);
        for (int i = 0; i < stretches; ++i) {
            const int x0 = i * stretch;
            const int x1 = std::min(rgb.cols, x0 + stretch);
            if (grey[size_t(i)]) {
                std::fill(o + x0, o + x1, schar(0));
                continue;
            }
            window_sums(wide_columns, outer, x0, x1, prefix, wide);
            window_sums(narrow_columns, inner, x0, x1, prefix, narrow);
            binomial_row(row(y - 1), row(y), row(y + 1), rgb.cols, x0, x1, smooth_columns, smooth);
            loss_row(wide.data(), narrow.data(), smooth.data(), x1 - x0, o + x0);
        }
    }
}

void loss_map(const cv::Mat& rgb, cv::Mat& out)
{
    out.create(rgb.size(), CV_8S);
    cv::parallel_for_(cv::Range(0, (rgb.rows + band_rows - 1) / band_rows), [&](const cv::Range& r) {
        for (int band = r.start; band < r.end; ++band)
            loss_band(rgb, band * band_rows, std::min(rgb.rows, (band + 1) * band_rows), out);
    });
}

// The bar of every block. A block's own: beside foliage the leaves' hues
// would raise a shared one over the sky next to them, and the tests of a
// speck's ground keep the leaves' edges out.
cv::Mat1f block_bars(const cv::Mat& loss, int faint)
{
    cv::Mat1f median, spread;
    BlockSpread::signed_of(loss, block_side, upper_share, median, spread);
    cv::Mat1f bars(median.size());
    const float least = least_share * float(faint) * float(unit);
    for (int by = 0; by < bars.rows; ++by)
        for (int bx = 0; bx < bars.cols; ++bx)
            bars(by, bx) = std::max(least, median(by, bx) + factor * spread(by, bx));
    return bars;
}

// 1 where the loss reaches its block's floor, one more where the mask
// already holds a mark, 0 elsewhere.
void mark_floor(const cv::Mat& loss, const cv::Mat1f& bars, const cv::Mat& mask, cv::Mat& binary)
{
    const cv::Mat1i floors = BlockSpread::floors_of(bars, floor_share);
    cv::parallel_for_(cv::Range(0, loss.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            const schar* c = loss.ptr<schar>(y);
            const uchar* m = mask.ptr<uchar>(y);
            uchar* o = binary.ptr<uchar>(y);
            const int* floor = floors.ptr<int>(y / block_side);
            for (int x = 0; x < loss.cols; ++x)
                o[x] = int(c[x]) >= floor[x / block_side] ? uchar(std::min(255, 1 + int(m[x]))) : 0;
        }
    });
}

struct Candidate {
    float x;
    float y;
    int peak;
    cv::Point at;
    // Small, at its bar and not yet found: a speck, or a like of one.
    bool speck;
    int label;
};

// The components of the pixels at their floor (1) or among the marks
// already found (2), which are no candidates.
std::vector<Candidate> candidates_of(const cv::Mat& loss, const cv::Mat1f& bars, const cv::Mat& floor,
                                     RunComponents& components, cv::Mat& stats)
{
    cv::Mat centres;
    const int n = components.label(floor, stats, centres);
    std::vector<Candidate> all(size_t(std::max(0, n - 1)));
    std::vector<uchar> found(all.size(), 0);
    for (int i = 1; i < n; ++i)
        all[size_t(i - 1)] = {float(centres.at<double>(i, 0)), float(centres.at<double>(i, 1)), 0, {}, false, i};
    for (const RunComponents::Run& run : components.runs()) {
        Candidate& c = all[size_t(run.label - 1)];
        const schar* l = loss.ptr<schar>(run.y);
        const uchar* f = floor.ptr<uchar>(run.y);
        for (int x = run.start; x < run.end; ++x) {
            if (int(l[x]) > c.peak)
                c.peak = int(l[x]), c.at = cv::Point(x, run.y);
            found[size_t(run.label - 1)] |= f[x] > 1 ? 1 : 0;
        }
    }
    for (size_t i = 0; i < all.size(); ++i) {
        Candidate& c = all[i];
        const int* st = stats.ptr<int>(c.label);
        const bool small = st[cv::CC_STAT_AREA] <= largest_area && st[cv::CC_STAT_WIDTH] <= widest
                           && st[cv::CC_STAT_HEIGHT] <= widest;
        c.speck = small && !found[i] && float(c.peak) >= bars(int(c.y) / block_side, int(c.x) / block_side);
    }
    return all;
}

// Whether the ground around the speck's box is quiet in the chroma: no
// edges of leaves, lashes or patterns of colour come near the speck's loss.
bool quiet_around(const int* st, const cv::Mat& loss, int peak)
{
    const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
    return Neighbourhood::quiet(loss, box, quiet_gap, quiet_reach, quiet_level * float(peak), quiet_share);
}

// The mean of the ring of the square around p that the loss takes for the
// ground, of a colour or a grey picture (CV_32FC3 or CV_32F).
template <typename T>
T ring_mean(const cv::Mat& m, cv::Point p)
{
    T sum = T();
    int count = 0;
    for (int dy = -outer; dy <= outer; ++dy)
        for (int dx = -outer; dx <= outer; ++dx) {
            if (std::abs(dx) <= inner && std::abs(dy) <= inner)
                continue;
            sum += m.at<T>(std::clamp(p.y + dy, 0, m.rows - 1), std::clamp(p.x + dx, 0, m.cols - 1));
            ++count;
        }
    return sum * (1.0f / float(count));
}

// The colour at p through the 3 x 3 binomial the loss sees it by.
Colour smoothed_at(const cv::Mat& rgb, cv::Point p)
{
    Colour sum;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const cv::Vec3b c = rgb.at<cv::Vec3b>(std::clamp(p.y + dy, 0, rgb.rows - 1), std::clamp(p.x + dx, 0, rgb.cols - 1));
            sum += Colour(c) * float((2 - std::abs(dx)) * (2 - std::abs(dy)));
        }
    return sum * (1.0f / 16.0f);
}

// A speck's brightness at its peak against its ground (the ring's mean),
// and whether its colour is its ground's moved towards the grey of dust:
// along the ground's hue, and by a step in brightness that the loss of
// chroma calls for at a dust's grey.
struct Layer {
    float ground;
    float step;
    bool grey;
};

Layer layer_at(cv::Point at, const cv::Mat& rgb, const cv::Mat& picture)
{
    const cv::Rect near = Neighbourhood::grown(cv::Rect(at.x, at.y, 1, 1), outer, rgb);
    const cv::Point inside(at.x - near.x, at.y - near.y);
    cv::Mat colour, grey;
    rgb(near).convertTo(colour, CV_32FC3);
    picture(near).convertTo(grey, CV_32F);
    const float around = ring_mean<float>(grey, inside);
    Layer layer{around, grey.at<float>(inside) - around, false};
    const Colour ground = DustHue::chroma(ring_mean<Colour>(colour, inside));
    const float length = std::sqrt(ground.dot(ground));
    const Colour along = ground * (1.0f / std::max(1.0f, length));
    const Colour lost = ground - DustHue::chroma(smoothed_at(rgb, at));
    const float loss = lost.dot(along);
    const Colour stray = lost - along * loss;
    if (length < least_chroma || loss <= 0.0f || std::sqrt(stray.dot(stray)) > hue_stray * loss + stray_noise)
        return layer;
    // The opacity the loss says, and the grey that the step needs at it.
    const float level = around + layer.step * length / loss;
    layer.grey = layer.step < 0.0f ? level <= darkest_dust : layer.step > 0.0f && level >= lightest_dust;
    return layer;
}

// Whether the pixels from the speck's peak on that lie at least half its
// step in brightness beyond its ground run on out of the window around its
// box: the speck is the end of a line (the faint tip of a lash, whose ring
// holds more skin than the lash's body does), not a speck of its own.
bool runs_on(const int* st, const cv::Mat& picture, cv::Point at, const Layer& layer)
{
    const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
    const cv::Rect window = Neighbourhood::grown(box, quiet_reach, picture);
    const float level = layer.ground + 0.5f * layer.step;
    const auto beyond = [&](cv::Point q) {
        const float v = float(picture.at<uchar>(q));
        return layer.step < 0.0f ? v <= level : v >= level;
    };
    return Neighbourhood::runs_out(window, at, beyond);
}

// Whether the pixels from the speck's peak on that keep half its loss run
// on out of the window around its box.
bool loss_runs_on(const int* st, const cv::Mat& loss, const Candidate& c)
{
    const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
    const cv::Rect window = Neighbourhood::grown(box, quiet_reach, loss);
    const int half = (c.peak + 1) / 2;
    return Neighbourhood::runs_out(window, c.at, [&](cv::Point q) { return int(loss.at<schar>(q)) >= half; });
}

// Whether the speck is the end of a line: in the brightness, or for a step
// of the grain's size, in the chroma loss as well.
bool line_end(const Candidate& c, const int* st, const cv::Mat& loss, const cv::Mat& picture, const Layer& layer)
{
    if (!runs_on(st, picture, c.at, layer))
        return false;
    return std::abs(layer.step) > grain_step || loss_runs_on(st, loss, c);
}

// Whether a candidate at its bar is a speck of grey dust on its own.
bool grey_speck(const Candidate& c, const int* st, const cv::Mat& loss, const cv::Mat& rgb, const cv::Mat& picture)
{
    if (!quiet_around(st, loss, c.peak))
        return false;
    const Layer layer = layer_at(c.at, rgb, picture);
    return layer.grey && !line_end(c, st, loss, picture, layer);
}

// Whether a candidate's loss is its own and no mark's smeared chroma: a
// fainter one lies clear of the marks found already.
bool clear_of_bleed(const Candidate& c, const int* st, const cv::Mat& mask, int faint)
{
    if (float(c.peak) >= bled_share * float(faint) * float(unit))
        return true;
    const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
    return cv::countNonZero(mask(Neighbourhood::grown(box, bleed_reach, mask))) == 0;
}

} // namespace

void ChromaSpeckFinder::find(cv::Mat& mask, const cv::Mat& rgb, const cv::Mat& picture, int faint, RunComponents& components)
{
    if (rgb.empty())
        return;
    cv::Mat loss, floor;
    loss.allocator = LargeImages::allocator();
    floor.allocator = LargeImages::allocator();
    loss_map(rgb, loss);
    const cv::Mat1f bars = block_bars(loss, faint);
    floor.create(rgb.size(), CV_8U);
    // The marks found so far ride along as 2: a candidate among them is
    // found already, and no like of another.
    mark_floor(loss, bars, mask, floor);
    cv::Mat stats;
    const std::vector<Candidate> all = candidates_of(loss, bars, floor, components, stats);
    floor.release();

    LikeGrid likes(rgb.size(), like_radius);
    for (const Candidate& c : all)
        if (c.speck)
            likes.add(c.label, c.x, c.y);
    std::vector<uchar> keep(size_t(stats.rows), 0);
    for (const Candidate& c : all)
        if (c.speck && likes.alone(c.label, c.x, c.y, like_limit)
            && grey_speck(c, stats.ptr<int>(c.label), loss, rgb, picture)
            && clear_of_bleed(c, stats.ptr<int>(c.label), mask, faint))
            keep[size_t(c.label)] = 1;
    RunComponents::paint(mask, components.runs(), keep);
}
