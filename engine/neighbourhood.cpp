/*
 * Clips windows around a mark to the image, measures how much of a neighbourhood the image holds,
 * and separates a blob from the ground around it. The windows come from grown, so views cut with
 * them stay inside the image. Masks made from such a view count from the window's top left, not
 * the image's. Nothing is kept between calls.
 */
#include "engine/neighbourhood.h"

#include <algorithm>
#include <cstdlib>

#include <opencv2/imgproc.hpp>

cv::Rect Neighbourhood::grown(const cv::Rect& box, int reach, const cv::Mat& image)
{
    return cv::Rect(box.x - reach, box.y - reach, box.width + 2 * reach, box.height + 2 * reach)
           & cv::Rect(0, 0, image.cols, image.rows);
}

double Neighbourhood::seen_share(float x, float y, float half, cv::Size size)
{
    // In a 100 x 100 image, half 10 at (0, 0) sees 10 x 10 of the 20 x 20 square: 0.25.
    const double w = std::min(double(size.width), double(x + half)) - std::max(0.0, double(x - half));
    const double h = std::min(double(size.height), double(y + half)) - std::max(0.0, double(y - half));
    // The rounding of a square wholly inside would otherwise come out a
    // hair above 1, and a count of exactly the limit would fall short.
    return std::clamp(std::max(0.0, w) * std::max(0.0, h) / (4.0 * double(half) * double(half)), 0.25, 1.0);
}

float Neighbourhood::seen_radius(float x, float y, float radius, cv::Size size)
{
    // A hair below the whole: a square wholly inside may round a hair short.
    const float whole = 0.999f * radius * radius;
    float within = radius;
    // Halfway along an edge of a large image, radius 8 grows by 1 to 12: half of 12 * 12 is 72,
    // enough, while 11 gives only 60.5.
    while (within < 2.0f * radius && float(seen_share(x, y, within, size)) * within * within < whole)
        within += radius / 8.0f;
    return within;
}

bool Neighbourhood::quiet(const cv::Mat& contrast, const cv::Rect& box, int gap, int reach, float level, float share,
                          const cv::Mat& marks, int marks_reach)
{
    const cv::Rect wide = grown(box, reach, contrast);
    const cv::Rect own = grown(box, gap, contrast);
    cv::Mat apart;
    if (!marks.empty())
        cv::dilate(marks(wide), apart, cv::Mat::ones(2 * marks_reach + 1, 2 * marks_reach + 1, CV_8U));
    int ground = 0, busy = 0;
    for (int y = wide.y; y < wide.y + wide.height; ++y) {
        const schar* c = contrast.ptr<schar>(y);
        const uchar* a = apart.empty() ? nullptr : apart.ptr<uchar>(y - wide.y);
        const bool across = y >= own.y && y < own.y + own.height;
        for (int x = wide.x; x < wide.x + wide.width; ++x) {
            if ((across && x >= own.x && x < own.x + own.width) || (a && a[x - wide.x]))
                continue;
            ++ground;
            busy += float(std::abs(int(c[x]))) >= level ? 1 : 0;
        }
    }
    // With no ground left both counts are 0, which passes as quiet.
    return float(busy) <= share * float(ground);
}

Neighbourhood::Ring Neighbourhood::ring_of(const cv::Rect& box, const cv::Mat& shape, const cv::Mat& image)
{
    Ring r;
    r.wide = grown(box, 4, image);
    r.own = cv::Mat(r.wide.size(), CV_8U, cv::Scalar(0));
    // Copies into a view of own, so box must lie inside the image and have shape's size.
    shape.copyTo(r.own(cv::Rect(box.x - r.wide.x, box.y - r.wide.y, box.width, box.height)));
    cv::Mat near, far;
    cv::dilate(r.own, near, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    cv::dilate(r.own, far, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(9, 9)));
    // The 5 x 5 square reaches two pixels and the 9 x 9 four, so pixels three and four steps out
    // remain.
    r.ring = far & ~near;
    return r;
}

Neighbourhood::Ring Neighbourhood::ring_of(int label, const int* st, const cv::Mat& labels, int near, int far)
{
    const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
    Ring r;
    r.wide = grown(box, far, labels);
    // Other components in the window become 0 here, so their pixels can fall in the ring.
    r.own = labels(r.wide) == label;
    cv::Mat inner, outer;
    cv::dilate(r.own, inner, cv::Mat::ones(2 * near + 1, 2 * near + 1, CV_8U));
    cv::dilate(r.own, outer, cv::Mat::ones(2 * far + 1, 2 * far + 1, CV_8U));
    r.ring = outer & ~inner;
    return r;
}
