#include "engine/litwoodfinder.h"

#include <algorithm>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "engine/blobshape.h"
#include "engine/dusthue.h"
#include "engine/largeimages.h"
#include "engine/neighbourgrid.h"
#include "engine/neighbourhood.h"
#include "engine/runcomponents.h"
#include "engine/squarefilter.h"

namespace {

// All figures below were set on drawn prints and film frames (with the
// truth of their dust) apart from those the tests and the benchmark use.

// The wood's level: an opening as wide as a speck, which takes a light
// speck away and keeps the dark twigs. The sky's: a closing wide enough to
// fill the boughs.
const int wood_reach = 12;
const int sky_reach = 24;
// A speck's pixels stand least_lift levels (or the faintest level) above
// the wood and below_sky below the sky; an opening of opening_reach takes
// the soft edges of the twigs away, which lie between the two as well.
const int least_lift = 12;
const int below_sky = 15;
const int opening_reach = 1;
// A blob of those pixels is a speck's size and compact.
const int longest_blob = 32;
const int largest_blob = 700;
const BlobShape::Limits limits{20, 0.4, 2.0, 0.8};
// The work is done in blocks of work_side pixels that hold line work, at
// least least_work of their pixels, and their neighbours (a speck's window
// reaches into them); each is filtered with a margin of work_margin, as
// far as the filters above reach.
const int work_side = 256;
const double least_work = 0.01;
const int work_margin = 2 * sky_reach + 8;
// A speck touching a twig's soft edge or a thinner twig runs into them at
// that lift; its own pixels keep peak_share of the highest lift within
// peak_reach, and those of the twig's edge beside it do not.
const int peak_reach = 3;
const float peak_share = 0.6f;
// Holes in a canopy come in crowds: a speck has at most crowd_limit other
// pieces of point_area pixels or more within crowd_radius, unless it is
// wide_area pixels or more (no hole that wide stays as far below the sky
// as the lift share below allows), or its colour tells it plainly: the sky
// through a hole would be plain_margin levels further off it than a layer,
// and it has at most dense_limit such pieces around (the paper between a
// printed screen's dots has many more).
const int point_area = 6;
const int crowd_radius = 40;
const int crowd_limit = 3;
const int wide_area = 60;
const float plain_margin = 15.0f;
const int dense_limit = 24;
// A blob already marked for seen_share of its pixels is done.
const double seen_share = 0.3;
// The wood of the ring: its pixels within wood_margin of the wood's level
// under the blob, at least least_wood of them, and not saturated (bark is
// dull, leaves are not): a ratio of chroma to luminance of at most
// dull_ratio. The sky: the pixels within sky_margin of the sky's level in
// the blob's box grown by sky_window, at least least_sky of them, at
// least sky_above levels lighter than the blob.
const float wood_margin = 12.0f;
const int least_wood = 8;
const float dull_ratio = 0.5f;
const int sky_margin = 4;
const int sky_window = 16;
const int least_sky = 12;
const float sky_above = 15.0f;
// The blob's colour is that of a grey layer of grey_level over the wood
// (within layer_error levels), nearer it by hole_margin than to the sky
// seen through a hole, the two at least least_apart levels apart. Its lift is
// at least lift_factor faintest levels (and least_mean_lift), at most
// lift_share of the way from the wood to the sky: a hole wide enough for
// the opening above lets the sky through further than that.
const float grey_level = 245.0f;
const float layer_error = 8.0f;
const float hole_margin = 3.0f;
const float least_apart = 6.0f;
const float least_mean_lift = 16.0f;
const float lift_factor = 2.0f;
const float lift_share = 0.45f;

// A speck as light as the sky, or lighter, shows no contrast against it,
// but where the sky has a colour of its own the grey it lays over the wood
// tells it from the sky seen through a hole. Its pixels stand bright_lift
// levels (or lift_factor faintest levels) above the wood and keep at most
// grey_chroma levels of chroma (the largest less the smallest channel of a
// 3 x 3 mean); its blob holds least_bright_area pixels or more (the JPEG
// of a print greys smaller holes, whose chroma it spreads into the wood).
// The sky is judged beyond sky_gap of the blob (a closing lifts the pixels
// about a speck lighter than the sky to the speck's level): its mean keeps
// sky_chroma levels of chroma and its least coloured tenth grey_sky_chroma
// (a hole under a grey cloud is grey too). The blob is a grey layer within
// bright_error levels (the dust's own tone spreads about grey_level),
// bright_margin nearer it than the sky through a hole, and at most
// 1 / least_room as far above the wood as the sky is: a light far above
// the ground around is a highlight, a catch-light on an iris.
const int bright_lift = 24;
const int grey_chroma = 12;
const int least_bright_area = 36;
const int sky_gap = 2;
const float sky_chroma = 30.0f;
const float grey_sky_chroma = 15.0f;
const float bright_error = 12.0f;
const float bright_margin = 20.0f;
const float least_room = 0.6f;

using Blob = BlobShape::Blob;

// The pixels lighter than the wood by lift or more and darker than the sky;
// with peaks given (the highest lift around), only those near their peak.
cv::Mat between_wood_and_sky(const cv::Mat& picture, const cv::Mat& wood, const cv::Mat& sky, int lift,
                             const cv::Mat& peaks = cv::Mat())
{
    cv::Mat binary(picture.size(), CV_8U);
    for (int y = 0; y < picture.rows; ++y) {
        const uchar* g = picture.ptr<uchar>(y);
        const uchar* w = wood.ptr<uchar>(y);
        const uchar* s = sky.ptr<uchar>(y);
        const uchar* t = peaks.empty() ? nullptr : peaks.ptr<uchar>(y);
        uchar* o = binary.ptr<uchar>(y);
        for (int x = 0; x < picture.cols; ++x) {
            const int own = int(g[x]) - int(w[x]);
            o[x] = own >= lift && int(s[x]) - int(g[x]) >= below_sky && (t == nullptr || float(own) >= peak_share * float(t[x]))
                       ? 1 : 0;
        }
    }
    return binary;
}

// The compact blobs of a speck's size among the components of binary, and
// the centres of all its pieces of point_area or more.
std::vector<Blob> blobs_of(const cv::Mat& binary, RunComponents& components, std::vector<cv::Point2f>& points)
{
    cv::Mat stats, centres;
    const int count = components.label(binary, stats, centres);
    const cv::Mat& labels = components.labels();
    std::vector<Blob> blobs;
    for (int i = 1; i < count; ++i) {
        const int* st = stats.ptr<int>(i);
        const cv::Point2f centre(float(centres.ptr<double>(i)[0]), float(centres.ptr<double>(i)[1]));
        if (st[cv::CC_STAT_AREA] >= point_area)
            points.push_back(centre);
        if (st[cv::CC_STAT_AREA] < limits.least_area || st[cv::CC_STAT_AREA] > largest_blob
            || st[cv::CC_STAT_WIDTH] > longest_blob || st[cv::CC_STAT_HEIGHT] > longest_blob)
            continue;
        const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
        const cv::Mat shape = labels(box) == i;
        if (BlobShape::compact(shape, limits, cv::moments(shape, true)))
            blobs.push_back({box, shape, centre, st[cv::CC_STAT_AREA], 0});
    }
    return blobs;
}

cv::Vec3f colour_of(const cv::Scalar& s)
{
    return cv::Vec3f(float(s[0]), float(s[1]), float(s[2]));
}

float luma_of(const cv::Vec3f& c)
{
    return 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
}

// The mean colours a blob is judged by: its own, its ring's wood and the
// sky around it; false when the ring holds too little wood or the window
// too little sky.
bool colours_of(const Blob& b, const cv::Mat& picture, const cv::Mat& colour, const cv::Mat& wood, const cv::Mat& sky,
                cv::Vec3f& own, cv::Vec3f& bark, cv::Vec3f& light)
{
    const Neighbourhood::Ring r = Neighbourhood::ring_of(b.box, b.shape, picture);
    const float wood_level = float(cv::mean(wood(r.wide), r.own)[0]);
    const cv::Mat wood_ring = r.ring & (picture(r.wide) <= wood_level + wood_margin);
    const cv::Rect window = Neighbourhood::grown(b.box, sky_window, picture);
    cv::Mat below;
    cv::subtract(sky(window), picture(window), below);
    const cv::Mat at_sky = below <= sky_margin;
    if (cv::countNonZero(wood_ring) < least_wood || cv::countNonZero(at_sky) < least_sky)
        return false;
    own = colour_of(cv::mean(colour(r.wide), r.own));
    bark = colour_of(cv::mean(colour(r.wide), wood_ring));
    light = colour_of(cv::mean(colour(window), at_sky));
    return true;
}

// How much nearer the blob's colour lies to that of a grey layer over dull
// wood than to that of the sky seen through a hole in it, at a lift a
// speck has; 0 when it is no such layer.
float layer_margin(const Blob& b, const cv::Mat& picture, const cv::Mat& colour, const cv::Mat& wood, const cv::Mat& sky,
                   int faint)
{
    cv::Vec3f own, bark, light;
    if (!colours_of(b, picture, colour, wood, sky, own, bark, light))
        return 0.0f;
    const float lift = luma_of(own) - luma_of(bark);
    const float room = luma_of(light) - luma_of(bark);
    if (lift < std::max(least_mean_lift, lift_factor * float(faint)) || lift > lift_share * room
        || luma_of(light) < luma_of(own) + sky_above || DustHue::chroma_ratio(cv::Scalar(bark[0], bark[1], bark[2])) > dull_ratio)
        return 0.0f;
    const float a = std::clamp(lift / std::max(1.0f, grey_level - luma_of(bark)), 0.0f, 1.0f);
    const cv::Vec3f layer = bark + a * (cv::Vec3f::all(grey_level) - bark);
    const cv::Vec3f hole = bark + (lift / room) * (light - bark);
    const float to_layer = float(cv::norm(own - layer));
    const float margin = float(cv::norm(own - hole)) - to_layer;
    return to_layer <= layer_error && margin > hole_margin && float(cv::norm(layer - hole)) >= least_apart ? margin : 0.0f;
}

// How many other points stand within the crowd radius of the blob.
int crowd_of(const Blob& b, const std::vector<cv::Point2f>& points, const NeighbourGrid& grid)
{
    return grid.count_near(int(b.centre.x), int(b.centre.y), [&](int j) {
        const cv::Point2f d = points[size_t(j)] - b.centre;
        return d.dot(d) <= float(crowd_radius * crowd_radius);
    }) - 1;
}

// The levels of the wood and the sky, and the blobs' pixels between them
// (all of them, and those near their peak), over the blocks with work.
struct Levels {
    cv::Mat wood;
    cv::Mat sky;
    cv::Mat plain;
    cv::Mat near_peak;
    cv::Mat grey_lit;
};

// The blocks of work_side that hold line work, and those beside them.
std::vector<cv::Rect> blocks_with_work(const cv::Mat& line_work)
{
    const int columns = (line_work.cols + work_side - 1) / work_side;
    const int rows = (line_work.rows + work_side - 1) / work_side;
    cv::Mat1b busy(rows, columns, uchar(0));
    for (int by = 0; by < rows; ++by)
        for (int bx = 0; bx < columns; ++bx) {
            const cv::Rect block = cv::Rect(bx * work_side, by * work_side, work_side, work_side)
                                   & cv::Rect(0, 0, line_work.cols, line_work.rows);
            busy(by, bx) = cv::countNonZero(line_work(block)) >= least_work * block.area() ? 1 : 0;
        }
    cv::dilate(busy, busy, cv::Mat::ones(3, 3, CV_8U));
    std::vector<cv::Rect> blocks;
    for (int by = 0; by < rows; ++by)
        for (int bx = 0; bx < columns; ++bx)
            if (busy(by, bx))
                blocks.push_back(cv::Rect(bx * work_side, by * work_side, work_side, work_side)
                                 & cv::Rect(0, 0, line_work.cols, line_work.rows));
    return blocks;
}

// The chroma of the pixel at x of a row of RGB888.
int chroma_at(const uchar* row, int x)
{
    const uchar* c = row + 3 * x;
    return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
}

// The pixels bright_lift (or lift) above the wood that keep no more than
// grey_chroma of chroma in the 3 x 3 mean of colour.
cv::Mat grey_above_wood(const cv::Mat& picture, const cv::Mat& colour, const cv::Mat& wood, int lift)
{
    cv::Mat smooth;
    cv::blur(colour, smooth, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    cv::Mat binary(picture.size(), CV_8U);
    for (int y = 0; y < picture.rows; ++y) {
        const uchar* g = picture.ptr<uchar>(y);
        const uchar* w = wood.ptr<uchar>(y);
        const uchar* c = smooth.ptr<uchar>(y);
        uchar* o = binary.ptr<uchar>(y);
        for (int x = 0; x < picture.cols; ++x)
            o[x] = int(g[x]) - int(w[x]) >= lift && chroma_at(c, x) <= grey_chroma ? 1 : 0;
    }
    return binary;
}

// Fills the levels over one block, filtering it with its margin.
void levels_in(const cv::Rect& block, const cv::Mat& picture, const cv::Mat& colour, int lift, int bright, Levels& levels)
{
    const cv::Rect wide = Neighbourhood::grown(block, work_margin, picture);
    const cv::Rect core = block - wide.tl();
    const cv::Mat part = picture(wide);
    cv::Mat wood, sky, between, raised, peaks;
    SquareFilter::open(part, wood, between, wood_reach);
    SquareFilter::close(part, sky, between, sky_reach);
    cv::Mat plain = between_wood_and_sky(part, wood, sky, lift);
    SquareFilter::open(plain, plain, between, opening_reach);
    cv::subtract(part, wood, raised);
    SquareFilter::dilate(raised, peaks, peak_reach);
    cv::Mat near_peak = between_wood_and_sky(part, wood, sky, lift, peaks);
    SquareFilter::open(near_peak, near_peak, between, opening_reach);
    cv::Mat grey_lit = grey_above_wood(part, colour(wide), wood, bright);
    SquareFilter::open(grey_lit, grey_lit, between, opening_reach);
    grey_lit(core).copyTo(levels.grey_lit(block));
    wood(core).copyTo(levels.wood(block));
    sky(core).copyTo(levels.sky(block));
    plain(core).copyTo(levels.plain(block));
    near_peak(core).copyTo(levels.near_peak(block));
}

// Paints the blobs of binary that are not yet marked, stand apart from
// the holes around them and are grey layers on the wood.
void paint_layers(cv::Mat& mask, const cv::Mat& binary, const cv::Mat& picture, const cv::Mat& colour, const cv::Mat& wood,
                  const cv::Mat& sky, int faint, RunComponents& components)
{
    std::vector<cv::Point2f> points;
    const std::vector<Blob> blobs = blobs_of(binary, components, points);
    NeighbourGrid grid(picture.size(), crowd_radius);
    for (size_t i = 0; i < points.size(); ++i)
        grid.add(int(points[i].x), int(points[i].y), int(i));
    std::vector<uchar> keep(blobs.size(), 0);
    for (size_t i = 0; i < blobs.size(); ++i) {
        const Blob& b = blobs[i];
        if (cv::countNonZero(mask(b.box) & b.shape) > seen_share * b.area)
            continue;
        const float margin = layer_margin(b, picture, colour, wood, sky, faint);
        if (margin <= 0.0f)
            continue;
        const int crowd = b.area >= wide_area ? 0 : crowd_of(b, points, grid);
        keep[i] = crowd <= crowd_limit || (margin >= plain_margin && crowd <= dense_limit);
    }
    BlobShape::paint(mask, blobs, keep);
}

// The mean colours a light blob is judged by, as colours_of gives them,
// with the sky taken beyond sky_gap of the blob.
bool bright_colours_of(const Blob& b, const cv::Mat& picture, const cv::Mat& colour, const cv::Mat& wood,
                       const cv::Mat& sky, cv::Vec3f& own, cv::Vec3f& bark, cv::Vec3f& light)
{
    const Neighbourhood::Ring r = Neighbourhood::ring_of(b.box, b.shape, picture);
    const float wood_level = float(cv::mean(wood(r.wide), r.own)[0]);
    const cv::Mat wood_ring = r.ring & (picture(r.wide) <= wood_level + wood_margin);
    if (cv::countNonZero(wood_ring) < least_wood)
        return false;
    own = colour_of(cv::mean(colour(r.wide), r.own));
    bark = colour_of(cv::mean(colour(r.wide), wood_ring));
    const cv::Rect window = Neighbourhood::grown(b.box, sky_window, picture);
    cv::Mat near = cv::Mat::zeros(window.size(), CV_8U);
    b.shape.copyTo(near(b.box - window.tl()), b.shape);
    cv::dilate(near, near, cv::Mat::ones(2 * sky_gap + 1, 2 * sky_gap + 1, CV_8U));
    cv::Mat below;
    cv::subtract(sky(window), picture(window), below);
    const cv::Mat at_sky = (below <= sky_margin) & (near == 0);
    if (cv::countNonZero(at_sky) < least_sky)
        return false;
    light = colour_of(cv::mean(colour(window), at_sky));
    return true;
}

// The chroma that the least coloured tenth of the sky keeps within
// sky_window of the blob: where part of the sky is grey (a cloud) a hole
// shows grey too.
float greyest_sky(const Blob& b, const cv::Mat& picture, const cv::Mat& colour, const cv::Mat& sky)
{
    const cv::Rect window = Neighbourhood::grown(b.box, sky_window, picture);
    std::vector<int> chromas;
    for (int y = window.y; y < window.y + window.height; ++y) {
        const uchar* g = picture.ptr<uchar>(y);
        const uchar* s = sky.ptr<uchar>(y);
        const uchar* c = colour.ptr<uchar>(y);
        for (int x = window.x; x < window.x + window.width; ++x)
            if (int(s[x]) - int(g[x]) <= sky_margin && !b.box.contains(cv::Point(x, y)))
                chromas.push_back(chroma_at(c, x));
    }
    if (chromas.empty())
        return 0.0f;
    const auto at = chromas.begin() + long(chromas.size() / 10);
    std::nth_element(chromas.begin(), at, chromas.end());
    return float(*at);
}

float chroma_of(const cv::Vec3f& c)
{
    return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
}

// Whether a light blob's colour is that of a grey layer over dull wood,
// plainly not that of the sky seen through a hole, however light, where
// the sky has a colour to tell them by.
bool grey_over_coloured_sky(const Blob& b, const cv::Mat& picture, const cv::Mat& colour, const cv::Mat& wood,
                            const cv::Mat& sky, int bright)
{
    cv::Vec3f own, bark, light;
    if (!bright_colours_of(b, picture, colour, wood, sky, own, bark, light))
        return false;
    const float lift = luma_of(own) - luma_of(bark);
    const float room = luma_of(light) - luma_of(bark);
    if (lift < float(bright) || room < least_room * lift || chroma_of(light) < sky_chroma
        || DustHue::chroma_ratio(cv::Scalar(bark[0], bark[1], bark[2])) > dull_ratio)
        return false;
    const float a = std::clamp(lift / std::max(1.0f, grey_level - luma_of(bark)), 0.0f, 1.0f);
    const cv::Vec3f layer = bark + a * (cv::Vec3f::all(grey_level) - bark);
    const cv::Vec3f hole = bark + std::min(1.0f, lift / room) * (light - bark);
    const float to_layer = float(cv::norm(own - layer));
    const float margin = float(cv::norm(own - hole)) - to_layer;
    return to_layer <= bright_error && margin >= bright_margin && greyest_sky(b, picture, colour, sky) >= grey_sky_chroma;
}

// Paints the blobs of binary (grey pixels well above the wood) that are
// large enough, not yet marked, few among the pieces around (as for the
// layers above) and grey layers on the wood under a coloured sky.
void paint_bright(cv::Mat& mask, const cv::Mat& binary, const cv::Mat& picture, const cv::Mat& colour, const cv::Mat& wood,
                  const cv::Mat& sky, int bright, RunComponents& components)
{
    std::vector<cv::Point2f> points;
    const std::vector<Blob> blobs = blobs_of(binary, components, points);
    NeighbourGrid grid(picture.size(), crowd_radius);
    for (size_t i = 0; i < points.size(); ++i)
        grid.add(int(points[i].x), int(points[i].y), int(i));
    std::vector<uchar> keep(blobs.size(), 0);
    for (size_t i = 0; i < blobs.size(); ++i) {
        const Blob& b = blobs[i];
        if (b.area < least_bright_area || cv::countNonZero(mask(b.box) & b.shape) > seen_share * b.area)
            continue;
        if (!grey_over_coloured_sky(b, picture, colour, wood, sky, bright))
            continue;
        keep[i] = b.area >= wide_area || crowd_of(b, points, grid) <= dense_limit;
    }
    BlobShape::paint(mask, blobs, keep);
}

} // namespace

void LitWoodFinder::find(cv::Mat& mask, const cv::Mat& picture, const cv::Mat& colour, const cv::Mat& line_work, int faint,
                         RunComponents& components)
{
    if (colour.empty())
        return;
    const std::vector<cv::Rect> blocks = blocks_with_work(line_work);
    if (blocks.empty())
        return;
    Levels levels;
    for (cv::Mat* m : {&levels.wood, &levels.sky, &levels.plain, &levels.near_peak, &levels.grey_lit})
        m->allocator = LargeImages::allocator();
    // Outside the blocks no pixel is wood or sky.
    levels.wood = cv::Mat::zeros(picture.size(), CV_8U);
    levels.sky = cv::Mat(picture.size(), CV_8U, cv::Scalar(255));
    levels.plain = cv::Mat::zeros(picture.size(), CV_8U);
    levels.near_peak = cv::Mat::zeros(picture.size(), CV_8U);
    levels.grey_lit = cv::Mat::zeros(picture.size(), CV_8U);
    const int lift = std::max(least_lift, faint);
    const int bright = std::max(bright_lift, int(lift_factor * float(faint)));
    cv::parallel_for_(cv::Range(0, int(blocks.size())), [&](const cv::Range& r) {
        for (int i = r.start; i < r.end; ++i)
            levels_in(blocks[size_t(i)], picture, colour, lift, bright, levels);
    });
    paint_layers(mask, levels.plain, picture, colour, levels.wood, levels.sky, faint, components);
    // Then the specks that run into a twig's edge at that lift.
    paint_layers(mask, levels.near_peak, picture, colour, levels.wood, levels.sky, faint, components);
    // Then those as light as the sky, grey where the sky is blue.
    paint_bright(mask, levels.grey_lit, picture, colour, levels.wood, levels.sky, bright, components);
}
