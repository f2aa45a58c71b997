#include "engine/hairfinder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "engine/blockspread.h"
#include "engine/curveends.h"
#include "engine/dusthue.h"
#include "engine/hairchains.h"
#include "engine/runcomponents.h"

namespace {

// The curves are searched at half the scan's scale; every length below is in
// pixels of that half-scale image. The figures were set on drawn prints and
// film frames apart from those of the tests and the benchmark.

// Half the length of the line whose mean follows a curve: long enough that
// grain averages away, short enough that a bending hair stays on it.
const int half_line = 4;
const int line_length = 2 * half_line + 1;
// Directions of the lines, evenly over half a turn.
const int directions = 8;
// How far beside the line its ground is read: beyond a 4 px hair's soft
// edge, so that the ground of a hair is clean on both sides.
const int side_gap = 3;
// The ridge is kept in steps of half a level.
const int ridge_scale = 2;
// Rows computed together; the line sums of a band stay in the cache.
const int band_rows = 32;
// Beyond this margin the lines leave the image: no ridge is read there.
const int margin = half_line + side_gap;

// Thresholds of the ridge per block: its median plus this many spreads
// (median to the upper_share percentile), so that grain and texture raise
// their own; seeds at seed_spreads, the curve grows along the ridge down to
// grow_spreads.
const int block_side = 64;
const double upper_share = 0.9;
const float seed_spreads = 8.0f;
const float grow_spreads = 4.0f;
// The least ridge (in levels) of a seed and of the curve grown from it, as
// shares of the faintest contrast of a mark.
const float seed_share = 0.8f;
const float grow_share = 0.4f;
// Pieces shorter than this are specks' business or the picture's detail.
const int shortest_piece = 20;
// A chain of pieces each shorter than shortest_piece (a hair broken where
// it crosses texture or fades) is a hair from this length on; shorter, it
// is as likely a twig broken where another crosses it.
const int shortest_chain = 2 * shortest_piece;
// On quiet ground, where grain leaves no long runs of ridge near a curve's
// level, a chain of faint pieces is a hair from this length on.
const int shortest_faint_chain = 30;
// A curve's ridge band is at most this wide on the mean along its length.
const float widest_band = 4.5f;
// The ground read around a curve for its body: the pixels of its contrast
// above the floor that join it. A body that reaches this far beyond the
// curve is part of a larger structure of the picture.
const int body_reach = 12;
// The floor of the contrast of a body: median plus floor_spreads spreads,
// at least floor_share of the faintest contrast.
const float floor_spreads = 1.8f;
const float floor_share = 0.45f;
// At full scale a curve's pixels reach this share of the floor: the half
// scale's blocky pixels would widen a hair by a pixel on each side.
const float full_floor_share = 0.6f;
// What is left of a body after an erosion that removes any hair with its
// soft edges reaches beyond thick_core: a bough or a trunk.
const int hair_reach = 2;
const int thick_core = 10;
// A short curve with this many roughly parallel thin pieces of ridge beside
// it is one of a row (lashes): shorter than row_length, likes within
// row_reach, at least like_extent long.
const int row_length = 30;
const int row_reach = 20;
const int row_likes = 1;
// Ridge longer than line_work (the lid with its lashes, a twig's network,
// or the rest of a broken hair) within structure_gap of a short curve: the
// short curve belongs to it, and is marked only as part of it.
const int line_work = 50;
const int structure_gap = 10;
const int like_extent = 6;
// A curve shorter than longest_lash with an end that meets another surface
// is a lash: the outermost lashes of a large eye stand alone, far from the
// rest of their row, growing out of the white's edge or out of the others.
const float longest_lash = 40.0f;
// Directions whose cosine is above this are roughly parallel.
const float parallel = 0.7f;
// A like reaches this share of the seed bar.
const float like_share = 0.5f;
// A ring pixel (two to four pixels from the curve) within ring_likeness of
// the curve's depth of its level is of the curve's own level; more than
// ring_share of them and the curve continues into a larger shape of its
// level: a twig into its bough, a lash into its row.
const double ring_likeness = 0.35;
const double ring_share = 0.06;
const int ring_tile = 12;
// A hair's two sides are the same ground: a curve whose two sides differ by
// more than side_step of its depth in more than uneven_share of the tiles
// follows an edge between two grounds (a lash along the lid, a line of the
// picture along an edge).
const double side_step = 0.2;
const double uneven_share = 0.3;
// Below this many levels the sides' difference of a faint curve is grain,
// JPEG blocks or the gentle slope of a sky.
const double side_floor = 3.0;
// Levels of chroma a grey curve may show beyond the segment from grey to
// its ground's chroma (JPEG chroma, grain); the sky seen between twigs, a
// coloured line of the picture lie further off.
const float hue_tolerance = 8.0f;

struct Offsets {
    int along_x[line_length];
    int along_y[line_length];
    int side_x;
    int side_y;
};

Offsets offsets_of(int direction)
{
    const double angle = M_PI * direction / directions;
    Offsets o;
    for (int j = -half_line; j <= half_line; ++j) {
        o.along_x[j + half_line] = int(std::lround(j * std::cos(angle)));
        o.along_y[j + half_line] = int(std::lround(j * std::sin(angle)));
    }
    o.side_x = int(std::lround(-side_gap * std::sin(angle)));
    o.side_y = int(std::lround(side_gap * std::cos(angle)));
    return o;
}

// The line sums of one direction over rows first..last (clamped to the
// image) into sums, row r of sums for image row first + r.
void line_sums(const cv::Mat& contrast, const Offsets& o, int first, int last, cv::Mat& sums)
{
    const int w = contrast.cols;
    for (int y = first; y <= last; ++y) {
        ushort* s = sums.ptr<ushort>(y - first);
        std::fill(s, s + w, ushort(0));
        for (int j = 0; j < line_length; ++j) {
            const int sy = std::clamp(y + o.along_y[j], 0, contrast.rows - 1);
            const uchar* c = contrast.ptr<uchar>(sy) + o.along_x[j];
            for (int x = margin; x < w - margin; ++x)
                s[x] = ushort(s[x] + c[x]);
        }
    }
}

// For every pixel the strongest ridge over the directions: the mean along
// the line less the larger of the means of the lines beside it, so that a
// wide shape or a step in the contrast is no ridge, and less the least mean
// over all directions, so that a speck (high along every line through it)
// is none either.
void ridges(const cv::Mat& contrast, cv::Mat& ridge)
{
    ridge = cv::Mat::zeros(contrast.size(), CV_8U);
    if (contrast.cols <= 2 * margin)
        return;
    std::vector<Offsets> all;
    for (int d = 0; d < directions; ++d)
        all.push_back(offsets_of(d));
    const int bands = (contrast.rows + band_rows - 1) / band_rows;
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& r) {
        cv::Mat sums(band_rows + 2 * side_gap, contrast.cols, CV_16U);
        cv::Mat lifts(band_rows, contrast.cols, CV_16S);
        cv::Mat least(band_rows, contrast.cols, CV_16U);
        for (int band = r.start; band < r.end; ++band) {
            const int y1 = band * band_rows;
            const int y2 = std::min(contrast.rows, y1 + band_rows);
            lifts = cv::Scalar(0);
            least = cv::Scalar(65535);
            for (int d = 0; d < directions; ++d) {
                const Offsets& o = all[size_t(d)];
                line_sums(contrast, o, y1 - side_gap, y2 - 1 + side_gap, sums);
                for (int y = y1; y < y2; ++y) {
                    const ushort* mid = sums.ptr<ushort>(y - y1 + side_gap);
                    const ushort* one = sums.ptr<ushort>(y - y1 + side_gap + o.side_y) + o.side_x;
                    const ushort* other = sums.ptr<ushort>(y - y1 + side_gap - o.side_y) - o.side_x;
                    short* lift = lifts.ptr<short>(y - y1);
                    ushort* low = least.ptr<ushort>(y - y1);
                    for (int x = margin; x < contrast.cols - margin; ++x) {
                        const short l = short(int(mid[x]) - std::max(int(one[x]), int(other[x])));
                        lift[x] = std::max(lift[x], l);
                        low[x] = std::min(low[x], mid[x]);
                    }
                }
            }
            for (int y = y1; y < y2; ++y) {
                const short* lift = lifts.ptr<short>(y - y1);
                const ushort* low = least.ptr<ushort>(y - y1);
                uchar* out = ridge.ptr<uchar>(y);
                for (int x = margin; x < contrast.cols - margin; ++x)
                    out[x] = uchar(std::clamp((int(lift[x]) - int(low[x])) * ridge_scale / line_length, 0, 255));
            }
        }
    });
}

// Median and upper percentile of every block of an 8-bit image, the spread
// one level more so that no block's spread is nothing.
void block_spreads(const cv::Mat& image, cv::Mat1f& median, cv::Mat1f& spread)
{
    BlockSpread::of(image, block_side, upper_share, median, spread);
    spread += 1.0f;
}

// Per block: median plus the given spreads, at least least.
cv::Mat1f bars_of(const cv::Mat1f& median, const cv::Mat1f& spread, float spreads, float least)
{
    cv::Mat1f bars = median + spread * spreads;
    bars = cv::max(bars, least);
    cv::Mat1f around;
    cv::dilate(bars, around, cv::Mat::ones(3, 3, CV_8U));
    return (bars + around) * 0.5f;
}

// Pixels at or above the bar of their block.
cv::Mat above(const cv::Mat& image, const cv::Mat1f& bars)
{
    cv::Mat out(image.size(), CV_8U);
    cv::parallel_for_(cv::Range(0, image.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            const uchar* p = image.ptr<uchar>(y);
            const float* bar = bars.ptr<float>(y / block_side);
            uchar* o = out.ptr<uchar>(y);
            for (int x = 0; x < image.cols; ++x)
                o[x] = p[x] >= bar[x / block_side] ? 1 : 0;
        }
    });
    return out;
}

// The strongest ridge of every piece as a share of its block's seed bar,
// read along the pieces' runs only.
std::vector<float> seed_strengths(const RunComponents& components, int count, const cv::Mat& ridge, const cv::Mat1f& seeds)
{
    std::vector<float> strength(size_t(count), 0.0f);
    for (const RunComponents::Run& run : components.runs()) {
        const uchar* v = ridge.ptr<uchar>(run.y);
        const float* bar = seeds.ptr<float>(run.y / block_side);
        float& best = strength[size_t(run.label)];
        for (int x = run.start; x < run.end; ++x)
            best = std::max(best, float(v[x]) / bar[x / block_side]);
    }
    return strength;
}

// The pixels of the box at or above the bar of their block.
cv::Mat above_in(const cv::Mat& image, const cv::Mat1f& bars, const cv::Rect& box)
{
    cv::Mat out(box.size(), CV_8U);
    for (int y = 0; y < box.height; ++y) {
        const uchar* p = image.ptr<uchar>(box.y + y) + box.x;
        const float* bar = bars.ptr<float>((box.y + y) / block_side);
        uchar* o = out.ptr<uchar>(y);
        for (int x = 0; x < box.width; ++x)
            o[x] = p[x] >= bar[(box.x + x) / block_side] ? 1 : 0;
    }
    return out;
}

struct Body {
    bool alone;
    cv::Mat pixels;
    cv::Rect box;
    // The curve's own pixels in the box (255).
    cv::Mat curve;
};

// The pixels of the box whose label is flagged.
cv::Mat flagged_in(const cv::Mat& labels, const cv::Rect& box, const std::vector<uchar>& flags)
{
    cv::Mat out(box.size(), CV_8U);
    for (int y = 0; y < box.height; ++y) {
        const int* l = labels.ptr<int>(box.y + y) + box.x;
        uchar* o = out.ptr<uchar>(y);
        for (int x = 0; x < box.width; ++x)
            o[x] = flags[size_t(l[x])] ? 255 : 0;
    }
    return out;
}

// The contrast above its floor that joins the curve (its flagged pieces),
// read within body_reach of it: alone when it ends there and has no thick
// core.
Body body_of(const std::vector<uchar>& curve, const cv::Rect& piece, const cv::Mat& labels, const cv::Mat& contrast,
             const cv::Mat1f& floors)
{
    const cv::Rect box = cv::Rect(piece.x - body_reach, piece.y - body_reach, piece.width + 2 * body_reach,
                                  piece.height + 2 * body_reach)
                         & cv::Rect(0, 0, labels.cols, labels.rows);
    const cv::Mat own = flagged_in(labels, box, curve);
    cv::Mat ground = above_in(contrast, floors, box) | own;
    cv::Mat parts;
    cv::connectedComponents(ground, parts, 8, CV_32S);
    std::vector<uchar> joined(size_t(box.area()) + 1, 0);
    for (int y = 0; y < box.height; ++y) {
        const uchar* o = own.ptr<uchar>(y);
        const int* p = parts.ptr<int>(y);
        for (int x = 0; x < box.width; ++x)
            if (o[x])
                joined[size_t(p[x])] = 1;
    }
    Body body{true, cv::Mat::zeros(box.size(), CV_8U), box, own};
    for (int y = 0; y < box.height; ++y) {
        const int* p = parts.ptr<int>(y);
        uchar* b = body.pixels.ptr<uchar>(y);
        for (int x = 0; x < box.width; ++x)
            if (p[x] && joined[size_t(p[x])])
                b[x] = 1;
    }
    // Touching the frame of what was read: it goes on beyond, unless the
    // frame is the image's edge.
    const cv::Rect reach = cv::boundingRect(body.pixels);
    const cv::Rect inner(piece.x - box.x - body_reach + 1, piece.y - box.y - body_reach + 1,
                         piece.width + 2 * body_reach - 2, piece.height + 2 * body_reach - 2);
    if ((reach & inner) != reach)
        body.alone = false;
    cv::Mat core;
    cv::erode(body.pixels, core, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * hair_reach + 1, 2 * hair_reach + 1)),
              cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    const cv::Rect kept = cv::boundingRect(core);
    if (std::max(kept.width, kept.height) > thick_core)
        body.alone = false;
    return body;
}

// The picture (full scale, grey or colour) over the box of the half-scale image.
cv::Mat half_of(const cv::Mat& picture, const cv::Rect& box)
{
    const cv::Rect wide = cv::Rect(box.x * 2, box.y * 2, box.width * 2, box.height * 2) & cv::Rect(0, 0, picture.cols, picture.rows);
    cv::Mat seen;
    cv::resize(picture(wide), seen, box.size(), 0, 0, cv::INTER_AREA);
    return seen;
}

// Whether the curve is grey over its ground: a grey mark over a ground,
// opaque or not, keeps its chroma on the segment from grey to the ground's.
bool grey_over_ground(const cv::Mat& colour, const Body& body)
{
    if (colour.empty())
        return true;
    cv::Mat near, far;
    cv::dilate(body.pixels | body.curve, near, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    cv::dilate(near, far, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7)));
    const cv::Mat ring = far & ~near;
    if (cv::countNonZero(ring) == 0)
        return true;
    // The colour scan has twice the size of the image searched.
    const cv::Mat seen = half_of(colour, body.box);
    return DustHue::off_grey(cv::mean(seen, body.pixels & body.curve), cv::mean(seen, ring)) <= hue_tolerance;
}

// Whether the ground on one side of the curve's piece in a tile differs
// from the other side's by more than side_step of the curve's depth.
bool sides_differ(const cv::Mat& grey, const cv::Mat& own, const cv::Mat& ring, double depth)
{
    const cv::Moments m = cv::moments(own, true);
    if (m.m00 < 2)
        return false;
    const double cx = m.m10 / m.m00;
    const double cy = m.m01 / m.m00;
    const double angle = 0.5 * std::atan2(2 * m.mu11, m.mu20 - m.mu02);
    const double ux = std::cos(angle), uy = std::sin(angle);
    double sum[2] = {0, 0};
    int n[2] = {0, 0};
    for (int y = 0; y < grey.rows; ++y) {
        const uchar* g = grey.ptr<uchar>(y);
        const uchar* r = ring.ptr<uchar>(y);
        for (int x = 0; x < grey.cols; ++x)
            if (r[x]) {
                const int side = (x - cx) * uy - (y - cy) * ux > 0 ? 1 : 0;
                sum[side] += g[x];
                ++n[side];
            }
    }
    if (n[0] == 0 || n[1] == 0)
        return false;
    return std::abs(sum[0] / n[0] - sum[1] / n[1]) > std::max(side_floor, depth * side_step);
}

// Whether the curve lies on top of the picture: its ring is not of its own
// level, as the rest of a larger shape of that level would be. The ground
// changes along a long curve (clouds, shading): the curve's level and its
// ring's are compared tile by tile.
bool lies_on_top(const cv::Mat& picture, const Body& body)
{
    const cv::Mat own = body.curve & body.pixels;
    cv::Mat near, far;
    cv::dilate(own, near, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    cv::dilate(own, far, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(9, 9)));
    const cv::Mat ring = far & ~near;
    const cv::Mat grey = half_of(picture, body.box);
    int ring_pixels = 0, like = 0, tiles = 0, uneven = 0;
    for (int ty = 0; ty < grey.rows; ty += ring_tile)
        for (int tx = 0; tx < grey.cols; tx += ring_tile) {
            const cv::Rect tile = cv::Rect(tx, ty, ring_tile, ring_tile) & cv::Rect(0, 0, grey.cols, grey.rows);
            const int mine = cv::countNonZero(own(tile));
            const int round = cv::countNonZero(ring(tile));
            if (mine == 0 || round == 0)
                continue;
            const double level = cv::mean(grey(tile), own(tile))[0];
            const double around = cv::mean(grey(tile), ring(tile))[0];
            const double depth = std::abs(around - level);
            const double sign = around > level ? 1.0 : -1.0;
            ++tiles;
            if (sides_differ(grey(tile), own(tile), ring(tile), depth))
                ++uneven;
            for (int y = tile.y; y < tile.y + tile.height; ++y) {
                const uchar* g = grey.ptr<uchar>(y);
                const uchar* r = ring.ptr<uchar>(y);
                for (int x = tile.x; x < tile.x + tile.width; ++x)
                    if (r[x] && sign * (double(g[x]) - level) < depth * ring_likeness)
                        ++like;
            }
            ring_pixels += round;
        }
    return ring_pixels > 0 && like <= ring_pixels * ring_share && uneven <= tiles * uneven_share;
}

// A thin piece of ridge: where it lies, its centre and its main direction.
struct Piece {
    int label;
    cv::Rect box;
    cv::Point2f centre;
    cv::Point2f along;
};

Piece piece_of(int label, const cv::Mat& labels, const int* st)
{
    const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
    const cv::Moments m = cv::moments(labels(box) == label, true);
    const double angle = 0.5 * std::atan2(2 * m.mu11, m.mu20 - m.mu02);
    const double area = std::max(1.0, m.m00);
    return {label, box, cv::Point2f(float(box.x + m.m10 / area), float(box.y + m.m01 / area)),
            cv::Point2f(float(std::cos(angle)), float(std::sin(angle)))};
}

// Whether a short curve has a like beside it, roughly parallel and off to
// its side rather than on along it (where the rest of a broken hair lies):
// one of a row of lashes.
bool in_a_row(const Piece& piece, const std::vector<Piece>& pieces, const std::vector<uchar>& curve)
{
    if (std::max(piece.box.width, piece.box.height) >= row_length)
        return false;
    const cv::Rect around(piece.box.x - row_reach, piece.box.y - row_reach, piece.box.width + 2 * row_reach,
                          piece.box.height + 2 * row_reach);
    int likes = 0;
    for (const Piece& other : pieces) {
        if (curve[size_t(other.label)] || (other.box & around).area() == 0)
            continue;
        const cv::Point2f d = other.centre - piece.centre;
        const float on = std::abs(d.dot(piece.along));
        const float beside = std::abs(d.x * piece.along.y - d.y * piece.along.x);
        if (beside > on && std::abs(other.along.dot(piece.along)) > parallel)
            ++likes;
    }
    return likes >= row_likes;
}

// Whether line work of the picture (not of the piece's own curve) comes
// within structure_gap of the piece.
bool beside_line_work(const Piece& piece, const cv::Mat& labels, const std::vector<uchar>& work, const std::vector<uchar>& curve)
{
    if (std::max(piece.box.width, piece.box.height) >= row_length)
        return false;
    const cv::Rect box = cv::Rect(piece.box.x - structure_gap, piece.box.y - structure_gap,
                                  piece.box.width + 2 * structure_gap, piece.box.height + 2 * structure_gap)
                         & cv::Rect(0, 0, labels.cols, labels.rows);
    for (int y = box.y; y < box.y + box.height; ++y) {
        const int* l = labels.ptr<int>(y);
        for (int x = box.x; x < box.x + box.width; ++x)
            if (work[size_t(l[x])] && !curve[size_t(l[x])])
                return true;
    }
    return false;
}

// The chains of the pieces of ridge: a broken hair's pieces as one.
HairChains::Chains chains_of(const std::vector<Piece>& pieces, const cv::Mat& labels)
{
    std::vector<int> ids;
    std::vector<cv::Rect> boxes;
    for (const Piece& p : pieces) {
        ids.push_back(p.label);
        boxes.push_back(p.box);
    }
    return HairChains::link(labels, ids, boxes);
}

// The strongest seed of a chain's pieces, as a share of its bar.
float strongest(const std::vector<size_t>& members, const std::vector<Piece>& pieces, const std::vector<float>& strength)
{
    float best = 0.0f;
    for (size_t k : members)
        best = std::max(best, strength[size_t(pieces[k].label)]);
    return best;
}

// The extent of the longest piece of a chain.
int longest(const std::vector<size_t>& members, const std::vector<Piece>& pieces)
{
    int most = 0;
    for (size_t k : members)
        most = std::max({most, pieces[k].box.width, pieces[k].box.height});
    return most;
}

// What the tests of a curve look at.
struct Sight {
    const cv::Mat& labels;
    const cv::Mat& contrast;
    const cv::Mat1f& floors;
    const cv::Mat& picture;
    const cv::Mat& colour;
    const std::vector<Piece>& pieces;
    const std::vector<uchar>& work;
    // The labels of the curve's own pieces.
    const std::vector<uchar>& curve;
};

// Whether the chain of pieces is a hair: no piece of it one of a row or
// beside line work of the picture (unless the pieces make a chain longer
// than any lash: a loop's two sides are no row), its body alone, on top of
// the picture and grey over its ground, and no lash growing out of another
// surface.
bool is_hair(const std::vector<size_t>& members, float length, const Sight& s, Body& body)
{
    cv::Rect box = s.pieces[members.front()].box;
    const bool longer_than_lashes = members.size() > 1 && length >= row_length;
    for (size_t k : members) {
        const Piece& p = s.pieces[k];
        if (!longer_than_lashes && (in_a_row(p, s.pieces, s.curve) || beside_line_work(p, s.labels, s.work, s.curve)))
            return false;
        box |= p.box;
    }
    body = body_of(s.curve, box, s.labels, s.contrast, s.floors);
    if (!body.alone || !lies_on_top(s.picture, body))
        return false;
    const cv::Mat grey = half_of(s.picture, body.box);
    const cv::Mat own = body.curve & body.pixels;
    return !CurveEnds::both_run_on(grey, own) && grey_over_ground(s.colour, body)
           && !(length < longest_lash && CurveEnds::one_meets_another(grey, own));
}

// Marks the curve and its soft edge (the body within a few pixels of it) at
// full scale, where it stands above the floor.
void mark(cv::Mat& mask, const cv::Mat& full_contrast, const cv::Mat1f& floors, const Body& body)
{
    cv::Mat near;
    cv::dilate(body.curve, near, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
    const cv::Mat marked = (near & body.pixels) | body.curve;
    const cv::Rect wide = cv::Rect(body.box.x * 2, body.box.y * 2, body.box.width * 2, body.box.height * 2)
                          & cv::Rect(0, 0, mask.cols, mask.rows);
    cv::Mat full;
    cv::resize(marked, full, cv::Size(body.box.width * 2, body.box.height * 2), 0, 0, cv::INTER_NEAREST);
    // At full scale only what stands above the floor: the half scale's
    // blocky pixels would widen every hair.
    cv::Mat own = full(cv::Rect(0, 0, wide.width, wide.height)).clone();
    // (An odd last row or column of the scan has no half-scale pixel of
    // its own: it takes the block before it.)
    for (int y = 0; y < wide.height; ++y) {
        const uchar* c = full_contrast.ptr<uchar>(wide.y + y) + wide.x;
        const float* bar = floors.ptr<float>(std::min(floors.rows - 1, (wide.y + y) / 2 / block_side));
        uchar* o = own.ptr<uchar>(y);
        for (int x = 0; x < wide.width; ++x)
            if (o[x] && float(c[x]) < bar[std::min(floors.cols - 1, (wide.x + x) / 2 / block_side)] * full_floor_share)
                o[x] = 0;
    }
    mask(wide).setTo(1, own);
}

// The bars of one search for curves along the ridge.
struct Bars {
    float seed_spreads;
    float grow_spreads;
    float seed_share;
    float grow_share;
    // The least length of a chain with a piece of shortest_piece or more,
    // and of one made only of shorter pieces.
    int least_length;
    int least_broken_length;
    // The search looks only where the ridge's spread around a block is at
    // most this.
    float widest_spread;
};

// The curves that stand clear of the grain; then, at bars nearer to it, the
// long ones only: a faint hair is a long chain where grain makes short
// pieces. On quiet ground only (sky, skin, a smooth print: the ridge's
// spread within two levels), where the floors rather than the grain set the
// clear bars; on busy ground the bars nearer the grain find twigs and
// lashes.
const Bars clear_bars{seed_spreads, grow_spreads, seed_share, grow_share, shortest_piece, shortest_chain,
                      std::numeric_limits<float>::max()};
const Bars faint_bars{5.0f, 2.5f, 0.4f, 0.2f, shortest_faint_chain, shortest_faint_chain, 5.0f};

// The seed and grow bars of a search, out of reach where it does not look.
void bars_for(const cv::Mat1f& median, const cv::Mat1f& spread, const Bars& b, int faint, cv::Mat1f& seeds, cv::Mat1f& grows)
{
    seeds = bars_of(median, spread, b.seed_spreads, float(faint) * b.seed_share * ridge_scale);
    grows = bars_of(median, spread, b.grow_spreads, float(faint) * b.grow_share * ridge_scale);
    cv::Mat1f around;
    cv::dilate(spread, around, cv::Mat::ones(3, 3, CV_8U));
    const cv::Mat busy = around > b.widest_spread;
    seeds.setTo(cv::Scalar(std::numeric_limits<float>::max()), busy);
    grows.setTo(cv::Scalar(std::numeric_limits<float>::max()), busy);
}

// What the marks are read from: the contrast at half and at full scale, the
// floors of the contrast, the picture and its colours.
struct Ground {
    const cv::Mat& contrast;
    const cv::Mat& full_contrast;
    const cv::Mat1f& floors;
    const cv::Mat& picture;
    const cv::Mat& colour;
};

// Marks the curves found along the ridge at the given bars.
void find_curves(cv::Mat& mask, const cv::Mat& ridge, const cv::Mat1f& median, const cv::Mat1f& spread, const Ground& g,
                 int faint, const Bars& b)
{
    cv::Mat1f seeds, grows;
    bars_for(median, spread, b, faint, seeds, grows);
    RunComponents components;
    cv::Mat stats, centres;
    const int count = components.label(above(ridge, grows), stats, centres);
    const cv::Mat& labels = components.labels();
    const std::vector<float> strength = seed_strengths(components, count, ridge, seeds);
    // Thin pieces of ridge (the candidates, and the likes of a row) and long
    // ridges (line work).
    std::vector<Piece> pieces;
    std::vector<uchar> work(size_t(count), 0);
    for (int i = 1; i < count; ++i) {
        const int* st = stats.ptr<int>(i);
        const int extent = std::max(st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
        if (strength[size_t(i)] < like_share || extent < like_extent)
            continue;
        if (st[cv::CC_STAT_AREA] <= extent * widest_band)
            pieces.push_back(piece_of(i, labels, st));
        if (extent >= line_work)
            work[size_t(i)] = 1;
    }
    const HairChains::Chains chains = chains_of(pieces, labels);
    std::vector<std::vector<size_t>> members(chains.length.size());
    for (size_t k = 0; k < pieces.size(); ++k)
        members[size_t(chains.of_piece[k])].push_back(k);
    std::vector<uchar> curve(size_t(count), 0);
    for (size_t c = 0; c < members.size(); ++c) {
        // A chain of pieces each too short on its own must be long.
        const int least = longest(members[c], pieces) < shortest_piece ? b.least_broken_length : b.least_length;
        if (chains.length[c] < float(least) || strongest(members[c], pieces, strength) < 1.0f)
            continue;
        for (size_t k : members[c])
            curve[size_t(pieces[k].label)] = 1;
        const Sight sight{labels, g.contrast, g.floors, g.picture, g.colour, pieces, work, curve};
        Body body;
        if (is_hair(members[c], chains.length[c], sight, body))
            mark(mask, g.full_contrast, g.floors, body);
        for (size_t k : members[c])
            curve[size_t(pieces[k].label)] = 0;
    }
}

} // namespace

void HairFinder::find(cv::Mat& mask, const cv::Mat& full_contrast, const cv::Mat& picture, const cv::Mat& colour, int faint)
{
    if (full_contrast.cols < 2 || full_contrast.rows < 2)
        return;
    // Searched at half the scale: a hair's ridge keeps most of its height
    // (the contrast is already a mean over 3 x 3) at a quarter of the work.
    cv::Mat contrast;
    cv::resize(full_contrast, contrast, cv::Size(full_contrast.cols / 2, full_contrast.rows / 2), 0, 0, cv::INTER_AREA);
    cv::Mat ridge;
    ridges(contrast, ridge);
    cv::Mat1f median, spread;
    block_spreads(ridge, median, spread);
    cv::Mat1f c_median, c_spread;
    block_spreads(contrast, c_median, c_spread);
    const cv::Mat1f floors = bars_of(c_median, c_spread, floor_spreads, float(faint) * floor_share);
    const Ground ground{contrast, full_contrast, floors, picture, colour};
    find_curves(mask, ridge, median, spread, ground, faint, clear_bars);
    find_curves(mask, ridge, median, spread, ground, faint, faint_bars);
}
