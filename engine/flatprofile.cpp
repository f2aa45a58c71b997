#include "engine/flatprofile.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// The pixels within fit_radius of the mark's centre are fitted; the ring
// from ring_inner to ring_outer gives the ground's level and noise, beyond
// a speck's soft edge and a star's wings.
const int fit_radius = 6;
const float ring_inner = 6.5f;
const float ring_outer = 8.5f;
const int window = 9;
// The peak is sought within peak_reach of the given point, on 3 x 3 sums.
const int peak_reach = 2;
// The centre is the light's centroid within centre_radius of the peak.
const float centre_radius = 2.5f;
// The spread of the optics that softens a disc's edge, in pixels.
const double optics = 0.8;
// The disc's profile by radius and distance from its centre, tabled.
const double least_radius = 0.3;
const double radius_step = 0.05;
const int radii = 135;
const double distance_step = 0.05;
const int distances = 181;
// The radii are searched coarse_step table rows apart, then finely.
const int coarse_step = 4;
// The Gaussian's spreads searched.
const double least_spread = 0.4;
const double most_spread = 4.0;
// The disc must fit better by disc_margin noise variances and by
// disc_share of the point's error, and the mark be round (two stars run
// together make an oblong whose flat ridge a disc fits too).
const double disc_margin = 25.0;
const double disc_share = 1.1;
const float most_elongation = 1.3f;

// I0(x) e^-x, the scaled modified Bessel function of order 0 (polynomial
// approximations to within 2e-7).
double scaled_i0(double x)
{
    if (x < 3.75) {
        const double t = (x / 3.75) * (x / 3.75);
        return std::exp(-x)
               * (1.0 + t * (3.5156229 + t * (3.0899424 + t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813))))));
    }
    const double t = 3.75 / x;
    return (0.39894228
            + t * (0.01328592
                   + t * (0.00225319
                          + t * (-0.00157565
                                 + t * (0.00916281 + t * (-0.02057706 + t * (0.02635537 + t * (-0.01647633 + t * 0.00392377))))))))
           / std::sqrt(x);
}

// The light of a disc of radius r0 and height 1, spread by the optics, at
// distance d from its centre.
double spread_disc(double d, double r0)
{
    const int steps = 48;
    const double h = r0 / steps;
    const double v = optics * optics;
    double sum = 0;
    for (int i = 0; i < steps; ++i) {
        const double rho = (i + 0.5) * h;
        sum += rho / v * std::exp(-(d - rho) * (d - rho) / (2 * v)) * scaled_i0(d * rho / v) * h;
    }
    return sum;
}

const std::vector<float>& disc_table()
{
    static const std::vector<float> table = [] {
        std::vector<float> t(size_t(radii * distances));
        for (int i = 0; i < radii; ++i)
            for (int j = 0; j < distances; ++j)
                t[size_t(i * distances + j)] = float(spread_disc(j * distance_step, least_radius + i * radius_step));
        return t;
    }();
    return table;
}

// The pixels of the fit: their level over the ground (towards the mark's
// polarity) and their distance from the centre.
struct Samples {
    std::vector<float> level;
    std::vector<float> distance;
    double energy = 0;
};

// The residual sum of squares of the best height for a model.
template <class Model>
double residual(const Samples& s, Model model, double& height)
{
    double vm = 0, mm = 0;
    for (size_t k = 0; k < s.level.size(); ++k) {
        const double m = model(k);
        vm += s.level[k] * m;
        mm += m * m;
    }
    height = mm > 0 ? vm / mm : 0;
    return s.energy - height * vm;
}

void fit_point(const Samples& s, FlatProfile::Fit& fit)
{
    const auto error_at = [&](double spread) {
        const double k = 1.0 / (2 * spread * spread);
        double height = 0;
        return residual(s, [&](size_t i) { return std::exp(-double(s.distance[i]) * s.distance[i] * k); }, height);
    };
    // Golden-section search: the error of a spread has one minimum.
    const double g = 0.5 * (std::sqrt(5.0) - 1);
    double a = least_spread, b = most_spread;
    double c = b - g * (b - a), d = a + g * (b - a);
    double ec = error_at(c), ed = error_at(d);
    for (int i = 0; i < 20; ++i) {
        if (ec < ed)
            b = d, d = c, ed = ec, c = b - g * (b - a), ec = error_at(c);
        else
            a = c, c = d, ec = ed, d = a + g * (b - a), ed = error_at(d);
    }
    fit.spread = float((a + b) / 2);
    fit.point_error = error_at(fit.spread);
}

void fit_disc(const Samples& s, FlatProfile::Fit& fit)
{
    const std::vector<float>& table = disc_table();
    std::vector<int> at(s.distance.size());
    for (size_t k = 0; k < at.size(); ++k)
        at[k] = std::min(distances - 1, int(std::lround(s.distance[k] / distance_step)));
    fit.disc_error = s.energy + 1;
    int best = 0;
    const auto try_radius = [&](int i) {
        const float* row = table.data() + size_t(i * distances);
        double height = 0;
        const double error = residual(s, [&](size_t k) { return double(row[at[k]]); }, height);
        if (error < fit.disc_error) {
            fit.disc_error = error;
            fit.radius = float(least_radius + i * radius_step);
            fit.height = float(height);
            best = i;
        }
    };
    // Every coarse_step-th radius first, then those beside the best.
    for (int i = 0; i < radii; i += coarse_step)
        try_radius(i);
    const int coarse = best;
    for (int i = std::max(0, coarse - coarse_step + 1); i < std::min(radii, coarse + coarse_step); ++i)
        try_radius(i);
}

// The 3 x 3 sum (towards the polarity) that is largest within peak_reach.
cv::Point peak_near(const cv::Mat& grey, cv::Point p, bool dark)
{
    int best = std::numeric_limits<int>::min();
    cv::Point at = p;
    for (int y = p.y - peak_reach; y <= p.y + peak_reach; ++y)
        for (int x = p.x - peak_reach; x <= p.x + peak_reach; ++x) {
            int sum = 0;
            for (int v = -1; v <= 1; ++v)
                for (int u = -1; u <= 1; ++u)
                    sum += grey.at<uchar>(y + v, x + u);
            if (dark)
                sum = -sum;
            if (sum > best)
                best = sum, at = cv::Point(x, y);
        }
    return at;
}

// The median and the spread (from the quartiles) of the ring around peak.
void ring_level(const cv::Mat& grey, cv::Point peak, float& level, float& noise)
{
    std::vector<uchar> ring;
    for (int y = -window; y <= window; ++y)
        for (int x = -window; x <= window; ++x) {
            const float r2 = float(x * x + y * y);
            if (r2 >= ring_inner * ring_inner && r2 <= ring_outer * ring_outer)
                ring.push_back(grey.at<uchar>(peak.y + y, peak.x + x));
        }
    std::sort(ring.begin(), ring.end());
    level = ring[ring.size() / 2];
    noise = std::max(1.0f, float(ring[3 * ring.size() / 4] - ring[ring.size() / 4]) / 1.35f);
}

// The light's centroid around the peak (pixel centres at +0.5), and the
// ratio of its long to its short axis.
cv::Point2f centre_of(const cv::Mat& grey, cv::Point peak, float level, bool dark, float& elongation)
{
    cv::Point2f centre(float(peak.x) + 0.5f, float(peak.y) + 0.5f);
    const int r = int(std::ceil(centre_radius)) + 1;
    for (int pass = 0; pass < 3; ++pass) {
        double sx = 0, sy = 0, sw = 0, sxx = 0, syy = 0, sxy = 0;
        for (int y = peak.y - r; y <= peak.y + r; ++y)
            for (int x = peak.x - r; x <= peak.x + r; ++x) {
                const float dx = float(x) + 0.5f - centre.x;
                const float dy = float(y) + 0.5f - centre.y;
                if (dx * dx + dy * dy > centre_radius * centre_radius)
                    continue;
                const float v = std::max(0.0f, (float(grey.at<uchar>(y, x)) - level) * (dark ? -1.0f : 1.0f));
                sx += v * (x + 0.5), sy += v * (y + 0.5), sw += v;
                sxx += v * dx * dx, syy += v * dy * dy, sxy += v * dx * dy;
            }
        if (sw <= 0)
            break;
        const double a = sxx / sw, b = syy / sw, c = sxy / sw;
        const double root = std::sqrt((a - b) * (a - b) / 4 + c * c);
        const double small = (a + b) / 2 - root;
        elongation = small > 1e-6 ? float(std::sqrt(((a + b) / 2 + root) / small)) : 10.0f;
        centre = cv::Point2f(float(sx / sw), float(sy / sw));
    }
    return centre;
}

} // namespace

FlatProfile::Fit FlatProfile::of(const cv::Mat& grey, cv::Point2f near, bool dark)
{
    Fit fit;
    const int margin = window + peak_reach + 1;
    const cv::Point p(int(near.x), int(near.y));
    if (p.x < margin || p.y < margin || p.x >= grey.cols - margin || p.y >= grey.rows - margin)
        return fit;
    const cv::Point peak = peak_near(grey, p, dark);
    float level = 0;
    ring_level(grey, peak, level, fit.noise);
    const cv::Point2f centre = centre_of(grey, peak, level, dark, fit.elongation);
    Samples s;
    for (int y = peak.y - fit_radius; y <= peak.y + fit_radius; ++y)
        for (int x = peak.x - fit_radius; x <= peak.x + fit_radius; ++x) {
            const float dx = float(x) + 0.5f - centre.x;
            const float dy = float(y) + 0.5f - centre.y;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d > float(fit_radius))
                continue;
            const float v = (float(grey.at<uchar>(y, x)) - level) * (dark ? -1.0f : 1.0f);
            s.level.push_back(v);
            s.distance.push_back(d);
            s.energy += double(v) * v;
        }
    fit_point(s, fit);
    fit_disc(s, fit);
    fit.valid = fit.height > 0;
    return fit;
}

bool FlatProfile::disc_like(const Fit& fit)
{
    const double noise = double(fit.noise) * fit.noise;
    return fit.valid && fit.elongation <= most_elongation && fit.point_error - fit.disc_error >= disc_margin * noise
           && fit.point_error >= disc_share * fit.disc_error;
}
