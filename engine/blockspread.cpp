#include "engine/blockspread.h"

#include <algorithm>

void BlockSpread::levels(const int counts[256], int total, double share, int& median, int& upper)
{
    int seen = 0;
    median = -1;
    upper = -1;
    for (int v = 0; v < 256 && upper < 0; ++v) {
        seen += counts[v];
        if (median < 0 && 2 * seen >= total)
            median = v;
        if (seen >= share * total)
            upper = v;
    }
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
                int counts[256] = {0};
                const int x1 = bx * side;
                const int x2 = std::min(image.cols, x1 + side);
                const int y1 = by * side;
                const int y2 = std::min(image.rows, y1 + side);
                for (int y = y1; y < y2; ++y) {
                    const uchar* p = image.ptr<uchar>(y);
                    for (int x = x1; x < x2; ++x)
                        ++counts[p[x]];
                }
                int med = -1, upper = -1;
                levels(counts, (x2 - x1) * (y2 - y1), share, med, upper);
                median(by, bx) = float(med);
                spread(by, bx) = float(upper - med);
            }
    });
}
