#include "engine/paleleaffinder.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "engine/dusthue.h"
#include "engine/neighbourhood.h"
#include "engine/runcomponents.h"

namespace {

// All figures below were set on drawn film frames and prints (with the
// truth of their dust) apart from those the tests and the benchmark use.

// The leaves' ratio of chroma to luminance and their luminance, over the
// ground blocks of a 3 x 3 window; pixels darker than darkest are left out
// (their ratio is noise).
const int darkest = 16;
// A speck's pixel keeps at most this share of the leaves' ratio (by
// strength 1..6) and is lighter than their mean luminance by seed_rise; its
// soft edge reaches edge_share and the mean luminance.
const float seed_share[7] = {0, 0.5f, 0.55f, 0.6f, 0.63f, 0.66f, 0.7f};
const float seed_rise = 10.0f;
const float edge_share = 0.8f;
// A speck is 2 to 25 pixels across; anything larger is a leaf or the
// larger finders' business.
const int least_area = 12;
const int largest_area = 1000;
const int widest = 40;
// The blur of the optics leaves no speck narrower than this; the seam
// between two grounds can be.
const int narrowest = 3;
// The ring of ground a speck is judged against: between these distances.
const int ring_near = 2;
const int ring_far = 5;
// At most this share of the ring's pixels may oppose its mean hue: the
// ring lies on one ground.
const double opposed_share = 0.1;
// A pale speck is lighter than its ring by least_step, keeps its hue
// (straying by at most hue_stray of the ring's chroma) and keeps at most
// ratio_kept of its ratio of chroma to luminance.
const float least_step = 6.0f;
const float hue_stray = 0.3f;
const float ratio_kept = 0.75f;
// Where a JPEG halved the chroma, the leaf's colour runs a pixel or two
// into a speck from every side, and only a speck of least_halved_area or
// more keeps its own pallor in its middle; there the rounding of the halved
// chroma also pales small lit pieces of leaf, so the ratio kept must be
// lower, ratio_kept_halved.
const int least_halved_area = 60;
const float ratio_kept_halved = 0.7f;

int chroma_at(const uchar* p)
{
    return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
}

// The leaves around every ground block: the mean ratio of chroma to
// luminance and the mean luminance of the ground blocks of its window.
struct Leaves {
    cv::Mat1f ratio;
    cv::Mat1f luma;
};

// The sums over a block's pixels (those no darker than darkest): how many,
// their ratios of chroma to luminance, their luminance.
cv::Vec3d block_sums(const cv::Mat& rgb, const cv::Rect& block)
{
    cv::Vec3d sums(0, 0, 0);
    for (int v = block.y; v < block.y + block.height; ++v) {
        const uchar* p = rgb.ptr<uchar>(v) + 3 * block.x;
        for (int u = 0; u < block.width; ++u, p += 3) {
            const int l = DustHue::luma_at(p);
            if (l >= darkest)
                sums += cv::Vec3d(1.0, double(chroma_at(p)) / l, double(l));
        }
    }
    return sums;
}

Leaves leaves_of(const cv::Mat& rgb, const cv::Mat1b& ground, int side)
{
    cv::Mat3d sums(ground.size(), cv::Vec3d(0, 0, 0));
    cv::parallel_for_(cv::Range(0, ground.rows), [&](const cv::Range& r) {
        for (int by = r.start; by < r.end; ++by)
            for (int bx = 0; bx < ground.cols; ++bx)
                if (ground(by, bx))
                    sums(by, bx) = block_sums(rgb, cv::Rect(bx * side, by * side, side, side) & cv::Rect(0, 0, rgb.cols, rgb.rows));
    });
    cv::boxFilter(sums, sums, -1, cv::Size(3, 3), cv::Point(-1, -1), false, cv::BORDER_CONSTANT);
    Leaves l{cv::Mat1f(ground.size(), 0.0f), cv::Mat1f(ground.size(), 0.0f)};
    for (int by = 0; by < ground.rows; ++by)
        for (int bx = 0; bx < ground.cols; ++bx) {
            const cv::Vec3d& w = sums(by, bx);
            if (ground(by, bx) && w[0] > 0) {
                l.ratio(by, bx) = float(w[1] / w[0]);
                l.luma(by, bx) = float(w[2] / w[0]);
            }
        }
    return l;
}

// Values of the candidate map.
const uchar edge = 1;
const uchar seed = 2;

// Seed where a pixel lighter than its leaves has lost most of their ratio
// of chroma to luminance, edge where it has lost some.
cv::Mat candidates(const cv::Mat& rgb, const Leaves& leaves, int side, int strength)
{
    const float share = seed_share[std::clamp(strength, 1, 6)];
    cv::Mat map(rgb.size(), CV_8UC1, cv::Scalar(0));
    cv::parallel_for_(cv::Range(0, rgb.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            const int by = std::min(leaves.ratio.rows - 1, y / side);
            const float* q = leaves.ratio.ptr<float>(by);
            const float* l = leaves.luma.ptr<float>(by);
            const uchar* p = rgb.ptr<uchar>(y);
            uchar* m = map.ptr<uchar>(y);
            for (int x = 0; x < rgb.cols; ++x, p += 3) {
                const int bx = std::min(leaves.ratio.cols - 1, x / side);
                if (q[bx] <= 0)
                    continue;
                const float luma = float(DustHue::luma_at(p));
                if (luma < l[bx])
                    continue;
                const float expected = q[bx] * luma;
                const float chroma = float(chroma_at(p));
                if (chroma <= edge_share * expected)
                    m[x] = chroma <= share * expected && luma >= l[bx] + seed_rise ? seed : edge;
            }
        }
    });
    return map;
}

// A candidate against the ring of ground around it: the share of the
// ring's chroma it keeps along the ring's hue, what strays from that hue (a
// share of the ring's chroma), its step in luminance, the share of the
// ring's ratio of chroma to luminance it keeps, and the two ratios.
struct Look {
    bool one_hue = false;
    float kept = 0;
    float stray = 0;
    float step = 0;
    float ratio = 0;
    float mark_ratio = 0;
    float ring_ratio = 0;
    float ring_luma = 0;
};

Look look_at(int label, const int* st, const cv::Mat& labels, const cv::Mat& rgb)
{
    const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
    const cv::Rect wide = Neighbourhood::grown(box, ring_far, labels);
    const cv::Mat own = labels(wide) == label;
    cv::Mat near, far;
    cv::dilate(own, near, cv::Mat::ones(2 * ring_near + 1, 2 * ring_near + 1, CV_8U));
    cv::dilate(own, far, cv::Mat::ones(2 * ring_far + 1, 2 * ring_far + 1, CV_8U));
    const cv::Mat ring = far & ~near;
    Look look;
    const cv::Scalar mark_colour = cv::mean(rgb(wide), own);
    const cv::Scalar ring_colour = cv::mean(rgb(wide), ring);
    float mark_luma = 0;
    const cv::Vec3f mark = DustHue::chroma_off_luma(mark_colour, mark_luma);
    const cv::Vec3f ground = DustHue::chroma_off_luma(ring_colour, look.ring_luma);
    const float gg = ground.dot(ground);
    if (cv::countNonZero(ring) == 0 || gg <= 0)
        return look;
    look.one_hue = DustHue::one_hue(rgb(wide), ring, ground, opposed_share);
    look.kept = mark.dot(ground) / gg;
    look.stray = float(cv::norm(mark - ground * look.kept)) / std::sqrt(gg);
    look.step = mark_luma - look.ring_luma;
    look.ratio = look.kept * look.ring_luma / std::max(1.0f, mark_luma);
    look.mark_ratio = DustHue::chroma_ratio(mark_colour);
    look.ring_ratio = DustHue::chroma_ratio(ring_colour);
    return look;
}

// A speck's verdict, and what its pixels are told by: lighter than middle
// and keeping less than ratio_cut of chroma to luminance.
struct Verdict {
    bool speck = false;
    float middle = 0;
    float ratio_cut = 0;
};

Verdict judge(int label, const int* st, const cv::Mat& labels, const cv::Mat& rgb, bool sharp)
{
    const Look look = look_at(label, st, labels, rgb);
    Verdict v;
    v.speck = look.one_hue && look.step >= least_step && look.stray <= hue_stray
              && look.ratio <= (sharp ? ratio_kept : ratio_kept_halved);
    v.middle = look.ring_luma + 0.5f * look.step;
    v.ratio_cut = 0.5f * (look.mark_ratio + look.ring_ratio);
    return v;
}

// Sets the pixels of a speck within its candidate: those past half its step
// that keep less than its cut of chroma.
void paint(cv::Mat& mask, const cv::Mat& rgb, int label, const int* st, const cv::Mat& labels, const Verdict& v)
{
    const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
    for (int y = box.y; y < box.y + box.height; ++y) {
        const int* l = labels.ptr<int>(y);
        const uchar* p = rgb.ptr<uchar>(y);
        uchar* m = mask.ptr<uchar>(y);
        for (int x = box.x; x < box.x + box.width; ++x) {
            if (l[x] != label)
                continue;
            const uchar* c = p + 3 * x;
            const float luma = float(DustHue::luma_at(c));
            if (luma >= v.middle && float(chroma_at(c)) <= v.ratio_cut * luma)
                m[x] = 1;
        }
    }
}

} // namespace

void PaleLeafFinder::find(cv::Mat& mask, const cv::Mat& rgb, const cv::Mat1b& ground, int side, bool sharp, int strength)
{
    if (cv::countNonZero(ground) == 0)
        return;
    const Leaves leaves = leaves_of(rgb, ground, side);
    const cv::Mat map = candidates(rgb, leaves, side, strength);
    RunComponents components;
    cv::Mat stats, centres;
    const int count = components.label(map, stats, centres);
    const cv::Mat& labels = components.labels();
    std::vector<uchar> has_seed(size_t(count), 0);
    for (const RunComponents::Run& run : components.runs()) {
        const uchar* m = map.ptr<uchar>(run.y);
        if (std::find(m + run.start, m + run.end, seed) != m + run.end)
            has_seed[size_t(run.label)] = 1;
    }
    std::vector<Verdict> verdicts(static_cast<size_t>(count));
    const int least = sharp ? least_area : least_halved_area;
    cv::parallel_for_(cv::Range(1, count), [&](const cv::Range& r) {
        for (int i = r.start; i < r.end; ++i) {
            const int* st = stats.ptr<int>(i);
            if (has_seed[size_t(i)] && st[cv::CC_STAT_AREA] >= least && st[cv::CC_STAT_AREA] <= largest_area
                && std::max(st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]) <= widest
                && std::min(st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]) >= narrowest)
                verdicts[size_t(i)] = judge(i, st, labels, rgb, sharp);
        }
    });
    for (int i = 1; i < count; ++i)
        if (verdicts[size_t(i)].speck)
            paint(mask, rgb, i, stats.ptr<int>(i), labels, verdicts[size_t(i)]);
}
