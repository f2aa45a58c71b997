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
    const float t = bb > 0 ? std::clamp(p.dot(b) / bb, 0.0f, 1.0f) : 0.0f;
    return float(cv::norm(p - b * t));
}

cv::Vec3f DustHue::chroma(const cv::Vec3f& colour)
{
    return colour - cv::Vec3f::all((colour[0] + colour[1] + colour[2]) / 3.0f);
}
