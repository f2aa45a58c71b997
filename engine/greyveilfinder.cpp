#include "engine/greyveilfinder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "engine/ringdots.h"

namespace {

// All figures below were set on drawn film frames (with the truth of their
// dust) apart from those the tests and the benchmark use.

// Against the grain (some ten levels a pixel) the scan is first averaged
// over a square of this side.
const int smoothing = 5;
// The leaves a speck lies on: the lightest colour about each pixel, a
// closing over a disc of this diameter, wider than the specks looked for.
const int leaf_reach = 25;
const double fine_levels = 256.0;
// A pixel may lie under a grey layer where it keeps between these shares of
// the chroma of the leaves about it, strays from their hue by at most
// pixel_stray of that chroma, lies at least least_dim levels below them (by
// strength 1..6), and the line from their colour through its own meets a
// grey between these levels. Leaves with less chroma than least_chroma tell
// no hue.
const float least_pixel_kept = 0.15f;
const float most_pixel_kept = 0.85f;
const float pixel_stray = 0.15f;
const float least_dim[7] = {0, 14, 11, 8, 7, 6, 5};
const float least_grey = 18.0f;
const float most_grey = 70.0f;
const float least_chroma = 10.0f;
// A speck is a compact patch of such pixels: at least least_area, at most
// widest across, filling at least least_fill of its box.
const int least_area = 20;
const int widest = 30;
const double least_fill = 0.2;
// Its edge is judged in sectors round its middle: the band just inside it
// (edge_band pixels) against the ring of ground between ring_near and
// ring_far pixels out. A sector is read from at least least_seen pixels of
// each and ground of at least least_sector_chroma.
const int sectors = 8;
const int edge_band = 2;
const int ring_near = 2;
const int ring_far = 5;
const int least_seen = 2;
const float least_sector_chroma = 5.0f;
// All round, the band keeps one share of the ring's chroma (within
// share_spread, its hue straying by at most pixel_stray) and meets one grey
// (within grey_spread levels) in at least least_alike of the sectors: at
// most most_kept of the chroma, toward a grey of least_grey to most_veil.
// A shade or a gap keeps another share, or meets another grey, in each
// sector whose leaf differs; a darker leaf whose colour happens to lead to a
// grey keeps half of its neighbours' chroma or more.
const float share_spread = 0.12f;
const float grey_spread = 10.0f;
const int least_alike = 5;
const float most_kept = 0.45f;
const float most_veil = 60.0f;
// The same, pixel by pixel: each pixel of the patch's edge is paired with
// the pixel pair_in steps further in and the one pair_out steps out, on the
// line from the middle (the scan averaged over a square of pair_smoothing
// against the grain). Where the ground has at least least_pair_chroma, the
// inner pixel keeps a share of the outer's chroma below most_pair_kept,
// straying by at most pair_stray; at least least_pairs pairs are looked at,
// and at least least_agreeing of them keep the middle share (within
// pair_share_spread) and meet the middle grey (within pair_grey_spread).
const int pair_smoothing = 3;
const float pair_in = 2.0f;
const float pair_out = 3.0f;
const float least_pair_chroma = 8.0f;
const float most_pair_kept = 0.9f;
const float pair_stray = 0.2f;
const int least_pairs = 12;
const double least_agreeing = 0.7;
const float pair_share_spread = 0.15f;
const float pair_grey_spread = 12.0f;
// The patch of pixels is the core of the speck: its hull, grown by
// grown_by pixels, is painted.
const int grown_by = 2;
// A patch more than this share of which is painted already is left alone.
const double most_found = 0.25;

float luma_of(const cv::Vec3f& c)
{
    return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
}

cv::Vec3f chroma_of(const cv::Vec3f& c, float luma)
{
    return c - cv::Vec3f(luma, luma, luma);
}

// Where the line from the ground's colour through the colour seen loses
// all chroma: the share of the ground's chroma kept, the stray from its hue
// (as a share of that chroma) and the grey met there.
struct Mix {
    bool seen = false;
    float kept = 0;
    float stray = 0;
    float grey = 0;
};

Mix mix_of(const cv::Vec3f& seen, const cv::Vec3f& ground, float least)
{
    Mix m;
    const float ys = luma_of(seen), yg = luma_of(ground);
    const cv::Vec3f cs = chroma_of(seen, ys), cg = chroma_of(ground, yg);
    const float gg = cg.dot(cg);
    if (gg < least * least)
        return m;
    m.kept = cs.dot(cg) / gg;
    m.stray = float(cv::norm(cs - cg * m.kept)) / std::sqrt(gg);
    m.seen = m.kept < 1.0f;
    m.grey = m.seen ? (ys - m.kept * yg) / (1.0f - m.kept) : 0.0f;
    return m;
}

// The pixels of the ground that may lie under a grey layer (255), in the
// box looked at (its corner at origin of the scan).
cv::Mat veiled_pixels(const cv::Mat3f& smooth, const cv::Mat3f& leaves, const cv::Mat1b& ground, int side,
                      cv::Point origin, float dim)
{
    cv::Mat map(smooth.size(), CV_8UC1, cv::Scalar(0));
    cv::parallel_for_(cv::Range(0, smooth.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            const uchar* g = ground.ptr<uchar>(std::min(ground.rows - 1, (y + origin.y) / side));
            uchar* m = map.ptr<uchar>(y);
            for (int x = 0; x < smooth.cols; ++x) {
                if (!g[std::min(ground.cols - 1, (x + origin.x) / side)])
                    continue;
                const cv::Vec3f& p = smooth(y, x);
                const cv::Vec3f& l = leaves(y, x);
                if (luma_of(l) - luma_of(p) < dim)
                    continue;
                const Mix mx = mix_of(p, l, least_chroma);
                m[x] = mx.seen && mx.kept >= least_pixel_kept && mx.kept <= most_pixel_kept && mx.stray <= pixel_stray &&
                               mx.grey >= least_grey && mx.grey <= most_grey
                           ? 255
                           : 0;
            }
        }
    });
    return map;
}

// The sums of colour of the band inside the patch and of the ring about
// it, by sector round its middle.
struct Sectors {
    std::array<cv::Vec4d, sectors> band{};
    std::array<cv::Vec4d, sectors> ring{};
};

Sectors sectors_of(const cv::Mat& rgb, const cv::Mat& own, const cv::Point2d& middle)
{
    cv::Mat inner, near, far;
    cv::erode(own, inner, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * edge_band + 1, 2 * edge_band + 1)));
    cv::dilate(own, near, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * ring_near + 1, 2 * ring_near + 1)));
    cv::dilate(own, far, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * ring_far + 1, 2 * ring_far + 1)));
    Sectors s;
    for (int y = 0; y < own.rows; ++y)
        for (int x = 0; x < own.cols; ++x) {
            const bool band = own.at<uchar>(y, x) && !inner.at<uchar>(y, x);
            const bool ring = far.at<uchar>(y, x) && !near.at<uchar>(y, x);
            if (!band && !ring)
                continue;
            const double turn = (std::atan2(y - middle.y, x - middle.x) + CV_PI) / (2 * CV_PI);
            const int k = std::min(sectors - 1, int(turn * sectors));
            const cv::Vec3b& c = rgb.at<cv::Vec3b>(y, x);
            (band ? s.band : s.ring)[size_t(k)] += cv::Vec4d(c[0], c[1], c[2], 1);
        }
    return s;
}

cv::Vec3f mean_of(const cv::Vec4d& sum)
{
    return cv::Vec3f(float(sum[0] / sum[3]), float(sum[1] / sum[3]), float(sum[2] / sum[3]));
}

// Whether the band keeps one share of the ring's chroma and meets one dust
// grey in nearly every sector.
bool one_veil_all_round(const Sectors& s)
{
    const float none = 1e6f;
    std::vector<float> kept(sectors, none), grey(sectors, -none);
    for (size_t k = 0; k < size_t(sectors); ++k) {
        if (s.band[k][3] < least_seen || s.ring[k][3] < least_seen)
            continue;
        const Mix m = mix_of(mean_of(s.band[k]), mean_of(s.ring[k]), least_sector_chroma);
        if (m.seen && m.stray <= pixel_stray)
            kept[k] = m.kept, grey[k] = m.grey;
    }
    std::vector<float> kept_order = kept, grey_order = grey;
    std::nth_element(kept_order.begin(), kept_order.begin() + sectors / 2 - 1, kept_order.end());
    std::nth_element(grey_order.begin(), grey_order.begin() + sectors / 2, grey_order.end());
    const float share = kept_order[size_t(sectors / 2 - 1)], veil = grey_order[size_t(sectors / 2)];
    if (share > most_kept || veil < least_grey || veil > most_veil)
        return false;
    int alike = 0;
    for (size_t k = 0; k < size_t(sectors); ++k)
        alike += std::abs(kept[k] - share) <= share_spread && std::abs(grey[k] - veil) <= grey_spread ? 1 : 0;
    return alike >= least_alike;
}

// The share and grey of each pair across the edge of own (the patch in a
// window of the averaged scan, fine) that keeps the outer pixel's hue; and
// how many pairs there were.
struct Pairs {
    std::vector<float> kept;
    std::vector<float> grey;
    int all = 0;
};

Pairs pairs_across(const cv::Mat3f& fine, const cv::Mat& own, const cv::Point2d& middle)
{
    cv::Mat inner, grown;
    const cv::Mat square = cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3));
    cv::erode(own, inner, square);
    cv::dilate(own, grown, square);
    const cv::Rect inside(0, 0, own.cols, own.rows);
    Pairs p;
    for (int y = 0; y < own.rows; ++y)
        for (int x = 0; x < own.cols; ++x) {
            if (!own.at<uchar>(y, x) || inner.at<uchar>(y, x))
                continue;
            const double dx = x - middle.x, dy = y - middle.y, far = std::hypot(dx, dy);
            if (far < 1)
                continue;
            const cv::Point in(int(std::lround(x - pair_in * dx / far)), int(std::lround(y - pair_in * dy / far)));
            const cv::Point out(int(std::lround(x + pair_out * dx / far)), int(std::lround(y + pair_out * dy / far)));
            if (!inside.contains(in) || !inside.contains(out) || !own.at<uchar>(in) || grown.at<uchar>(out))
                continue;
            ++p.all;
            const Mix m = mix_of(fine(in), fine(out), least_pair_chroma);
            if (m.seen && m.kept >= 0 && m.kept < most_pair_kept && m.stray <= pair_stray)
                p.kept.push_back(m.kept), p.grey.push_back(m.grey);
        }
    return p;
}

float middle_of(std::vector<float> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Whether most pairs across the edge keep one share of the ground's chroma
// on the way to one dust grey.
bool one_veil_pair_by_pair(const Pairs& p)
{
    if (p.all < least_pairs || p.kept.empty())
        return false;
    const float share = middle_of(p.kept), veil = middle_of(p.grey);
    if (share > most_kept || veil < least_grey || veil > most_veil)
        return false;
    int agreeing = 0;
    for (size_t i = 0; i < p.kept.size(); ++i)
        agreeing += std::abs(p.kept[i] - share) <= pair_share_spread && std::abs(p.grey[i] - veil) <= pair_grey_spread ? 1 : 0;
    return agreeing >= least_agreeing * p.all;
}

// Whether the patch label of labels (stats st) is the core of a grey speck
// on the ground of rgb, the box looked at, at least dim levels darker than
// its ring; if so, its painted shape goes into shape (the window wide).
bool is_veil(int label, const int* st, const cv::Mat& labels, const cv::Mat& rgb, const cv::Mat3f& fine, const cv::Mat& found,
             float dim, cv::Rect& wide, cv::Mat& shape)
{
    const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
    const int area = st[cv::CC_STAT_AREA];
    if (area < least_area || std::max(box.width, box.height) > widest || area < least_fill * box.area())
        return false;
    const int reach = ring_far + 1;
    wide = cv::Rect(box.x - reach, box.y - reach, box.width + 2 * reach, box.height + 2 * reach) & cv::Rect(0, 0, rgb.cols, rgb.rows);
    const cv::Mat own = labels(wide) == label;
    // A speck the other finders painted already is theirs: its hull here
    // would only add the leaves about it.
    if (cv::countNonZero(own & (found(wide) != 0)) > most_found * area)
        return false;
    cv::Mat near, far;
    cv::dilate(own, near, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * ring_near + 1, 2 * ring_near + 1)));
    cv::dilate(own, far, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * ring_far + 1, 2 * ring_far + 1)));
    const cv::Mat ring = far & ~near;
    if (cv::countNonZero(ring) == 0)
        return false;
    if (luma_of(cv::Vec3f(cv::Vec3d(cv::mean(rgb(wide), ring).val))) - luma_of(cv::Vec3f(cv::Vec3d(cv::mean(rgb(wide), own).val))) < dim)
        return false;
    const cv::Moments mo = cv::moments(own, true);
    const cv::Point2d middle(mo.m10 / mo.m00, mo.m01 / mo.m00);
    if (!one_veil_all_round(sectors_of(rgb(wide), own, middle)) || !one_veil_pair_by_pair(pairs_across(fine(wide), own, middle)))
        return false;
    std::vector<cv::Point> points, hull;
    cv::findNonZero(own, points);
    cv::convexHull(points, hull);
    shape = cv::Mat(own.size(), CV_8UC1, cv::Scalar(0));
    cv::fillConvexPoly(shape, hull, cv::Scalar(1));
    cv::dilate(shape, shape, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * grown_by + 1, 2 * grown_by + 1)));
    return true;
}

} // namespace

void GreyVeilFinder::find(cv::Mat& mask, const cv::Mat& rgb, const cv::Mat1b& ground, int side, int strength)
{
    const int reach = leaf_reach / 2 + ring_far + grown_by + 1;
    const cv::Rect box = RingDots::ground_box(ground, side, rgb, reach);
    if (box.empty())
        return;
    const cv::Mat part = rgb(box);
    cv::Mat3f plain, smooth, fine, leaves;
    part.convertTo(plain, CV_32FC3);
    cv::blur(plain, smooth, cv::Size(smoothing, smoothing));
    cv::blur(plain, fine, cv::Size(pair_smoothing, pair_smoothing));
    plain.release();
    // The closing runs on 16-bit levels (a 256th of a level each): several
    // times faster than on floats, and as fine.
    cv::Mat levels;
    smooth.convertTo(levels, CV_16UC3, fine_levels);
    cv::morphologyEx(levels, levels, cv::MORPH_CLOSE, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(leaf_reach, leaf_reach)));
    levels.convertTo(leaves, CV_32FC3, 1.0 / fine_levels);
    const float dim = least_dim[std::clamp(strength, 1, 6)];
    cv::Mat out = mask(box);
    const cv::Mat found = out.clone();
    cv::Mat labels, stats, centres;
    const int count = cv::connectedComponentsWithStats(veiled_pixels(smooth, leaves, ground, side, box.tl(), dim), labels, stats, centres, 8, CV_32S);
    std::vector<cv::Rect> wides(size_t(std::max(count, 1)));
    std::vector<cv::Mat> shapes(size_t(std::max(count, 1)));
    cv::parallel_for_(cv::Range(1, std::max(count, 1)), [&](const cv::Range& r) {
        for (int i = r.start; i < r.end; ++i)
            if (!is_veil(i, stats.ptr<int>(i), labels, part, fine, found, dim, wides[size_t(i)], shapes[size_t(i)]))
                shapes[size_t(i)].release();
    });
    for (size_t i = 1; i < shapes.size(); ++i)
        if (!shapes[i].empty())
            out(wides[i]).setTo(1, shapes[i]);
}
