/*
 * Measures blobs by pixel count, second moments and convex hull, keeping no state between calls.
 * Both compact overloads stop at the first failed test, so the hull is built only for blobs that
 * pass the others. Painting is separate and goes by the caller's keep flags.
 */
#include "engine/blobshape.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace {

// Whether the blob has the least area, and fills enough of its box.
bool large_and_full(const cv::Mat& shape, const BlobShape::Limits& limits)
{
    const double area = double(cv::countNonZero(shape));
    return area >= limits.least_area && area >= limits.fill * double(shape.total());
}

} // namespace

double BlobShape::elongation(const cv::Mat& shape)
{
    return elongation(cv::moments(shape, true));
}

double BlobShape::elongation(const cv::Moments& m)
{
    if (m.m00 <= 0)
        return 0;
    // Variances and covariance of the pixels; along and across are their matrix's eigenvalues.
    const double a = m.mu20 / m.m00, b = m.mu11 / m.m00, c = m.mu02 / m.m00;
    const double spread = std::sqrt(std::max(0.0, (a - c) * (a - c) / 4.0 + b * b));
    const double along = (a + c) / 2.0 + spread;
    // Five pixels in a row have variances 2 and 0: the floor avoids a zero divisor and gives
    // sqrt(8), about 2.8.
    const double across = std::max(0.25, (a + c) / 2.0 - spread);
    return std::sqrt(along / across);
}

bool BlobShape::solid(const cv::Mat& shape, double share)
{
    std::vector<cv::Point> points;
    cv::findNonZero(shape, points);
    if (points.size() < 3)
        return false;
    std::vector<cv::Point> hull;
    cv::convexHull(points, hull);
    // The hull of pixel centres misses half a pixel all round.
    const double hull_area = cv::contourArea(hull) + 0.5 * cv::arcLength(hull, true) + 1.0;
    // A full 3 x 3 square has 9 points and a hull area of 4 + 4 + 1 = 9.
    return double(points.size()) >= share * hull_area;
}

bool BlobShape::compact(const cv::Mat& shape, const Limits& limits)
{
    return large_and_full(shape, limits) && elongation(shape) <= limits.elongation && solid(shape, limits.solid);
}

bool BlobShape::compact(const cv::Mat& shape, const Limits& limits, const cv::Moments& moments)
{
    return large_and_full(shape, limits) && elongation(moments) <= limits.elongation && solid(shape, limits.solid);
}

void BlobShape::paint(cv::Mat& mask, const std::vector<Blob>& blobs, const std::vector<uchar>& keep)
{
    // keep must have an entry for each blob.
    for (size_t i = 0; i < blobs.size(); ++i)
        if (keep[i])
            mask(blobs[i].box).setTo(1, blobs[i].shape);
}
