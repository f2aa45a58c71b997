#include "engine/blotground.h"

#include <opencv2/imgproc.hpp>

#include "engine/blockspread.h"
#include "engine/neighbourhood.h"

namespace {

// All figures below were set on drawn scans apart from those of the tests
// and the benchmark.

// How far around the blot its ground is read: wider than the texture test
// looks, so that the sky between the next branches is seen too.
const int ground_reach = 24;
// The ground's lightest level: the share of the pixels around the blot (but
// its own soft edge) that lie at or below it. The rest allows for grain and
// the odd light point.
const double lightest_share = 0.98;
// How far beyond that level the top of the blot lies, as a share of its
// peak contrast.
const double beyond_share = 0.5;
// The soft edge of the blot, left out of its ground.
const int edge_side = 7;

// The lowest level at or below which more than share of the pixels of
// picture where counted is set lie.
int level_at_share(const cv::Mat& picture, const cv::Mat& counted, double share)
{
    int histogram[256] = {};
    int pixels = 0;
    for (int y = 0; y < picture.rows; ++y) {
        const uchar* p = picture.ptr<uchar>(y);
        const uchar* c = counted.ptr<uchar>(y);
        for (int x = 0; x < picture.cols; ++x)
            if (c[x]) {
                ++histogram[p[x]];
                ++pixels;
            }
    }
    return BlockSpread::level_holding(histogram, int(pixels * share) + 1);
}

} // namespace

cv::Rect BlotGround::window(const cv::Rect& box, const cv::Mat& picture)
{
    return Neighbourhood::grown(box, ground_reach, picture);
}

bool BlotGround::lighter_than_ground(const cv::Mat& labels, int label, const cv::Rect& box, const cv::Mat& contrast,
                                     int peak, const cv::Mat& picture)
{
    return lighter_than_ground(labels, label, box, contrast, peak, picture,
                               cv::Mat(window(box, picture).size(), CV_8U, cv::Scalar(255)));
}

bool BlotGround::lighter_than_ground(const cv::Mat& labels, int label, const cv::Rect& box, const cv::Mat& contrast,
                                     int peak, const cv::Mat& picture, const cv::Mat& ground)
{
    const cv::Rect wide = window(box, picture);
    const cv::Mat blot = labels(wide) == label;
    cv::Mat own;
    cv::dilate(blot, own, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(edge_side, edge_side)));
    // The top of the blot, at half its peak contrast or more: its soft edge
    // would pull its level toward the ground.
    const cv::Mat top = blot & (contrast(wide) >= peak / 2);
    const cv::Mat counted = ground & ~own;
    if (cv::countNonZero(top) == 0 || cv::countNonZero(counted) == 0)
        return false;
    const double level = cv::mean(picture(wide), top)[0];
    return level - level_at_share(picture(wide), counted, lightest_share) >= beyond_share * peak;
}
