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

// The median and grain of one block of a signed contrast, from every other
// pixel of every other row.
void sample_signed(const cv::Mat& contrast, const cv::Rect& block, double share, float& median, float& grain)
{
    int counts[256] = {0};
    int total = 0;
    const int x2 = block.x + block.width;
    for (int y = block.y; y < block.y + block.height; y += 2) {
        const schar* c = contrast.ptr<schar>(y);
        for (int x = block.x + (y / 2) % 2; x < x2; x += 2, ++total)
            ++counts[int(c[x]) + 128];
    }
    median = BlockSpread::level_between(counts, total, 0.5) - 128.0f;
    const float upper = BlockSpread::level_between(counts, total, share) - 128.0f;
    const float lower = BlockSpread::level_between(counts, total, 1.0 - share) - 128.0f;
    grain = std::max(1.0f, std::min(upper - median, median - lower));
}

// Two figures for every side x side block of image.
void grid_of(const cv::Mat& image, int side, cv::Mat1f& first, cv::Mat1f& second)
{
    const int nx = (image.cols + side - 1) / side;
    const int ny = (image.rows + side - 1) / side;
    first.create(ny, nx);
    second.create(ny, nx);
}

// Runs work on every side x side block of image, the blocks at the right
// and bottom edges as far as they go, rows of blocks in parallel.
template <typename Work>
void for_each_block(const cv::Mat& image, int side, const Work& work)
{
    const int nx = (image.cols + side - 1) / side;
    const int ny = (image.rows + side - 1) / side;
    cv::parallel_for_(cv::Range(0, ny), [&](const cv::Range& r) {
        for (int by = r.start; by < r.end; ++by)
            for (int bx = 0; bx < nx; ++bx)
                work(by, bx, cv::Rect(bx * side, by * side, side, side) & cv::Rect(0, 0, image.cols, image.rows));
    });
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
    grid_of(image, side, median, spread);
    for_each_block(image, side, [&](int by, int bx, const cv::Rect& block) {
        int counts[256];
        count_block(image, block, counts);
        const int total = block.width * block.height;
        const int med = level_holding(counts, (total + 1) / 2);
        const int upper = level_holding(counts, int(std::ceil(share * total)));
        median(by, bx) = float(med);
        spread(by, bx) = float(upper - med);
    });
}

void BlockSpread::signed_of(const cv::Mat& contrast, int side, double share, cv::Mat1f& median, cv::Mat1f& grain)
{
    grid_of(contrast, side, median, grain);
    for_each_block(contrast, side, [&](int by, int bx, const cv::Rect& block) {
        sample_signed(contrast, block, share, median(by, bx), grain(by, bx));
    });
}

cv::Mat1i BlockSpread::floors_of(const cv::Mat1f& bars, float share)
{
    cv::Mat1i floors(bars.size());
    for (int by = 0; by < floors.rows; ++by)
        for (int bx = 0; bx < floors.cols; ++bx)
            floors(by, bx) = std::max(1, int(std::ceil(bars(by, bx) * share)));
    return floors;
}
