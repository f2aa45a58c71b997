#include "engine/broadblotfinder.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "engine/likegrid.h"
#include "engine/neighbourgrid.h"

namespace {

// The seeds are read on the scan reduced to a quarter (two steps of
// reduction each): a blot is still a few pixels wide there, and the rest of
// the work is a sixteenth.
const int reduction = 4;
// A blot's core is the mean of the square of half side centre_half, its
// ground the mean of the ring between the squares of half sides inner_half
// and outer_half around it (in reduced pixels): wider than the widest blot.
const int centre_half = 1;
const int inner_half = 4;
const int outer_half = 6;
// A seed reaches seed_share of the faintest level in that contrast and is
// the strongest reduced pixel within seed_reach of it. Over a blot's width
// the grain averages out: what else reaches the bar is the picture's own
// shapes, which the blot's shape and ground tell apart.
const float seed_share = 0.6f;
const int seed_reach = 3;
// The blot is judged on the scan in a window of window_half around its
// seed, its level read over a square of level_side: room for the widest
// blot a little off its seed and the band of its ground.
const int window_half = 36;
const int level_side = 5;
// A blot lies within blot_reach of its deepest pixel. Its ground is the
// plane fitted to the band ground_from to ground_to pixels out of it, read
// from at least least_band pixels.
const int blot_reach = 18;
const int ground_from = 6;
const int ground_to = 12;
const double least_band = 60;
// A blot is the pixels beyond half its depth, joined to its seed: between
// least_area and most_area pixels, filling fill_share of its box, no longer
// than oblong times its width; at most found_share of it is found already.
// Its depth is at least depth_share of the faintest level and under
// deepest: deeper blots the detector's background sees.
const int least_area = 72;
const int most_area = 700;
const double fill_share = 0.5;
const int oblong = 2;
const double found_share = 0.5;
const float depth_share = 1.0f;
const float deepest = 90.0f;
// Before its ground is fitted, a blot reaches early_share of the least
// depth and area.
const float early_share = 0.5f;
// Its top is flat: top_share of its pixels reach top_level of its depth.
const float top_level = 0.75f;
const double top_share = 0.3;
// Its ground in eight sectors around it: the near band (near_from to
// near_to pixels out) and the far band (far_from to far_to). In each sector
// the near band is at least step_share of the blot's depth away from the
// blot's level, and no more than slope_share of that step from the far band:
// a steep edge on flat ground. Two sectors may fail (a neighbouring shape,
// a mark beside it), and at least least_sectors hold enough pixels.
const int near_from = 2;
const int near_to = 3;
const int far_from = 6;
const int far_to = 10;
const int sectors = 8;
const int least_sectors = 6;
const int failed_sectors = 2;
const float step_share = 0.5f;
const float slope_share = 0.3f;
// The far band's pixels spread around their sector's mean by at most
// quiet_share of the depth and quiet_most levels: grain, where texture and
// line work spread more.
const float quiet_share = 0.3f;
const float quiet_most = 9.0f;
// Nor do more than busy_share of the ground's pixels reach busy_level of the
// depth: lines or texture beside it, which a mean over the sector hides.
const float busy_level = 0.5f;
const double busy_share = 0.05;
// Its level, pixel by pixel, is that of its top over the square: a soft
// point (a star, two of them side by side) is far brighter in its middle
// than the square's mean says, and the square spreads it to a blot.
const float level_share = 1.2f;
// like_limit other seeds within like_radius: a pattern of the picture.
// Seeds of crowd_limit around a seed are texture, and are not looked at.
const int like_radius = 96;
const int like_limit = 3;
const int crowd_limit = 8;
// A pattern repeats on its own ground. A seed (or a blot) with none of the
// others within like_radius on a ground within ground_gap levels of its own
// stands alone, however many lie around it on another ground: a blot on the
// white of an eye beside the lashes of its lid, whose seeds lie on the skin.
const float ground_gap = 30.0f;

// The reduced picture's broad contrast: the core's mean less the ring's.
struct Broad {
    cv::Mat1f contrast;
    cv::Mat1f ground;
};

// The picture reduced to a quarter, each step a Gaussian pyramid's.
cv::Mat1f reduced(const cv::Mat& picture)
{
    cv::Mat half, quarter;
    cv::pyrDown(picture, half);
    cv::pyrDown(half, quarter);
    cv::Mat1f small;
    quarter.convertTo(small, CV_32F);
    return small;
}

// The sum and the count of the pixels of the square of half side half
// around (x, y) that lie in the image, from its integral.
struct BoxSum {
    double sum;
    int count;
};

BoxSum box_sum(const cv::Mat1d& integral, int x, int y, int half)
{
    const int x0 = std::max(0, x - half), y0 = std::max(0, y - half);
    const int x1 = std::min(integral.cols - 1, x + half + 1), y1 = std::min(integral.rows - 1, y + half + 1);
    const double sum = integral(y1, x1) - integral(y0, x1) - integral(y1, x0) + integral(y0, x0);
    return {sum, (x1 - x0) * (y1 - y0)};
}

Broad broad_of(const cv::Mat& picture)
{
    const cv::Mat1f small = reduced(picture);
    cv::Mat1d integral;
    cv::integral(small, integral, CV_64F);
    Broad b;
    b.contrast.create(small.size());
    b.ground.create(small.size());
    cv::parallel_for_(cv::Range(0, small.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y)
            for (int x = 0; x < small.cols; ++x) {
                const BoxSum core = box_sum(integral, x, y, centre_half);
                const BoxSum inner = box_sum(integral, x, y, inner_half);
                const BoxSum outer = box_sum(integral, x, y, outer_half);
                const float ground = float((outer.sum - inner.sum) / std::max(1, outer.count - inner.count));
                b.ground(y, x) = ground;
                b.contrast(y, x) = float(core.sum / core.count) - ground;
            }
    });
    return b;
}

struct Seed {
    cv::Point at;
    float ground;
};

// Seeds filed by cells of the like radius, twice: to count those on a
// seed's ground and all of them.
struct SeedField {
    const std::vector<Seed>& seeds;
    NeighbourGrid grid;
    LikeGrid likes;
};

SeedField field_of(const std::vector<Seed>& seeds, cv::Size size)
{
    SeedField f{seeds, NeighbourGrid(size, like_radius), LikeGrid(size, like_radius)};
    for (size_t i = 0; i < seeds.size(); ++i) {
        f.grid.add(seeds[i].at.x, seeds[i].at.y, int(i));
        f.likes.add(int(i), float(seeds[i].at.x), float(seeds[i].at.y));
    }
    return f;
}

// Whether no other seed within the like radius of seed i lies on its
// ground.
bool alone_on_ground(const SeedField& f, size_t i)
{
    const Seed& s = f.seeds[i];
    const float reach = float(like_radius * like_radius);
    return f.grid.count_near(s.at.x, s.at.y, [&](int k) {
        const Seed& o = f.seeds[size_t(k)];
        const float dx = float(o.at.x - s.at.x);
        const float dy = float(o.at.y - s.at.y);
        return size_t(k) != i && dx * dx + dy * dy <= reach && std::abs(o.ground - s.ground) <= ground_gap;
    }) == 0;
}

// Whether fewer than limit other seeds lie within the like radius of seed
// i, or none on its ground.
bool alone(const SeedField& f, size_t i, int limit)
{
    const cv::Point at = f.seeds[i].at;
    return f.likes.alone(int(i), float(at.x), float(at.y), limit) || alone_on_ground(f, i);
}

// The seeds of one polarity, in the scan's coordinates.
std::vector<Seed> seeds_of(const Broad& b, float bar, bool dark)
{
    const cv::Mat1f towards = dark ? cv::Mat1f(-b.contrast) : b.contrast;
    cv::Mat1f strongest;
    cv::dilate(towards, strongest, cv::Mat::ones(2 * seed_reach + 1, 2 * seed_reach + 1, CV_8U));
    std::vector<Seed> seeds;
    for (int y = 0; y < towards.rows; ++y)
        for (int x = 0; x < towards.cols; ++x)
            if (towards(y, x) >= bar && towards(y, x) >= strongest(y, x))
                seeds.push_back({cv::Point(x * reduction + reduction / 2, y * reduction + reduction / 2), b.ground(y, x)});
    return seeds;
}

// A blot in its window: its pixels, the picture there less the plane of
// its ground (the sky's gradient, the skin's shade), towards the blot's
// polarity, and its depth.
struct Blot {
    cv::Point at;
    cv::Rect window;
    cv::Mat shape;
    // Over the square of level_side, and pixel by pixel.
    cv::Mat1f towards;
    cv::Mat1f fine;
    // The pixels that are no ground: marks found already.
    cv::Mat found;
    float depth = 0;
};

// The plane a + b x + c y fitted to the level on the band's pixels; the
// flat level ground where the band holds too few.
cv::Vec3d plane_of(const cv::Mat1f& level, const cv::Mat& band, double ground)
{
    cv::Matx33d normal = cv::Matx33d::zeros();
    cv::Vec3d right(0, 0, 0);
    for (int y = 0; y < band.rows; ++y)
        for (int x = 0; x < band.cols; ++x)
            if (band.at<uchar>(y, x)) {
                const cv::Vec3d v(1, x, y);
                normal += v * v.t();
                right += v * double(level(y, x));
            }
    cv::Vec3d p(ground, 0, 0);
    if (normal(0, 0) >= least_band)
        cv::solve(normal, right, p, cv::DECOMP_CHOLESKY);
    return p;
}

cv::Mat1f less_plane(const cv::Mat1f& level, const cv::Vec3d& p, float sign)
{
    cv::Mat1f out(level.size());
    for (int y = 0; y < level.rows; ++y)
        for (int x = 0; x < level.cols; ++x)
            out(y, x) = sign * float(level(y, x) - (p[0] + p[1] * x + p[2] * y));
    return out;
}

// The pixels beyond half the depth of the deepest level near the centre,
// joined to it within the disc of blot_reach; empty when there are none.
cv::Mat shape_at(const cv::Mat1f& towards, cv::Point centre, float& depth)
{
    const cv::Rect near = cv::Rect(centre.x - reduction, centre.y - reduction, 2 * reduction + 1, 2 * reduction + 1)
                          & cv::Rect(0, 0, towards.cols, towards.rows);
    double most = 0;
    cv::Point peak;
    cv::minMaxLoc(towards(near), nullptr, &most, nullptr, &peak);
    peak += near.tl();
    depth = float(most);
    if (depth <= 0)
        return cv::Mat();
    cv::Mat disc(towards.size(), CV_8U, cv::Scalar(0));
    cv::circle(disc, peak, blot_reach, cv::Scalar(255), cv::FILLED);
    const cv::Mat beyond = (towards >= depth * 0.5f) & disc;
    cv::Mat parts;
    cv::connectedComponents(beyond, parts, 8, CV_32S);
    return parts == parts.at<int>(peak);
}

// How far each pixel lies out of the shape.
cv::Mat1f distance_out(const cv::Mat& shape)
{
    cv::Mat1f distance;
    cv::distanceTransform(shape == 0, distance, cv::DIST_L2, cv::DIST_MASK_3);
    return distance;
}

// The pixels from to to steps out of a shape, from their distance to it.
cv::Mat band_of(const cv::Mat1f& distance, int from, int to)
{
    return (distance > float(from - 1)) & (distance <= float(to));
}

// The blot at the seed, its ground fitted twice to the band around it.
Blot blot_at(const Seed& s, const cv::Mat& picture, const cv::Mat& mask, bool dark, int faint)
{
    Blot blot;
    blot.at = s.at;
    blot.window = cv::Rect(s.at.x - window_half, s.at.y - window_half, 2 * window_half + 1, 2 * window_half + 1)
                  & cv::Rect(0, 0, picture.cols, picture.rows);
    cv::Mat1f fine, level;
    picture(blot.window).convertTo(fine, CV_32F);
    cv::blur(fine, level, cv::Size(level_side, level_side), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    cv::dilate(mask(blot.window) != 0, blot.found, cv::Mat::ones(5, 5, CV_8U));
    const float sign = dark ? -1.0f : 1.0f;
    const cv::Point centre = s.at - blot.window.tl();
    cv::Vec3d plane(s.ground, 0, 0);
    for (int pass = 0; pass < 2; ++pass) {
        blot.towards = less_plane(level, plane, sign);
        blot.shape = shape_at(blot.towards, centre, blot.depth);
        // The fitted ground moves a blot's depth and area by a little:
        // what is far from a blot on the seed's own ground is none.
        if (blot.shape.empty() || blot.depth < early_share * depth_share * float(faint)
            || cv::countNonZero(blot.shape) < early_share * least_area) {
            blot.shape.release();
            return blot;
        }
        plane = plane_of(level, band_of(distance_out(blot.shape), ground_from, ground_to) & ~blot.found, s.ground);
    }
    blot.towards = less_plane(level, plane, sign);
    blot.shape = shape_at(blot.towards, centre, blot.depth);
    blot.fine = less_plane(fine, plane, sign);
    return blot;
}

// Whether the blot's shape is of a speck's size and roundness, within its
// disc, and not found already.
bool speck_shaped(const Blot& blot)
{
    const int area = cv::countNonZero(blot.shape);
    if (area < least_area || area > most_area)
        return false;
    const cv::Rect box = cv::boundingRect(blot.shape);
    if (std::max(box.width, box.height) >= 2 * blot_reach)
        return false;
    if (area < fill_share * box.area() || std::max(box.width, box.height) > oblong * std::min(box.width, box.height))
        return false;
    return cv::countNonZero(blot.shape & blot.found) <= found_share * area;
}

// Whether top_share of the blot's pixels reach top_level of its depth.
bool flat_topped(const Blot& blot)
{
    const int top = cv::countNonZero((blot.towards >= blot.depth * top_level) & blot.shape);
    return top >= top_share * cv::countNonZero(blot.shape);
}

// Sums of a band's pixels in each sector around a centre.
struct Sectors {
    double sum[sectors] = {};
    double squares[sectors] = {};
    int count[sectors] = {};
    double mean(int k) const { return sum[k] / std::max(1, count[k]); }
};

Sectors sectors_of(const cv::Mat& band, const cv::Mat1f& values, cv::Point2d centre)
{
    Sectors s;
    for (int y = 0; y < band.rows; ++y)
        for (int x = 0; x < band.cols; ++x) {
            if (!band.at<uchar>(y, x))
                continue;
            const double angle = std::atan2(y - centre.y, x - centre.x) + M_PI;
            const int k = std::min(sectors - 1, int(angle / (2 * M_PI) * sectors));
            const double v = values(y, x);
            s.sum[k] += v;
            s.squares[k] += v * v;
            ++s.count[k];
        }
    return s;
}

// Whether the ground reaches right up to the blot on nearly every side and
// lies flat and quiet beyond it.
bool steep_on_quiet_ground(const Blot& blot)
{
    const cv::Mat1f distance = distance_out(blot.shape);
    const cv::Mat near = band_of(distance, near_from, near_to) & ~blot.found;
    const cv::Mat far = band_of(distance, far_from, far_to) & ~blot.found;
    const cv::Moments m = cv::moments(blot.shape, true);
    const cv::Point2d centre(m.m10 / m.m00, m.m01 / m.m00);
    const Sectors n = sectors_of(near, blot.fine, centre);
    const Sectors f = sectors_of(far, blot.fine, centre);
    cv::Mat inner;
    cv::erode(blot.shape, inner, cv::Mat());
    const double level = cv::mean(blot.fine, cv::countNonZero(inner) ? inner : blot.shape)[0];
    int valid = 0, failed = 0;
    double spread = 0, spread_count = 0;
    for (int k = 0; k < sectors; ++k) {
        if (n.count[k] < 3 || f.count[k] < 5)
            continue;
        ++valid;
        const double step = level - n.mean(k);
        const double slope = n.mean(k) - f.mean(k);
        failed += step < step_share * blot.depth || slope > slope_share * step ? 1 : 0;
        spread += f.squares[k] - f.sum[k] * f.sum[k] / f.count[k];
        spread_count += f.count[k];
    }
    const double quiet = std::sqrt(spread / std::max(1.0, spread_count));
    const cv::Mat ground = near | far;
    const int busy = cv::countNonZero((cv::abs(blot.fine) >= blot.depth * busy_level) & ground);
    return busy <= busy_share * cv::countNonZero(ground) && valid >= least_sectors && failed <= failed_sectors && quiet <= std::min(quiet_share * blot.depth, quiet_most)
           && level <= level_share * blot.depth;
}

// Whether the blot is a speck's shape and not found already, flat-topped:
// what a blot is, before its ground is judged.
bool blot_shaped(const Blot& blot, int faint)
{
    return !blot.shape.empty() && blot.depth >= depth_share * float(faint) && blot.depth < deepest && speck_shaped(blot)
           && flat_topped(blot);
}

// The blots of one polarity: seeds off the marks found already and in no
// crowd of others whose blot is shaped as one, alone among those, on
// steep, quiet ground.
void find_polarity(cv::Mat& mask, const cv::Mat& picture, const Broad& b, int faint, bool dark)
{
    const std::vector<Seed> seeds = seeds_of(b, seed_share * float(faint), dark);
    const SeedField crowd = field_of(seeds, picture.size());
    std::vector<Blot> blots(seeds.size());
    cv::parallel_for_(cv::Range(0, int(seeds.size())), [&](const cv::Range& r) {
        for (int i = r.start; i < r.end; ++i) {
            const Seed& s = seeds[size_t(i)];
            if (mask.at<uchar>(s.at) || !alone(crowd, size_t(i), crowd_limit))
                continue;
            Blot blot = blot_at(s, picture, mask, dark, faint);
            if (blot_shaped(blot, faint))
                blots[size_t(i)] = std::move(blot);
        }
    });
    std::vector<Seed> shaped;
    for (size_t i = 0; i < blots.size(); ++i)
        if (!blots[i].shape.empty())
            shaped.push_back(seeds[i]);
    blots.erase(std::remove_if(blots.begin(), blots.end(), [](const Blot& blot) { return blot.shape.empty(); }),
                blots.end());
    const SeedField likes = field_of(shaped, picture.size());
    std::vector<uchar> kept(blots.size(), 0);
    cv::parallel_for_(cv::Range(0, int(blots.size())), [&](const cv::Range& r) {
        for (int i = r.start; i < r.end; ++i) {
            const Blot& blot = blots[size_t(i)];
            kept[size_t(i)] = alone(likes, size_t(i), like_limit) && steep_on_quiet_ground(blot);
        }
    });
    for (size_t i = 0; i < blots.size(); ++i)
        if (kept[i]) {
            cv::Mat grown;
            cv::dilate(blots[i].shape, grown, cv::Mat());
            mask(blots[i].window).setTo(1, grown);
        }
}

} // namespace

void BroadBlotFinder::find(cv::Mat& mask, const cv::Mat& picture, int faint)
{
    if (picture.cols < 8 * reduction * outer_half || picture.rows < 8 * reduction * outer_half)
        return;
    const Broad b = broad_of(picture);
    for (const bool dark : {true, false})
        find_polarity(mask, picture, b, faint, dark);
}
