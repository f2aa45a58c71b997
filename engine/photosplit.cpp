// Finding several prints on one scan. The scan is first looked at in a small
// copy (pixels of about 0.4 mm): a model of the bed, fitted to the scan's
// outer band and then to all of the bed it shows, tells every pixel's colour
// distance from the bed under it, so that lamp falloff, vignetting and the
// light leaking under a dark lid are no print. Pixels far from the bed make
// regions; a region that holds a straight line of bed colour from side to
// side is two prints lying close and is cut along it. Each region's outline
// is then found in the full scan: edge points along each of its four sides,
// one straight line fitted through each side's points.

#include "engine/photosplit.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include <QColorSpace>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/xform.h"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double mm_per_inch = 25.4;
// The small copy's pixel: a 2 mm gutter between two prints is still about
// five pixels wide in it.
constexpr double working_pixel_mm = 0.4;
// The outer band the first bed model is fitted to.
constexpr double band_mm = 4.0;
// Around what looks like a print, this much is kept out of the second bed
// fit, so that a print's blurred edge and shadow do not pull the bed.
constexpr double bed_keepout_mm = 2.0;
// The shorter side a print has at least; specks, hairs and bed marks have
// less (prints are about 20 mm a side and more).
constexpr double min_print_side_mm = 16.0;
// How far from the scan's edge the light leaking under a dark lid still
// lifts the bed by more than the noise (it falls to a tenth within 10 mm).
constexpr double leak_reach_mm = 12.0;
// A colour distance from the bed under this many levels is bed whatever the
// noise: a pale print on a light lid differs from it by 10 levels and more.
constexpr double min_contrast = 4.0;
// The noise's median distance times this is still bed.
constexpr double noise_factor = 3.0;
// A line across a region is a gutter when fewer than this share of its
// pixels differ from the bed.
constexpr double gutter_share = 0.2;
// How far the gutter search turns from the region's own axes, in degrees:
// two prints tilted 6 degrees apart still leave a straight gutter.
constexpr double gutter_turn = 10.0;
// The first edge search reaches this far inside and outside the region's
// outline (its outline lies within a small pixel of the print's edge, plus
// the shadow), the second this far around the first fit's line; both stay
// short of a neighbour 2 mm away and of a white border's inner edge.
constexpr double first_inward_mm = 2.0;
constexpr double first_outward_mm = 1.2;
constexpr double second_reach_mm = 0.8;
// Edge steps weaker than this share of a profile's strongest are no edge.
constexpr double edge_share = 0.5;
// The summed channel step (over two pixels, averaged along nine) under which
// a profile has no edge: the noise's own steps stay under 10.
constexpr double min_edge_step = 10.0;

struct Colour {
    double c[3];
};

// The scan in memory as OpenCV reads it: one, three or four channels of 8 bits.
struct ScanView {
    cv::Mat mat;
    int channels = 0;

    void bilinear(double x, double y, double out[3]) const
    {
        // Continuous coordinates: pixel (i, j) covers i..i+1, j..j+1.
        const double fx = std::min(std::max(x - 0.5, 0.0), double(mat.cols - 1));
        const double fy = std::min(std::max(y - 0.5, 0.0), double(mat.rows - 1));
        const int x0 = int(fx);
        const int y0 = int(fy);
        const int x1 = std::min(x0 + 1, mat.cols - 1);
        const int y1 = std::min(y0 + 1, mat.rows - 1);
        const double ax = fx - x0;
        const double ay = fy - y0;
        const uchar* r0 = mat.ptr<uchar>(y0);
        const uchar* r1 = mat.ptr<uchar>(y1);
        for (int c = 0; c < 3; ++c) {
            const int k = channels == 1 ? 0 : c;
            const double top = r0[x0 * channels + k] + ax * (r0[x1 * channels + k] - r0[x0 * channels + k]);
            const double bottom = r1[x0 * channels + k] + ax * (r1[x1 * channels + k] - r1[x0 * channels + k]);
            out[c] = top + ay * (bottom - top);
        }
    }
};

// The small copy of the scan and the bed under each of its pixels.
struct Working {
    cv::Mat colour; // CV_32FC3
    cv::Mat bed;    // CV_32FC3
    cv::Mat distance; // CV_32F: colour distance from the bed
    double threshold = min_contrast;
    double sx = 1;  // scan pixels per small pixel, across and down
    double sy = 1;
    double px_per_mm = 1; // small pixels per millimetre
    double scan_px_per_mm = 1;
    bool light_bed = true;

    void bed_at(double x, double y, double out[3]) const
    {
        const double fx = std::min(std::max(x / sx - 0.5, 0.0), double(bed.cols - 1));
        const double fy = std::min(std::max(y / sy - 0.5, 0.0), double(bed.rows - 1));
        const cv::Vec3f& v = bed.at<cv::Vec3f>(int(std::lround(fy)), int(std::lround(fx)));
        for (int c = 0; c < 3; ++c)
            out[c] = v[c];
    }
};

double dots_per_inch(const QImage& scan)
{
    const double dpi = scan.dotsPerMeterX() * 0.0254;
    if (dpi >= 150 && dpi <= 4800)
        return dpi;
    // No usable resolution: the scan is taken for an A4 bed's long side.
    return std::max(scan.width(), scan.height()) / (297.0 / mm_per_inch);
}

// --- the bed model

struct Sample {
    float u, v;
    float c[3];
};

// The six terms of a quadratic surface at (u, v), both in -1..1.
void terms(double u, double v, double t[6])
{
    t[0] = 1;
    t[1] = u;
    t[2] = v;
    t[3] = u * u;
    t[4] = v * v;
    t[5] = u * v;
}

struct Surface {
    double k[3][6] = {};

    void at(double u, double v, double out[3]) const
    {
        double t[6];
        terms(u, v, t);
        for (int c = 0; c < 3; ++c) {
            out[c] = 0;
            for (int i = 0; i < 6; ++i)
                out[c] += k[c][i] * t[i];
        }
    }
};

double residual(const Surface& s, const Sample& p)
{
    double b[3];
    s.at(p.u, p.v, b);
    double sum = 0;
    for (int c = 0; c < 3; ++c)
        sum += (p.c[c] - b[c]) * (p.c[c] - b[c]);
    return std::sqrt(sum);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    auto middle = values.begin() + values.size() / 2;
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

bool fit_surface(const std::vector<Sample>& samples, const std::vector<char>& keep, Surface& s)
{
    cv::Mat ata = cv::Mat::zeros(6, 6, CV_64F);
    cv::Mat atb = cv::Mat::zeros(6, 3, CV_64F);
    int used = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (!keep[i])
            continue;
        double t[6];
        terms(samples[i].u, samples[i].v, t);
        for (int a = 0; a < 6; ++a) {
            for (int b = 0; b < 6; ++b)
                ata.at<double>(a, b) += t[a] * t[b];
            for (int c = 0; c < 3; ++c)
                atb.at<double>(a, c) += t[a] * samples[i].c[c];
        }
        ++used;
    }
    if (used < 12)
        return false;
    cv::Mat k;
    if (!cv::solve(ata, atb, k, cv::DECOMP_SVD))
        return false;
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 6; ++i)
            s.k[c][i] = k.at<double>(i, c);
    return true;
}

// A quadratic surface through the samples, refitted without those far off
// it (a print lying across the band, dust, the shadow): the bed is what most
// samples show. noise receives the kept samples' median distance.
Surface robust_surface(const std::vector<Sample>& samples, double& noise)
{
    Surface s;
    std::vector<double> channel[3];
    for (const Sample& p : samples)
        for (int c = 0; c < 3; ++c)
            channel[c].push_back(p.c[c]);
    for (int c = 0; c < 3; ++c)
        s.k[c][0] = median(channel[c]);
    std::vector<char> keep(samples.size(), 1);
    noise = min_contrast;
    for (int round = 0; round < 5; ++round) {
        std::vector<double> distances;
        distances.reserve(samples.size());
        for (const Sample& p : samples)
            distances.push_back(residual(s, p));
        const double spread = std::max(1.0, 1.4826 * median(distances));
        for (size_t i = 0; i < samples.size(); ++i)
            keep[i] = distances[i] < std::max(3.0 * spread, 3.0);
        Surface next = s;
        if (fit_surface(samples, keep, next))
            s = next;
    }
    std::vector<double> kept;
    for (size_t i = 0; i < samples.size(); ++i)
        if (keep[i])
            kept.push_back(residual(s, samples[i]));
    noise = median(kept);
    return s;
}

Sample sample_at(const cv::Mat& colour, int x, int y)
{
    const cv::Vec3f& v = colour.at<cv::Vec3f>(y, x);
    return {float(2.0 * x / colour.cols - 1), float(2.0 * y / colour.rows - 1), {v[0], v[1], v[2]}};
}

// The band's samples; with a mode, only those of its bed's kind.
std::vector<Sample> band_samples(const cv::Mat& colour, int band, const QString& mode)
{
    std::vector<Sample> all;
    std::vector<Sample> kind;
    for (int y = 0; y < colour.rows; ++y)
        for (int x = 0; x < colour.cols; ++x) {
            if (x >= band && x < colour.cols - band && y >= band && y < colour.rows - band)
                continue;
            const Sample s = sample_at(colour, x, y);
            all.push_back(s);
            const double level = (s.c[0] + s.c[1] + s.c[2]) / 3;
            if ((mode == "light" && level >= 128) || (mode == "dark" && level < 128))
                kind.push_back(s);
        }
    return kind.size() > all.size() / 10 ? kind : all;
}

void paint_surface(const Surface& s, cv::Mat& bed)
{
    for (int y = 0; y < bed.rows; ++y) {
        cv::Vec3f* line = bed.ptr<cv::Vec3f>(y);
        for (int x = 0; x < bed.cols; ++x) {
            double b[3];
            s.at(2.0 * x / bed.cols - 1, 2.0 * y / bed.rows - 1, b);
            line[x] = cv::Vec3f(float(b[0]), float(b[1]), float(b[2]));
        }
    }
}

void measure_distance(Working& w)
{
    cv::Mat difference = w.colour - w.bed;
    std::vector<cv::Mat> parts;
    cv::split(difference, parts);
    cv::Mat sum = parts[0].mul(parts[0]) + parts[1].mul(parts[1]) + parts[2].mul(parts[2]);
    cv::sqrt(sum, w.distance);
}

// What the quadratic leaves along whole rows (the light leaking under a dark
// lid's top edge) or whole columns: the median of the bed pixels' remainder
// in each, smoothed over five, added to the bed.
void add_line_profile(Working& w, const cv::Mat& bed_pixels, bool rows, int band)
{
    const int lines = rows ? w.bed.rows : w.bed.cols;
    const int length = rows ? w.bed.cols : w.bed.rows;
    std::vector<Colour> profile(size_t(lines), Colour{{0, 0, 0}});
    std::vector<double> rest[3];
    const int edge_reach = int(std::lround(leak_reach_mm * w.px_per_mm));
    for (int i = 0; i < lines; ++i) {
        for (int c = 0; c < 3; ++c)
            rest[c].clear();
        // Which of the line's pixels to take: 0 its bed pixels, 1 and 2 its
        // first and its last band's pixels.
        const auto gather = [&](int which) {
            for (int c = 0; c < 3; ++c)
                rest[c].clear();
            for (int k = 0; k < length; ++k) {
                const int x = rows ? k : i;
                const int y = rows ? i : k;
                if ((which == 0 && !bed_pixels.at<uchar>(y, x)) || (which == 1 && k >= band) ||
                    (which == 2 && k < length - band))
                    continue;
                const cv::Vec3f d = w.colour.at<cv::Vec3f>(y, x) - w.bed.at<cv::Vec3f>(y, x);
                for (int c = 0; c < 3; ++c)
                    rest[c].push_back(d[c]);
            }
        };
        gather(0);
        if (int(rest[0].size()) * 10 >= length) {
            for (int c = 0; c < 3; ++c)
                profile[size_t(i)].c[c] = median(rest[c]);
            continue;
        }
        if (i >= edge_reach && i < lines - edge_reach)
            continue;
        // A line near the scan's edge that looked like print from end to end:
        // the light under a dark lid's edge when both its ends agree, else
        // prints lying across it.
        Colour ends[2];
        for (int e = 0; e < 2; ++e) {
            gather(e + 1);
            for (int c = 0; c < 3; ++c)
                ends[e].c[c] = median(rest[c]);
        }
        double apart = 0;
        for (int c = 0; c < 3; ++c)
            apart += (ends[0].c[c] - ends[1].c[c]) * (ends[0].c[c] - ends[1].c[c]);
        if (std::sqrt(apart) >= w.threshold)
            continue;
        for (int c = 0; c < 3; ++c)
            profile[size_t(i)].c[c] = (ends[0].c[c] + ends[1].c[c]) / 2;
    }
    for (int i = 0; i < lines; ++i) {
        Colour mean{{0, 0, 0}};
        int n = 0;
        for (int j = std::max(0, i - 2); j <= std::min(lines - 1, i + 2); ++j, ++n)
            for (int c = 0; c < 3; ++c)
                mean.c[c] += profile[size_t(j)].c[c];
        for (int k = 0; k < length; ++k) {
            cv::Vec3f& b = rows ? w.bed.at<cv::Vec3f>(i, k) : w.bed.at<cv::Vec3f>(k, i);
            for (int c = 0; c < 3; ++c)
                b[c] += float(mean.c[c] / n);
        }
    }
}

void model_bed(Working& w, const QString& mode)
{
    const int band = std::max(2, int(std::lround(band_mm * w.px_per_mm)));
    double noise = 0;
    const std::vector<Sample> band_only = band_samples(w.colour, band, mode);
    Surface surface = robust_surface(band_only, noise);
    w.bed.create(w.colour.size(), CV_32FC3);
    paint_surface(surface, w.bed);
    w.threshold = std::max(min_contrast, noise_factor * noise);
    measure_distance(w);
    double level[3];
    surface.at(0, 0, level);
    w.light_bed = (level[0] + level[1] + level[2]) / 3 >= 128;

    // Second round: all the bed the scan shows, far enough from any print.
    cv::Mat print = w.distance > w.threshold;
    const int keepout = std::max(1, int(std::lround(bed_keepout_mm * w.px_per_mm)));
    cv::dilate(print, print, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * keepout + 1, 2 * keepout + 1)));
    const cv::Mat bed_pixels = print == 0;
    std::vector<Sample> all;
    for (int y = 0; y < w.colour.rows; y += 2)
        for (int x = 0; x < w.colour.cols; x += 2)
            if (bed_pixels.at<uchar>(y, x))
                all.push_back(sample_at(w.colour, x, y));
    if (all.size() > band_only.size() / 4) {
        surface = robust_surface(all, noise);
        paint_surface(surface, w.bed);
    }
    add_line_profile(w, bed_pixels, true, band);
    add_line_profile(w, bed_pixels, false, band);
    measure_distance(w);
}

// --- regions

// The mask of what differs from the bed: single noisy pixels and lines of
// one pixel gone, holes (a print's content of the bed's colour) filled.
cv::Mat print_mask(const Working& w, cv::Mat& strong)
{
    strong = w.distance > w.threshold;
    cv::Mat mask;
    cv::medianBlur(strong, mask, 3);
    cv::morphologyEx(mask, mask, cv::MORPH_OPEN, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
    // Holes: what the bed around the prints does not reach from the border.
    cv::Mat outside;
    cv::copyMakeBorder(mask, outside, 1, 1, 1, 1, cv::BORDER_CONSTANT, 0);
    cv::floodFill(outside, cv::Point(0, 0), 128);
    const cv::Mat inner = outside(cv::Rect(1, 1, mask.cols, mask.rows)) != 128;
    return inner;
}

struct Region {
    cv::Mat mask; // of the whole small copy, 0 or 255
};

std::vector<cv::Point> points_of(const cv::Mat& mask)
{
    std::vector<cv::Point> points;
    cv::findNonZero(mask, points);
    return points;
}

bool large_enough(const cv::Mat& mask, double min_side)
{
    const std::vector<cv::Point> points = points_of(mask);
    if (points.size() < size_t(min_side * min_side * 0.5))
        return false;
    const cv::RotatedRect box = cv::minAreaRect(points);
    return std::min(box.size.width, box.size.height) >= min_side;
}

struct Gutter {
    double share = 1;
    double angle = 0;
    double offset = 0;
};

// The best straight line of bed colour across the region at angle degrees
// (of its direction), leaving at least a print on either side.
Gutter gutter_at(const std::vector<cv::Point>& hull_pixels, const std::vector<char>& differs, double degrees,
                 double min_side)
{
    const double a = degrees * pi / 180;
    const double nx = -std::sin(a);
    const double ny = std::cos(a);
    double low = 1e300;
    double high = -1e300;
    for (const cv::Point& p : hull_pixels) {
        const double t = p.x * nx + p.y * ny;
        low = std::min(low, t);
        high = std::max(high, t);
    }
    const int bins = int(high - low) + 2;
    std::vector<int> count(size_t(bins), 0);
    std::vector<int> printed(size_t(bins), 0);
    for (size_t i = 0; i < hull_pixels.size(); ++i) {
        const int b = int(hull_pixels[i].x * nx + hull_pixels[i].y * ny - low);
        ++count[size_t(b)];
        printed[size_t(b)] += differs[i];
    }
    Gutter best;
    best.angle = degrees;
    const int margin = int(min_side);
    for (int b = margin; b < bins - margin; ++b) {
        if (count[size_t(b)] < min_side / 4)
            continue;
        const double share = double(printed[size_t(b)]) / count[size_t(b)];
        if (share < best.share) {
            best.share = share;
            best.offset = low + b + 0.5;
        }
    }
    return best;
}

// Cuts the region in two along a gutter of bed colour, when it has one.
bool split_region(const cv::Mat& mask, const cv::Mat& strong, double min_side, cv::Mat& first, cv::Mat& second)
{
    const std::vector<cv::Point> points = points_of(mask);
    if (points.empty())
        return false;
    const cv::RotatedRect box = cv::minAreaRect(points);
    if (std::max(box.size.width, box.size.height) < 2 * min_side)
        return false;
    std::vector<cv::Point> hull;
    cv::convexHull(points, hull);
    cv::Mat hull_mask = cv::Mat::zeros(mask.size(), CV_8U);
    cv::fillConvexPoly(hull_mask, hull, 255);
    std::vector<cv::Point> hull_pixels;
    std::vector<char> differs;
    // Every other pixel each way tells a gutter as well, at a quarter of the work.
    const std::vector<cv::Point> inside = points_of(hull_mask);
    for (const cv::Point& p : inside) {
        if ((p.x | p.y) & 1)
            continue;
        hull_pixels.push_back(p);
        differs.push_back(mask.at<uchar>(p) && strong.at<uchar>(p) ? 1 : 0);
    }
    Gutter best;
    for (double axis : {double(box.angle), double(box.angle) + 90.0})
        for (double turn = -gutter_turn; turn <= gutter_turn; turn += 1.0) {
            const Gutter g = gutter_at(hull_pixels, differs, axis + turn, min_side);
            if (g.share < best.share)
                best = g;
        }
    if (best.share >= gutter_share)
        return false;
    for (double turn = -0.75; turn <= 0.75; turn += 0.25) {
        const Gutter g = gutter_at(hull_pixels, differs, best.angle + turn, min_side);
        if (g.share < best.share)
            best = g;
    }
    const double a = best.angle * pi / 180;
    const double nx = -std::sin(a);
    const double ny = std::cos(a);
    first = cv::Mat::zeros(mask.size(), CV_8U);
    second = cv::Mat::zeros(mask.size(), CV_8U);
    for (const cv::Point& p : points)
        (p.x * nx + p.y * ny < best.offset ? first : second).at<uchar>(p) = 255;
    return large_enough(first, min_side) && large_enough(second, min_side);
}

// The largest connected part of the mask, so that a cut's crumbs go.
cv::Mat largest_part(const cv::Mat& mask)
{
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8);
    int best = 0;
    for (int i = 1; i < n; ++i)
        if (best == 0 || stats.at<int>(i, cv::CC_STAT_AREA) > stats.at<int>(best, cv::CC_STAT_AREA))
            best = i;
    return best > 0 ? cv::Mat(labels == best) : cv::Mat::zeros(mask.size(), CV_8U);
}

void split_all(const cv::Mat& mask, const cv::Mat& strong, double min_side, int depth, std::vector<cv::Mat>& out)
{
    cv::Mat first, second;
    if (depth < 8 && split_region(mask, strong, min_side, first, second)) {
        split_all(largest_part(first), strong, min_side, depth + 1, out);
        split_all(largest_part(second), strong, min_side, depth + 1, out);
        return;
    }
    if (large_enough(mask, min_side))
        out.push_back(mask);
}

std::vector<cv::Mat> find_regions(const Working& w)
{
    cv::Mat strong;
    const cv::Mat mask = print_mask(w, strong);
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8);
    const double min_side = min_print_side_mm * w.px_per_mm;
    std::vector<cv::Mat> regions;
    for (int i = 1; i < n; ++i) {
        if (stats.at<int>(i, cv::CC_STAT_WIDTH) < min_side * 0.7 || stats.at<int>(i, cv::CC_STAT_HEIGHT) < min_side * 0.7)
            continue;
        split_all(labels == i, strong, min_side, 0, regions);
    }
    return regions;
}

// --- outlines in the full scan

struct Box {
    double cx, cy, w, h;
    double theta; // radians, y down: the direction of the width side
};

struct Side {
    // Unit direction along the side and outward normal.
    double dx, dy, nx, ny;
    double offset; // of the side from the centre along the normal
    double length;
    bool open = false; // beyond the scan's edge
    std::vector<cv::Point2d> points;
};

Box rough_box(const cv::Mat& mask, const Working& w)
{
    const cv::RotatedRect r = cv::minAreaRect(points_of(mask));
    cv::Point2f corners[4];
    r.points(corners);
    // The side nearest to level is the width.
    const cv::Point2f e1 = corners[1] - corners[0];
    const cv::Point2f e2 = corners[2] - corners[1];
    double a1 = std::atan2(e1.y * w.sy, e1.x * w.sx);
    const double l1 = std::hypot(e1.x * w.sx, e1.y * w.sy);
    const double l2 = std::hypot(e2.x * w.sx, e2.y * w.sy);
    double width = l1;
    double height = l2;
    while (a1 > pi / 4)
        a1 -= pi / 2, std::swap(width, height);
    while (a1 <= -pi / 4)
        a1 += pi / 2, std::swap(width, height);
    // The small copy's pixel i covers scan pixels i * s .. (i + 1) * s.
    return {(r.center.x + 0.5) * w.sx, (r.center.y + 0.5) * w.sy, width + w.sx, height + w.sy, a1};
}

std::vector<Side> sides_of(const Box& b)
{
    const double ux = std::cos(b.theta), uy = std::sin(b.theta);
    const double vx = -uy, vy = ux;
    std::vector<Side> sides(4);
    sides[0] = {ux, uy, -vx, -vy, b.h / 2, b.w, false, {}}; // top
    sides[1] = {ux, uy, vx, vy, b.h / 2, b.w, false, {}};   // bottom
    sides[2] = {vx, vy, -ux, -uy, b.w / 2, b.h, false, {}}; // left
    sides[3] = {vx, vy, ux, uy, b.w / 2, b.h, false, {}};   // right
    return sides;
}

bool inside_scan(const ScanView& scan, double x, double y)
{
    return x >= 0.5 && y >= 0.5 && x <= scan.mat.cols - 0.5 && y <= scan.mat.rows - 0.5;
}

// The edge along the outward normal through (x, y): the outermost strong step
// between inward and outward pixels that is no shadow on the bed. False when
// there is none.
bool edge_point(const ScanView& scan, const Working& w, double x, double y, const Side& s, int inward, int outward,
                cv::Point2d& found)
{
    const int n = inward + outward + 1;
    std::vector<Colour> profile(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double t = i - inward;
        Colour sum{{0, 0, 0}};
        for (int k = -4; k <= 4; ++k) {
            double v[3];
            scan.bilinear(x + t * s.nx + 1.5 * k * s.dx, y + t * s.ny + 1.5 * k * s.dy, v);
            for (int c = 0; c < 3; ++c)
                sum.c[c] += v[c] / 9;
        }
        profile[size_t(i)] = sum;
    }
    std::vector<double> step(size_t(n), 0);
    double strongest = 0;
    for (int i = 1; i + 1 < n; ++i) {
        for (int c = 0; c < 3; ++c)
            step[size_t(i)] += std::fabs(profile[size_t(i + 1)].c[c] - profile[size_t(i - 1)].c[c]);
        strongest = std::max(strongest, step[size_t(i)]);
    }
    if (strongest < min_edge_step)
        return false;
    double bed[3];
    w.bed_at(x, y, bed);
    const double bed_square = bed[0] * bed[0] + bed[1] * bed[1] + bed[2] * bed[2];
    for (int i = n - 2; i >= 1; --i) {
        if (step[size_t(i)] < edge_share * strongest || step[size_t(i)] < step[size_t(i - 1)] ||
            step[size_t(i)] < step[size_t(i + 1)])
            continue;
        // A step whose inner side is the bed darkened is the outer rim of
        // the print's shadow, not its edge.
        const Colour& in = profile[size_t(std::max(0, i - 2))];
        if (bed_square > 0) {
            const double k = (in.c[0] * bed[0] + in.c[1] * bed[1] + in.c[2] * bed[2]) / bed_square;
            double off = 0;
            for (int c = 0; c < 3; ++c)
                off += (in.c[c] - k * bed[c]) * (in.c[c] - k * bed[c]);
            if (k > 0.65 && k < 0.97 && std::sqrt(off) < 6)
                continue;
        }
        const double before = step[size_t(i - 1)], at = step[size_t(i)], after = step[size_t(i + 1)];
        const double bend = before - 2 * at + after;
        const double shift = bend < 0 ? 0.5 * (before - after) / bend : 0;
        const double t = i - inward + shift;
        found = cv::Point2d(x + t * s.nx, y + t * s.ny);
        return true;
    }
    return false;
}

// Edge points along the side, spread over the given share of its length.
void collect_edges(const ScanView& scan, const Working& w, const Box& b, Side& s, double share, int inward,
                   int outward)
{
    s.points.clear();
    const double spacing = std::max(2.0, w.scan_px_per_mm);
    const int steps = std::max(3, int(s.length * share / spacing));
    int outside = 0;
    for (int i = 0; i <= steps; ++i) {
        const double along = (double(i) / steps - 0.5) * s.length * share;
        const double x = b.cx + s.offset * s.nx + along * s.dx;
        const double y = b.cy + s.offset * s.ny + along * s.dy;
        // Near the scan's edge the search looks outward only as far as the
        // scan reaches.
        int reach = outward;
        while (reach >= 2 && !inside_scan(scan, x + reach * s.nx, y + reach * s.ny))
            --reach;
        if (reach < 2 || !inside_scan(scan, x - inward * s.nx, y - inward * s.ny)) {
            ++outside;
            continue;
        }
        cv::Point2d p;
        if (edge_point(scan, w, x, y, s, inward, reach, p))
            s.points.push_back(p);
    }
    s.open = outside * 2 > steps || s.points.size() < 3;
}

// The least-squares line through the points, refitted without those far off
// it (dust on the bed, a dent in the edge): direction angle and a point on it.
bool fit_line(std::vector<cv::Point2d> points, double& angle, cv::Point2d& on)
{
    for (int round = 0; round < 3; ++round) {
        if (points.size() < 3)
            return false;
        cv::Point2d mean(0, 0);
        for (const cv::Point2d& p : points)
            mean += p;
        mean *= 1.0 / points.size();
        double sxx = 0, sxy = 0, syy = 0;
        for (const cv::Point2d& p : points) {
            const cv::Point2d d = p - mean;
            sxx += d.x * d.x;
            sxy += d.x * d.y;
            syy += d.y * d.y;
        }
        angle = 0.5 * std::atan2(2 * sxy, sxx - syy);
        on = mean;
        const double nx = -std::sin(angle), ny = std::cos(angle);
        double square = 0;
        for (const cv::Point2d& p : points)
            square += std::pow((p - mean).x * nx + (p - mean).y * ny, 2);
        const double limit = std::max(1.5, 2.5 * std::sqrt(square / points.size()));
        std::vector<cv::Point2d> kept;
        for (const cv::Point2d& p : points)
            if (std::fabs((p - mean).x * nx + (p - mean).y * ny) <= limit)
                kept.push_back(p);
        if (kept.size() == points.size())
            break;
        points.swap(kept);
    }
    return true;
}

// The line's angle brought next to the reference's: a side's line runs
// along or across the box.
double folded(double angle, double reference)
{
    while (angle - reference > pi / 4)
        angle -= pi / 2;
    while (angle - reference <= -pi / 4)
        angle += pi / 2;
    return angle;
}

// Whether no corner of the box lies beyond the scan's edge whose outward
// normal is (ex, ey).
bool within_edge(const Box& b, double ex, double ey, double width, double height)
{
    const double ux = std::cos(b.theta), uy = std::sin(b.theta);
    for (int i = 0; i < 4; ++i) {
        const double a = (i & 1 ? 0.5 : -0.5) * b.w;
        const double c = (i & 2 ? 0.5 : -0.5) * b.h;
        const double x = b.cx + a * ux - c * uy;
        const double y = b.cy + a * uy + c * ux;
        if ((ex < 0 && x < -0.5) || (ex > 0 && x > width + 0.5) || (ey < 0 && y < -0.5) ||
            (ey > 0 && y > height + 0.5))
            return false;
    }
    return true;
}

// The box of the four sides' offsets along the axes of angle theta.
Box box_of(double theta, const double offsets[4])
{
    // offsets: top and bottom along v (top negative), left and right along u.
    const double ux = std::cos(theta), uy = std::sin(theta);
    const double vx = -uy, vy = ux;
    const double mu = (offsets[2] + offsets[3]) / 2;
    const double mv = (offsets[0] + offsets[1]) / 2;
    return {mu * ux + mv * vx, mu * uy + mv * vy, offsets[3] - offsets[2], offsets[1] - offsets[0], theta};
}

// The side is drawn in until no corner lies beyond the scan's edge (ex, ey).
void draw_in(double theta, double offsets[4], int side, double ex, double ey, double width, double height)
{
    const int opposite = side ^ 1;
    const double direction = (side == 0 || side == 2) ? -1 : 1;
    if (within_edge(box_of(theta, offsets), ex, ey, width, height))
        return;
    double in = offsets[opposite] + direction;
    double out = offsets[side];
    for (int i = 0; i < 40; ++i) {
        offsets[side] = (in + out) / 2;
        (within_edge(box_of(theta, offsets), ex, ey, width, height) ? in : out) = offsets[side];
    }
    offsets[side] = in;
}

// The box through the fitted sides; a side without a fit keeps the rough
// box's line.
Box fitted_box(const Box& rough, std::vector<Side>& sides, const ScanView& scan)
{
    double angles = 0;
    double weights = 0;
    double lines[4][3] = {}; // angle, point x, point y
    bool fitted[4] = {false, false, false, false};
    for (int i = 0; i < 4; ++i) {
        if (sides[size_t(i)].open)
            continue;
        double angle;
        cv::Point2d on;
        if (!fit_line(sides[size_t(i)].points, angle, on))
            continue;
        fitted[i] = true;
        lines[i][0] = folded(angle, rough.theta);
        lines[i][1] = on.x;
        lines[i][2] = on.y;
        const double weight = double(sides[size_t(i)].points.size());
        angles += weight * lines[i][0];
        weights += weight;
    }
    const double theta = weights > 0 ? angles / weights : rough.theta;
    const double ux = std::cos(theta), uy = std::sin(theta);
    const double vx = -uy, vy = ux;
    double offsets[4];
    for (int i = 0; i < 4; ++i) {
        const bool across = i < 2;
        double px = rough.cx + sides[size_t(i)].offset * sides[size_t(i)].nx;
        double py = rough.cy + sides[size_t(i)].offset * sides[size_t(i)].ny;
        if (fitted[i]) {
            px = lines[i][1];
            py = lines[i][2];
        }
        offsets[i] = across ? px * vx + py * vy : px * ux + py * uy;
    }
    // A print the scan's edge cuts off: its sides run out of the scan, and
    // the side facing that edge is drawn in.
    const double facing[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (const auto& edge : facing) {
        int side = 0;
        double best = -2;
        for (int i = 0; i < 4; ++i) {
            const Side& s = sides[size_t(i)];
            const double along = s.nx * edge[0] + s.ny * edge[1];
            if (along > best)
                best = along, side = i;
        }
        draw_in(theta, offsets, side, edge[0], edge[1], scan.mat.cols, scan.mat.rows);
    }
    return box_of(theta, offsets);
}

Box outline(const ScanView& scan, const Working& w, const cv::Mat& region)
{
    const Box rough = rough_box(region, w);
    std::vector<Side> sides = sides_of(rough);
    const int inward = std::max(3, int(std::lround(first_inward_mm * w.scan_px_per_mm)));
    const int outward = std::max(3, int(std::lround(first_outward_mm * w.scan_px_per_mm)));
    for (Side& s : sides)
        collect_edges(scan, w, rough, s, 0.6, inward, outward);
    const Box first = fitted_box(rough, sides, scan);
    std::vector<Side> second_sides = sides_of(first);
    const int reach = std::max(3, int(std::lround(second_reach_mm * w.scan_px_per_mm)));
    for (size_t i = 0; i < 4; ++i) {
        collect_edges(scan, w, first, second_sides[i], 0.92, reach, reach);
        // A side the first look found beyond the scan stays so.
        second_sides[i].open = second_sides[i].open || sides[i].open;
    }
    return fitted_box(first, second_sides, scan);
}

// --- reading order

QVector<FoundPhoto> in_reading_order(std::vector<FoundPhoto> photos)
{
    std::sort(photos.begin(), photos.end(), [](const FoundPhoto& a, const FoundPhoto& b) { return a.cy < b.cy; });
    QVector<FoundPhoto> ordered;
    size_t first = 0;
    while (first < photos.size()) {
        size_t last = first + 1;
        while (last < photos.size() &&
               photos[last].cy - photos[first].cy < 0.5 * std::min(photos[first].height, photos[last].height))
            ++last;
        std::sort(photos.begin() + long(first), photos.begin() + long(last),
                  [](const FoundPhoto& a, const FoundPhoto& b) { return a.cx < b.cx; });
        for (size_t i = first; i < last; ++i)
            ordered.append(photos[i]);
        first = last;
    }
    return ordered;
}

// The scan as one, three or four channels of 8 bits; holder keeps a
// converted copy alive when the scan's own format has no such view.
ScanView view_of(const QImage& scan, QImage& holder)
{
    const QImage::Format f = scan.format();
    const bool direct = f == QImage::Format_Grayscale8 || f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 ||
                        f == QImage::Format_ARGB32_Premultiplied || f == QImage::Format_RGB888;
    holder = direct ? scan : scan.convertToFormat(QImage::Format_RGB32);
    ScanView view;
    view.mat = Xform::const_mat_view(holder);
    view.channels = view.mat.channels();
    return view;
}

Working working_copy(const ScanView& scan, double dpi)
{
    Working w;
    w.scan_px_per_mm = dpi / mm_per_inch;
    const double factor = std::max(1.0, std::floor(working_pixel_mm * w.scan_px_per_mm));
    const int f = int(factor);
    const cv::Size size(std::max(1, scan.mat.cols / f), std::max(1, scan.mat.rows / f));
    // A whole number of scan pixels a small one takes OpenCV's quick block
    // mean; the few rows and columns beyond are left out.
    const cv::Mat whole = scan.mat(cv::Rect(0, 0, std::min(scan.mat.cols, size.width * f),
                                            std::min(scan.mat.rows, size.height * f)));
    cv::Mat small;
    cv::resize(whole, small, size, 0, 0, cv::INTER_AREA);
    if (small.channels() == 4)
        cv::cvtColor(small, small, cv::COLOR_BGRA2BGR);
    else if (small.channels() == 1)
        cv::cvtColor(small, small, cv::COLOR_GRAY2BGR);
    small.convertTo(w.colour, CV_32FC3);
    w.sx = double(whole.cols) / size.width;
    w.sy = double(whole.rows) / size.height;
    w.px_per_mm = w.scan_px_per_mm / w.sx;
    return w;
}

QVector<FoundPhoto> find_in(const QImage& scan, const QString& mode)
{
    QImage holder;
    const ScanView view = view_of(scan, holder);
    if (view.mat.empty())
        return {};
    Working w = working_copy(view, dots_per_inch(scan));
    if (w.colour.cols < 8 || w.colour.rows < 8)
        return {};
    model_bed(w, mode);
    std::vector<FoundPhoto> photos;
    const double min_side = min_print_side_mm * w.scan_px_per_mm;
    for (const cv::Mat& region : find_regions(w)) {
        const Box b = outline(view, w, region);
        if (b.w < min_side || b.h < min_side)
            continue;
        photos.push_back({b.cx, b.cy, b.w, b.h, -b.theta * 180 / pi});
    }
    return in_reading_order(photos);
}

} // namespace

QVector<FoundPhoto> find_photos(const QImage& scan, const QString& mode)
{
    if (scan.isNull())
        return {};
    QVector<FoundPhoto> found;
    Xform::run_guarded([&] { found = find_in(scan, mode); }, [&](const cv::Exception*) { found.clear(); });
    return found;
}

QImage cut_photo(const QImage& scan, const FoundPhoto& photo)
{
    if (scan.isNull())
        return QImage();
    const int width = int(std::lround(photo.width - 2));
    const int height = int(std::lround(photo.height - 2));
    if (width < 1 || height < 1)
        return QImage();
    QImage holder;
    const ScanView view = view_of(scan, holder);
    QImage out(width, height, holder.format());
    if (out.isNull() || view.mat.empty())
        return QImage();
    const double theta = -photo.angle * pi / 180;
    const double ux = std::cos(theta), uy = std::sin(theta);
    const double vx = -uy, vy = ux;
    // Output pixel (i, j) has its centre at i + 0.5, j + 0.5 from the cut's
    // corner; OpenCV's pixel centres lie on whole numbers.
    const double ox = photo.cx + (0.5 - width / 2.0) * ux + (0.5 - height / 2.0) * vx - 0.5;
    const double oy = photo.cy + (0.5 - width / 2.0) * uy + (0.5 - height / 2.0) * vy - 0.5;
    const cv::Mat to_scan = (cv::Mat_<double>(2, 3) << ux, vx, ox, uy, vy, oy);
    const bool done = Xform::run_guarded(
        [&] {
            cv::Mat target = Xform::mat_view(out);
            cv::warpAffine(view.mat, target, to_scan, target.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                           cv::BORDER_REPLICATE);
        },
        [](const cv::Exception*) {});
    if (!done)
        return QImage();
    Xform::copy_dpi(out, scan);
    out.setColorSpace(scan.colorSpace());
    return out;
}
