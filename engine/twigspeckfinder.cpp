#include "engine/twigspeckfinder.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "engine/blobshape.h"
#include "engine/blockspread.h"
#include "engine/dusthue.h"
#include "engine/largeimages.h"
#include "engine/neighbourhood.h"
#include "engine/runcomponents.h"

namespace {

// All figures below were set on drawn prints and film frames (with the
// truth of their dust) apart from those the tests and the benchmark use.

// The wood's level: the share_of_wood percentile of the picture over the
// line work of a cell of cell_side pixels (the soft edges of twigs are
// lighter than their wood, the wood of thin twigs too), where the cell
// holds at least least_wood of them; then the one of rank wood_rank from
// the lowest of the cells within near_cells around (at least twice as many
// and one more): a speck darker than the wood lowers the level of the one
// or two cells it lies in, and cells of thin twigs alone have a lighter
// one.
const int cell_side = 32;
const int near_cells = 2;
const size_t wood_rank = 2;
const int least_wood = 48;
const double share_of_wood = 0.1;
// A speck is darker than the wood by darker_by levels or more: more than
// the grain of the dark wood reaches over a blob.
const float darker_by = 10.0f;
// A blob of those pixels is a speck's size and compact, as in the bough
// finder; a speck over twigs may miss a notch where a twig shows through.
const int longest_blob = 32;
const int largest_blob = 700;
const int least_area = 10;
const float blob_elongation = 2.0f;
const double blob_fill = 0.4;
const double solid_share = 0.8;
// A speck that overlaps a twig: the part darker than the wood (or grey on
// it) fills only loose_fill of its box and loose_solid_share of its convex
// hull; then at least least_loose_wood pixels of its ring are wood, and it
// keeps at most grey_chroma levels of chroma.
const double loose_fill = 0.3;
const double loose_solid_share = 0.7;
const int least_loose_wood = 24;
// Like blobs within crowd_radius, at least a third the size: more than
// crowd_limit make the darkest wood of a bough, not specks on it.
const int crowd_radius = 48;
const int crowd_limit = 1;
// A blob already marked for seen_share of its pixels is done; the light
// marks' contrast around it stays below other_share of its peak.
const double seen_share = 0.3;
const int other_reach = 4;
const float other_share = 0.5f;
// Levels of chroma a grey speck may show beyond its ring's.
const float hue_tolerance = 6.0f;
// On scans in colour, a speck as dark as the wood shows by its grey where
// the wood keeps a hue of its own: the line work's pixels within
// wood_margin of the wood's level (or darker) whose mean colour over 3 x 3
// keeps at most grey_chroma levels of chroma, in blobs of at least
// least_grey_area pixels (the JPEG's halved chroma and the colour noise
// leave smaller grey patches in the wood), with at least hued_wood levels
// of chroma in the wood of their ring.
const float wood_margin = 12.0f;
const float grey_chroma = 4.0f;
const int least_grey_area = 30;
const float hued_wood = 6.0f;
const int least_ring_wood = 8;
// A loosely compact grey blob on the wood is at least least_loose_grey_area
// pixels: the JPEG's halved chroma leaves grey patches of looser shapes up
// to nearly that size in the wood of a print.
const int least_loose_grey_area = 36;

using Blob = BlobShape::Blob;

// The pixels of the line work in a cell.
int wood_in(const cv::Mat& line_work, const cv::Rect& cell)
{
    int count = 0;
    for (int y = cell.y; y < cell.y + cell.height; ++y) {
        const uchar* w = line_work.ptr<uchar>(y);
        for (int x = cell.x; x < cell.x + cell.width; ++x)
            count += w[x] ? 1 : 0;
    }
    return count;
}

// The level of the line work's wood per cell: the share_of_wood
// percentile of the picture over the line work's pixels (their soft edges
// are lighter), -1 where a cell holds fewer than least_wood of them.
cv::Mat1f wood_levels(const cv::Mat& picture, const cv::Mat& line_work)
{
    const int cols = (picture.cols + cell_side - 1) / cell_side;
    const int rows = (picture.rows + cell_side - 1) / cell_side;
    cv::Mat1f levels(rows, cols, -1.0f);
    cv::parallel_for_(cv::Range(0, rows), [&](const cv::Range& r) {
        int counts[256];
        for (int cy = r.start; cy < r.end; ++cy)
            for (int cx = 0; cx < cols; ++cx) {
                // Most cells (sky, skin, the bed) hold too little line work
                // to be read: a plain count tells them first.
                const cv::Rect cell = cv::Rect(cx * cell_side, cy * cell_side, cell_side, cell_side)
                                      & cv::Rect(0, 0, picture.cols, picture.rows);
                if (wood_in(line_work, cell) < least_wood)
                    continue;
                std::fill(counts, counts + 256, 0);
                int total = 0;
                for (int y = cell.y; y < cell.y + cell.height; ++y) {
                    const uchar* g = picture.ptr<uchar>(y);
                    const uchar* w = line_work.ptr<uchar>(y);
                    for (int x = cell.x; x < cell.x + cell.width; ++x)
                        if (w[x]) {
                            ++counts[g[x]];
                            ++total;
                        }
                }
                levels(cy, cx) = BlockSpread::level_between(counts, total, share_of_wood);
            }
    });
    return levels;
}

// Each cell's wood level from those of the cells around it that hold one.
cv::Mat1f wood_around(const cv::Mat1f& levels)
{
    cv::Mat1f around(levels.size(), -1.0f);
    std::vector<float> near;
    for (int y = 0; y < levels.rows; ++y)
        for (int x = 0; x < levels.cols; ++x) {
            near.clear();
            for (int v = std::max(0, y - near_cells); v <= std::min(levels.rows - 1, y + near_cells); ++v)
                for (int u = std::max(0, x - near_cells); u <= std::min(levels.cols - 1, x + near_cells); ++u)
                    if (levels(v, u) >= 0)
                        near.push_back(levels(v, u));
            if (near.size() > 2 * wood_rank) {
                std::nth_element(near.begin(), near.begin() + long(wood_rank), near.end());
                around(y, x) = near[wood_rank];
            }
        }
    return around;
}

// The line work's pixels darker than its wood by darker_by levels or more.
cv::Mat darker_than_wood(const cv::Mat& picture, const cv::Mat& line_work, const cv::Mat1f& wood)
{
    cv::Mat darker;
    darker.allocator = LargeImages::allocator();
    darker.create(line_work.size(), CV_8U);
    cv::parallel_for_(cv::Range(0, line_work.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            const uchar* g = picture.ptr<uchar>(y);
            const uchar* w = line_work.ptr<uchar>(y);
            const float* level = wood.ptr<float>(y / cell_side);
            uchar* o = darker.ptr<uchar>(y);
            for (int x = 0; x < line_work.cols; ++x)
                o[x] = w[x] && level[x / cell_side] >= 0 && float(g[x]) <= level[x / cell_side] - darker_by ? 1 : 0;
        }
    });
    return darker;
}

// Whether a component is compact enough for a speck.
bool compact(const cv::Mat& shape)
{
    return BlobShape::compact(shape, {least_area, blob_fill, blob_elongation, solid_share});
}

// Whether a component is compact as a speck that overlaps a twig is: the
// part of it darker than the wood follows the twig's edge and misses a bite
// where the sky shows through.
bool loosely_compact(const cv::Mat& shape)
{
    return BlobShape::compact(shape, {least_area, loose_fill, blob_elongation, loose_solid_share});
}

int peak_in(const cv::Mat& image, const cv::Rect& box, const cv::Mat& shape)
{
    double most = 0;
    cv::minMaxLoc(image(box), nullptr, &most, nullptr, nullptr, shape);
    return int(most);
}

// The compact and the loosely compact blobs of a speck's size, of at least
// least pixels, that reach their block's bar; loose receives for each blob
// whether it is only loosely compact.
std::vector<Blob> blobs_of(const cv::Mat& binary, int least, const cv::Mat& plain, const cv::Mat1f& bars, int block_side,
                           RunComponents& components, std::vector<uchar>& loose)
{
    cv::Mat stats, centres;
    const int count = components.label(binary, stats, centres);
    const cv::Mat& labels = components.labels();
    std::vector<Blob> blobs;
    for (int i = 1; i < count; ++i) {
        const int* st = stats.ptr<int>(i);
        if (st[cv::CC_STAT_AREA] < least || st[cv::CC_STAT_AREA] > largest_blob || st[cv::CC_STAT_WIDTH] > longest_blob
            || st[cv::CC_STAT_HEIGHT] > longest_blob)
            continue;
        const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
        const cv::Mat shape = labels(box) == i;
        const double* c = centres.ptr<double>(i);
        const int peak = peak_in(plain, box, shape);
        if (float(peak) < bars(int(c[1]) / block_side, int(c[0]) / block_side))
            continue;
        const bool tight = compact(shape);
        if (!tight && !loosely_compact(shape))
            continue;
        loose.push_back(tight ? 0 : 1);
        blobs.push_back({box, shape, cv::Point2f(float(c[0]), float(c[1])), st[cv::CC_STAT_AREA], peak});
    }
    return blobs;
}

// How many blobs of at least a third its size stand within the crowd
// radius of blob index.
int likes_near(size_t index, const std::vector<Blob>& blobs)
{
    int likes = 0;
    for (size_t j = 0; j < blobs.size(); ++j) {
        const cv::Point2f d = blobs[j].centre - blobs[index].centre;
        if (j != index && 3 * blobs[j].area >= blobs[index].area && d.dot(d) <= float(crowd_radius * crowd_radius))
            ++likes;
    }
    return likes;
}

// Whether the blob is not yet marked, and no dark shape within a light one.
bool is_new_speck(const Blob& b, const cv::Mat& mask, const cv::Mat& light)
{
    if (cv::countNonZero(mask(b.box) & b.shape) > seen_share * b.area)
        return false;
    return peak_in(light, Neighbourhood::grown(b.box, other_reach, mask), cv::Mat()) < other_share * float(b.peak);
}

// Whether the blob keeps no hue of its own against its ring; grey scans
// pass.
bool grey(const Blob& b, const cv::Mat& colour)
{
    if (colour.empty())
        return true;
    const Neighbourhood::Ring s = Neighbourhood::ring_of(b.box, b.shape, colour);
    return DustHue::off_grey(cv::mean(colour(s.wide), s.own), cv::mean(colour(s.wide), s.ring)) <= hue_tolerance;
}

// Levels of chroma of a colour: its distance to the grey of its mean.
float chroma_of(const cv::Scalar& c)
{
    const double mean = (c[0] + c[1] + c[2]) / 3.0;
    return float(std::sqrt((c[0] - mean) * (c[0] - mean) + (c[1] - mean) * (c[1] - mean) + (c[2] - mean) * (c[2] - mean)));
}

// The mean colour of the 3 x 3 square around x over the rows, cut at the
// image's edges: the sums of its channels times the inverse of its count,
// as cv::mean gives it, without a view and a call for every pixel.
cv::Scalar square_mean(const cv::Mat& colour, const cv::Range& rows, int x)
{
    const int x0 = std::max(0, x - 1);
    const int x1 = std::min(colour.cols, x + 2);
    int sum[3] = {0, 0, 0};
    for (int y = rows.start; y < rows.end; ++y) {
        const uchar* p = colour.ptr<uchar>(y);
        for (int u = x0; u < x1; ++u)
            for (int c = 0; c < 3; ++c)
                sum[c] += p[3 * u + c];
    }
    const double inverse = 1.0 / double(rows.size() * (x1 - x0));
    return cv::Scalar(sum[0] * inverse, sum[1] * inverse, sum[2] * inverse);
}

// The line work's pixels as dark as its wood (or darker) that keep no hue.
cv::Mat grey_wood_of(const cv::Mat& picture, const cv::Mat& colour, const cv::Mat& line_work, const cv::Mat1f& wood)
{
    cv::Mat grey;
    grey.allocator = LargeImages::allocator();
    grey.create(picture.size(), CV_8U);
    cv::parallel_for_(cv::Range(0, picture.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            const uchar* g = picture.ptr<uchar>(y);
            const uchar* w = line_work.ptr<uchar>(y);
            const float* level = wood.ptr<float>(y / cell_side);
            uchar* o = grey.ptr<uchar>(y);
            const cv::Range rows(std::max(0, y - 1), std::min(picture.rows, y + 2));
            for (int x = 0; x < picture.cols; ++x) {
                o[x] = 0;
                if (w[x] && level[x / cell_side] >= 0 && float(g[x]) <= level[x / cell_side] + wood_margin)
                    o[x] = chroma_of(square_mean(colour, rows, x)) <= grey_chroma ? 1 : 0;
            }
        }
    });
    return grey;
}

// The wood around the blob: its ring's pixels within wood_margin of the
// wood's level (or darker), in the ring's window (wide).
cv::Mat wood_of_ring(const Blob& b, const cv::Mat& picture, const cv::Mat1f& wood, cv::Rect& wide)
{
    const Neighbourhood::Ring s = Neighbourhood::ring_of(b.box, b.shape, picture);
    const float level = wood(int(b.centre.y) / cell_side, int(b.centre.x) / cell_side);
    wide = s.wide;
    return s.ring & (picture(s.wide) <= double(level + wood_margin));
}

// Whether the wood around the blob keeps a hue of its own.
bool in_hued_wood(const Blob& b, const cv::Mat& picture, const cv::Mat& colour, const cv::Mat1f& wood)
{
    cv::Rect wide;
    const cv::Mat woody = wood_of_ring(b, picture, wood, wide);
    return cv::countNonZero(woody) >= least_ring_wood && chroma_of(cv::mean(colour(wide), woody)) >= hued_wood;
}

// Whether a loosely compact blob is a speck over a twig: the wood runs on
// beyond it, as the twig under a speck does (where thin lines cross, lashes
// or the finest twigs, the crossing is darker than the lines and the wood's
// level there is theirs, so the lines leaving it are lighter than the
// wood), and it keeps no chroma of its own (the dark ground between leaves
// keeps their green); grey scans pass that test.
bool speck_over_twig(const Blob& b, const cv::Mat& picture, const cv::Mat& colour, const cv::Mat1f& wood)
{
    cv::Rect wide;
    if (cv::countNonZero(wood_of_ring(b, picture, wood, wide)) < least_loose_wood)
        return false;
    return colour.empty() || chroma_of(cv::mean(colour(b.box), b.shape)) <= grey_chroma;
}

// Paints the blobs that have few like them near, are not yet marked and are
// grey, and pass the test asked.
template <typename Test>
void paint_specks(cv::Mat& mask, const std::vector<Blob>& blobs, const cv::Mat& colour, const cv::Mat& light, Test test)
{
    std::vector<uchar> keep(blobs.size(), 0);
    for (size_t i = 0; i < blobs.size(); ++i)
        keep[i] = likes_near(i, blobs) <= crowd_limit && is_new_speck(blobs[i], mask, light) && grey(blobs[i], colour)
                  && test(blobs[i], i);
    BlobShape::paint(mask, blobs, keep);
}

} // namespace

void TwigSpeckFinder::find(cv::Mat& mask, const cv::Mat& picture, const cv::Mat& line_work, const cv::Mat& plain,
                           const cv::Mat1f& bars, int block_side, const cv::Mat& colour, const cv::Mat& light,
                           RunComponents& components)
{
    const cv::Mat1f wood = wood_around(wood_levels(picture, line_work));
    std::vector<uchar> loose;
    const std::vector<Blob> darker = blobs_of(darker_than_wood(picture, line_work, wood), least_area, plain, bars, block_side,
                                              components, loose);
    paint_specks(mask, darker, colour, light,
                 [&](const Blob& b, size_t i) { return !loose[i] || speck_over_twig(b, picture, colour, wood); });
    if (colour.empty())
        return;
    std::vector<uchar> loose_grey;
    const std::vector<Blob> greyer = blobs_of(grey_wood_of(picture, colour, line_work, wood), least_grey_area, plain, bars,
                                              block_side, components, loose_grey);
    paint_specks(mask, greyer, colour, light, [&](const Blob& b, size_t i) {
        return in_hued_wood(b, picture, colour, wood)
               && (!loose_grey[i] || (b.area >= least_loose_grey_area && speck_over_twig(b, picture, colour, wood)));
    });
}
