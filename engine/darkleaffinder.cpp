#include "engine/darkleaffinder.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "engine/dusthue.h"
#include "engine/foliageblocks.h"
#include "engine/leafring.h"
#include "engine/leafspecks.h"

namespace {

// All figures below were set on drawn prints (with the truth of their dust)
// apart from those the tests and the benchmark use.

// A speck's pixel is darker than the leaves' mean luminance by seed_drop,
// no darker than least_luma (the gaps between leaves are darker, and a
// JPEG smears the leaves' chroma into them), and keeps at most seed_share
// of the leaves' ratio of chroma to luminance; its soft edge reaches
// edge_share and the mean luminance.
const float seed_share = 0.6f;
const float seed_drop = 10.0f;
const float edge_share = 0.8f;
const float least_luma = 45.0f;
// A speck is 2 to 25 pixels across, and only over least_area pixels or
// more does the halved chroma keep its own grey; anything larger is a leaf.
const int least_area = 25;
const int largest_area = 1000;
const int widest = 40;
// The blur of the optics leaves no speck narrower than this; the seam
// between two grounds can be.
const int narrowest = 3;
// A speck is darker than its ring by least_step, keeps its hue (straying
// by at most hue_stray of the ring's chroma) and keeps at most ratio_kept
// of its ratio of chroma to luminance: a shaded piece of a leaf keeps all
// of it, the darker, greyer leaves among the green ones a little less (by
// strength 1..6).
const float least_step = 6.0f;
const float hue_stray = 0.3f;
const float ratio_kept[7] = {0, 0.6f, 0.64f, 0.68f, 0.7f, 0.72f, 0.74f};
// Values of the candidate map.
const uchar edge = LeafSpecks::edge;
const uchar seed = LeafSpecks::seed;

// Seed where a pixel darker than its leaves, but lighter than the gaps
// between them, has lost much of their ratio of chroma to luminance; edge
// where it has lost some.
cv::Mat candidates(const cv::Mat& rgb, const LeafRing::Leaves& leaves, int side)
{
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
                if (luma >= l[bx] || luma < least_luma)
                    continue;
                const float expected = q[bx] * luma;
                const float chroma = float(LeafRing::chroma_at(p));
                if (chroma <= edge_share * expected)
                    m[x] = chroma <= seed_share * expected && luma <= l[bx] - seed_drop ? seed : edge;
            }
        }
    });
    return map;
}

LeafSpecks::Verdict judge(int label, const int* st, const cv::Mat& labels, const cv::Mat& rgb, const cv::Vec3f& leaves, int strength)
{
    const LeafRing::Look look = LeafRing::look_at(label, st, labels, rgb);
    const bool speck = look.one_hue && look.step <= -least_step && look.stray <= hue_stray
                       && look.ratio <= ratio_kept[std::clamp(strength, 1, 6)] && FoliageBlocks::of_leaf_hue(look.ring_chroma, leaves);
    return LeafSpecks::verdict_of(look, speck);
}

// The leaves' chroma at the block of a candidate's centre.
cv::Vec3f leaves_at(const cv::Mat3f& chroma, const double* centre, int side)
{
    const int by = std::min(chroma.rows - 1, int(centre[1]) / side);
    const int bx = std::min(chroma.cols - 1, int(centre[0]) / side);
    return chroma(by, bx);
}

bool of_speck_size(const int* st)
{
    return st[cv::CC_STAT_AREA] >= least_area && st[cv::CC_STAT_AREA] <= largest_area
           && std::max(st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]) <= widest
           && std::min(st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]) >= narrowest;
}

} // namespace

void DarkLeafFinder::find(cv::Mat& mask, const cv::Mat& rgb, const cv::Mat1b& ground, int side, int strength)
{
    // A speck's ring is of the leaves' hue too: twigs against the sky beside
    // the leaves are as grey against the sky's blue, and their ring is that
    // blue.
    const LeafRing::Leaves leaves = FoliageBlocks::leaves_of(rgb, ground, side);
    if (leaves.ratio.empty())
        return;
    const cv::Mat map = candidates(rgb, leaves, side);
    LeafSpecks::mark(mask, rgb, map, false, [&](int label, const int* st, const cv::Mat& labels, const double* centre) {
        return of_speck_size(st) ? judge(label, st, labels, rgb, leaves_at(leaves.chroma, centre, side), strength) : LeafSpecks::Verdict();
    });
}
