#include "engine/paleleaffinder.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "engine/dusthue.h"
#include "engine/leafring.h"
#include "engine/leafspecks.h"

namespace {

// All figures below were set on drawn film frames and prints (with the
// truth of their dust) apart from those the tests and the benchmark use.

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
// On film a pale speck over a dark gap between the leaves lifts the gap to
// about the leaves' own level, so it is no lighter than their mean; there
// the speck alone, pixels at the seed's share of the leaves' ratio and no
// darker than least_gap_luma, is judged against the gap around it, from
// least_gap_area. In the dark the grain scatters the ratio of a few pixels
// as much as a grey layer lowers it: a ring darker than least_gap_ring is
// not read.
const float least_gap_luma = 24.0f;
const int least_gap_area = 6;
const float least_gap_ring = 45.0f;

// Values of the candidate map.
const uchar edge = LeafSpecks::edge;
const uchar seed = LeafSpecks::seed;

// The mark of one pixel over lit leaves: seed where a pixel lighter than
// its leaves has lost most of their ratio of chroma to luminance, edge where
// it has lost some.
uchar over_leaves(float luma, float chroma, float ratio, float leaves_luma, float share)
{
    if (luma < leaves_luma)
        return 0;
    const float expected = ratio * luma;
    if (chroma > edge_share * expected)
        return 0;
    return chroma <= share * expected && luma >= leaves_luma + seed_rise ? seed : edge;
}

// The mark of one pixel over the dark gaps: a seed where a pixel darker
// than its leaves has lost most of their ratio.
uchar over_gaps(float luma, float chroma, float ratio, float leaves_luma, float share)
{
    if (luma >= leaves_luma || luma < least_gap_luma)
        return 0;
    return chroma <= share * ratio * luma ? seed : 0;
}

cv::Mat candidates(const cv::Mat& rgb, const LeafRing::Leaves& leaves, int side, int strength, bool gaps)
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
                const float chroma = float(LeafRing::chroma_at(p));
                m[x] = gaps ? over_gaps(luma, chroma, q[bx], l[bx], share) : over_leaves(luma, chroma, q[bx], l[bx], share);
            }
        }
    });
    return map;
}

LeafSpecks::Verdict judge(int label, const int* st, const cv::Mat& labels, const cv::Mat& rgb, bool sharp, bool gaps)
{
    const LeafRing::Look look = LeafRing::look_at(label, st, labels, rgb);
    const bool speck = look.one_hue && look.step >= least_step && look.stray <= hue_stray
                       && look.ratio <= (sharp ? ratio_kept : ratio_kept_halved) && (!gaps || look.ring_luma >= least_gap_ring);
    return LeafSpecks::verdict_of(look, speck);
}

// Finds the specks of one kind of place: over lit leaves, or (gaps) over
// the dark gaps between them.
void find_specks(cv::Mat& mask, const cv::Mat& rgb, const LeafRing::Leaves& leaves, int side, bool sharp, int strength, bool gaps)
{
    const cv::Mat map = candidates(rgb, leaves, side, strength, gaps);
    const int least = gaps ? least_gap_area : sharp ? least_area : least_halved_area;
    LeafSpecks::mark(mask, rgb, map, true, [&](int label, const int* st, const cv::Mat& labels, const double*) {
        const bool sized = st[cv::CC_STAT_AREA] >= least && st[cv::CC_STAT_AREA] <= largest_area
                           && std::max(st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]) <= widest
                           && std::min(st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]) >= narrowest;
        return sized ? judge(label, st, labels, rgb, sharp, gaps) : LeafSpecks::Verdict();
    });
}

} // namespace

void PaleLeafFinder::find(cv::Mat& mask, const cv::Mat& rgb, const cv::Mat1b& ground, int side, bool sharp, int strength)
{
    if (cv::countNonZero(ground) == 0)
        return;
    const LeafRing::Leaves leaves = LeafRing::leaves_of(rgb, ground, side);
    find_specks(mask, rgb, leaves, side, sharp, strength, false);
    // Where a JPEG halved the chroma, the leaves' colour runs over a small
    // speck in a gap from every side.
    if (sharp)
        find_specks(mask, rgb, leaves, side, sharp, strength, true);
}
