#include "engine/dimspeckfinder.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/neighbourhood.h"

namespace {

// Blocks whose colour noise sets their bars, each read with a margin that
// holds the ring of its edge pixels and the specks that reach over it.
const int block_side = 128;
const int margin = 24;
// A block is looked at when at least dim_share of every sample_step-th
// pixel of every sample_step-th row is no lighter than dim_level, and their
// mean colour has dim_chroma levels of chroma.
const int sample_step = 4;
const float dim_level = 70.0f;
const double dim_share = 0.1;
const double dim_chroma = 4.0;
// The square of half side centre holds a speck's core, the ring between the
// squares of half sides inner and outer its ground.
const int centre = 1;
const int inner = 4;
const int outer = 8;
// Ground no lighter than brightest_ground, with at least least_chroma
// levels of chroma to lose. Around a speck's seed the ring's chroma spreads
// by at most widest_spread: colour noise, and the edge of a speck wider than
// the inner square; the edge of another ground, or texture, spreads much
// more. The speck's other pixels may lie where the ring crosses its edge.
const float brightest_ground = 60.0f;
const float least_chroma = 8.0f;
const float widest_spread = 4.5f;
// A speck's seed loses factor noise spreads (median less the tenth
// percentile: marks raise only the upper side) above its block's median, and
// at least least_share of the faintest level; its pixels reach down to
// floor_share of that bar. Where a JPEG halved and smoothed the chroma its
// errors come in patches of its blocks, which the spread of single pixels
// does not measure: there the bar stays at half the faintest level and the
// seed takes a quarter of the ground's chroma at least. Chroma that keeps
// the sensor's white noise (film) is judged closer to that noise. It is
// sharp when its pixels differ from their neighbours by at least sharp_ratio
// of how far they stray from their ground (white noise: about 1.4; halved
// chroma: a tenth).
struct Bars {
    float least_share;
    float factor;
    float least_opacity;
};
const Bars halved_bars{0.5f, 5.0f, 0.25f};
const Bars sharp_bars{0.3f, 4.0f, 0.2f};
const double sharp_ratio = 1.0;
const float floor_share = 0.5f;
// A layer's opacity lies between none and all (a little over, for the
// noise); a seed's at least its bars' least_opacity. Its own level lies between
// darkest_level and lightest_level: the dark grey of dust, where a light
// point's is far above. Its chroma strays off the path to grey by at most
// stray_share of the chroma it lost.
const float most_opacity = 1.3f;
const float darkest_level = 4.0f;
const float lightest_level = 70.0f;
const float stray_share = 0.5f;
// A speck is at most largest_area pixels, compact: its area at least
// compact_share of its box's longer side squared (hairs are the hair
// finder's).
const int largest_area = 600;
const double compact_share = 0.2;
// like_limit others within like_radius make a pattern that repeats.
const float like_radius = 64.0f;
const int like_limit = 4;

// The colour of a tile as luminance and the red and blue differences from
// it, three planes of one image: the grain moves the luminance, the chroma
// holds the colour noise.
cv::Mat3f planes_of(const cv::Mat& rgb)
{
    cv::Mat3f p(rgb.size());
    for (int y = 0; y < rgb.rows; ++y) {
        const uchar* c = rgb.ptr<uchar>(y);
        cv::Vec3f* out = p.ptr<cv::Vec3f>(y);
        for (int x = 0; x < rgb.cols; ++x, c += 3) {
            const float luma = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
            out[x] = cv::Vec3f(luma, c[0] - luma, c[2] - luma);
        }
    }
    return p;
}

cv::Mat3f sum_of_square(const cv::Mat3f& planes, int half)
{
    cv::Mat3f sum;
    const cv::Size side(2 * half + 1, 2 * half + 1);
    cv::boxFilter(planes, sum, CV_32F, side, cv::Point(-1, -1), false, cv::BORDER_REPLICATE);
    return sum;
}

float area_of_square(int half)
{
    return float((2 * half + 1) * (2 * half + 1));
}

// What a tile's pixels say of a grey layer over their ground.
struct Reading {
    cv::Mat3f planes; // the tile's luminance, red and blue differences
    cv::Mat3f ring;   // their means over the ring: the ground
    cv::Mat1f lost;   // chroma lost along the ground's hue
    cv::Mat1f chroma; // the ground's chroma
    cv::Mat1f stray;  // chroma off the path to grey
    cv::Mat1f lift;   // luminance over the ground's
    float ground(int y, int x) const { return ring(y, x)[0]; }
};

Reading read_tile(const cv::Mat& rgb)
{
    Reading r{planes_of(rgb), cv::Mat3f(rgb.size()), cv::Mat1f(rgb.size()), cv::Mat1f(rgb.size()),
              cv::Mat1f(rgb.size()), cv::Mat1f(rgb.size())};
    const cv::Mat3f wide = sum_of_square(r.planes, outer), hole = sum_of_square(r.planes, inner);
    const cv::Mat3f core = sum_of_square(r.planes, centre);
    const float ring_area = area_of_square(outer) - area_of_square(inner), core_area = area_of_square(centre);
    for (int y = 0; y < rgb.rows; ++y)
        for (int x = 0; x < rgb.cols; ++x) {
            const cv::Vec3f ground = (wide(y, x) - hole(y, x)) / ring_area, middle = core(y, x) / core_area;
            const float u = ground[1], v = ground[2];
            const float m = std::sqrt(u * u + v * v) + 1e-3f, per_m = 1.0f / m;
            const float du = u - middle[1], dv = v - middle[2];
            r.ring(y, x) = ground;
            r.chroma(y, x) = m;
            r.lost(y, x) = (du * u + dv * v) * per_m;
            r.stray(y, x) = std::abs(du * v - dv * u) * per_m;
            r.lift(y, x) = middle[0] - ground[0];
        }
    return r;
}

// How far the chroma spreads over the ring around a pixel: the root of the
// two differences' variances. Read only where a seed may be.
float spread_at(const Reading& r, int y, int x)
{
    const cv::Vec3f ground = r.ring(y, x);
    double power = 0;
    for (int dy = -outer; dy <= outer; ++dy) {
        const cv::Vec3f* row = r.planes.ptr<cv::Vec3f>(std::clamp(y + dy, 0, r.planes.rows - 1));
        for (int dx = -outer; dx <= outer; ++dx) {
            if (std::abs(dy) <= inner && std::abs(dx) <= inner)
                continue;
            const cv::Vec3f& c = row[std::clamp(x + dx, 0, r.planes.cols - 1)];
            power += (c[1] - ground[1]) * (c[1] - ground[1]) + (c[2] - ground[2]) * (c[2] - ground[2]);
        }
    }
    return float(std::sqrt(power / (area_of_square(outer) - area_of_square(inner))));
}

// Whether the ground at a pixel is one this finder reads: dim, coloured.
bool readable(const Reading& r, int y, int x)
{
    return r.ground(y, x) <= brightest_ground && r.chroma(y, x) >= least_chroma;
}

// The level of a grey layer that took opacity of the ground's chroma and
// moved its luminance by lift.
float layer_level(float ground, float lift, float opacity)
{
    return opacity > 0.02f ? ground + lift / opacity : 1e6f;
}

bool grey_layer(float lost, float chroma, float stray, float lift, float ground, float least)
{
    const float opacity = lost / chroma;
    const float level = layer_level(ground, lift, opacity);
    return opacity >= least && opacity <= most_opacity && level >= darkest_level && level <= lightest_level
           && stray <= stray_share * lost;
}

// The block's bar: its median loss and the spread below it.
float bar_of(const cv::Mat1f& lost, const cv::Rect& core, float least, float factor)
{
    std::vector<float> samples;
    samples.reserve(size_t(core.area() / 4 + 1));
    for (int y = core.y; y < core.y + core.height; y += 2)
        for (int x = core.x; x < core.x + core.width; x += 2)
            samples.push_back(lost(y, x));
    const size_t mid = samples.size() / 2, low = samples.size() / 10;
    std::nth_element(samples.begin(), samples.begin() + long(mid), samples.end());
    const float median = samples[mid];
    std::nth_element(samples.begin(), samples.begin() + long(low), samples.begin() + long(mid));
    return std::max(least, median + factor * (median - samples[low]));
}

// A speck found: its pixels in the scan and its middle.
struct Speck {
    std::vector<cv::Point> pixels;
    cv::Point2f middle;
};

// Whether a floor component, as a whole, is a compact grey layer.
bool whole_is_speck(const Reading& r, const cv::Mat1i& labels, int label, const cv::Mat1i& stats)
{
    const int* s = stats.ptr<int>(label);
    const int area = s[cv::CC_STAT_AREA], w = s[cv::CC_STAT_WIDTH], h = s[cv::CC_STAT_HEIGHT];
    const bool inside = s[cv::CC_STAT_LEFT] > 0 && s[cv::CC_STAT_TOP] > 0 && s[cv::CC_STAT_LEFT] + w < labels.cols
                        && s[cv::CC_STAT_TOP] + h < labels.rows;
    const int extent = std::max(w, h);
    if (!inside || area > largest_area || area < compact_share * extent * extent)
        return false;
    double lost = 0, chroma = 0, stray = 0, lift = 0, ground = 0;
    for (int y = s[cv::CC_STAT_TOP]; y < s[cv::CC_STAT_TOP] + h; ++y)
        for (int x = s[cv::CC_STAT_LEFT]; x < s[cv::CC_STAT_LEFT] + w; ++x)
            if (labels(y, x) == label) {
                lost += r.lost(y, x), chroma += r.chroma(y, x), stray += r.stray(y, x);
                lift += r.lift(y, x), ground += r.ground(y, x);
            }
    return grey_layer(float(lost), float(chroma), float(stray), float(lift / area), float(ground / area), 0.0f);
}

Speck speck_of(const cv::Mat1i& labels, int label, const cv::Mat1i& stats, cv::Point origin)
{
    const int* s = stats.ptr<int>(label);
    Speck speck;
    for (int y = s[cv::CC_STAT_TOP]; y < s[cv::CC_STAT_TOP] + s[cv::CC_STAT_HEIGHT]; ++y)
        for (int x = s[cv::CC_STAT_LEFT]; x < s[cv::CC_STAT_LEFT] + s[cv::CC_STAT_WIDTH]; ++x)
            if (labels(y, x) == label)
                speck.pixels.push_back(origin + cv::Point(x, y));
    speck.middle = cv::Point2f(origin.x + s[cv::CC_STAT_LEFT] + 0.5f * s[cv::CC_STAT_WIDTH],
                               origin.y + s[cv::CC_STAT_TOP] + 0.5f * s[cv::CC_STAT_HEIGHT]);
    return speck;
}

// The pixels of a tile that reach floor_share of the bar on ground this
// finder reads, and among them the seeds: the grey layers that reach the
// bar on a ring of one colour.
cv::Mat1b floor_of(const Reading& r, float bar, float least_opacity, std::vector<cv::Point>& seeds)
{
    cv::Mat1b floor(r.lost.size(), uchar(0));
    for (int y = 0; y < floor.rows; ++y)
        for (int x = 0; x < floor.cols; ++x) {
            const float lost = r.lost(y, x);
            if (lost < floor_share * bar || !readable(r, y, x))
                continue;
            floor(y, x) = 1;
            if (lost >= bar
                && grey_layer(lost, r.chroma(y, x), r.stray(y, x), r.lift(y, x), r.ground(y, x), least_opacity)
                && spread_at(r, y, x) <= widest_spread)
                seeds.push_back(cv::Point(x, y));
        }
    return floor;
}

// Whether the tile's chroma keeps the sensor's own noise pixel by pixel:
// white noise differs from its neighbour by more than from its ground,
// while chroma halved and smoothed by a JPEG barely differs from pixel to
// pixel and strays from its ground in patches of its blocks.
bool sharp_chroma(const Reading& r, const cv::Rect& core)
{
    double step = 0, stray = 0;
    for (int y = core.y; y < core.y + core.height; y += 2) {
        const cv::Vec3f* p = r.planes.ptr<cv::Vec3f>(y);
        const cv::Vec3f* g = r.ring.ptr<cv::Vec3f>(y);
        for (int x = core.x; x + 1 < core.x + core.width; x += 2) {
            step += std::abs(p[x + 1][1] - p[x][1]) + std::abs(p[x + 1][2] - p[x][2]);
            stray += std::abs(p[x][1] - g[x][1]) + std::abs(p[x][2] - g[x][2]);
        }
    }
    return stray > 0 && step >= sharp_ratio * stray;
}

// The specks whose middles lie in core (tile coordinates) of a tile read:
// a speck over the edge of two blocks is the one block's whose tile holds it
// with its margin.
void specks_of_tile(const Reading& r, const cv::Rect& core, cv::Point origin, int faint, std::vector<Speck>& out)
{
    std::vector<cv::Point> seeds;
    const Bars& bars = sharp_chroma(r, core) ? sharp_bars : halved_bars;
    const float bar = bar_of(r.lost, core, bars.least_share * faint, bars.factor);
    const cv::Mat1b floor = floor_of(r, bar, bars.least_opacity, seeds);
    if (seeds.empty())
        return;
    cv::Mat1i labels, stats;
    cv::Mat centroids;
    const int n = cv::connectedComponentsWithStats(floor, labels, stats, centroids, 8, CV_32S);
    std::vector<uchar> seen(size_t(n), 0);
    for (const cv::Point& p : seeds) {
        const int label = labels(p);
        if (seen[size_t(label)])
            continue;
        seen[size_t(label)] = 1;
        const int* st = stats.ptr<int>(label);
        const cv::Point middle(st[cv::CC_STAT_LEFT] + st[cv::CC_STAT_WIDTH] / 2,
                               st[cv::CC_STAT_TOP] + st[cv::CC_STAT_HEIGHT] / 2);
        if (core.contains(middle) && whole_is_speck(r, labels, label, stats))
            out.push_back(speck_of(labels, label, stats, origin));
    }
}

// Whether a block holds enough dim pixels to be read, and whether their
// mean colour has chroma enough to lose (a grey bed or a black border has
// none).
bool is_dim(const cv::Mat& rgb, const cv::Rect& block)
{
    int dim = 0, all = 0;
    double red = 0, blue = 0;
    for (int y = block.y; y < block.y + block.height; y += sample_step) {
        const uchar* c = rgb.ptr<uchar>(y);
        for (int x = block.x; x < block.x + block.width; x += sample_step, ++all) {
            const uchar* p = c + 3 * x;
            const float luma = 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
            if (luma > dim_level)
                continue;
            ++dim;
            red += p[0] - luma;
            blue += p[2] - luma;
        }
    }
    return dim > 0 && dim >= dim_share * all && std::hypot(red, blue) >= dim_chroma * dim;
}

void specks_of_block(const cv::Mat& rgb, const cv::Rect& block, int faint, std::vector<Speck>& out)
{
    if (!is_dim(rgb, block))
        return;
    const cv::Rect tile = Neighbourhood::grown(block, margin, rgb);
    const Reading r = read_tile(rgb(tile));
    specks_of_tile(r, block - tile.tl(), tile.tl(), faint, out);
}

// How many specks of the blocks around block (bx, by) lie within
// like_radius of s, s itself not counted.
int likes_of(const Speck& s, const std::vector<std::vector<Speck>>& by_block, int nx, int ny, int bx, int by)
{
    int likes = 0;
    for (int y = std::max(0, by - 1); y <= std::min(ny - 1, by + 1); ++y)
        for (int x = std::max(0, bx - 1); x <= std::min(nx - 1, bx + 1); ++x)
            for (const Speck& t : by_block[size_t(y * nx + x)])
                if (&t != &s && std::hypot(t.middle.x - s.middle.x, t.middle.y - s.middle.y) <= like_radius)
                    ++likes;
    return likes;
}

// Paints the specks with fewer than like_limit others near them: stars seen
// grey, grain clumps where the dark clips the channels, and rows of line
// work repeat; dust rarely lies so close.
void paint_alone(cv::Mat& mask, const std::vector<std::vector<Speck>>& by_block, int nx, int ny)
{
    for (int by = 0; by < ny; ++by)
        for (int bx = 0; bx < nx; ++bx)
            for (const Speck& s : by_block[size_t(by * nx + bx)])
                if (likes_of(s, by_block, nx, ny, bx, by) < like_limit)
                    for (const cv::Point& p : s.pixels)
                        mask.at<uchar>(p) = 1;
}

} // namespace

void DimSpeckFinder::find(cv::Mat& mask, const cv::Mat& rgb, int faint)
{
    if (rgb.cols < 2 * margin || rgb.rows < 2 * margin)
        return;
    const int nx = (rgb.cols + block_side - 1) / block_side, ny = (rgb.rows + block_side - 1) / block_side;
    std::vector<std::vector<Speck>> by_block(size_t(nx * ny));
    cv::parallel_for_(cv::Range(0, nx * ny), [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i) {
            const cv::Rect block = cv::Rect(i % nx * block_side, i / nx * block_side, block_side, block_side)
                                   & cv::Rect(0, 0, rgb.cols, rgb.rows);
            specks_of_block(rgb, block, faint, by_block[size_t(i)]);
        }
    });
    paint_alone(mask, by_block, nx, ny);
}
