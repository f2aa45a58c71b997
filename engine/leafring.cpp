#include "engine/leafring.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "engine/dusthue.h"
#include "engine/neighbourhood.h"

namespace {

// All figures below were set on drawn film frames and prints (with the
// truth of their dust) apart from those the tests and the benchmark use.

// Pixels darker than this are left out of the leaves' ratio: there it is
// noise.
const int darkest = 16;
// The ring of ground a mark is judged against: between these distances.
const int ring_near = 2;
const int ring_far = 5;
// At most this share of the ring's pixels may oppose its mean hue: the
// ring lies on one ground.
const double opposed_share = 0.1;

// The sums over a block's pixels (those no darker than darkest): how many,
// their ratios of chroma to luminance, their luminance; and their chroma.
void block_sums(const cv::Mat& rgb, const cv::Rect& block, cv::Vec3d& sums, cv::Vec3d& chroma)
{
    sums = cv::Vec3d(0, 0, 0);
    chroma = cv::Vec3d(0, 0, 0);
    for (int v = block.y; v < block.y + block.height; ++v) {
        const uchar* p = rgb.ptr<uchar>(v) + 3 * block.x;
        for (int u = 0; u < block.width; ++u, p += 3) {
            const int l = DustHue::luma_at(p);
            if (l >= darkest) {
                sums += cv::Vec3d(1.0, double(LeafRing::chroma_at(p)) / l, double(l));
                chroma += cv::Vec3d(p[0] - l, p[1] - l, p[2] - l);
            }
        }
    }
}

} // namespace

LeafRing::Leaves LeafRing::leaves_of(const cv::Mat& rgb, const cv::Mat1b& ground, int side)
{
    cv::Mat3d sums(ground.size(), cv::Vec3d(0, 0, 0));
    cv::Mat3d chroma(ground.size(), cv::Vec3d(0, 0, 0));
    cv::parallel_for_(cv::Range(0, ground.rows), [&](const cv::Range& r) {
        for (int by = r.start; by < r.end; ++by)
            for (int bx = 0; bx < ground.cols; ++bx)
                if (ground(by, bx))
                    block_sums(rgb, cv::Rect(bx * side, by * side, side, side) & cv::Rect(0, 0, rgb.cols, rgb.rows), sums(by, bx),
                               chroma(by, bx));
    });
    cv::boxFilter(sums, sums, -1, cv::Size(3, 3), cv::Point(-1, -1), false, cv::BORDER_CONSTANT);
    cv::boxFilter(chroma, chroma, -1, cv::Size(3, 3), cv::Point(-1, -1), false, cv::BORDER_CONSTANT);
    Leaves l{cv::Mat1f(ground.size(), 0.0f), cv::Mat1f(ground.size(), 0.0f), cv::Mat3f(ground.size(), cv::Vec3f(0, 0, 0))};
    for (int by = 0; by < ground.rows; ++by)
        for (int bx = 0; bx < ground.cols; ++bx) {
            const cv::Vec3d& w = sums(by, bx);
            if (ground(by, bx) && w[0] > 0) {
                l.ratio(by, bx) = float(w[1] / w[0]);
                l.luma(by, bx) = float(w[2] / w[0]);
                l.chroma(by, bx) = cv::Vec3f(chroma(by, bx) / w[0]);
            }
        }
    return l;
}

LeafRing::Look LeafRing::look_at(int label, const int* st, const cv::Mat& labels, const cv::Mat& rgb)
{
    const Neighbourhood::Ring r = Neighbourhood::ring_of(label, st, labels, ring_near, ring_far);
    Look look;
    const cv::Scalar mark_colour = cv::mean(rgb(r.wide), r.own);
    const cv::Scalar ring_colour = cv::mean(rgb(r.wide), r.ring);
    float mark_luma = 0;
    const cv::Vec3f mark = DustHue::chroma_off_luma(mark_colour, mark_luma);
    const cv::Vec3f ground = DustHue::chroma_off_luma(ring_colour, look.ring_luma);
    const float gg = ground.dot(ground);
    if (cv::countNonZero(r.ring) == 0 || gg <= 0)
        return look;
    look.one_hue = DustHue::one_hue(rgb(r.wide), r.ring, ground, opposed_share);
    look.kept = mark.dot(ground) / gg;
    look.stray = float(cv::norm(mark - ground * look.kept)) / std::sqrt(gg);
    look.step = mark_luma - look.ring_luma;
    look.ratio = look.kept * look.ring_luma / std::max(1.0f, mark_luma);
    look.mark_ratio = DustHue::chroma_ratio(mark_colour);
    look.ring_ratio = DustHue::chroma_ratio(ring_colour);
    look.ring_chroma = ground;
    return look;
}
