#include "engine/greymarkfinder.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "engine/darkdotfinder.h"
#include "engine/darkleaffinder.h"
#include "engine/dusthue.h"
#include "engine/leafdotfinder.h"
#include "engine/paledotfinder.h"
#include "engine/paleleaffinder.h"
#include "engine/runcomponents.h"

namespace {

// All figures below were set on drawn prints and film frames (with the
// truth of their dust) apart from those the tests and the benchmark use.

// The work is done at half the resolution: a print's JPEG chroma is stored
// there anyway, and the smallest specks still cover a pixel of it.
const int scale = 2;
// A pixel of clearly saturated ground: at least this much chroma (the
// largest less the smallest channel) and this share of its luminance.
// Skin, low sky, clouds, night and grey wood stay below; leaves and their
// dark gaps lie well above.
const int saturated_chroma = 18;
const float saturated_ratio = 0.55f;
// The ground is judged over blocks of this side (half-resolution pixels),
// each with its neighbours: a window about 96 pixels of the scan across.
const int block_side = 16;
// Busy, colourful ground: this share of the window saturated, and those
// saturated pixels spread in luminance by this much (a standard deviation):
// leaves of every shade. Blue sky is saturated but smooth, and a twig
// against it is not saturated, so it adds no spread of its own.
const float saturated_share = 0.85f;
const float busy_spread = 18.0f;
// Saturated but smooth windows (blue sky) keep the blocks within this many
// blocks of them out of the ground.
const int smooth_reach = 2;
// A block at the edge of foliage is ground with this many busy, colourful
// blocks (by their own pixels) in its window, itself one of them.
const double edge_blocks = 4;
// The low end of a ground's ratios: low_end spreads below their mean, at
// least least_ground_ratio.
const double low_end = 1.5;
const double least_ground_ratio = 0.3;
// A mark's pixel keeps at most this share of the chroma its ground's ratio
// gives its luminance (by strength 1..6), and lacks at least seed_deficit
// levels of it. Its soft edge reaches to edge_share and edge_deficit.
const float seed_share[7] = {0, 0.45f, 0.52f, 0.6f, 0.65f, 0.7f, 0.75f};
const int seed_deficit = 8;
const float edge_share = 0.85f;
const int edge_deficit = 5;
// A mark is at most a speck 25 pixels across or a hair 400 pixels long, in
// half-resolution pixels; anything larger is the picture's own. The pass at
// full resolution keeps the same bounds, in its own pixels: it is there for
// the smaller marks.
const int largest_area = 1000;
const int longest_mark = 230;
// On film a speck may run on into a band beside the ground, a part of a
// block wide (1 / band_cells of it), when it is compact: at most
// widest_beside pixels across, filling least_fill of its box.
const int band_cells = 2;
const int widest_beside = 40;
const double least_fill = 0.4;
// Dust lies sparse: this many marks of one look within a window of ground
// blocks are the picture's own grey lines (the twigs of a tree against a
// grainy sky taken for busy ground), not dust. A hair broken into pieces
// across leaves leaves fewer.
const int crowded = 14;
// The ring of ground around a candidate, in pixels of the pass from it.
const int ring_near = 1;
const int ring_far = 3;
// A grey layer moves the luminance by at least least_step levels and
// strays from the ground's hue by at most hue_stray of its chroma (JPEG and
// noise); the grey it needs is that of dust: at most darkest_dust_level for
// a darker mark (and more than black), at least lightest_dust_level for a
// lighter one. A darker leaf or a shadow needs black. Light dust is far
// paler than that least level, but a light speck on a dark gap between
// leaves has paler leaves in its ring, which sinks the grey it seems to
// need to little above a middle grey.
const float least_step = 6.0f;
const float hue_stray = 0.35f;
const float blackest_dust_level = 4.0f;
const float darkest_dust_level = 110.0f;
const float lightest_dust_level = 80.0f;
// The ring of a mark has one hue: at most this share of its pixels oppose
// it.
const double opposed_share = 0.1;
// A mark's grey is foreign to its ground: beyond this share of the ring's
// pixels as grey as the mark, the grey is the picture's own (a lid's line
// along the white of an eye).
const double grey_ring_share = 0.4;
// A pixel of the scan belongs to the mark beyond this share of the way from
// the ground's luminance to the mark's.
const float edge_step = 0.5f;
// The scan is looked at a second time at full resolution, where a speck of
// a few pixels keeps more of its own grey. There a dark gap between leaves,
// or grain in it, passes for a grey layer too, but it brings a hue of its
// own, and a speck of a few pixels that lost only a little of its chroma is
// grain: a mark strays from its ground's hue by at most full_stray of its
// chroma, and a lighter one keeps at most kept_light of it. A darker one
// keeps at most sharp_kept_dark where the chroma is as sharp as the
// luminance (film, or a print kept without halved chroma), halved_kept_dark
// where a JPEG halved it: the decoder smears the leaves' chroma into a dark
// speck and into the gaps between them alike. Sharp: the chroma's finest
// detail reaches sharp_chroma of the luminance's (halved chroma keeps well
// under half of it, film most of it).
const float full_stray = 0.05f;
const float kept_light = 0.9f;
const float sharp_kept_dark = 0.45f;
const float halved_kept_dark = 0.25f;
const double sharp_chroma = 0.6;
// Where the chroma is that sharp, a mark keeping at most greyest_share of
// its ring's ratio of chroma to luminance is grey by its colour alone: a
// grey layer near the ground's own luminance (a pale speck over a dark gap
// between leaves, a dark one over darker leaves) takes the colour and moves
// the luminance little. It needs no step, and its pixels are told by their
// ratio alone. A mark keeping at most grey_stray_share of that ratio may
// stray from its ground's hue by grey_stray of its chroma: over tens of
// pixels the mean hue of a grey mark keeps a little of the leaves it covers
// unevenly, while a gap that brings a hue of its own keeps more of the ratio.
const float greyest_share = 0.6f;
const float grey_stray_share = 0.6f;
const float grey_stray = 0.08f;

// How one look at the scan judges its marks: at half resolution (scale 2)
// or at full resolution (scale 1), with the hue tests for that resolution.
struct Pass {
    int scale;
    float stray;
    float kept_dark;
    float kept_light;
    // The greyest marks' rules, 0 where they do not apply.
    float greyest_share;
    float grey_stray_share;
    float grey_stray;
};
const Pass half_pass = {2, hue_stray, 1.0f, 1.0f, 0.0f, 0.0f, hue_stray};
const Pass sharp_pass = {1, full_stray, sharp_kept_dark, kept_light, greyest_share, grey_stray_share, grey_stray};
const Pass halved_pass = {1, full_stray, halved_kept_dark, kept_light, 0.0f, 0.0f, full_stray};

// Values of the candidate map: beside is an edge in the band beside the
// ground.
const uchar edge = 1;
const uchar seed = 2;
const uchar beside = 3;

// Luminance and chroma of every pixel of an RGB image, as the candidates
// see them.
void luma_and_chroma(const cv::Mat& rgb, cv::Mat& luma, cv::Mat& chroma)
{
    luma.create(rgb.size(), CV_8UC1);
    chroma.create(rgb.size(), CV_8UC1);
    cv::parallel_for_(cv::Range(0, rgb.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            const uchar* p = rgb.ptr<uchar>(y);
            uchar* l = luma.ptr<uchar>(y);
            uchar* c = chroma.ptr<uchar>(y);
            for (int x = 0; x < rgb.cols; ++x, p += 3) {
                l[x] = uchar((77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8);
                c[x] = uchar(std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}));
            }
        }
    });
}

bool saturated(int luma, int chroma)
{
    return chroma >= saturated_chroma && float(chroma) >= saturated_ratio * float(luma);
}

// Per block: pixels, saturated pixels, and over those the sums of the
// ratio of chroma to luminance, its square, the luminance and its square.
using BlockSums = std::vector<cv::Mat1d>;

BlockSums block_sums(const cv::Mat& luma, const cv::Mat& chroma)
{
    const int nx = (luma.cols + block_side - 1) / block_side;
    const int ny = (luma.rows + block_side - 1) / block_side;
    BlockSums sums(6);
    for (cv::Mat1d& s : sums)
        s = cv::Mat1d(ny, nx, 0.0);
    cv::parallel_for_(cv::Range(0, ny), [&](const cv::Range& r) {
        for (int by = r.start; by < r.end; ++by)
            for (int bx = 0; bx < nx; ++bx) {
                double count = 0, ratio = 0, ratio_square = 0, level = 0, square = 0;
                const int x1 = bx * block_side;
                const int x2 = std::min(luma.cols, x1 + block_side);
                const int y1 = by * block_side;
                const int y2 = std::min(luma.rows, y1 + block_side);
                for (int y = y1; y < y2; ++y) {
                    const uchar* l = luma.ptr<uchar>(y);
                    const uchar* c = chroma.ptr<uchar>(y);
                    for (int x = x1; x < x2; ++x)
                        if (saturated(l[x], c[x])) {
                            const double q = double(c[x]) / double(std::max<int>(1, l[x]));
                            count += 1;
                            ratio += q;
                            ratio_square += q * q;
                            level += l[x];
                            square += double(l[x]) * l[x];
                        }
                }
                sums[0](by, bx) = double((x2 - x1) * (y2 - y1));
                sums[1](by, bx) = count;
                sums[2](by, bx) = ratio;
                sums[3](by, bx) = ratio_square;
                sums[4](by, bx) = level;
                sums[5](by, bx) = square;
            }
    });
    return sums;
}

// The sums of every block's 3 x 3 window.
BlockSums window_sums(const BlockSums& sums)
{
    BlockSums windows(sums.size());
    for (size_t i = 0; i < sums.size(); ++i)
        cv::boxFilter(sums[i], windows[i], -1, cv::Size(3, 3), cv::Point(-1, -1), false, cv::BORDER_CONSTANT);
    return windows;
}

// What the sums at a block say: whether its pixels are saturated enough,
// the spread of their luminance and the low end of their ratios.
struct Summary {
    bool colourful = false;
    double spread = 0;
    float low_end = 0;
};

Summary summary(const BlockSums& sums, int by, int bx)
{
    Summary s;
    const double count = sums[1](by, bx);
    s.colourful = count > 0 && count >= saturated_share * sums[0](by, bx);
    if (!s.colourful)
        return s;
    const double mean = sums[4](by, bx) / count;
    s.spread = std::sqrt(std::max(0.0, sums[5](by, bx) / count - mean * mean));
    const double ratio = sums[2](by, bx) / count;
    const double ratio_spread = std::sqrt(std::max(0.0, sums[3](by, bx) / count - ratio * ratio));
    s.low_end = float(std::max(least_ground_ratio, ratio - low_end * ratio_spread));
    return s;
}

// The ground of the blocks at the edge of foliage, whose windows reach into
// sky, skin or night: a block whose own pixels are busy and colourful, with
// at least edge_blocks such blocks in its window (itself counted), keeps the
// low end of the ratios of those blocks alone. A block of sky with twigs
// across it is not busy by its own pixels.
void add_edge_ground(cv::Mat1f& ground, const BlockSums& sums)
{
    cv::Mat1d busy(ground.size(), 0.0);
    for (int by = 0; by < ground.rows; ++by)
        for (int bx = 0; bx < ground.cols; ++bx) {
            const Summary s = summary(sums, by, bx);
            busy(by, bx) = s.colourful && s.spread >= busy_spread ? 1.0 : 0.0;
        }
    BlockSums busy_sums(sums.size());
    for (size_t i = 0; i < sums.size(); ++i)
        busy_sums[i] = sums[i].mul(busy);
    const BlockSums windows = window_sums(busy_sums);
    cv::Mat1d count;
    cv::boxFilter(busy, count, -1, cv::Size(3, 3), cv::Point(-1, -1), false, cv::BORDER_CONSTANT);
    for (int by = 0; by < ground.rows; ++by)
        for (int bx = 0; bx < ground.cols; ++bx)
            if (ground(by, bx) <= 0 && busy(by, bx) > 0 && count(by, bx) >= edge_blocks)
                ground(by, bx) = summary(windows, by, bx).low_end;
}

// The ground of every block: the ratio of chroma to luminance that its
// window's saturated pixels keep, bar a few (the low end of their spread),
// where the window is busy and colourful and no window near it is smooth
// and saturated; else 0. A mark must fall well below that low end: the dark
// gaps between leaves and the paler leaves stay above it. The blocks at the
// edge of foliage are judged by their busy neighbours.
cv::Mat1f ground_ratios(const cv::Mat& luma, const cv::Mat& chroma)
{
    const BlockSums sums = block_sums(luma, chroma);
    const BlockSums windows = window_sums(sums);
    cv::Mat1f ground(sums[0].size(), 0.0f);
    cv::Mat1b smooth(sums[0].size(), uchar(0));
    for (int by = 0; by < ground.rows; ++by)
        for (int bx = 0; bx < ground.cols; ++bx) {
            const Summary s = summary(windows, by, bx);
            if (!s.colourful)
                continue;
            smooth(by, bx) = s.spread < busy_spread ? 1 : 0;
            if (s.spread >= busy_spread)
                ground(by, bx) = s.low_end;
        }
    // Not near smooth, saturated ground: a window that reaches from the
    // leaves into blue sky would let the twigs there count.
    cv::Mat1b near_smooth;
    cv::dilate(smooth, near_smooth, cv::Mat::ones(2 * smooth_reach + 1, 2 * smooth_reach + 1, CV_8U));
    ground.setTo(0.0f, near_smooth);
    add_edge_ground(ground, sums);
    return ground;
}

// The ground and a band beside it, in cells of 1 / band_cells of a block:
// a cell of the band (within one cell of the ground) holds the ratio of the
// ground next to it, negated. A mark seeded on the ground may run on into
// the band, none starts there. On film the ground stops a block short of the
// sky or skin beside the leaves, and a speck on the leaves across that edge
// was painted only up to it; a band no wider than a speck keeps the line
// work beyond (twigs against the sky) from joining in.
cv::Mat1f with_band_beside(const cv::Mat1f& ground)
{
    cv::Mat1f cells;
    cv::resize(ground, cells, cv::Size(), band_cells, band_cells, cv::INTER_NEAREST);
    cv::Mat1f nearest;
    cv::dilate(cells, nearest, cv::Mat::ones(3, 3, CV_8U));
    for (int y = 0; y < cells.rows; ++y)
        for (int x = 0; x < cells.cols; ++x)
            if (cells(y, x) <= 0)
                cells(y, x) = -nearest(y, x);
    return cells;
}

// The candidate map of a pass (image, RGB, at its resolution), its ground
// in cells of 1 / cells of a block: seed where a pixel has lost most of the
// chroma its ground would give its luminance, edge where it has lost some;
// in the band beside the ground (a negative ratio) only beside. Rows of no
// ground are skipped.
cv::Mat candidates(const cv::Mat& image, const cv::Mat1f& ground, int strength, const Pass& pass, int cells = 1)
{
    const float share = seed_share[std::clamp(strength, 1, 6)];
    // The side of a ground cell in the pass's pixels: a block, or a part of
    // one.
    const int side = block_side * scale / pass.scale / cells;
    cv::Mat map(image.size(), CV_8UC1, cv::Scalar(0));
    cv::parallel_for_(cv::Range(0, image.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            const float* g = ground.ptr<float>(std::min(ground.rows - 1, y / side));
            const uchar* p = image.ptr<uchar>(y);
            uchar* m = map.ptr<uchar>(y);
            for (int x = 0; x < image.cols; ++x, p += 3) {
                const float ratio = g[std::min(ground.cols - 1, x / side)];
                if (ratio == 0)
                    continue;
                const float luma = float((77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8);
                const float chroma = float(std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}));
                const float expected = std::abs(ratio) * luma;
                const float lost = expected - chroma;
                if (lost >= float(edge_deficit) && chroma <= edge_share * expected)
                    m[x] = ratio < 0 ? beside : lost >= float(seed_deficit) && chroma <= share * expected ? seed : edge;
            }
        }
    });
    return map;
}

// What a candidate looks like against the ring of ground around it.
struct Verdict {
    bool mark = false;
    // The level between the ground's luminance and the mark's beyond which
    // a pixel of the scan belongs to the mark, and the side it lies on.
    float middle = 0;
    bool dark = false;
    // The ratio of chroma to luminance half-way between the mark's and its
    // ground's: a pixel of the mark keeps less, a dark gap beside it more.
    float ratio_cut = 0;
    // Whether that ratio alone tells the mark's pixels: a grey mark near
    // its ground's luminance.
    bool by_ratio = false;
};

// The share of the ring's pixels that keep no more chroma, for their
// luminance, than cut.
double grey_share(const cv::Mat& image, const cv::Mat& ring, float cut)
{
    int grey = 0, all = 0;
    for (int y = 0; y < ring.rows; ++y) {
        const uchar* r = ring.ptr<uchar>(y);
        const uchar* p = image.ptr<uchar>(y);
        for (int x = 0; x < ring.cols; ++x)
            if (r[x]) {
                const uchar* c = p + 3 * x;
                ++all;
                grey += DustHue::chroma_ratio(cv::Scalar(c[0], c[1], c[2])) <= cut ? 1 : 0;
            }
    }
    return all > 0 ? double(grey) / all : 0.0;
}

// Whether a mark keeps its ground's hue (straying by stray of its chroma)
// at a smaller share of its chroma (kept) or of its ratio of chroma to
// luminance (share), with a step in luminance of dust: a grey layer. The
// greyest marks need no step.
bool keeps_hue_at_less(float kept, float stray, float step, float share, const Pass& pass)
{
    const float most_stray = share <= pass.grey_stray_share ? pass.grey_stray : pass.stray;
    if (stray > most_stray)
        return false;
    if (std::abs(step) < least_step)
        return pass.greyest_share > 0 && share <= pass.greyest_share;
    return kept <= (step < 0 ? pass.kept_dark : pass.kept_light);
}

// Whether the candidate is a grey layer over its ground: its chroma keeps
// the ground's hue at a smaller share, and the level that share of grey
// must have (to give the mark's luminance) is that of dust, dark or light,
// on the side the mark moved to. image is the scan at the pass's resolution.
Verdict judge(int label, const int* st, const cv::Mat& labels, const cv::Mat& image, const Pass& pass)
{
    const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
    const cv::Rect wide = cv::Rect(box.x - ring_far, box.y - ring_far, box.width + 2 * ring_far, box.height + 2 * ring_far)
                          & cv::Rect(0, 0, labels.cols, labels.rows);
    const cv::Mat own = labels(wide) == label;
    cv::Mat near, far;
    cv::dilate(own, near, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * ring_near + 1, 2 * ring_near + 1)));
    cv::dilate(own, far, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * ring_far + 1, 2 * ring_far + 1)));
    const cv::Mat ring = far & ~near;
    Verdict v;
    if (cv::countNonZero(ring) == 0)
        return v;
    float mark_luma = 0, ground_luma = 0;
    const cv::Scalar mark_colour = cv::mean(image(wide), own);
    const cv::Scalar ground_colour = cv::mean(image(wide), ring);
    const cv::Vec3f mark = DustHue::chroma_off_luma(mark_colour, mark_luma);
    const cv::Vec3f ground = DustHue::chroma_off_luma(ground_colour, ground_luma);
    const float gg = ground.dot(ground);
    if (gg <= 0 || !DustHue::one_hue(image(wide), ring, ground, opposed_share))
        return v;
    // The share of the ground's chroma left, and what strays from its hue.
    const float kept = std::clamp(mark.dot(ground) / gg, 0.0f, 1.0f);
    const float stray = float(cv::norm(mark - ground * kept));
    const float cover = 1.0f - kept;
    const float step = mark_luma - ground_luma;
    const float share = DustHue::chroma_ratio(mark_colour) / std::max(1e-3f, DustHue::chroma_ratio(ground_colour));
    const bool stepless = std::abs(step) < least_step;
    if (cover <= 0 || !keeps_hue_at_less(kept, stray / std::sqrt(gg), step, share, pass))
        return v;
    const float level = (mark_luma - kept * ground_luma) / cover;
    v.dark = step < 0;
    v.by_ratio = stepless;
    v.mark = stepless || (v.dark ? level >= blackest_dust_level && level <= darkest_dust_level : level >= lightest_dust_level);
    v.middle = ground_luma + step * edge_step;
    v.ratio_cut = (DustHue::chroma_ratio(mark_colour) + DustHue::chroma_ratio(ground_colour)) * 0.5f;
    v.mark = v.mark && grey_share(image(wide), ring, v.ratio_cut) <= grey_ring_share;
    return v;
}

// Sets the scan's pixels of a mark within the candidate (of a pass with
// factor pixels of the scan to its own): those beyond its middle level that
// keep less than its cut of chroma.
void paint(cv::Mat& mask, const cv::Mat& rgb, int label, const int* st, const cv::Mat& labels, const Verdict& v, int factor)
{
    const cv::Rect box = cv::Rect(st[cv::CC_STAT_LEFT] - 1, st[cv::CC_STAT_TOP] - 1, st[cv::CC_STAT_WIDTH] + 2, st[cv::CC_STAT_HEIGHT] + 2)
                         & cv::Rect(0, 0, labels.cols, labels.rows);
    const cv::Mat own = labels(box) == label;
    const cv::Rect full = cv::Rect(box.x * factor, box.y * factor, box.width * factor, box.height * factor)
                          & cv::Rect(0, 0, mask.cols, mask.rows);
    for (int y = full.y; y < full.y + full.height; ++y) {
        const uchar* o = own.ptr<uchar>(std::min(own.rows - 1, y / factor - box.y));
        const uchar* p = rgb.ptr<uchar>(y);
        uchar* m = mask.ptr<uchar>(y);
        for (int x = full.x; x < full.x + full.width; ++x) {
            if (!o[std::min(own.cols - 1, x / factor - box.x)])
                continue;
            const uchar* c = p + 3 * x;
            const float luma = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
            const float chroma = float(std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}));
            if ((v.by_ratio || (v.dark ? luma <= v.middle : luma >= v.middle)) && chroma <= v.ratio_cut * luma)
                m[x] = 1;
        }
    }
}

// The marks of a pass in every ground block's 3 x 3 window.
cv::Mat1i crowds_of(const std::vector<int>& judged, const std::vector<Verdict>& verdicts, const cv::Mat& centres, cv::Size size,
                    const Pass& pass)
{
    const int side = block_side * scale / pass.scale;
    cv::Mat1i count((size.height + side - 1) / side, (size.width + side - 1) / side, 0);
    for (size_t j = 0; j < judged.size(); ++j) {
        const double* c = centres.ptr<double>(judged[j]);
        if (verdicts[j].mark)
            ++count(int(c[1]) / side, int(c[0]) / side);
    }
    cv::Mat1i windows;
    cv::boxFilter(count, windows, CV_32S, cv::Size(3, 3), cv::Point(-1, -1), false, cv::BORDER_CONSTANT);
    return windows;
}

// Whether a candidate is compact, as a speck is: no wider than
// widest_beside, filling at least least_fill of its box. The line work of
// twigs against the sky is neither.
bool compact(const int* st)
{
    const int w = st[cv::CC_STAT_WIDTH], h = st[cv::CC_STAT_HEIGHT];
    return std::max(w, h) <= widest_beside && st[cv::CC_STAT_AREA] >= least_fill * w * h;
}

// Paints the candidates of a pass holding a seed, no larger than a mark,
// that are a grey layer over their ground, and returns the marks in every
// ground block's window. Given the crowds of the pass on the ground alone,
// only the compact candidates that run on into the band beside it are
// looked at, and a mark among a crowd there stays the picture's own. image
// is the scan at the pass's resolution. The candidates are few and sparse:
// they are labelled by their runs, and judged side by side.
cv::Mat1i paint_marks(cv::Mat& mask, const cv::Mat& rgb, const cv::Mat& image, const cv::Mat& map, const Pass& pass,
                      const cv::Mat1i& ground_crowds = cv::Mat1i())
{
    const bool band = !ground_crowds.empty();
    RunComponents components;
    cv::Mat stats, centres;
    const int count = components.label(map, stats, centres);
    const cv::Mat& labels = components.labels();
    std::vector<uchar> has_seed(size_t(count), 0), runs_beside(size_t(count), 0);
    for (const RunComponents::Run& run : components.runs()) {
        const uchar* m = map.ptr<uchar>(run.y);
        if (std::find(m + run.start, m + run.end, seed) != m + run.end)
            has_seed[size_t(run.label)] = 1;
        if (std::find(m + run.start, m + run.end, beside) != m + run.end)
            runs_beside[size_t(run.label)] = 1;
    }
    std::vector<int> judged;
    for (int i = 1; i < count; ++i) {
        const int* st = stats.ptr<int>(i);
        const int extent = std::max(st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
        const bool wanted = extent <= longest_mark && (!band || (runs_beside[size_t(i)] && compact(st)));
        if (has_seed[size_t(i)] && st[cv::CC_STAT_AREA] <= largest_area && wanted)
            judged.push_back(i);
    }
    std::vector<Verdict> verdicts(judged.size());
    cv::parallel_for_(cv::Range(0, int(judged.size())), [&](const cv::Range& r) {
        for (int j = r.start; j < r.end; ++j)
            verdicts[size_t(j)] = judge(judged[size_t(j)], stats.ptr<int>(judged[size_t(j)]), labels, image, pass);
    });
    const cv::Mat1i crowds = band ? ground_crowds : crowds_of(judged, verdicts, centres, image.size(), pass);
    const int side = block_side * scale / pass.scale;
    for (size_t j = 0; j < judged.size(); ++j) {
        const double* c = centres.ptr<double>(judged[j]);
        if (verdicts[j].mark && crowds(int(c[1]) / side, int(c[0]) / side) < crowded)
            paint(mask, rgb, judged[j], stats.ptr<int>(judged[j]), labels, verdicts[j], pass.scale);
    }
    return crowds;
}

// The finest detail along a row (each pixel against the mean of its two
// neighbours) of the chroma, as its two differences to green, and of the
// luminance, summed.
struct Detail {
    double chroma = 0;
    double luma = 0;
};

int luma_of(const uchar* p)
{
    return 77 * p[0] + 150 * p[1] + 29 * p[2];
}

void add_detail(const uchar* p, int width, Detail& detail)
{
    for (int x = 1; x + 1 < width; ++x) {
        const uchar* a = p + 3 * (x - 1);
        const uchar* b = a + 3;
        const uchar* c = b + 3;
        const int u = 2 * (b[0] - b[1]) - (a[0] - a[1]) - (c[0] - c[1]);
        const int v = 2 * (b[2] - b[1]) - (a[2] - a[1]) - (c[2] - c[1]);
        detail.chroma += std::abs(u) + std::abs(v);
        detail.luma += std::abs(2 * luma_of(b) - luma_of(a) - luma_of(c)) / 128.0;
    }
}

// Whether the scan's chroma is as sharp as its luminance on the busy,
// colourful ground: no JPEG halved it. Halved chroma keeps next to nothing
// of the finest detail, which the luminance keeps in its grain and edges.
// Every eighth row of that ground is enough to tell.
bool has_sharp_chroma(const cv::Mat& rgb, const cv::Mat1f& ground)
{
    const int side = block_side * scale;
    Detail detail;
    for (int by = 0; by < ground.rows; ++by)
        for (int bx = 0; bx < ground.cols; ++bx) {
            if (ground(by, bx) <= 0)
                continue;
            const cv::Rect block = cv::Rect(bx * side, by * side, side, side) & cv::Rect(0, 0, rgb.cols, rgb.rows);
            for (int y = block.y; y < block.y + block.height; y += 8)
                add_detail(rgb.ptr<uchar>(y) + 3 * block.x, block.width, detail);
        }
    return detail.luma > 0 && detail.chroma >= sharp_chroma * detail.luma;
}

} // namespace

void GreyMarkFinder::find(cv::Mat& mask, const cv::Mat& rgb, const cv::Mat& half, int strength)
{
    if (rgb.cols < 2 * scale || rgb.rows < 2 * scale)
        return;
    // half is halved with a Gaussian: the decoder spreads a print's chroma a
    // pixel or two across every edge of the luminance, and the same softening
    // of both keeps their ratio true on the bright side of an edge.
    cv::Mat luma, chroma;
    luma_and_chroma(half, luma, chroma);
    const cv::Mat1f ground = ground_ratios(luma, chroma);
    if (cv::countNonZero(ground) == 0)
        return;
    paint_marks(mask, rgb, half, candidates(half, ground, strength, half_pass), half_pass);
    const bool sharp = has_sharp_chroma(rgb, ground);
    const Pass& full = sharp ? sharp_pass : halved_pass;
    const cv::Mat1i crowds = paint_marks(mask, rgb, rgb, candidates(rgb, ground, strength, full), full);
    // On film a speck seeded on the leaves may run on into a band beside
    // them: it is judged again whole. Where a JPEG halved the chroma the
    // pass keeps to the ground: its dark marks must keep far less chroma,
    // and it gained nothing there.
    if (sharp)
        paint_marks(mask, rgb, rgb, candidates(rgb, with_band_beside(ground), strength, full, band_cells), full, crowds);
    // Light specks of a few pixels lose too little chroma for the passes
    // above; against a ring around them, their pallor shows.
    PaleDotFinder::find(mask, rgb, ground > 0, block_side * scale, sharp, strength);
    // Larger pale specks over leaves lighter than their ring show in the
    // ratio of chroma to luminance they take away; where a JPEG halved the
    // chroma, only the wider ones keep it in their middle.
    PaleLeafFinder::find(mask, rgb, ground > 0, block_side * scale, sharp, strength);
    // Translucent dark grey specks on a print's leaves dim them about as a
    // shade does, but add a little grey: the wider ones keep less of the
    // leaves' ratio of chroma to luminance than any shaded leaf.
    if (!sharp)
        DarkLeafFinder::find(mask, rgb, ground > 0, block_side * scale, strength);
    // Specks of a few pixels on a print's leaves keep little of their own
    // chroma, but stand too far above the grain for a lit tip that keeps no
    // more chroma, or keep less of the leaves' ratio than any gap.
    if (!sharp)
        LeafDotFinder::find(mask, rgb, ground > 0, block_side * scale, strength);
    // Dark specks of a few pixels on film keep the leaves' hue at a small
    // share of their chroma, where the gaps and shadows between the leaves
    // keep more of it or a hue of their own.
    if (sharp)
        DarkDotFinder::find(mask, rgb, ground > 0, block_side * scale, strength);
}
