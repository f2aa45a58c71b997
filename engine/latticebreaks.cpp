#include "engine/latticebreaks.h"

#include <algorithm>
#include <cmath>

namespace {

// The repeats each way the copies reach.
const int repeats = 2;
// The copies that may disagree with a dot: those on a neighbouring speck,
// along a hair, or past the screen's edge.
const int outliers = 5;

// The four weights of a cubic read at fraction t past the second of four
// samples (the kernel OpenCV's cubic uses).
void cubic_weights(float t, float w[4])
{
    const float a = -0.75f;
    const auto near = [a](float d) { return ((a + 2) * d - (a + 3)) * d * d + 1; };
    const auto far = [a](float d) { return ((a * d - 5 * a) * d + 8 * a) * d - 4 * a; };
    w[0] = far(1 + t);
    w[1] = near(t);
    w[2] = near(1 - t);
    w[3] = far(2 - t);
}

} // namespace

LatticeBreaks::LatticeBreaks(cv::Point2d a, cv::Point2d b, int row)
{
    // The nearest copies first: most pixels are told from them alone.
    std::vector<cv::Point> repeat_steps;
    for (int n = -repeats; n <= repeats; ++n)
        for (int m = -repeats; m <= repeats; ++m)
            if (n != 0 || m != 0)
                repeat_steps.push_back(cv::Point(n, m));
    std::stable_sort(repeat_steps.begin(), repeat_steps.end(), [](cv::Point u, cv::Point v) {
        return std::max(std::abs(u.x), std::abs(u.y)) < std::max(std::abs(v.x), std::abs(v.y));
    });
    for (const cv::Point& nm : repeat_steps) {
        const cv::Point2d s = double(nm.x) * a + double(nm.y) * b;
        const int ix = int(std::floor(s.x)), iy = int(std::floor(s.y));
        float wx[4], wy[4];
        cubic_weights(float(s.x - ix), wx);
        cubic_weights(float(s.y - iy), wy);
        Read read;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                read.offset[4 * j + i] = (iy - 1 + j) * row + (ix - 1 + i);
                read.weight[4 * j + i] = wy[j] * wx[i];
            }
        reads_.push_back(read);
    }
}

int LatticeBreaks::reach(cv::Point2d a, cv::Point2d b)
{
    int most = 0;
    for (const cv::Point2d& s : {a + b, a - b})
        most = std::max(most, int(std::ceil(repeats * std::max(std::abs(s.x), std::abs(s.y)))));
    return most + 3;
}

void LatticeBreaks::breaks(const float* p, float floor, float& dark, float& light) const
{
    float differences[(2 * repeats + 1) * (2 * repeats + 1) - 1] = {};
    int count = 0, short_dark = 0, short_light = 0;
    dark = light = 0;
    for (const Read& read : reads_) {
        float v = 0;
        for (int k = 0; k < 16; ++k)
            v += read.weight[k] * p[read.offset[k]];
        const float difference = v - p[0];
        differences[count++] = difference;
        short_dark += difference < floor ? 1 : 0;
        short_light += -difference < floor ? 1 : 0;
        if (short_dark > outliers && short_light > outliers)
            return;
    }
    std::nth_element(differences, differences + outliers, differences + count);
    dark = differences[outliers];
    std::nth_element(differences, differences + count - 1 - outliers, differences + count);
    light = -differences[count - 1 - outliers];
}
