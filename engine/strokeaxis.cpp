#include "engine/strokeaxis.h"

#include <algorithm>
#include <cmath>

StrokeAxis StrokeAxis::of(const cv::Moments& m)
{
    const double a = m.mu20 / m.m00, b = m.mu11 / m.m00, c = m.mu02 / m.m00;
    const double spread = std::sqrt(std::max(0.0, (a - c) * (a - c) / 4.0 + b * b));
    // A straight stroke of length L spreads L * L / 12 along its axis.
    const float length = float(std::sqrt(12.0 * ((a + c) / 2.0 + spread)));
    const double angle = 0.5 * std::atan2(2.0 * b, a - c);
    return {length, float(m.m00) / std::max(1.0f, length), cv::Point2f(float(std::cos(angle)), float(std::sin(angle)))};
}
