#include "engine/ringdots.h"

#include <algorithm>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "engine/dusthue.h"
#include "engine/neighbourhood.h"

namespace {

// The rings: the borders of the squares at distances nearest_ring and one
// more, or one more and two more.
const int nearest_ring = 2;
const int ring_pairs = 2;
static_assert(nearest_ring + ring_pairs == RingDots::farthest, "the farthest ring");

// Whether every pixel on the border of the square at distance d from
// (x, y) lies beyond level (below it for a light dot, above it for a dark
// one), the image's edge pixels standing for those beyond it. Most pixels
// fail at the first look.
bool beyond_border(const cv::Mat& luma, int x, int y, int d, int level, bool light)
{
    const auto fails = [&](uchar v) { return light ? v >= level : v <= level; };
    const int left = std::max(0, x - d), right = std::min(luma.cols - 1, x + d);
    const int top = std::max(0, y - d), bottom = std::min(luma.rows - 1, y + d);
    for (const int row : {top, bottom}) {
        const uchar* l = luma.ptr<uchar>(row);
        for (int u = left; u <= right; ++u)
            if (fails(l[u]))
                return false;
    }
    for (int v = top + 1; v < bottom; ++v) {
        const uchar* l = luma.ptr<uchar>(v);
        if (fails(l[left]) || fails(l[right]))
            return false;
    }
    return true;
}

} // namespace

cv::Rect RingDots::ground_box(const cv::Mat1b& ground, int side, const cv::Mat& rgb, int reach)
{
    std::vector<cv::Point> blocks;
    cv::findNonZero(ground, blocks);
    if (blocks.empty())
        return cv::Rect();
    const cv::Rect b = cv::boundingRect(blocks);
    return Neighbourhood::grown(cv::Rect(b.x * side, b.y * side, b.width * side, b.height * side), reach, rgb);
}

cv::Mat RingDots::luma_of(const cv::Mat& rgb)
{
    cv::Mat luma(rgb.size(), CV_8UC1);
    cv::parallel_for_(cv::Range(0, rgb.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            const uchar* p = rgb.ptr<uchar>(y);
            uchar* l = luma.ptr<uchar>(y);
            for (int x = 0; x < rgb.cols; ++x, p += 3)
                l[x] = uchar(DustHue::luma_at(p));
        }
    });
    return luma;
}

bool RingDots::stands_out(const cv::Mat& luma, int x, int y, int rise, bool light)
{
    // The level every ring pixel must lie beyond; the ring between the two
    // of a pair is read once.
    const int level = light ? luma.ptr<uchar>(y)[x] - rise + 1 : luma.ptr<uchar>(y)[x] + rise - 1;
    if (light ? level <= 0 : level >= 255)
        return false;
    for (int d = nearest_ring; d < nearest_ring + ring_pairs; ++d)
        if (beyond_border(luma, x, y, d + 1, level, light) && beyond_border(luma, x, y, d, level, light))
            return true;
    return false;
}

cv::Mat RingDots::candidates(const cv::Mat& luma, const cv::Mat1b& ground, int side, cv::Point origin, int rise, bool light)
{
    cv::Mat map(luma.size(), CV_8UC1, cv::Scalar(0));
    cv::parallel_for_(cv::Range(0, luma.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            const uchar* g = ground.ptr<uchar>(std::min(ground.rows - 1, (y + origin.y) / side));
            uchar* m = map.ptr<uchar>(y);
            // Block by block: the ground is set or not for a whole run.
            for (int x1 = 0; x1 < luma.cols;) {
                const int block = std::min(ground.cols - 1, (x1 + origin.x) / side);
                const int x2 = block == ground.cols - 1 ? luma.cols : std::min(luma.cols, (block + 1) * side - origin.x);
                if (g[block])
                    for (int x = x1; x < x2; ++x)
                        m[x] = stands_out(luma, x, y, rise, light) ? 1 : 0;
                x1 = x2;
            }
        }
    });
    return map;
}
