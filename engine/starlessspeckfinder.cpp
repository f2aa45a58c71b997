#include "engine/starlessspeckfinder.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/neighbourhood.h"

namespace {

// Blocks whose grain sets the bars, each read with a margin that holds the
// rings and the quiet ground of the specks at its edge.
const int block_side = 128;
const int margin = 24;
// Ground is dim where the mean of every block around a speck's (the 3 x 3
// blocks) is no lighter than dim_level: beside a bright ground the edge of
// the other ground and its texture are no grain.
const float dim_level = 64.0f;
// A scale of specks: the mean of the square of half side centre against the
// mean of the ring between the squares of half sides inner and outer; a
// candidate is at most largest_area pixels and widest across, and its peak
// reaches share of its block's bar.
struct Scale {
    int centre;
    int inner;
    int outer;
    int largest_area;
    int widest;
    float share;
};
// Specks of a few pixels against their single pixel; a little larger ones,
// whose few grains of contrast spread over a dozen pixels, against the mean
// of a small square, in which the grain partly averages out. Grain clumps
// that reach a little below the bar are many, and their paint, though
// invisible on such ground, would stand far above the specks gained.
const Scale fine_scale{0, 2, 4, 40, 9, 0.9f};
const Scale medium_scale{1, 3, 6, 80, 14, 0.9f};
// A block's bar lies factor grains above its median: the grain is the
// smaller of the spreads from the median up to the upper_share percentile
// and down to the lower one (marks raise only the upper side). At least
// least_share of the faintest level.
const float factor = 4.0f;
const double upper_share = 0.9;
const float least_share = 0.5f;
// A candidate's pixels reach floor_share of its bar.
const float floor_share = 0.7f;
// A star field holds many points a little above the grain's bar, which the
// grain alone hardly ever reaches: a speck counts only where at most
// strong_most unpainted points of strong_ratio bars (the speck itself among
// them) lie within strong_radius. Even a sparse field holds a dozen there.
const float strong_ratio = 1.2f;
const int strong_most = 1;
const float strong_radius = 128.0f;
// Of the pixels between quiet_gap and quiet_reach of a candidate's box (grown
// by its centre), at most quiet_share reach quiet_level of its peak in either
// polarity; painted marks and marks_reach around them are no ground.
const int quiet_gap = 2;
const int quiet_reach = 8;
const float quiet_level = 0.5f;
const float quiet_share = 0.05f;
const int marks_reach = 4;
// Around a candidate the detector's dark contrast stays below other_share of
// its peak: it is no gap within a larger dark shape.
const int other_reach = 4;
const float other_share = 0.5f;

// The light contrast of a tile at one scale: its centre's mean less its
// ring's mean, in levels.
cv::Mat1f contrast_of(const cv::Mat& tile, const Scale& s)
{
    const auto sum = [&tile](int half) {
        cv::Mat1f out;
        cv::boxFilter(tile, out, CV_32F, cv::Size(2 * half + 1, 2 * half + 1), cv::Point(-1, -1), false,
                      cv::BORDER_REPLICATE);
        return out;
    };
    const float ring_area = float((2 * s.outer + 1) * (2 * s.outer + 1) - (2 * s.inner + 1) * (2 * s.inner + 1));
    const float core_area = float((2 * s.centre + 1) * (2 * s.centre + 1));
    return sum(s.centre) / core_area - (sum(s.outer) - sum(s.inner)) / ring_area;
}

// The bar of a block's contrast: factor grains above its median. Every
// other pixel of every other row is sampled, in a checkerboard.
float bar_of(const cv::Mat1f& contrast, const cv::Rect& core, float least)
{
    std::vector<float> samples;
    samples.reserve(size_t(core.area() / 4 + 1));
    for (int y = core.y; y < core.y + core.height; y += 2)
        for (int x = core.x + (y / 2) % 2; x < core.x + core.width; x += 2)
            samples.push_back(contrast(y, x));
    const auto at = [&samples](double share) {
        const auto nth = samples.begin() + long(double(samples.size() - 1) * share);
        std::nth_element(samples.begin(), nth, samples.end());
        return *nth;
    };
    const float median = at(0.5), upper = at(upper_share), lower = at(1.0 - upper_share);
    const float grain = std::max(0.5f, std::min(median - lower, upper - median));
    return std::max(least, median + factor * grain);
}

// A speck found: its pixels in the scan and its middle.
struct Speck {
    std::vector<cv::Point> pixels;
    cv::Point middle;
};

// What the reading of a block keeps: its specks and its strong points.
struct BlockReading {
    std::vector<cv::Point> strong;
    std::vector<Speck> specks;
};

// What the candidates of a tile are judged against.
struct TileGround {
    cv::Mat marks;      // the mask in the tile
    cv::Mat near_marks; // the mask grown by marks_reach
    cv::Mat dark;       // the detector's dark contrast in the tile
    cv::Rect core;      // the block in the tile
    cv::Point origin;   // the tile's corner in the scan
    cv::Size image;     // the scan's size
};

// Whether the ground between quiet_gap and quiet_reach of box is quiet.
bool quiet_around(const cv::Mat1f& contrast, const cv::Mat& near_marks, const cv::Rect& box, int widen, float peak)
{
    const cv::Rect wide = Neighbourhood::grown(box, quiet_reach + widen, contrast);
    const cv::Rect own = Neighbourhood::grown(box, quiet_gap + widen, contrast);
    const float level = quiet_level * peak;
    int ground = 0, busy = 0;
    for (int y = wide.y; y < wide.br().y; ++y)
        for (int x = wide.x; x < wide.br().x; ++x) {
            if (own.contains(cv::Point(x, y)) || near_marks.at<uchar>(y, x))
                continue;
            ++ground;
            busy += std::abs(contrast(y, x)) >= level ? 1 : 0;
        }
    return float(busy) <= quiet_share * float(ground);
}

bool free_of_dark(const cv::Mat& dark, const cv::Rect& box, float peak)
{
    double most = 0;
    cv::minMaxLoc(dark(Neighbourhood::grown(box, other_reach, dark)), nullptr, &most);
    return float(most) < other_share * peak;
}

// Whether a candidate's ring lies within the scan: beyond its edge the ring
// repeats the edge's pixels and is no ground.
bool ring_inside(const cv::Rect& box, const Scale& s, const TileGround& g)
{
    const cv::Rect in_scan = box + g.origin;
    return in_scan.x >= s.outer && in_scan.y >= s.outer && in_scan.br().x + s.outer <= g.image.width
           && in_scan.br().y + s.outer <= g.image.height;
}

// Whether component i (stats st, peak) of one scale may be a speck: of a
// speck's size, in the scan, reaching the bar, not painted already, on
// quiet ground and in no larger dark shape.
bool may_be_speck(int i, const int* st, const cv::Mat1i& labels, const cv::Mat1f& contrast, const Scale& s, float bar,
                  const TileGround& g, float& peak)
{
    const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
    if (st[cv::CC_STAT_AREA] > s.largest_area || box.width > s.widest || box.height > s.widest
        || !ring_inside(box, s, g))
        return false;
    const cv::Mat own = labels(box) == i;
    double most = 0;
    cv::minMaxLoc(contrast(box), nullptr, &most, nullptr, nullptr, own);
    peak = float(most);
    return peak >= s.share * bar && cv::countNonZero(g.marks(box) & own) == 0
           && quiet_around(contrast, g.near_marks, box, s.centre, peak) && free_of_dark(g.dark, box, peak);
}

// The specks of one scale whose middles lie in the tile's core.
void specks_at(const cv::Mat1f& contrast, const Scale& s, float bar, const TileGround& g, std::vector<Speck>& out)
{
    cv::Mat1i labels, stats;
    cv::Mat centres;
    const int n = cv::connectedComponentsWithStats(contrast >= floor_share * s.share * bar, labels, stats, centres, 8,
                                                   CV_32S);
    for (int i = 1; i < n; ++i) {
        const int* st = stats.ptr<int>(i);
        const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
        const cv::Point middle(box.x + box.width / 2, box.y + box.height / 2);
        float peak = 0;
        if (!g.core.contains(middle) || !may_be_speck(i, st, labels, contrast, s, bar, g, peak))
            continue;
        Speck speck{{}, g.origin + middle};
        for (int y = box.y; y < box.br().y; ++y)
            for (int x = box.x; x < box.br().x; ++x)
                if (labels(y, x) == i)
                    speck.pixels.push_back(g.origin + cv::Point(x, y));
        out.push_back(speck);
    }
}

// The middles of the unpainted light points of strong_ratio bars in the
// core: the stars of a field.
std::vector<cv::Point> strong_points(const cv::Mat1f& contrast, float bar, const TileGround& g)
{
    const cv::Mat strong = (contrast(g.core) >= strong_ratio * bar) & (g.near_marks(g.core) == 0);
    cv::Mat1i labels, stats;
    cv::Mat centres;
    const int n = cv::connectedComponentsWithStats(strong, labels, stats, centres, 8, CV_32S);
    std::vector<cv::Point> points;
    for (int i = 1; i < n; ++i)
        points.push_back(g.origin + g.core.tl()
                         + cv::Point(int(centres.at<double>(i, 0)), int(centres.at<double>(i, 1))));
    return points;
}

// Reads a block: its strong points, and with_specks its specks.
BlockReading read_block(const cv::Mat& mask, const cv::Mat& picture, const cv::Mat& dark, const cv::Rect& block,
                        int faint, bool with_specks)
{
    BlockReading r;
    const cv::Rect tile = Neighbourhood::grown(block, margin, picture);
    TileGround g{mask(tile), cv::Mat(), dark(tile), block - tile.tl(), tile.tl(), picture.size()};
    cv::dilate(g.marks, g.near_marks, cv::Mat::ones(2 * marks_reach + 1, 2 * marks_reach + 1, CV_8U));
    const float least = least_share * float(faint);
    const cv::Mat1f fine = contrast_of(picture(tile), fine_scale);
    const float fine_bar = bar_of(fine, g.core, least);
    r.strong = strong_points(fine, fine_bar, g);
    if (!with_specks)
        return r;
    specks_at(fine, fine_scale, fine_bar, g, r.specks);
    const cv::Mat1f medium = contrast_of(picture(tile), medium_scale);
    specks_at(medium, medium_scale, bar_of(medium, g.core, least), g, r.specks);
    return r;
}

cv::Rect block_rect(int bx, int by, const cv::Mat& picture)
{
    return cv::Rect(bx * block_side, by * block_side, block_side, block_side) & cv::Rect(0, 0, picture.cols, picture.rows);
}

// The mean of every block of the picture.
cv::Mat1f block_means(const cv::Mat& picture, int nx, int ny)
{
    cv::Mat1f means(ny, nx);
    cv::parallel_for_(cv::Range(0, nx * ny), [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i)
            means(i / nx, i % nx) = float(cv::mean(picture(block_rect(i % nx, i / nx, picture)))[0]);
    });
    return means;
}

// How many of the blocks around (bx, by) are dim.
int dim_around(const cv::Mat1f& means, int bx, int by, int& blocks)
{
    int dim = 0;
    blocks = 0;
    for (int y = std::max(0, by - 1); y <= std::min(means.rows - 1, by + 1); ++y)
        for (int x = std::max(0, bx - 1); x <= std::min(means.cols - 1, bx + 1); ++x, ++blocks)
            dim += means(y, x) <= dim_level ? 1 : 0;
    return dim;
}

// Whether at most strong_most strong points of the blocks around (bx, by)
// lie within strong_radius of at: no star field lies near.
bool starless_at(cv::Point at, const std::vector<BlockReading>& readings, int nx, int ny, int bx, int by)
{
    int strong = 0;
    for (int y = std::max(0, by - 1); y <= std::min(ny - 1, by + 1); ++y)
        for (int x = std::max(0, bx - 1); x <= std::min(nx - 1, bx + 1); ++x)
            for (const cv::Point& p : readings[size_t(y * nx + x)].strong)
                strong += std::hypot(float(p.x - at.x), float(p.y - at.y)) <= strong_radius ? 1 : 0;
    return strong <= strong_most;
}

} // namespace

void StarlessSpeckFinder::find(cv::Mat& mask, const cv::Mat& picture, const cv::Mat& dark, int faint)
{
    if (picture.cols < 2 * margin || picture.rows < 2 * margin)
        return;
    const int nx = (picture.cols + block_side - 1) / block_side, ny = (picture.rows + block_side - 1) / block_side;
    const cv::Mat1f means = block_means(picture, nx, ny);
    // Every block beside a dim one gives its strong points; the blocks whose
    // neighbours are all dim give their specks too.
    std::vector<BlockReading> readings(size_t(nx * ny));
    cv::parallel_for_(cv::Range(0, nx * ny), [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i) {
            int blocks = 0;
            const int dim = dim_around(means, i % nx, i / nx, blocks);
            if (dim > 0)
                readings[size_t(i)] = read_block(mask, picture, dark, block_rect(i % nx, i / nx, picture), faint,
                                                 dim == blocks);
        }
    });
    for (int by = 0; by < ny; ++by)
        for (int bx = 0; bx < nx; ++bx)
            for (const Speck& s : readings[size_t(by * nx + bx)].specks)
                if (starless_at(s.middle, readings, nx, ny, bx, by))
                    for (const cv::Point& p : s.pixels)
                        mask.at<uchar>(p) = 1;
}
