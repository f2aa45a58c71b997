#include "engine/blockspread.h"

#include <algorithm>
#include <cmath>

namespace {

// The count of each level in the block. Four tallies take turns: a block of
// one level (flat ground, a contrast of 0) would otherwise wait on the same
// count at every pixel.
void count_block(const cv::Mat& image, const cv::Rect& block, int counts[256])
{
    int tallies[4][256] = {{0}};
    for (int y = block.y; y < block.y + block.height; ++y) {
        const uchar* p = image.ptr<uchar>(y) + block.x;
        int x = 0;
        for (; x + 4 <= block.width; x += 4) {
            ++tallies[0][p[x]];
            ++tallies[1][p[x + 1]];
            ++tallies[2][p[x + 2]];
            ++tallies[3][p[x + 3]];
        }
        for (; x < block.width; ++x)
            ++tallies[0][p[x]];
    }
    for (int v = 0; v < 256; ++v)
        counts[v] = tallies[0][v] + tallies[1][v] + tallies[2][v] + tallies[3][v];
}

} // namespace

int BlockSpread::level_holding(const int counts[256], int pixels)
{
    int seen = 0;
    for (int v = 0; v < 255; ++v) {
        seen += counts[v];
        if (seen >= pixels)
            return v;
    }
    return 255;
}

float BlockSpread::level_between(const int counts[256], int total, double share)
{
    const double target = share * double(total);
    double seen = 0;
    for (int v = 0; v < 256 && total > 0; ++v) {
        if (counts[v] > 0 && seen + counts[v] >= target)
            return float(v) - 0.5f + float((target - seen) / double(counts[v]));
        seen += counts[v];
    }
    return total > 0 ? 255.0f : 0.0f;
}

void BlockSpread::of(const cv::Mat& image, int side, double share, cv::Mat1f& median, cv::Mat1f& spread)
{
    const int nx = (image.cols + side - 1) / side;
    const int ny = (image.rows + side - 1) / side;
    median.create(ny, nx);
    spread.create(ny, nx);
    cv::parallel_for_(cv::Range(0, ny), [&](const cv::Range& r) {
        for (int by = r.start; by < r.end; ++by)
            for (int bx = 0; bx < nx; ++bx) {
                int counts[256];
                const int x1 = bx * side;
                const int x2 = std::min(image.cols, x1 + side);
                const int y1 = by * side;
                const int y2 = std::min(image.rows, y1 + side);
                count_block(image, cv::Rect(x1, y1, x2 - x1, y2 - y1), counts);
                const int total = (x2 - x1) * (y2 - y1);
                const int med = level_holding(counts, (total + 1) / 2);
                const int upper = level_holding(counts, int(std::ceil(share * total)));
                median(by, bx) = float(med);
                spread(by, bx) = float(upper - med);
            }
    });
}
