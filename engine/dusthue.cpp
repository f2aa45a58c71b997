/*
 * Treats a colour as a grey plus an offset, and judges marks by that offset's distance, spread or
 * direction; nothing is kept between calls.
 */
#include "engine/dusthue.h"

#include <algorithm>

namespace {

cv::Vec3f colour_of(const cv::Scalar& c)
{
    return cv::Vec3f{float(c[0]), float(c[1]), float(c[2])};
}

} // namespace

float DustHue::off_grey(const cv::Scalar& mark, const cv::Scalar& ground)
{
    const cv::Vec3f p = chroma(colour_of(mark));
    const cv::Vec3f b = chroma(colour_of(ground));
    const float bb = b.dot(b);
    // Nearest point on the path: ground (120, 90, 60) and mark (110, 100, 90) give t = 600 / 1800
    // = 1/3, distance 0. A grey ground leaves t at 0, so the mark's whole chroma counts.
    const float t = bb > 0 ? std::clamp(p.dot(b) / bb, 0.0f, 1.0f) : 0.0f;
    return float(cv::norm(p - b * t));
}

cv::Vec3f DustHue::chroma(const cv::Vec3f& colour)
{
    return colour - cv::Vec3f::all((colour[0] + colour[1] + colour[2]) / 3.0f);
}

cv::Vec3f DustHue::chroma_off_luma(const cv::Scalar& c, float& luma)
{
    // The weights need red first, unlike the plain mean in chroma.
    luma = float(0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]);
    return cv::Vec3f(float(c[0]) - luma, float(c[1]) - luma, float(c[2]) - luma);
}

float DustHue::chroma_ratio(const cv::Scalar& c)
{
    const double luma = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2];
    const double chroma = std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
    // The floor of 1 avoids dividing by zero on black.
    return float(chroma / std::max(1.0, luma));
}

bool DustHue::one_hue(const cv::Mat& rgb, const cv::Mat& ring, const cv::Vec3f& mean, double opposed_share)
{
    int opposed = 0, all = 0;
    for (int y = 0; y < ring.rows; ++y) {
        const uchar* r = ring.ptr<uchar>(y);
        const uchar* p = rgb.ptr<uchar>(y);
        for (int x = 0; x < ring.cols; ++x)
            if (r[x]) {
                float luma = 0;
                const uchar* c = p + 3 * x;
                ++all;
                // A zero dot product counts as opposed, so pure grey pixels do too.
                opposed += chroma_off_luma(cv::Scalar(c[0], c[1], c[2]), luma).dot(mean) <= 0 ? 1 : 0;
            }
    }
    // Multiplying instead of dividing lets an empty ring pass.
    return opposed <= opposed_share * all;
}
