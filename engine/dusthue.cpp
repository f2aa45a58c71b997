#include "engine/dusthue.h"

#include <algorithm>

namespace {

// Chroma of a colour: its difference to the grey of its mean.
cv::Vec3f chroma(const cv::Scalar& c)
{
    const cv::Vec3f v{float(c[0]), float(c[1]), float(c[2])};
    return v - cv::Vec3f::all((v[0] + v[1] + v[2]) / 3.0f);
}

} // namespace

float DustHue::off_grey(const cv::Scalar& mark, const cv::Scalar& ground)
{
    const cv::Vec3f p = chroma(mark);
    const cv::Vec3f b = chroma(ground);
    const float bb = b.dot(b);
    const float t = bb > 0 ? std::clamp(p.dot(b) / bb, 0.0f, 1.0f) : 0.0f;
    return float(cv::norm(p - b * t));
}
