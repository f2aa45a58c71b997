#include "engine/huelossfinder.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/dusthue.h"
#include "engine/largeimages.h"
#include "engine/runcomponents.h"

namespace {

// All figures below were set on drawn prints and film frames (with the
// truth of their dust) apart from those the tests and the benchmark use.

// The work is done at half the resolution (see the header).
const int scale = 2;
// The ground is the mean over a square of this side in pixels of an eighth
// of the scan's size, some four times the largest speck across.
const int ground_side = 7;
// A scan smaller than this across holds no ground around a speck.
const int smallest_scan = 64;
// Rows of a band of the pool.
const int band_rows = 64;
// Ground of less chroma than this (levels of red less blue, and of green
// less the other two, as one vector) has too little hue to lose: grey
// pictures, clouds, paper.
const float least_chroma = 8.0f;
// A pixel's loss: the chroma it lacks along its ground's hue, less the
// chroma it strays from that hue, less brightness_weight of its change in
// luminance. A star adds light and keeps the hue; a lash or a pupil takes
// the hue away with much of the light.
const float brightness_weight = 0.5f;
// A speck holds a pixel losing seed_loss levels or more (by strength 1..6)
// and reaches over the pixels losing edge_loss.
const int seed_loss[7] = {0, 12, 9, 7, 6, 5, 5};
const int edge_loss = 3;
// A speck is 2 to 25 pixels across: at least least_area and at most
// largest_area half-resolution pixels, at most longest_mark across.
const int least_area = 3;
const int largest_area = 200;
const int longest_mark = 16;
// A hair or fibre is longer, up to longest_hair half-resolution pixels, and
// thin: at most widest_hair of them across on the mean.
const int longest_hair = 230;
const float widest_hair = 5.0f;
// The ring of ground around a speck, in half-resolution pixels.
const int ring_near = 1;
const int ring_far = 3;
// The ring is the ground beyond a speck's soft edge: it loses at most
// ring_share of the speck's mean loss (a gradual whitening of a sky, the
// tip of a cloud, loses as much around), and its chroma varies by at most
// ring_spread of the ground's (one smooth hue, no leaves).
const float ring_share = 0.35f;
const float ring_spread = 0.3f;
// The chroma a speck takes away stands out of the ring's spread: at least
// 1 / ring_noise times it (leaves of many shades vary as much as a speck
// takes). A hair's mean is mostly its soft edges, which take less: there
// the ring may vary by hair_ring_noise of it.
const float ring_noise = 0.15f;
const float hair_ring_noise = 0.2f;
// A broad speck that keeps little of its ground's chroma (broad_area
// half-resolution pixels or more, keeping at most opaque_kept: a nearly
// opaque grey layer) has its loss measured over so many pixels that it is
// sure well within the spread of the ring's single pixels, which the tints
// of a night sky's stars raise: its ring may vary by broad_ring_noise of it.
const int broad_area = 64;
const float opaque_kept = 0.3f;
const float broad_ring_noise = 0.35f;
// A hair near its ground's level moves the luminance by at most hair_step
// times the chroma it takes away. A darker line of the picture (a lash, the
// crease of a lid) keeps its ground's ratio of chroma to brightness, as a
// shadow does: it loses chroma too, but with far more of its brightness.
const float hair_step = 1.0f;
// A candidate the mask holds found_share of is found already.
const double found_share = 0.2;
// A pixel of the scan is a speck's when it loses paint_share of the
// speck's mean loss (at half resolution).
const float paint_share = 0.5f;
// A grey layer keeps at most most_kept of its ground's chroma, strays from
// the hue by at most hue_stray of the chroma it took away (least_stray
// levels of JPEG chroma and noise whatever it took), and needs a grey
// of a level between black and white to give its luminance (with some room
// for the noise).
const float most_kept = 0.8f;
const float hue_stray = 0.05f;
const float least_stray = 0.7f;
const float darkest_level = -20.0f;
const float lightest_level = 275.0f;

// The planes of a picture: twice its mean level and the two coordinates of
// its chroma, at twice and once their levels.
struct Planes {
    cv::Mat luma;
    cv::Mat red_blue;
    cv::Mat green;
};

Planes planes_of(const cv::Mat& image)
{
    Planes p;
    for (cv::Mat* m : {&p.luma, &p.red_blue, &p.green})
        m->create(image.size(), CV_16S);
    cv::parallel_for_(cv::Range(0, image.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            const uchar* c = image.ptr<uchar>(y);
            short* l = p.luma.ptr<short>(y);
            short* u = p.red_blue.ptr<short>(y);
            short* v = p.green.ptr<short>(y);
            for (int x = 0; x < image.cols; ++x, c += 3) {
                // Twice the mean, and the chroma coordinates at the same
                // scale, so that both stay whole numbers.
                l[x] = short((2 * (c[0] + c[1] + c[2]) + 1) / 3);
                u[x] = short(2 * (c[0] - c[2]));
                v[x] = short(2 * c[1] - c[0] - c[2]);
            }
        }
    });
    return p;
}

// The ground: the planes of the scan at an eighth of its size (twice more
// halved with a Gaussian), averaged over ground_side of those pixels, and
// brought back to the half-resolution size. The ground is smooth where it
// matters, so its coarse sampling loses nothing.
Planes ground_of(const cv::Mat& half)
{
    cv::Mat quarter, eighth;
    cv::pyrDown(half, quarter);
    cv::pyrDown(quarter, eighth);
    const Planes coarse = planes_of(eighth);
    Planes g;
    for (cv::Mat* m : {&g.luma, &g.red_blue, &g.green})
        m->allocator = LargeImages::allocator();
    const cv::Mat* from[3] = {&coarse.luma, &coarse.red_blue, &coarse.green};
    cv::Mat* to[3] = {&g.luma, &g.red_blue, &g.green};
    for (int i = 0; i < 3; ++i) {
        cv::Mat smooth;
        cv::blur(*from[i], smooth, cv::Size(ground_side, ground_side), cv::Point(-1, -1), cv::BORDER_REPLICATE);
        cv::resize(smooth, *to[i], half.size(), 0, 0, cv::INTER_LINEAR);
    }
    return g;
}

// The chroma vector of the planes at x of their rows, in levels.
cv::Vec2f chroma_at(const short* red_blue, const short* green, int x)
{
    // red_blue holds twice red less blue; green holds 2G - R - B, over the
    // square root of three as long a coordinate as red less blue.
    return cv::Vec2f(float(red_blue[x]) * 0.5f, float(green[x]) * (1.0f / 1.7320508f));
}

// The loss of a pixel of the given chroma and twice its mean level against
// the ground at x of its rows; 0 where the ground has too little chroma.
float loss_at(cv::Vec2f own, int luma, const short* gl, const short* gu, const short* gv, int x)
{
    const cv::Vec2f ground = chroma_at(gu, gv, x);
    const float chroma = std::sqrt(ground.dot(ground));
    if (chroma < least_chroma)
        return 0.0f;
    const cv::Vec2f hue = ground / chroma;
    const float along = own.dot(hue);
    const float stray = std::abs(own[0] * hue[1] - own[1] * hue[0]);
    const float step = std::abs(float(luma - gl[x])) * 0.5f;
    return chroma - along - stray - brightness_weight * step;
}

// The chroma coordinates and twice the mean level of an RGB pixel.
cv::Vec2f chroma_of_pixel(const uchar* p, int& luma)
{
    luma = (2 * (p[0] + p[1] + p[2]) + 1) / 3;
    return cv::Vec2f(float(p[0] - p[2]), float(2 * p[1] - p[0] - p[2]) / 1.7320508f);
}

// The loss (as loss_of keeps it) of the first pixels of a row, sixteen a
// step on the SIMD lanes, in the same operations and order as loss_at, so
// to the same levels; returns how many it did.
int simd_losses(const uchar* c, const short* gl, const short* gu, const short* gv, int width, uchar* out)
{
    int x = 0;
#if CV_SIMD128
    const cv::v_float32x4 half = cv::v_setall_f32(0.5f), root = cv::v_setall_f32(1.7320508f);
    const cv::v_float32x4 per_root = cv::v_setall_f32(1.0f / 1.7320508f), one = cv::v_setall_f32(1.0f);
    const cv::v_float32x4 least = cv::v_setall_f32(least_chroma), weight = cv::v_setall_f32(brightness_weight);
    const cv::v_float32x4 zero = cv::v_setzero_f32(), top = cv::v_setall_f32(255.0f);
    // (2 s + 1) / 3 for 2 s + 1 below 2^16, as a product and a shift.
    const cv::v_int32x4 third = cv::v_setall_s32(43691), unit = cv::v_setall_s32(1);
    const auto four = [&](cv::v_int32x4 r, cv::v_int32x4 g, cv::v_int32x4 b, cv::v_int32x4 l, cv::v_int32x4 u,
                          cv::v_int32x4 v) {
        const cv::v_int32x4 luma = cv::v_shr<17>(((r + g + b) + (r + g + b) + unit) * third);
        const cv::v_float32x4 own0 = cv::v_cvt_f32(r - b), own1 = cv::v_cvt_f32(g + g - r - b) / root;
        const cv::v_float32x4 g0 = cv::v_cvt_f32(u) * half, g1 = cv::v_cvt_f32(v) * per_root;
        const cv::v_float32x4 chroma = cv::v_sqrt(g0 * g0 + g1 * g1);
        const cv::v_float32x4 inverse = one / chroma;
        const cv::v_float32x4 h0 = g0 * inverse, h1 = g1 * inverse;
        const cv::v_float32x4 along = own0 * h0 + own1 * h1;
        const cv::v_float32x4 stray = cv::v_abs(own0 * h1 - own1 * h0);
        const cv::v_float32x4 step = cv::v_abs(cv::v_cvt_f32(luma - l)) * half;
        const cv::v_float32x4 lost = chroma - along - stray - weight * step;
        const cv::v_int32x4 level = cv::v_trunc(cv::v_min(cv::v_max(lost + half, zero), top));
        return cv::v_select(cv::v_reinterpret_as_s32(chroma < least), cv::v_setzero_s32(), level);
    };
    for (; x + 16 <= width; x += 16) {
        cv::v_uint8x16 r8, g8, b8;
        cv::v_load_deinterleave(c + 3 * x, r8, g8, b8);
        cv::v_uint16x8 r16[2], g16[2], b16[2];
        cv::v_expand(r8, r16[0], r16[1]);
        cv::v_expand(g8, g16[0], g16[1]);
        cv::v_expand(b8, b16[0], b16[1]);
        cv::v_int16x8 levels[2];
        for (int h = 0; h < 2; ++h) {
            cv::v_uint32x4 r[2], g[2], b[2];
            cv::v_expand(r16[h], r[0], r[1]);
            cv::v_expand(g16[h], g[0], g[1]);
            cv::v_expand(b16[h], b[0], b[1]);
            cv::v_int32x4 l[2], u[2], v[2];
            cv::v_expand(cv::v_load(gl + x + 8 * h), l[0], l[1]);
            cv::v_expand(cv::v_load(gu + x + 8 * h), u[0], u[1]);
            cv::v_expand(cv::v_load(gv + x + 8 * h), v[0], v[1]);
            cv::v_int32x4 q[2];
            for (int k = 0; k < 2; ++k)
                q[k] = four(cv::v_reinterpret_as_s32(r[k]), cv::v_reinterpret_as_s32(g[k]), cv::v_reinterpret_as_s32(b[k]),
                            l[k], u[k], v[k]);
            levels[h] = cv::v_pack(q[0], q[1]);
        }
        cv::v_store(out + x, cv::v_pack_u(levels[0], levels[1]));
    }
#endif
    return x;
}

// Each pixel's loss of its ground's hue, in levels.
cv::Mat loss_of(const cv::Mat& half, const Planes& g)
{
    cv::Mat loss;
    loss.allocator = LargeImages::allocator();
    loss.create(half.size(), CV_8U);
    cv::parallel_for_(cv::Range(0, loss.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            const uchar* c = half.ptr<uchar>(y);
            const short* gl = g.luma.ptr<short>(y);
            const short* gu = g.red_blue.ptr<short>(y);
            const short* gv = g.green.ptr<short>(y);
            uchar* out = loss.ptr<uchar>(y);
            for (int x = simd_losses(c, gl, gu, gv, loss.cols, out); x < loss.cols; ++x) {
                int luma = 0;
                const cv::Vec2f own = chroma_of_pixel(c + 3 * x, luma);
                const float lost = loss_at(own, luma, gl, gu, gv, x);
                out[x] = uchar(std::clamp(lost + 0.5f, 0.0f, 255.0f));
            }
        }
    });
    return loss;
}

// The 3 x 3 mean of the loss, by bands of rows on the pool: a band's
// filter reads the rows beyond it from the whole loss, so the bands join
// without a seam.
cv::Mat blurred(const cv::Mat& loss)
{
    cv::Mat out;
    out.allocator = LargeImages::allocator();
    out.create(loss.size(), loss.type());
    cv::parallel_for_(cv::Range(0, (loss.rows + band_rows - 1) / band_rows), [&](const cv::Range& r) {
        for (int band = r.start; band < r.end; ++band) {
            const cv::Range rows(band * band_rows, std::min(loss.rows, (band + 1) * band_rows));
            cv::Mat part = out.rowRange(rows);
            cv::blur(loss.rowRange(rows), part, cv::Size(3, 3));
        }
    });
    return out;
}

// The mean colours of a speck and its ring in the half-resolution scan, and
// the mean loss of both.
struct Measure {
    cv::Scalar mark;
    cv::Scalar ground;
    double mark_loss = 0;
    double ring_loss = 0;
    // The spread of the ring's chroma, its standard deviation in levels.
    double ring_spread = 0;
    // The speck's half-resolution pixels.
    int area = 0;
    bool empty = true;
};

double chroma_spread(const cv::Mat& half, const cv::Mat& ring)
{
    cv::Mat u(half.size(), CV_32F), v(half.size(), CV_32F);
    for (int y = 0; y < half.rows; ++y) {
        const uchar* c = half.ptr<uchar>(y);
        float* pu = u.ptr<float>(y);
        float* pv = v.ptr<float>(y);
        for (int x = 0; x < half.cols; ++x, c += 3) {
            pu[x] = float(c[0] - c[2]);
            pv[x] = float(2 * c[1] - c[0] - c[2]) / 1.7320508f;
        }
    }
    cv::Scalar mu, su, mv, sv;
    cv::meanStdDev(u, mu, su, ring);
    cv::meanStdDev(v, mv, sv, ring);
    return std::sqrt(su[0] * su[0] + sv[0] * sv[0]);
}

Measure measure(int label, const int* st, const cv::Mat& labels, const cv::Mat& half, const cv::Mat& loss)
{
    const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
    const cv::Rect wide = cv::Rect(box.x - ring_far, box.y - ring_far, box.width + 2 * ring_far, box.height + 2 * ring_far)
                          & cv::Rect(0, 0, labels.cols, labels.rows);
    const cv::Mat own = labels(wide) == label;
    cv::Mat near, far;
    cv::dilate(own, near, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * ring_near + 1, 2 * ring_near + 1)));
    cv::dilate(own, far, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * ring_far + 1, 2 * ring_far + 1)));
    const cv::Mat ring = far & ~near;
    Measure m;
    if (cv::countNonZero(ring) == 0)
        return m;
    m.empty = false;
    m.area = st[cv::CC_STAT_AREA];
    m.mark = cv::mean(half(wide), own);
    m.ground = cv::mean(half(wide), ring);
    m.mark_loss = cv::mean(loss(wide), own)[0];
    m.ring_loss = cv::mean(loss(wide), ring)[0];
    m.ring_spread = chroma_spread(half(wide), ring);
    return m;
}

cv::Vec3f chroma_of(const cv::Scalar& c)
{
    const float mean = float(c[0] + c[1] + c[2]) / 3.0f;
    return cv::Vec3f(float(c[0]) - mean, float(c[1]) - mean, float(c[2]) - mean);
}

// What a pass looks for: specks only, or hairs only.
enum class Marks { specks, hairs };

// How much of the chroma a mark takes its ring may vary by.
float ring_noise_for(const Measure& m, Marks marks, float kept)
{
    if (marks == Marks::hairs)
        return hair_ring_noise;
    return m.area >= broad_area && kept <= opaque_kept ? broad_ring_noise : ring_noise;
}

// Whether the measured mark is a grey layer over a smooth ground of one
// hue: it keeps little of the ground's chroma, strays little from the hue,
// and the grey it needs is one between black and white (for a hair, one
// near the ground's level).
bool grey_layer(const Measure& m, Marks marks)
{
    if (m.empty || m.ring_loss > ring_share * m.mark_loss)
        return false;
    const cv::Vec3f ground = chroma_of(m.ground);
    const float gg = ground.dot(ground);
    // The vector of the planes is the chroma's times the square root of 2.
    if (gg * 2.0f < least_chroma * least_chroma || m.ring_spread > ring_spread * std::sqrt(2.0f * gg))
        return false;
    const cv::Vec3f mark = chroma_of(m.mark);
    const float kept = mark.dot(ground) / gg;
    if (kept > most_kept || kept < 0.0f)
        return false;
    const float taken = (1.0f - kept) * std::sqrt(gg);
    if (DustHue::off_grey(m.mark, m.ground) > std::max(hue_stray * taken, least_stray)
        || m.ring_spread > ring_noise_for(m, marks, kept) * std::sqrt(2.0f) * taken)
        return false;
    const float mark_luma = float(m.mark[0] + m.mark[1] + m.mark[2]) / 3.0f;
    const float ground_luma = float(m.ground[0] + m.ground[1] + m.ground[2]) / 3.0f;
    const float level = (mark_luma - kept * ground_luma) / (1.0f - kept);
    if (marks == Marks::hairs && std::abs(mark_luma - ground_luma) > hair_step * std::sqrt(2.0f) * taken)
        return false;
    return level >= darkest_level && level <= lightest_level;
}

// Whether the scan's mask already holds a share of the candidate's
// pixels: a speck the luminance found needs no second, coarser outline.
bool found_before(const cv::Mat& mask, const std::vector<RunComponents::Run>& runs, size_t first, int label, int last_row)
{
    int inside = 0, all = 0;
    for (size_t k = first; k < runs.size() && runs[k].y <= last_row; ++k) {
        const RunComponents::Run& run = runs[k];
        if (run.label != label)
            continue;
        const uchar* m = mask.ptr<uchar>(std::min(mask.rows - 1, run.y * scale));
        for (int x = run.start; x < run.end; ++x, ++all)
            inside += m[std::min(mask.cols - 1, x * scale)] ? 1 : 0;
    }
    return inside > found_share * all;
}

// The scan's pixels of a speck: those of its half-resolution pixels that
// lose at least paint_share of its mean loss themselves, against the same
// ground. The mask's margin covers the soft edge.
void paint_speck(cv::Mat& mask, const cv::Mat& rgb, const RunComponents::Run& run, const Planes& g, float cut)
{
    const short* gl = g.luma.ptr<short>(run.y);
    const short* gu = g.red_blue.ptr<short>(run.y);
    const short* gv = g.green.ptr<short>(run.y);
    for (int y = run.y * scale; y < std::min(mask.rows, (run.y + 1) * scale); ++y) {
        const uchar* c = rgb.ptr<uchar>(y);
        uchar* m = mask.ptr<uchar>(y);
        for (int x = run.start * scale; x < std::min(mask.cols, run.end * scale); ++x) {
            int luma = 0;
            const cv::Vec2f own = chroma_of_pixel(c + 3 * x, luma);
            if (loss_at(own, luma, gl, gu, gv, x / scale) >= cut)
                m[x] = 1;
        }
    }
}

// Whether a candidate has the size of a speck, or the length and width of
// a hair.
bool of_mark_size(const int* st, Marks marks)
{
    const int area = st[cv::CC_STAT_AREA];
    const int extent = std::max(st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
    if (marks == Marks::specks)
        return area >= least_area && area <= largest_area && extent <= longest_mark;
    return extent > longest_mark && extent <= longest_hair && float(area) <= widest_hair * float(extent);
}

// Paints the marks among the candidates (pixels losing edge_loss or more)
// that hold a seed, are not found yet and are a grey layer over their
// ground.
void find_marks(cv::Mat& mask, const cv::Mat& rgb, const cv::Mat& half, const cv::Mat& loss, const Planes& ground,
                int seed, Marks marks)
{
    RunComponents components;
    cv::Mat stats, centres;
    const int count = components.label(loss >= edge_loss, stats, centres);
    const cv::Mat& labels = components.labels();
    const std::vector<RunComponents::Run>& runs = components.runs();
    std::vector<uchar> has_seed(size_t(count), 0);
    std::vector<size_t> first(size_t(count), runs.size());
    for (size_t k = 0; k < runs.size(); ++k) {
        const RunComponents::Run& run = runs[k];
        first[size_t(run.label)] = std::min(first[size_t(run.label)], k);
        const uchar* l = loss.ptr<uchar>(run.y);
        for (int x = run.start; x < run.end && !has_seed[size_t(run.label)]; ++x)
            has_seed[size_t(run.label)] = l[x] >= seed ? 1 : 0;
    }
    std::vector<int> judged;
    for (int i = 1; i < count; ++i) {
        const int* st = stats.ptr<int>(i);
        if (has_seed[size_t(i)] && of_mark_size(st, marks)
            && !found_before(mask, runs, first[size_t(i)], i, st[cv::CC_STAT_TOP] + st[cv::CC_STAT_HEIGHT] - 1))
            judged.push_back(i);
    }
    std::vector<float> cut(size_t(count), 0.0f);
    cv::parallel_for_(cv::Range(0, int(judged.size())), [&](const cv::Range& r) {
        for (int j = r.start; j < r.end; ++j) {
            const int i = judged[size_t(j)];
            const Measure m = measure(i, stats.ptr<int>(i), labels, half, loss);
            const bool grey = grey_layer(m, marks);
            cut[size_t(i)] = grey ? std::max(float(edge_loss), paint_share * float(m.mark_loss)) : 0.0f;
        }
    });
    for (const RunComponents::Run& run : runs)
        if (cut[size_t(run.label)] > 0)
            paint_speck(mask, rgb, run, ground, cut[size_t(run.label)]);
}

} // namespace

void HueLossFinder::find(cv::Mat& mask, const cv::Mat& rgb, const cv::Mat& half, int strength)
{
    if (rgb.cols < smallest_scan || rgb.rows < smallest_scan)
        return;
    const Planes ground = ground_of(half);
    const cv::Mat loss = loss_of(half, ground);
    const int seed = seed_loss[std::clamp(strength, 1, 6)];
    // Colour noise is finer than a speck, but a hair is as thin as it: the
    // specks are read from the smoothed loss, the hairs from the loss
    // itself.
    find_marks(mask, rgb, half, blurred(loss), ground, seed, Marks::specks);
    find_marks(mask, rgb, half, loss, ground, seed, Marks::hairs);
}
