#include "engine/foliageblocks.h"

#include <vector>

#include <opencv2/imgproc.hpp>

namespace {

// All figures below were set on drawn prints (with the truth of their dust)
// apart from those the tests and the benchmark use.

// Foliage covers at least this many ground blocks in one piece.
const int least_blocks = 16;
// A block's leaves are of their piece's hue when the cosine of the angle
// between their chroma and the piece's is at least leaf_hue.
const float leaf_hue = 0.7f;

// The pieces of ground of at least least_blocks blocks.
cv::Mat1b wide_ground(const cv::Mat1b& ground)
{
    cv::Mat labels, stats, centres;
    const int count = cv::connectedComponentsWithStats(ground, labels, stats, centres, 4, CV_32S);
    cv::Mat1b wide(ground.size(), uchar(0));
    for (int y = 0; y < ground.rows; ++y)
        for (int x = 0; x < ground.cols; ++x) {
            const int l = labels.at<int>(y, x);
            if (l > 0 && l < count && stats.at<int>(l, cv::CC_STAT_AREA) >= least_blocks)
                wide(y, x) = 1;
        }
    return wide;
}

// Leaves out the blocks of a piece of foliage whose leaves are of another
// hue than the piece's.
void keep_one_hue(LeafRing::Leaves& leaves, const cv::Mat1b& foliage)
{
    cv::Mat labels;
    const int count = cv::connectedComponents(foliage, labels, 4, CV_32S);
    std::vector<cv::Vec3f> hues(size_t(count), cv::Vec3f(0, 0, 0));
    for (int y = 0; y < labels.rows; ++y)
        for (int x = 0; x < labels.cols; ++x)
            hues[size_t(labels.at<int>(y, x))] += leaves.chroma(y, x);
    for (int y = 0; y < labels.rows; ++y)
        for (int x = 0; x < labels.cols; ++x) {
            const int l = labels.at<int>(y, x);
            if (l > 0 && !FoliageBlocks::of_leaf_hue(leaves.chroma(y, x), hues[size_t(l)]))
                leaves.ratio(y, x) = 0.0f;
        }
}

} // namespace

LeafRing::Leaves FoliageBlocks::leaves_of(const cv::Mat& rgb, const cv::Mat1b& ground, int side)
{
    const cv::Mat1b foliage = wide_ground(ground);
    if (cv::countNonZero(foliage) == 0)
        return LeafRing::Leaves();
    LeafRing::Leaves leaves = LeafRing::leaves_of(rgb, foliage, side);
    keep_one_hue(leaves, foliage);
    return leaves;
}

bool FoliageBlocks::of_leaf_hue(const cv::Vec3f& chroma, const cv::Vec3f& leaves)
{
    const float norms = float(cv::norm(chroma) * cv::norm(leaves));
    return norms > 0 && chroma.dot(leaves) >= leaf_hue * norms;
}
