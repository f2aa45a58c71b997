#include "engine/dustfinder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/blobshape.h"
#include "engine/blockspread.h"
#include "engine/blotground.h"
#include "engine/boughspeckfinder.h"
#include "engine/broadblotfinder.h"
#include "engine/chromaspeckfinder.h"
#include "engine/curveends.h"
#include "engine/dimspeckfinder.h"
#include "engine/dusthue.h"
#include "engine/flatprofile.h"
#include "engine/greymarkfinder.h"
#include "engine/hairfinder.h"
#include "engine/huelossfinder.h"
#include "engine/largeimages.h"
#include "engine/lashcomb.h"
#include "engine/lineends.h"
#include "engine/neighbourgrid.h"
#include "engine/neighbourhood.h"
#include "engine/palemarktest.h"
#include "engine/pointpair.h"
#include "engine/pointremainder.h"
#include "engine/runcomponents.h"
#include "engine/screenmarkfinder.h"
#include "engine/seamside.h"
#include "engine/smallspeckfinder.h"
#include "engine/squarefilter.h"
#include "engine/starlessspeckfinder.h"
#include "engine/strokeaxis.h"
#include "engine/xform.h"


namespace {

// All figures below were set on drawn prints and film frames (with the
// truth of their dust) apart from those the tests and the benchmark use.

// Half the side of the square closing and opening: wider than the largest
// speck (25 px across) and any hair, so both vanish from the background.
const int background_reach = 13;
// The side of the blocks whose own contrast statistics set their bars; large
// enough that one big speck is a few hundredths of a block.
const int block_side = 128;
// The least contrast (levels against the background, after the smoothing)
// a mark reaches, by strength 1..6. Drawn dust reaches 15 levels or more in
// 95 of 100 marks before the optics and the smoothing soften it.
const int faintest[7] = {0, 30, 16, 8, 6, 5, 4};
// A block's bar is its median contrast plus spread_factor spreads (from the
// median to the upper_share percentile): texture and grain raise their own.
// The spread is the smaller of the two polarities': grain shows in both,
// while texture and the marks of one polarity inflate only their own.
const float spread_factor = 3.5f;
const double upper_share = 0.9;
// The softening takes most of the contrast of a speck of a few pixels and
// little of a larger one: a compact candidate of grown_area pixels or more
// must reach grown_share times the faintest level (a smooth swell of the
// picture or a clump of grain does not), less so from small_area up.
const int small_area = 64;
const int grown_area = 200;
const float grown_share = 1.3f;
// A mark's pixels reach down to the larger of edge_share of the faintest
// level and floor_factor spreads above the median: its soft edge, not grain.
const float edge_share = 0.45f;
const float floor_factor = 1.8f;
// Grain is finer than the marks: the mean contrast over this square keeps a
// mark's and loses most of the grain's peaks.
const int soften_side = 3;
// Candidates longer or larger than any hair or speck are part of the
// picture's own structure (branches, edges, halftone networks).
const int longest_mark = 460;
const int largest_area = 5000;
// Longer than a speck and wider than a hair: a piece of a bough or a trunk.
// What is left of a candidate after an erosion that removes any hair (with
// its soft edges) reaches beyond speck_core.
const int speck_extent = 40;
const int hair_reach = 4;
const int speck_core = 20;
// The core a wide speck keeps after that erosion, at the least: the twigs'
// pieces of core between their forks are smaller.
const int strung_core = 100;
// Candidates with this many likes (at least a third their size) within the
// radius are detail that repeats: lashes, dots, leaves.
const int crowd_radius = 48;
const int crowd_limit = 4;
// Lashes stand in rows. A stroke (at least stroke_elongation widths long)
// with row_limit strokes beside it is one of a row: of lengths and peak
// contrasts within row_length_ratio and row_peak_ratio of its own,
// directions within about 25 degrees (row_parallel the cosine), off to its
// side more than along its axis (row_sideways the cosine: the pieces of one
// hair lie along it), within row_reach of its lengths and at most row_cells
// grid cells. A shape of thin lines that is no stroke (two lashes touching
// at their roots: at least thin_extent long, no more than thin_core of it
// left after an erosion by thin_reach) counts its row-mates in any
// direction.
const float stroke_elongation = 2.5f;
const int row_limit = 2;
const float row_length_ratio = 2.0f;
const float row_parallel = 0.9f;
const float row_sideways = 0.6f;
const float row_reach = 3.0f;
const int row_cells = 3;
const int thin_extent = 10;
const int thin_reach = 2;
const double thin_core = 0.1;
const float row_peak_ratio = 1.6f;
// The lashes of a row are not all alike: a thinner one among them shows a
// fainter peak, within faint_peak_ratio of theirs, and the last one at the
// row's end has one row-mate. Either stands in the row when row_end_limit
// of its row-mates of such peaks stand in rows themselves (the twigs beside
// a faint hair do not).
const float faint_peak_ratio = 2.0f;
const int row_end_limit = 1;
// Candidates of comb_area pixels or more may be combs of lashes run
// together.
const int comb_area = 40;
// Beside a row, a comb of comb_teeth lashes or more is the row's own line
// work (the first lashes at an eye's corner run into the lid's line), and
// so is a flat piece no larger than row_work_extent with row_work_mates
// candidates of rows around it whose top is made of thin lines: less than
// thin_top_share of the top keeps its pixels under a 3 x 3 erosion (lashes
// that cross one another, or the lower lashes at the eye's outer corner
// that run together side by side; the soft lashes of film keep up to 0.45
// of it), where a speck's top is a solid patch.
// Such a piece may be a stroke when it is wider than hair_width: several
// lashes side by side, where a hair passing the lashes is a single line.
const size_t comb_teeth = 3;
const int row_work_extent = 80;
const int row_work_mates = 1;
const double thin_top_share = 0.5;
const float hair_width = 8.0f;
// A candidate longer than a speck whose middle line has line_ends free ends
// or more, each at the tip of a branch of at least end_branch pixels, is
// line work too, rows or none around it: the lid's end with its lashes (a
// speck on the lid's line cuts it off from the rest), a twig with its
// shoots. A hair, however it curls, has two ends, four where two cross.
const int line_ends = 5;
const int end_branch = 4;
const int brush_extent = 16;
// A brush whose shoots run together at their roots shows an end fewer; it
// fills little of its convex hull (a fan of shoots with sky between them),
// where a speck of overlapping discs fills nearly all of it.
const int hollow_brush_ends = 4;
const double brush_solid = 0.8;
// Unless its longest leg off its longest way is at most crossed_leg_share of
// that way: a hair across a row of lashes, which it crosses near their
// middles (the leg is half a lash, 0.06-0.1 of the hair), where the lid's end
// leaves lashes as long as itself (0.3 of its way or more).
const double crossed_leg_share = 0.2;
// At the eye's corner the lid's end may leave only two lashes, which fan out
// from it: a comb whose teeth are no pieces of one line, with comb_line_ends
// ends and comb_mates likes or more around it (the other lashes of the
// corner), is line work too. A scratch that its top breaks into pieces keeps
// them on one line, and two hairs or scratches that cross on the sky stand
// alone.
const int comb_line_ends = 4;
const int comb_mates = 2;
// Lashes at a large eye's corners: strokes shortest_lash to longest_lash
// long with lash_mates strokes around them. Their ends are read lash_margin
// around their box.
const int shortest_lash = 20;
const int longest_lash = 200;
const int lash_mates = 2;
const int lash_margin = 10;
// A hair laid across a row of lashes makes one shape with the lashes it
// crosses, with crossing_ends ends or more; the lashes at a large eye's
// corners, alone or run together, show fewer.
const int crossing_ends = 4;
// A field of points (stars) around a soft candidate: at least point_limit
// candidates of at most point_area pixels and point_share of a like's bar in
// the 3 x 3 cells of the crowd radius around it.
const int point_area = 16;
const float point_share = 0.2f;
const int point_limit = 6;
// Pixels at half the peak or more that make a candidate flat-topped, as a
// speck is and a star is not; a flat speck may stand among smaller likes.
const int flat_top = 30;
// A star is a soft point no wider than the optics make it: few of its pixels
// reach three quarters of its peak, and two stars run together make an
// oblong. A compact candidate (no longer than compact_ratio widths) with
// wide_crest such pixels (faint_crest when its peak is under wide_strength
// like bars, where the grain shapes its crest) is a speck among points, unless
// crowd_limit candidates around it have crests of peer_share of its own.
const int wide_crest = 12;
const int faint_crest = 15;
const float wide_strength = 2.0f;
const float compact_ratio = 1.5f;
const float peer_share = 0.75f;
// At the edge of a star field the points lie on one side of a star only: a
// soft candidate with one_side_limit points beyond a line through it, within
// one_side_radius, is one of them.
const int one_side_limit = 5;
const int one_side_radius = 64;
// Where the stars of a field are sparse, its brightest stand with few
// neighbours within the crowd radius, but a field's soft points of light
// still stand around them further out: at least sparse_star_limit within
// twice that radius, and some small point within the crowd cells. Such a
// soft bright point, as bright as a field's stars (sparse_star_least to
// sparse_star_most like bars), is one of them; a grey speck brighter than
// any star of the field stands out.
const int sparse_star_limit = 8;
const float sparse_star_least = 1.0f;
const float sparse_star_most = 7.0f;
// A disc among points is detail when this many of its likes are discs too.
const int disc_peer_limit = 2;
// A light candidate among a star field's soft points that keeps
// remainder_least pixels once remainder_points of its peaks are taken away
// as stars is no star, no double and no triple one: a blot, alone or with a
// star on it or beside it.
const int remainder_points = 3;
const int remainder_least = 8;
// Stars run together show a crest (pixels at together_crest of the peak or
// more) in one piece for each of them, where a speck's plateau keeps one.
// Where the others are fainter than that share of the brightest (three
// stars in a triangle), their crests stand apart at fainter_crest.
const float together_crest = 0.8f;
const float fainter_crest = 0.7f;
// How near a structure of the picture a candidate may come and still be a
// mark of its own.
const int structure_gap = 6;
// Texture of a polarity: pixels that stand out from a plain closing (or
// opening) by texture_gap bars more than from the background that first lost
// the other polarity's small shapes. More than texture_share of a
// candidate's area of it within texture_reach makes the candidate texture.
const int texture_reach = 12;
const double texture_share = 0.5;
// Texture is a pattern of a compact candidate's own ground: texture whose
// ground (the plain closing's level, or the plain opening's) lies more than
// texture_ground_gap levels from the ground under the candidate is another
// surface beside it (the skin of a lid with its lashes, seen from a speck
// on the white of the eye; the leaves below a speck on the sky). Strokes
// count all the texture around them: a lash that reaches across the edge of
// the skin is still one of its row.
const int texture_ground_gap = 60;
// A flat-topped blot (a speck, not a star, a lash or a twig) is texture only
// with as much texture around it as its own area.
const double flat_texture_share = 1.0;
const float texture_gap = 1.0f;
// A light blot of at least lit_blot_area pixels among dark line work (lashes,
// twigs) is texture only when it is no lighter than the ground between the
// lines. Dark blots beside branches are as dark as the bark: the test does
// not tell them from it.
const int lit_blot_area = 40;
// So is a compact light mark of any size that stands alone, with at most
// lone_limit likes and points around (the texture there is grain, not a
// crowd of its like), or that lies in the ground between lines: at least
// gaps_share of its surround is texture (the skin between lashes).
const int lone_limit = 1;
const double gaps_share = 0.15;
// A large blot with no more than lone_limit likes around it is no texture
// either when it is lighter than the ground between the lines alone (the
// white of an eye beside it is lighter than the skin between the lashes),
// read from at least least_gaps of its pixels. Small points around do not
// make it one of them.
const int least_gaps = 50;
// The likes of a mark (neighbours of a crowd, texture, structures) reach
// like_share of a bar of their own, whatever the strength: the block's median
// plus its spreads, at least like_level.
const int like_level = 14;
const float like_share = 0.6f;
// A ring pixel within this share of the mark's depth of its level is of the
// mark's own level; a ring with more than ring_share of them continues a
// larger shape (the rim of a pupil, a branch's fork).
const double ring_likeness = 0.35;
const double ring_share = 0.2;
// A compact light mark at the edge of a lighter ground (a speck on the lid's
// line over the white of the eye) has such a ring, yet it is no part of that
// ground: its crest (its pixels above its mean level) stands at least
// crest_margin levels above every ring pixel of its level, where a piece of
// the ground keeps the ground's level and grain. So does a dark mark below
// a darker ground (a speck on the iris's rim), when that ground holds the
// ring in one arc of ground_arc of it or more: the twigs that leave a fork,
// which is darker than they are, cross the ring in narrow arcs. The light
// ground is flat, its pixels spread by ground_spread levels at most (a
// standard deviation): the grain of the white, where the sky seen in
// slivers between twigs around a hole of sky shades off into the twigs.
const float crest_margin = 5.0f;
const double ground_arc = 0.4;
const double ground_spread = 6.0;
// A piece of bough between its forks: a stroke that keeps a core of
// bough_core after the erosion that removes any hair and runs on into
// texture of its polarity. It joins the texture through pixels that the
// plain closing (or opening) sees at join_level of its peak or more, within
// join_reach of its box, and meets at least join_least texture pixels of
// its own level, join_share of its area.
const int bough_core = 12;
const int join_reach = 16;
const int join_least = 8;
const double join_share = 0.1;
const float join_level = 0.5f;
// A catch-light: a light candidate at least highlight_depth above its ring,
// filling half its box, whose darker ground (below the middle of the two
// levels) closes within highlight_reach of its size on every side, a window
// of at most highlight_window. The night sky under a light speck runs on
// beyond.
const int highlight_reach = 6;
const int highlight_depth = 60;
const int highlight_window = 240;
// Levels of chroma a grey mark may show beyond those of the picture under it
// (JPEG chroma and grain); leaves, petals and lights have more.
const float hue_tolerance = 8.0f;
// Pixels added around every mark for its soft edge and the blur of the scan.
const int inpaint_margin = 2;

// The picture as the rejections see it: the polarity at hand, the smoothed
// grey and the RGB888 scan, empty for grey scans.
struct Views {
    bool dark;
    cv::Mat picture;
    cv::Mat colour;
    // The grey scan before the smoothing, for the profiles of marks.
    cv::Mat source;
};

struct Candidate {
    int label;
    int area;
    float x;
    float y;
    // Peak contrast as a share of the bar.
    float strength;
    // Whether it counts among the likes of a mark.
    bool like;
};

// The candidate's outline as a thin curve: its length along its main axis,
// its mean width across and the direction of the axis.
struct Stroke {
    float length;
    float width;
    cv::Point2f along;
    // Its peak contrast.
    float peak;
    // Whether it is drawn in thin lines, straight or not: at least
    // thin_extent long, with next to nothing left (thin_core of its area)
    // after an erosion by thin_reach. Two lashes that touch at their roots
    // are; a speck, however ragged its outline, is not.
    bool thin;
};

Stroke stroke_of(int label, const int* st, const cv::Mat& labels, int peak)
{
    const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
    const cv::Mat shape = labels(box) == label;
    const cv::Moments m = cv::moments(shape, true);
    if (m.m00 <= 0)
        return {0.0f, 0.0f, cv::Point2f(1.0f, 0.0f), float(peak), false};
    cv::Mat core;
    cv::erode(shape, core, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * thin_reach + 1, 2 * thin_reach + 1)),
              cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::Scalar(0));
    const bool thin = std::max(box.width, box.height) >= thin_extent && cv::countNonZero(core) <= thin_core * m.m00;
    const StrokeAxis axis = StrokeAxis::of(m);
    return {axis.length, axis.width, axis.along, float(peak), thin};
}

// Whether a stroke is thin and long enough to have a direction of its own.
bool is_stroke(const Stroke& s)
{
    return s.length >= stroke_elongation * s.width;
}

// Whether o, a stroke or a shape of thin lines at offset d from s, stands
// beside it as the next in a row of its like: of about its length and its
// peak contrast (lashes are alike, a hair among twigs is not) and, when s is
// a stroke, of its direction and off to its side rather than on along its
// axis (the further pieces of one hair lie along it). Two lashes that touch
// at their roots make no stroke, but stand in the row all the same.
bool next_in_row(const Stroke& s, const Stroke& o, cv::Point2f d, float peak_ratio = row_peak_ratio)
{
    const float lengths = o.length / std::max(1.0f, s.length);
    const float peaks = o.peak / std::max(1.0f, s.peak);
    const float parallel = std::abs(s.along.dot(o.along));
    const float distance = float(std::sqrt(d.dot(d)));
    const bool across = !is_stroke(s) || (parallel >= row_parallel && std::abs(s.along.dot(d)) <= row_sideways * distance);
    const bool alike = peaks >= 1.0f / peak_ratio && peaks <= peak_ratio;
    return (o.thin || is_stroke(o)) && lengths >= 1.0f / row_length_ratio && lengths <= row_length_ratio && alike && across
           && distance <= row_reach * s.length;
}

// What is left of the candidate, in its box, after an erosion that removes
// any hair with its soft edges.
cv::Mat hair_core(int label, const int* st, const cv::Mat& labels)
{
    const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
    cv::Mat core;
    cv::erode(labels(box) == label, core,
              cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * hair_reach + 1, 2 * hair_reach + 1)), cv::Point(-1, -1),
              1, cv::BORDER_CONSTANT, cv::Scalar(0));
    return core;
}

// The longer side of a candidate's core.
int core_extent(const cv::Mat& core)
{
    const cv::Rect kept = cv::boundingRect(core);
    return std::max(kept.width, kept.height);
}

// Whether a candidate's core falls apart into pieces no longer than a
// speck's core, one of them at least strung_core pixels: wide specks strung
// on a hair or a scratch, which alone keep a core, where a bough keeps a
// long one.
bool specks_on_a_line(const cv::Mat& core)
{
    cv::Mat pieces, stats, centres;
    const int count = cv::connectedComponentsWithStats(core, pieces, stats, centres, 8, CV_32S);
    int longest = 0;
    int largest = 0;
    for (int i = 1; i < count; ++i) {
        longest = std::max({longest, stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT)});
        largest = std::max(largest, stats.at<int>(i, cv::CC_STAT_AREA));
    }
    return longest <= speck_core && largest >= strung_core;
}

// Whether the candidate keeps a long core when every fibre is eroded away,
// and that core is no string of specks.
bool thick_and_long(const cv::Mat& core)
{
    return core_extent(core) > speck_core && !specks_on_a_line(core);
}

// Whether a structure of the picture (a candidate too long or too large for
// a mark) comes within structure_gap of the candidate's box: the twig beside
// its branch, the lash beside the lid and its row.
bool beside_structure(const int* st, const cv::Mat& labels, const std::vector<uchar>& structure)
{
    const cv::Rect box = cv::Rect(st[cv::CC_STAT_LEFT] - structure_gap, st[cv::CC_STAT_TOP] - structure_gap,
                                  st[cv::CC_STAT_WIDTH] + 2 * structure_gap, st[cv::CC_STAT_HEIGHT] + 2 * structure_gap)
                         & cv::Rect(0, 0, labels.cols, labels.rows);
    for (int y = box.y; y < box.y + box.height; ++y) {
        const int* l = labels.ptr<int>(y);
        for (int x = box.x; x < box.x + box.width; ++x)
            if (structure[size_t(l[x])])
                return true;
    }
    return false;
}

// The texture of a polarity around the candidate (within texture_reach of
// its box, but its own soft edge and the gaps it encloses): pixels that
// stand out from a plain closing (or opening) but not from the background
// that first lost the other polarity's small shapes. Its pixels, and those
// of the surround.
struct Texture {
    int pixels;
    int around;
};

// The level of the ground under a pixel of a polarity: the plain closing's
// (dark) or opening's (light), the picture with the plain contrast taken
// back out of it.
int ground_at(const uchar* picture, const uchar* plain, int x, bool dark)
{
    return dark ? int(picture[x]) + int(plain[x]) : int(picture[x]) - int(plain[x]);
}

// The mean level of the ground under the candidate.
double ground_under(int label, const int* st, const cv::Mat& labels, const cv::Mat& plain, const Views& views)
{
    double sum = 0;
    int count = 0;
    for (int y = st[cv::CC_STAT_TOP]; y < st[cv::CC_STAT_TOP] + st[cv::CC_STAT_HEIGHT]; ++y) {
        const int* l = labels.ptr<int>(y);
        for (int x = st[cv::CC_STAT_LEFT]; x < st[cv::CC_STAT_LEFT] + st[cv::CC_STAT_WIDTH]; ++x)
            if (l[x] == label) {
                sum += ground_at(views.picture.ptr<uchar>(y), plain.ptr<uchar>(y), x, views.dark);
                ++count;
            }
    }
    return sum / std::max(1, count);
}

// With on_ground, only the texture on the candidate's own ground counts
// (within texture_ground_gap levels of the ground under it).
Texture texture_of(int label, const int* st, const cv::Mat& labels, const cv::Mat& contrast, const cv::Mat& plain,
                   const cv::Mat1f& bars, const Views* on_ground = nullptr)
{
    const cv::Rect box = Neighbourhood::grown(
        cv::Rect(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]), texture_reach,
        contrast);
    cv::Mat own;
    cv::dilate(labels(box) == label, own, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7)));
    const double ground = on_ground ? ground_under(label, st, labels, plain, *on_ground) : 0.0;
    Texture t{0, 0};
    for (int y = box.y; y < box.y + box.height; ++y) {
        const uchar* c = contrast.ptr<uchar>(y);
        const uchar* p = plain.ptr<uchar>(y);
        const uchar* o = own.ptr<uchar>(y - box.y);
        const uchar* g = on_ground ? on_ground->picture.ptr<uchar>(y) : nullptr;
        const float* bar = bars.ptr<float>(y / block_side);
        for (int x = box.x; x < box.x + box.width; ++x) {
            if (o[x - box.x])
                continue;
            const float b = bar[x / block_side];
            ++t.around;
            if (float(p[x]) - float(c[x]) >= b * texture_gap && float(c[x]) < b * edge_share
                && (!g || std::abs(ground_at(g, p, x, on_ground->dark) - ground) <= texture_ground_gap))
                ++t.pixels;
        }
    }
    return t;
}

// The texture of a polarity (as texture_of counts it) in window: 255 on its
// pixels.
cv::Mat texture_in(const cv::Rect& window, const cv::Mat& contrast, const cv::Mat& plain, const cv::Mat1f& bars)
{
    cv::Mat texture(window.size(), CV_8U, cv::Scalar(0));
    for (int y = 0; y < window.height; ++y) {
        const uchar* c = contrast.ptr<uchar>(window.y + y) + window.x;
        const uchar* p = plain.ptr<uchar>(window.y + y) + window.x;
        const float* bar = bars.ptr<float>((window.y + y) / block_side);
        uchar* t = texture.ptr<uchar>(y);
        for (int x = 0; x < window.width; ++x) {
            const float b = bar[(window.x + x) / block_side];
            t[x] = float(p[x]) - float(c[x]) >= b * texture_gap && float(c[x]) < b * edge_share ? 255 : 0;
        }
    }
    return texture;
}

// Whether the candidate lies among texture of its own polarity: rows of
// lashes, the gaps of foliage and crowded stars are such texture; a mark on
// sky or skin has none around it. With on_ground, on its own ground only.
bool among_texture(int label, const int* st, const cv::Mat& labels, const cv::Mat& contrast, const cv::Mat& plain,
                   const cv::Mat1f& bars, double share, const Views* on_ground = nullptr)
{
    return texture_of(label, st, labels, contrast, plain, bars, on_ground).pixels > st[cv::CC_STAT_AREA] * share;
}

// The 8-connected parts of region, and for each whether it holds a seed.
std::vector<uchar> seeded_parts(const cv::Mat& region, const cv::Mat& seeds, cv::Mat& parts)
{
    const int count = cv::connectedComponents(region, parts, 8, CV_32S);
    std::vector<uchar> seeded(size_t(count), 0);
    for (int y = 0; y < parts.rows; ++y) {
        const int* p = parts.ptr<int>(y);
        const uchar* s = seeds.ptr<uchar>(y);
        for (int x = 0; x < parts.cols; ++x)
            if (s[x] && p[x])
                seeded[size_t(p[x])] = 1;
    }
    return seeded;
}

// The pixels of counted that lie in parts of region holding a seed.
int seeded_area(const cv::Mat& region, const cv::Mat& seeds, const cv::Mat& counted)
{
    cv::Mat parts;
    const std::vector<uchar> seeded = seeded_parts(region, seeds, parts);
    int area = 0;
    for (int y = 0; y < parts.rows; ++y) {
        const int* p = parts.ptr<int>(y);
        const uchar* c = counted.ptr<uchar>(y);
        for (int x = 0; x < parts.cols; ++x)
            area += c[x] && seeded[size_t(p[x])] ? 1 : 0;
    }
    return area;
}

// Whether the candidate runs on, through pixels that a plain closing (or
// opening) sees as its own polarity, into texture of that polarity and of
// its own level beside it: a piece of bough whose ends join its forks, where
// the gaps between the twigs fill in the background. The faint rest of a
// hair is no texture: both backgrounds see it alike.
bool joins_texture(int label, const int* st, const cv::Mat& labels, const cv::Mat& contrast, const cv::Mat& plain,
                   const cv::Mat1f& bars, int peak, const Views& views)
{
    const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
    const cv::Rect wide = Neighbourhood::grown(box, join_reach, contrast);
    const cv::Mat mark = labels(wide) == label;
    // Texture it joins keeps its level: the gaps between stars are as dark
    // as the sky under a dark speck, a lash's root as dark as its tip.
    const double level = cv::mean(views.picture(wide), mark)[0];
    const cv::Mat at_level = views.dark ? cv::Mat(views.picture(wide) <= level) : cv::Mat(views.picture(wide) >= level);
    cv::Mat own;
    cv::dilate(mark, own, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7)));
    cv::Mat strand(wide.size(), CV_8U), texture(wide.size(), CV_8U);
    for (int y = 0; y < wide.height; ++y) {
        const uchar* c = contrast.ptr<uchar>(wide.y + y) + wide.x;
        const uchar* p = plain.ptr<uchar>(wide.y + y) + wide.x;
        const float* bar = bars.ptr<float>((wide.y + y) / block_side);
        uchar* s = strand.ptr<uchar>(y);
        uchar* t = texture.ptr<uchar>(y);
        for (int x = 0; x < wide.width; ++x) {
            const float b = bar[(wide.x + x) / block_side];
            s[x] = float(p[x]) >= std::max(b * edge_share, float(peak) * join_level) ? 255 : 0;
            t[x] = float(p[x]) - float(c[x]) >= b * texture_gap && float(c[x]) < b * edge_share ? 255 : 0;
        }
    }
    const int joined = seeded_area(strand | mark, mark, texture & at_level & ~own);
    return joined >= std::max(double(join_least), st[cv::CC_STAT_AREA] * join_share);
}

// Whether the parts of region (the pixels of window) that hold a seed run
// on to a side of the window that lies inside the image.
bool reaches_window_side(const cv::Mat& region, const cv::Mat& seeds, const cv::Rect& window, const cv::Mat& image)
{
    cv::Mat parts;
    const std::vector<uchar> seeded = seeded_parts(region, seeds, parts);
    const bool sides[4] = {window.x > 0, window.y > 0, window.x + window.width < image.cols,
                           window.y + window.height < image.rows};
    for (int x = 0; x < parts.cols; ++x)
        if ((sides[1] && seeded[size_t(parts.at<int>(0, x))]) || (sides[3] && seeded[size_t(parts.at<int>(parts.rows - 1, x))]))
            return true;
    for (int y = 0; y < parts.rows; ++y)
        if ((sides[0] && seeded[size_t(parts.at<int>(y, 0))]) || (sides[2] && seeded[size_t(parts.at<int>(y, parts.cols - 1))]))
            return true;
    return false;
}

// Whether a light candidate's darker ground is a closed shape within
// highlight_reach of its size: the pupil and iris around a catch-light. The
// night sky under a light speck runs on beyond any such reach.
bool inside_dark_shape(int label, const cv::Rect& box, const cv::Mat& labels, const cv::Mat& picture, double level,
                       double around)
{
    if (around >= level || level - around < highlight_depth || 2 * cv::countNonZero(labels(box) == label) < box.area()
        || std::max(box.width, box.height) * highlight_reach > highlight_window)
        return false;
    const cv::Rect wide = Neighbourhood::grown(box, highlight_reach * std::max(box.width, box.height), picture);
    const cv::Mat ground = picture(wide) < around + (level - around) * 0.5;
    cv::Mat near;
    cv::dilate(labels(wide) == label, near, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    return cv::countNonZero(ground & near) > 0 && !reaches_window_side(ground, ground & near, wide, picture);
}

// The share of ring that its largest 8-connected arc of like pixels holds.
double largest_arc(const cv::Mat& like, int ring_pixels)
{
    cv::Mat arcs, stats, centres;
    const int count = cv::connectedComponentsWithStats(like, arcs, stats, centres, 8, CV_32S);
    int largest = 0;
    for (int i = 1; i < count; ++i)
        largest = std::max(largest, stats.at<int>(i, cv::CC_STAT_AREA));
    return double(largest) / std::max(1, ring_pixels);
}

// Whether a compact mark's crest stands crest_margin beyond the pixels like
// of its ring (grey, own and like in one window): it lies on the ground
// beside it, not in it: for a light mark a flat ground, for a dark one a
// ground in a wide arc.
bool beyond_like_ring(const cv::Mat& grey, const cv::Mat& own, const cv::Mat& like, double level, const cv::Rect& box,
                      bool dark, int ring_pixels)
{
    if (std::max(box.width, box.height) > speck_extent || (dark && largest_arc(like, ring_pixels) < ground_arc))
        return false;
    cv::Scalar mean, spread;
    cv::meanStdDev(grey, mean, spread, like);
    if (!dark && spread[0] > ground_spread)
        return false;
    double darkest = 0, brightest = 0;
    cv::minMaxLoc(grey, &darkest, &brightest, nullptr, nullptr, like);
    if (dark)
        return darkest - cv::mean(grey, own & (grey <= level))[0] >= crest_margin;
    return cv::mean(grey, own & (grey >= level))[0] - brightest >= crest_margin;
}

// Whether the candidate lies on top of the picture: its ring (the pixels
// two to four steps away) is not of its own level, as the rest of a larger
// dark or light shape would be (unless the mark stands beyond that part),
// it is no highlight of a small dark shape, and it keeps no hue of its own.
bool lies_on_top(int label, const int* st, const cv::Mat& labels, const Views& views)
{
    const cv::Mat& picture = views.picture;
    const cv::Mat& colour = views.colour;
    const int gap = 2;
    const int band = 4;
    const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
    const cv::Rect wide = Neighbourhood::grown(box, band, labels);
    cv::Mat own = labels(wide) == label;
    cv::Mat near, far;
    cv::dilate(own, near, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * gap + 1, 2 * gap + 1)));
    cv::dilate(own, far, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * band + 1, 2 * band + 1)));
    const cv::Mat ring = far & ~near;
    cv::Mat grey;
    picture(wide).convertTo(grey, CV_32F);
    const double level = cv::mean(grey, own)[0];
    const double around = cv::mean(grey, ring)[0];
    // Towards the surround from the mark's level: positive for a dark mark.
    const cv::Mat towards = around > level ? cv::Mat(grey - level) : cv::Mat(level - grey);
    const cv::Mat like = (towards < std::abs(around - level) * ring_likeness) & ring;
    const int ring_pixels = cv::countNonZero(ring);
    if (ring_pixels == 0
        || (cv::countNonZero(like) > ring_pixels * ring_share
            && !beyond_like_ring(grey, own, like, level, box, views.dark, ring_pixels)))
        return false;
    if (inside_dark_shape(label, box, labels, picture, level, around))
        return false;
    if (colour.empty())
        return true;
    return DustHue::off_grey(cv::mean(colour(wide), own), cv::mean(colour(wide), ring & ~like)) <= hue_tolerance;
}

// Whether a compact candidate beside the edge between two grounds lies on
// top of the flat one, and is no catch-light in the dark shape of an eye.
bool on_one_ground(int label, const int* st, const cv::Mat& labels, const Views& views)
{
    const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
    SeamSide::Levels levels;
    return SeamSide::lies_on_top(labels, label, st, views.picture, views.colour, views.dark, levels)
           && (views.dark || !inside_dark_shape(label, box, labels, views.picture, levels.mark, levels.ground));
}

// The median and the spread (from the median to the upper_share
// percentile) of the contrast of every block.
struct BlockStats {
    cv::Mat1f median;
    cv::Mat1f spread;
};

BlockStats block_stats(const cv::Mat& contrast)
{
    BlockStats stats;
    BlockSpread::of(contrast, block_side, upper_share, stats.median, stats.spread);
    return stats;
}

// The contrast bar of every block of one polarity (own), the other's
// statistics beside it: the median plus spread_factor spreads, at least the
// faintest level.
cv::Mat1f block_bars(const BlockStats& own, const BlockStats& other, int faint, cv::Mat1f& floors, cv::Mat1f& likes)
{
    const int nx = own.median.cols;
    const int ny = own.median.rows;
    cv::Mat1f bars(ny, nx);
    floors.create(ny, nx);
    likes.create(ny, nx);
    for (int by = 0; by < ny; ++by)
        for (int bx = 0; bx < nx; ++bx) {
            const float median = own.median(by, bx);
            const float spread = std::min(own.spread(by, bx), other.spread(by, bx));
            bars(by, bx) = std::max(float(faint), median + spread_factor * spread);
            likes(by, bx) = std::max(float(like_level), median + spread_factor * spread);
            floors(by, bx) = std::max(float(faint) * edge_share, median + floor_factor * (spread + 1));
        }
    // A block beside a textured one shares some of its bar: texture runs on
    // across block edges.
    cv::Mat1f spread;
    cv::dilate(bars, spread, cv::Mat::ones(3, 3, CV_8U));
    cv::Mat1f floor_spread;
    cv::dilate(floors, floor_spread, cv::Mat::ones(3, 3, CV_8U));
    floors = (floors + floor_spread) * 0.5f;
    cv::Mat1f like_spread;
    cv::dilate(likes, like_spread, cv::Mat::ones(3, 3, CV_8U));
    likes = (likes + like_spread) * 0.5f;
    return (bars + spread) * 0.5f;
}

// The candidates and the lashes of combs by grid cell, to find the
// row-mates of a stroke.
struct RowField {
    const std::vector<Candidate>& candidates;
    const std::vector<Stroke>& strokes;
    const NeighbourGrid& grid;
    // Each comb's lashes as strokes, their centres and the candidate they
    // belong to, by grid cell too.
    std::vector<Stroke> teeth;
    std::vector<cv::Point2f> tooth_at;
    std::vector<size_t> tooth_of;
    NeighbourGrid tooth_grid;
};

// The strokes and lashes of combs that stand next to stroke s at at in a
// row, but those of candidate owner and tooth self; with in_row, only those
// of candidates in rows count, of peaks within faint_peak_ratio.
int row_mates(const Stroke& s, cv::Point2f at, size_t owner, int self, const RowField& f,
              const std::vector<uchar>* in_row = nullptr)
{
    const float ratio = in_row ? faint_peak_ratio : row_peak_ratio;
    const int cell = f.grid.side();
    const float reach = std::min(row_reach * s.length, float(row_cells * cell));
    const int cells = int(std::ceil(reach / float(cell)));
    const int strokes = f.grid.count_near(int(at.x), int(at.y), [&](int j) {
        const Candidate& o = f.candidates[size_t(j)];
        return size_t(j) != owner && o.like && (!in_row || (*in_row)[size_t(j)])
               && next_in_row(s, f.strokes[size_t(j)], cv::Point2f(o.x - at.x, o.y - at.y), ratio);
    }, cells);
    const int teeth = f.tooth_grid.count_near(int(at.x), int(at.y), [&](int t) {
        return t != self && (!in_row || (*in_row)[f.tooth_of[size_t(t)]])
               && next_in_row(s, f.teeth[size_t(t)], f.tooth_at[size_t(t)] - at, ratio);
    }, cells);
    return strokes + teeth;
}

// Whether another lash of tooth t's comb stands next to it in a row: two
// lashes side by side in one candidate are lashes, not a speck.
bool beside_sibling(const RowField& f, size_t t)
{
    for (size_t o = t + 1; o < f.teeth.size() && f.tooth_of[o] == f.tooth_of[t]; ++o)
        if (next_in_row(f.teeth[t], f.teeth[o], f.tooth_at[o] - f.tooth_at[t]))
            return true;
    return false;
}

// Whether stroke s at at (of candidate owner, or its tooth self) has
// row_limit row-mates; with in_row, row_end_limit of the candidates in rows,
// of peaks within faint_peak_ratio. Near the image's edge part of the row
// is missing; the count stands for the whole of it.
bool has_row_mates(const Stroke& s, cv::Point2f at, size_t owner, int self, const RowField& f, cv::Size size,
                   const std::vector<uchar>* in_row = nullptr)
{
    const float reach = std::min(row_reach * s.length, float(row_cells * f.grid.side()));
    return row_mates(s, at, owner, self, f, in_row) >= (in_row ? row_end_limit : row_limit) * Neighbourhood::seen_share(at.x, at.y, reach, size);
}

// Which candidates stand in rows of their like, as lashes do: strokes with
// row_limit row-mates, and combs with a lash that has as many or one of its
// own beside it. Then the ends of rows and the fainter lashes among them:
// the last lash at an eye's corner has one row-mate, a thinner lash of a row
// shows a fainter peak.
std::vector<uchar> rows_of(const RowField& f, cv::Size size)
{
    const std::vector<Candidate>& candidates = f.candidates;
    const std::vector<Stroke>& strokes = f.strokes;
    const auto counted = [&](size_t i) {
        return strokes[i].thin || is_stroke(strokes[i]);
    };
    const auto at = [&](size_t i) { return cv::Point2f(candidates[i].x, candidates[i].y); };
    std::vector<uchar> in_row(candidates.size(), 0);
    for (size_t i = 0; i < candidates.size(); ++i)
        in_row[i] = counted(i) && has_row_mates(strokes[i], at(i), i, -1, f, size);
    for (size_t t = 0; t < f.teeth.size(); ++t) {
        const size_t owner = f.tooth_of[t];
        if (!in_row[owner] && (has_row_mates(f.teeth[t], f.tooth_at[t], owner, int(t), f, size) || beside_sibling(f, t)))
            in_row[owner] = 1;
    }
    const std::vector<uchar> strong = in_row;
    for (size_t i = 0; i < candidates.size(); ++i)
        if (!in_row[i] && counted(i))
            in_row[i] = has_row_mates(strokes[i], at(i), i, -1, f, size, &strong);
    return in_row;
}

// The combs among the candidates: their lashes as strokes on the grid.
void add_teeth(RowField& f, const std::vector<std::vector<LashComb::Tooth>>& combs)
{
    for (size_t i = 0; i < combs.size(); ++i)
        for (const LashComb::Tooth& t : combs[i]) {
            f.tooth_grid.add(int(t.centre.x), int(t.centre.y), int(f.teeth.size()));
            f.teeth.push_back({t.length, t.width, t.along, float(t.peak), false});
            f.tooth_at.push_back(t.centre);
            f.tooth_of.push_back(i);
        }
}

// Whether candidate index is a wide, flat-topped mark among soft points
// (stars): compact, with a crest wider than a point's, and fewer than
// crowd_limit candidates around it (fewer near the image's edge, seen the
// share of its neighbourhood in the image) with crests as wide or drawn in
// lines (lashes, twigs: no field of points).
bool wide_among_points(size_t index, const std::vector<Candidate>& candidates, const std::vector<Stroke>& strokes,
                       const std::vector<int>& crest, const std::vector<float>& likeness, const NeighbourGrid& grid,
                       double seen)
{
    const Candidate& c = candidates[index];
    const int own = crest[size_t(c.label)];
    const int least = likeness[size_t(c.label)] >= wide_strength ? wide_crest : faint_crest;
    if (own < least || strokes[index].length > compact_ratio * strokes[index].width)
        return false;
    const int peers = grid.count_near(int(c.x), int(c.y), [&](int j) {
        const Candidate& o = candidates[size_t(j)];
        const float dx = o.x - c.x;
        const float dy = o.y - c.y;
        const bool point = !strokes[size_t(j)].thin && !is_stroke(strokes[size_t(j)]);
        return size_t(j) != index && o.like && dx * dx + dy * dy <= float(crowd_radius * crowd_radius)
               && (!point || float(crest[size_t(o.label)]) >= peer_share * float(own));
    });
    return peers < crowd_limit * seen;
}

// The small points within the crowd cells around a candidate, and whether
// they make a field of them (point_limit, fewer near the image's edge where
// part of the cells is missing).
struct PointField {
    int count = 0;
    bool in_field = false;
};

// The centre of the crowd cell that holds a candidate.
cv::Point2f cell_centre(const Candidate& c, int cell)
{
    return cv::Point2f((float(int(c.x) / cell) + 0.5f) * float(cell), (float(int(c.y) / cell) + 0.5f) * float(cell));
}

PointField field_around(const Candidate& c, const NeighbourGrid& points, cv::Size size)
{
    const int cell = points.side();
    const cv::Point2f centre = cell_centre(c, cell);
    PointField f;
    f.count = points.count_near(int(c.x), int(c.y), [](int) { return true; });
    f.in_field = f.count >= point_limit * Neighbourhood::seen_share(centre.x, centre.y, 1.5f * float(cell), size);
    return f;
}

// The fields of points around the candidates strong enough to be judged,
// counted up front in parallel: a star field holds tens of thousands.
std::vector<PointField> fields_of(const std::vector<Candidate>& candidates, const NeighbourGrid& points, cv::Size size)
{
    std::vector<PointField> fields(candidates.size());
    cv::parallel_for_(cv::Range(0, int(candidates.size())), [&](const cv::Range& r) {
        for (int i = r.start; i < r.end; ++i)
            if (candidates[size_t(i)].strength >= 1.0f)
                fields[size_t(i)] = field_around(candidates[size_t(i)], points, size);
    });
    return fields;
}

// Whether a small point stands near a candidate in crowd cells that the
// image's edge cuts: within the square around its cell whose part inside
// the image is as large as the whole of the cells, so that a star at the
// edge is judged by as much of its field as one inside it. centres holds
// the points' positions by label.
bool point_beyond_cut_cells(const Candidate& c, const NeighbourGrid& points, const cv::Mat& centres, cv::Size size)
{
    const int cell = points.side();
    const float whole = 1.5f * float(cell);
    const cv::Point2f centre = cell_centre(c, cell);
    const float within = Neighbourhood::seen_radius(centre.x, centre.y, whole, size);
    if (within <= whole)
        return false;
    const int reach = int(std::ceil(within / float(cell)));
    return points.count_near(int(c.x), int(c.y), [&](int i) {
        return std::abs(float(centres.at<double>(i, 0)) - centre.x) <= within
               && std::abs(float(centres.at<double>(i, 1)) - centre.y) <= within;
    }, reach) > 0;
}

// 1 when a light candidate's profile is a disc's, -1 when not.
signed char disc_profile(const Candidate& c, const cv::Mat& source)
{
    return FlatProfile::disc_like(FlatProfile::of(source, cv::Point2f(c.x, c.y), false)) ? 1 : -1;
}

// The profiles of the light candidates that stand in a field of points,
// read up front in parallel.
void read_discs(const std::vector<Candidate>& candidates, const std::vector<PointField>& fields, const cv::Mat& source,
                std::vector<signed char>& discs)
{
    cv::parallel_for_(cv::Range(0, int(candidates.size())), [&](const cv::Range& r) {
        for (int i = r.start; i < r.end; ++i)
            if (fields[size_t(i)].in_field)
                discs[size_t(i)] = disc_profile(candidates[size_t(i)], source);
    });
}

// How many soft points of the candidate's polarity (likes that are no
// strokes, no thin lines and no flat-topped blots) stand within the radius
// of it.
int soft_points_within(size_t index, const std::vector<Candidate>& candidates, const std::vector<Stroke>& strokes,
                       const std::vector<int>& top, const NeighbourGrid& grid, float radius)
{
    const Candidate& c = candidates[index];
    const int reach = int(std::ceil(radius / float(grid.side())));
    return grid.count_near(int(c.x), int(c.y), [&](int j) {
        const Candidate& o = candidates[size_t(j)];
        const float dx = o.x - c.x;
        const float dy = o.y - c.y;
        return size_t(j) != index && o.like && dx * dx + dy * dy <= radius * radius && top[size_t(o.label)] < flat_top
               && !strokes[size_t(j)].thin && !is_stroke(strokes[size_t(j)]);
    }, reach);
}

// The soft points within twice the crowd radius of a candidate.
int soft_points_around(size_t index, const std::vector<Candidate>& candidates, const std::vector<Stroke>& strokes,
                       const std::vector<int>& top, const NeighbourGrid& grid)
{
    return soft_points_within(index, candidates, strokes, top, grid, 2.0f * float(crowd_radius));
}

// Whether a light candidate in a field of points has the flat-topped
// profile of a disc, as a speck has and a star has not, and fewer than
// disc_peer_limit likes around it have one too (halftone gaps and other
// repeating discs are detail). The points must be a star field's, soft
// points around it as many as around a sparse field's stars: clumps of
// grain make a field of points too, among leaves or on skin, where a light
// speck's outline is another finder's. Each candidate's profile is read
// once.
bool disc_among_points(size_t index, const std::vector<Candidate>& candidates, const std::vector<Stroke>& strokes,
                       const std::vector<int>& top, const NeighbourGrid& grid, const cv::Mat& source,
                       std::vector<signed char>& discs)
{
    const auto disc = [&](size_t i) {
        if (!discs[i])
            discs[i] = disc_profile(candidates[i], source);
        return discs[i] > 0;
    };
    if (!disc(index))
        return false;
    const Candidate& c = candidates[index];
    const int peers = grid.count_near(int(c.x), int(c.y), [&](int j) {
        const Candidate& o = candidates[size_t(j)];
        const float dx = o.x - c.x;
        const float dy = o.y - c.y;
        return size_t(j) != index && o.like && dx * dx + dy * dy <= float(crowd_radius * crowd_radius) && disc(size_t(j));
    });
    const double seen = Neighbourhood::seen_share(c.x, c.y, 2.0f * float(crowd_radius), source.size());
    return peers < disc_peer_limit && soft_points_around(index, candidates, strokes, top, grid) >= sparse_star_limit * seen;
}

// Whether as many soft points stand around a candidate as around a sparse
// star field's stars.
bool in_star_field(size_t index, const std::vector<Candidate>& candidates, const std::vector<Stroke>& strokes,
                   const std::vector<int>& top, const NeighbourGrid& grid, cv::Size size)
{
    const Candidate& c = candidates[index];
    const double seen = Neighbourhood::seen_share(c.x, c.y, 2.0f * float(crowd_radius), size);
    return soft_points_around(index, candidates, strokes, top, grid) >= sparse_star_limit * seen;
}

// Whether a light candidate among a star field's soft points is two or
// three stars run together: its crest falls apart into their peaks (at the
// brightest's level or at a fainter star's), or, where they stand too close
// for a dip, it is as narrow as a star across and drawn out along; and
// taken away as stars they leave nothing of it.
bool stars_run_together(size_t index, const int* st, const std::vector<Candidate>& candidates,
                        const std::vector<Stroke>& strokes, const std::vector<int>& top, const NeighbourGrid& grid,
                        const cv::Mat& contrast, const cv::Mat& labels, const cv::Mat1f& floors, int peak)
{
    const Candidate& c = candidates[index];
    const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
    return (PointRemainder::crests(contrast, labels, c.label, box, peak, together_crest) >= 2
            || PointRemainder::crests(contrast, labels, c.label, box, peak, fainter_crest) >= 2
            || PointPair::side_by_side(contrast, labels, c.label, box, peak))
           && !PointRemainder::keeps(contrast, labels, c.label, box, floors, block_side, remainder_points, 1)
           && in_star_field(index, candidates, strokes, top, grid, contrast.size());
}

// Which light candidates strong enough to be judged are more than a few
// points of light: once their brightest peaks are taken away as stars, a
// plateau of their own is left. Read up front in parallel: a star field
// holds tens of thousands of candidates.
std::vector<uchar> blots_of(const std::vector<Candidate>& candidates, const std::vector<Stroke>& strokes,
                            const cv::Mat& stats, const cv::Mat& contrast, const cv::Mat& labels, const cv::Mat1f& floors)
{
    std::vector<uchar> blots(candidates.size(), 0);
    cv::parallel_for_(cv::Range(0, int(candidates.size())), [&](const cv::Range& r) {
        for (int i = r.start; i < r.end; ++i) {
            const Candidate& c = candidates[size_t(i)];
            const int* st = stats.ptr<int>(c.label);
            if (c.strength < 1.0f || c.area < remainder_least || strokes[size_t(i)].thin || is_stroke(strokes[size_t(i)]))
                continue;
            const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
            blots[size_t(i)] = PointRemainder::keeps(contrast, labels, c.label, box, floors, block_side, remainder_points,
                                                     remainder_least);
        }
    });
    return blots;
}

// Whether a blot (as blots_of reads it) stands among a star field's soft
// points, as many around it as around a sparse field's stars.
bool blot_among_points(size_t index, const std::vector<uchar>& blots, const std::vector<Candidate>& candidates,
                       const std::vector<Stroke>& strokes, const std::vector<int>& top, const NeighbourGrid& grid,
                       cv::Size size)
{
    return blots[index] && in_star_field(index, candidates, strokes, top, grid, size);
}

// Whether a soft light candidate is one of the brighter stars of a sparse
// field: as bright as its stars, with small points within the crowd cells
// (some point near it) and the field's soft points around it further out.
bool star_of_sparse_field(size_t index, const std::vector<Candidate>& candidates, const std::vector<Stroke>& strokes,
                          const std::vector<int>& top, float likeness, bool point_near, const NeighbourGrid& grid,
                          cv::Size size)
{
    if (likeness < sparse_star_least || likeness > sparse_star_most || !point_near)
        return false;
    const Candidate& c = candidates[index];
    // Near the image's edge the field's soft points are counted as far out
    // as makes up the whole neighbourhood: so few of them, scaled down by
    // the share the image holds, would leave a lone star at the edge alone
    // by chance.
    const float radius = Neighbourhood::seen_radius(c.x, c.y, 2.0f * float(crowd_radius), size);
    return soft_points_within(index, candidates, strokes, top, grid, radius) >= sparse_star_limit;
}

// Whether a large light blot stands out of the texture around it by its
// level: lighter than the ground showing between the dark lines near it.
bool lit_among_lines(const Candidate& c, const int* st, bool blot, const cv::Mat& labels, const cv::Mat& contrast, int peak,
                     const Views& views)
{
    if (views.dark || !blot || c.area < lit_blot_area)
        return false;
    const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
    return BlotGround::lighter_than_ground(labels, c.label, box, contrast, peak, views.picture);
}

// Whether a large light blot is lighter than the ground between the lines
// near it, that ground read from the texture of its polarity alone.
bool lit_over_gaps(const Candidate& c, const int* st, bool blot, const cv::Mat& labels, const cv::Mat& contrast,
                   const cv::Mat& plain, const cv::Mat1f& bars, int peak, const Views& views)
{
    if (views.dark || !blot || c.area < lit_blot_area)
        return false;
    const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
    const cv::Mat gaps = texture_in(BlotGround::window(box, views.picture), contrast, plain, bars);
    return cv::countNonZero(gaps) >= least_gaps
           && BlotGround::lighter_than_ground(labels, c.label, box, contrast, peak, views.picture, gaps);
}

// Whether texture fills gaps_share of the surround: the ground between lines.
bool in_gaps(const Texture& t)
{
    return t.pixels >= gaps_share * t.around;
}

// Whether a compact light candidate (no stroke, no thin lines) stands out of
// the texture around it by its level, as a large blot among lines does:
// when it stands alone, or lies in the ground between lines.
bool lit_compact(const Candidate& c, const int* st, const Stroke& s, bool alone, const cv::Mat& labels,
                 const cv::Mat& contrast, const cv::Mat& plain, const cv::Mat1f& bars, int peak, const Views& views)
{
    if (views.dark || s.thin || is_stroke(s)
        || (!alone && !in_gaps(texture_of(c.label, st, labels, contrast, plain, bars))))
        return false;
    const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
    return BlotGround::lighter_than_ground(labels, c.label, box, contrast, peak, views.picture);
}

// Whether a compact light candidate lies on colourful ground and takes its
// colour away: pale dust among leaves, on the skin between lashes or the blue
// sky between twigs, where the light texture is that ground itself and keeps
// its colour. A light hair among leaves runs into the lit pieces it touches,
// so only compact marks are judged so.
bool pale_on_colour(const Candidate& c, const int* st, const Stroke& s, const cv::Mat& labels, const Views& views)
{
    if (views.dark || views.colour.empty() || s.thin || is_stroke(s))
        return false;
    const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
    return PaleMarkTest::takes_colour(labels, c.label, box, views.colour);
}

// The most points (likes drawn in no lines) around candidate index, within
// one_side_radius, on one side of a line through it in one of eight
// directions.
int points_on_one_side(size_t index, const std::vector<Candidate>& candidates, const std::vector<Stroke>& strokes,
                       const NeighbourGrid& grid)
{
    const Candidate& c = candidates[index];
    const float diagonal = 0.7071f;
    const cv::Point2f directions[8] = {{1, 0},  {diagonal, diagonal},   {0, 1},  {-diagonal, diagonal},
                                       {-1, 0}, {-diagonal, -diagonal}, {0, -1}, {diagonal, -diagonal}};
    int sides[8] = {0};
    const int reach = (one_side_radius + grid.side() - 1) / grid.side();
    grid.visit_near(int(c.x), int(c.y), [&](int j) {
        const Candidate& o = candidates[size_t(j)];
        const cv::Point2f d(o.x - c.x, o.y - c.y);
        if (size_t(j) == index || !o.like || d.dot(d) > float(one_side_radius * one_side_radius)
            || strokes[size_t(j)].thin || is_stroke(strokes[size_t(j)]))
            return;
        for (int k = 0; k < 8; ++k)
            sides[k] += d.dot(directions[k]) > 0.0f ? 1 : 0;
    }, reach);
    return *std::max_element(sides, sides + 8);
}

// The faintest level a candidate must reach, grown with its compact size:
// a hair, long and thin, loses to the softening as a small speck does.
float faintest_for(const int* st, int faint)
{
    const int area = st[cv::CC_STAT_AREA];
    const int extent = std::max(st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
    const float width = float(area) / float(std::max(1, extent));
    const float compact = std::min(float(area), 4.0f * width * width);
    const float grown = std::clamp((compact - float(small_area)) / float(grown_area - small_area), 0.0f, 1.0f);
    return float(faint) * (1.0f + (grown_share - 1.0f) * grown);
}

// The candidates standing in rows within the crowd radius of a candidate.
int rowed_around(const Candidate& c, const std::vector<Candidate>& candidates, const std::vector<uchar>& rows,
                 const NeighbourGrid& grid)
{
    return grid.count_near(int(c.x), int(c.y), [&](int j) {
        const float dx = candidates[size_t(j)].x - c.x;
        const float dy = candidates[size_t(j)].y - c.y;
        return rows[size_t(j)] && dx * dx + dy * dy <= float(crowd_radius * crowd_radius);
    });
}

// Whether the candidate's top (its pixels at half its peak or more) is made
// of thin lines: little of it survives a 3 x 3 erosion.
bool thin_topped(int label, const int* st, const cv::Mat& labels, const cv::Mat& contrast, int peak)
{
    const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
    const cv::Mat top = (labels(box) == label) & (contrast(box) * 2 >= peak);
    cv::Mat padded, inner;
    cv::copyMakeBorder(top, padded, 1, 1, 1, 1, cv::BORDER_CONSTANT, 0);
    cv::erode(padded, inner, cv::Mat());
    const int all = cv::countNonZero(top);
    return all > 0 && cv::countNonZero(inner) < thin_top_share * all;
}

// The candidates in rows around a candidate (within the crowd radius), and
// how many of them, and of its likes among them, stand on another ground
// than its own: the lashes on the skin of a lid, seen from a speck on the
// white of the eye below them. The grounds are read once, when first asked
// for.
struct RowsAround {
    int all = 0;
    int elsewhere = 0;
    int likes_elsewhere = 0;
};

RowsAround rows_around(size_t index, const std::vector<Candidate>& candidates, const std::vector<uchar>& rows,
                       const NeighbourGrid& grid, std::vector<double>& grounds, const cv::Mat& stats,
                       const cv::Mat& labels, const cv::Mat& plain, const Views& views)
{
    const auto ground_of = [&](size_t i) {
        if (grounds[i] < 0)
            grounds[i] = ground_under(candidates[i].label, stats.ptr<int>(candidates[i].label), labels, plain, views);
        return grounds[i];
    };
    const Candidate& c = candidates[index];
    RowsAround around;
    grid.visit_near(int(c.x), int(c.y), [&](int j) {
        const Candidate& o = candidates[size_t(j)];
        const float dx = o.x - c.x;
        const float dy = o.y - c.y;
        if (o.label == c.label || !rows[size_t(j)] || dx * dx + dy * dy > float(crowd_radius * crowd_radius))
            return;
        ++around.all;
        if (std::abs(ground_of(size_t(j)) - ground_of(index)) <= texture_ground_gap)
            return;
        ++around.elsewhere;
        if (o.like && 3 * o.area >= c.area)
            ++around.likes_elsewhere;
    });
    return around;
}

// Whether a flat compact dark candidate lies off the rows around it: all of
// them stand on another ground. Neither the rows' lashes are its likes, nor
// is it their line work.
bool off_the_rows(const RowsAround& around)
{
    return around.all > 0 && around.elsewhere == around.all;
}

// Whether a candidate that no row holds is line work of the rows around it:
// a comb of several lashes, or a flat tangle of lashes that cross or run
// together side by side.
bool row_work(size_t index, const int* st, bool flat, const cv::Mat& labels, const cv::Mat& contrast, int peak,
              const RowField& f, const std::vector<uchar>& rows, size_t teeth)
{
    const Candidate& c = f.candidates[index];
    const int rowed = rowed_around(c, f.candidates, rows, f.grid);
    if (teeth >= comb_teeth && rowed >= 1)
        return true;
    const int extent = std::max(st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
    const Stroke& s = f.strokes[index];
    return flat && (!is_stroke(s) || s.width >= hair_width) && extent <= row_work_extent && rowed >= row_work_mates
           && thin_topped(c.label, st, labels, contrast, peak);
}

// Whether two of candidate owner's lashes (its comb's teeth) are no pieces
// of one line: not parallel, or side by side.
bool teeth_fan_out(const RowField& f, size_t owner)
{
    std::vector<size_t> own;
    for (size_t t = 0; t < f.teeth.size(); ++t)
        if (f.tooth_of[t] == owner)
            own.push_back(t);
    for (size_t i = 0; i < own.size(); ++i)
        for (size_t j = i + 1; j < own.size(); ++j) {
            const Stroke& a = f.teeth[own[i]];
            const cv::Point2f d = f.tooth_at[own[j]] - f.tooth_at[own[i]];
            const bool parallel = std::abs(a.along.dot(f.teeth[own[j]].along)) >= row_parallel;
            if (!parallel || std::abs(a.along.dot(d)) <= row_sideways * std::sqrt(d.dot(d)))
                return true;
        }
    return false;
}

// Whether a candidate longer than a speck is drawn in lines with many free
// ends: lashes on a piece of their lid, twigs on a piece of bough. A hair
// laid across a row of lashes has as many ends, but it runs on through them
// with the lashes as short legs of it. For a comb whose lashes fan out
// (fanned), fewer ends make it line work.
bool many_ended(int label, const int* st, const cv::Mat& labels, bool fanned)
{
    const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
    if (std::max(box.width, box.height) <= speck_extent)
        return false;
    const cv::Mat shape = labels(box) == label;
    if (LineEnds::count(shape, end_branch) < (fanned ? comb_line_ends : line_ends))
        return false;
    const LineEnds::Spine spine = LineEnds::spine(shape, end_branch);
    return spine.longest_leg > spine.length * crossed_leg_share;
}

// A compact blot with as many ends as line work (no hair, whose legs
// would excuse them) is the brush of twigs at a branch's tip, run together;
// so is a hollow one with an end fewer. A blot smaller than brush_extent has
// no room for that many branches.
bool twig_brush(int label, const int* st, const cv::Mat& labels)
{
    const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
    if (std::max(box.width, box.height) < brush_extent)
        return false;
    const cv::Mat shape = labels(box) == label;
    const int ends = LineEnds::count(shape, end_branch);
    return ends >= line_ends || (ends >= hollow_brush_ends && !BlobShape::solid(shape, brush_solid));
}

// Whether a dark stroke (or shape of thin lines) with line work around it,
// lash_mates strokes or row members in the cells around it, is lashes with
// an end that meets another surface (and no hair across a row): a large
// eye's outermost lashes, alone or crossing, grow out of the white's edge or
// run on into the others of their row, where the background sank between
// them.
bool lash_among_lines(size_t ci, const int* st, const RowField& field, const std::vector<uchar>& rows, const cv::Mat& labels,
                      const Views& views)
{
    const Candidate& c = field.candidates[ci];
    const int extent = std::max(st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
    if (!views.dark || extent < shortest_lash || extent > longest_lash
        || !(field.strokes[ci].thin || is_stroke(field.strokes[ci])))
        return false;
    int mates = 0;
    field.grid.visit_near(int(c.x), int(c.y), [&](int j) {
        const Stroke& s = field.strokes[size_t(j)];
        if (size_t(j) != ci && (rows[size_t(j)] || s.thin || is_stroke(s)))
            ++mates;
    });
    if (mates < lash_mates)
        return false;
    const cv::Rect box = cv::Rect(st[cv::CC_STAT_LEFT] - lash_margin, st[cv::CC_STAT_TOP] - lash_margin,
                                  st[cv::CC_STAT_WIDTH] + 2 * lash_margin, st[cv::CC_STAT_HEIGHT] + 2 * lash_margin)
                         & cv::Rect(0, 0, labels.cols, labels.rows);
    const cv::Mat own = labels(box) == c.label;
    return LineEnds::count(own, end_branch) < crossing_ends && CurveEnds::one_meets_another(views.picture(box), own);
}

// The marks of one polarity: contrast is the difference of the picture to
// its background, the more the more foreign. Marks set 1 in mask, blots
// among stars 1 in blotted (made at the first of them).
// components keeps its label image from one polarity to the next.
void find_marks(cv::Mat& mask, const cv::Mat& contrast, const cv::Mat& plain, const BlockStats& own, const BlockStats& other,
                int faint, const Views& views, RunComponents& components, cv::Mat& blotted)
{
    cv::Mat1f floors, likes;
    const cv::Mat1f bars = block_bars(own, other, faint, floors, likes);
    cv::Mat reach;
    reach.allocator = LargeImages::allocator();
    reach.create(contrast.size(), CV_8U);
    cv::parallel_for_(cv::Range(0, contrast.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            const uchar* c = contrast.ptr<uchar>(y);
            const float* floor = floors.ptr<float>(y / block_side);
            uchar* e = reach.ptr<uchar>(y);
            for (int x = 0; x < contrast.cols; ++x)
                e[x] = c[x] >= floor[x / block_side] ? 1 : 0;
        }
    });

    cv::Mat stats, centres;
    const int count = components.label(reach, stats, centres);
    const cv::Mat& labels = components.labels();
    std::vector<float> least(size_t(count), 0.0f);
    for (int i = 1; i < count; ++i)
        least[size_t(i)] = faintest_for(stats.ptr<int>(i), faint);
    // Each candidate's peak contrast as a share of its block's bar (at least
    // its own faintest level) and of the bar of the likes of a mark, which
    // does not move with the strength; then the pixels at half its peak or
    // more (its top) and at three quarters (its crest): many for the flat
    // top of a speck, few for the soft peak of a star. The candidates' runs
    // hold a small share of the pixels.
    std::vector<float> strength(size_t(count), 0.0f);
    std::vector<float> likeness(size_t(count), 0.0f);
    std::vector<int> peak(size_t(count), 0);
    for (const RunComponents::Run& run : components.runs()) {
        const uchar* c = contrast.ptr<uchar>(run.y);
        const float* bar = bars.ptr<float>(run.y / block_side);
        const float* like = likes.ptr<float>(run.y / block_side);
        const size_t i = size_t(run.label);
        for (int x = run.start; x < run.end; ++x) {
            strength[i] = std::max(strength[i], float(c[x]) / std::max(bar[x / block_side], least[i]));
            likeness[i] = std::max(likeness[i], float(c[x]) / like[x / block_side]);
            peak[i] = std::max(peak[i], int(c[x]));
        }
    }
    std::vector<int> top(size_t(count), 0);
    std::vector<int> crest(size_t(count), 0);
    for (const RunComponents::Run& run : components.runs()) {
        const uchar* c = contrast.ptr<uchar>(run.y);
        const size_t i = size_t(run.label);
        for (int x = run.start; x < run.end; ++x) {
            top[i] += 2 * int(c[x]) >= peak[i] ? 1 : 0;
            crest[i] += 4 * int(c[x]) >= 3 * peak[i] ? 1 : 0;
        }
    }

    std::vector<Candidate> candidates;
    std::vector<uchar> structure(size_t(count), 0);
    for (int i = 1; i < count; ++i) {
        const int* st = stats.ptr<int>(i);
        const int extent = std::max(st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
        const bool like = likeness[size_t(i)] >= like_share;
        if (!like && strength[size_t(i)] < 1.0f)
            continue;
        if (extent <= longest_mark && st[cv::CC_STAT_AREA] <= largest_area)
            candidates.push_back({i, st[cv::CC_STAT_AREA], float(centres.at<double>(i, 0)), float(centres.at<double>(i, 1)),
                                  strength[size_t(i)], like});
        else if (like)
            structure[size_t(i)] = 1;
    }

    // Candidates by grid cell of the crowd radius, to count neighbours.
    const int cell = crowd_radius;
    NeighbourGrid grid(contrast.size(), cell);
    for (int i = 0; i < int(candidates.size()); ++i)
        grid.add(int(candidates[size_t(i)].x), int(candidates[size_t(i)].y), i);
    // Points: every small candidate of some contrast.
    NeighbourGrid points(contrast.size(), cell);
    for (int i = 1; i < count; ++i)
        if (stats.ptr<int>(i)[cv::CC_STAT_AREA] <= point_area && likeness[size_t(i)] >= point_share)
            points.add(int(centres.at<double>(i, 0)), int(centres.at<double>(i, 1)), i);
    // The strokes of the candidates, for the rows they stand in, and the
    // lashes of those that are combs.
    std::vector<Stroke> strokes(candidates.size());
    std::vector<std::vector<LashComb::Tooth>> combs(candidates.size());
    cv::parallel_for_(cv::Range(0, int(candidates.size())), [&](const cv::Range& r) {
        for (int i = r.start; i < r.end; ++i) {
            const Candidate& c = candidates[size_t(i)];
            const int* st = stats.ptr<int>(c.label);
            strokes[size_t(i)] = stroke_of(c.label, st, labels, peak[size_t(c.label)]);
            if (std::max(st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]) >= thin_extent && c.area >= comb_area)
                combs[size_t(i)] = LashComb::teeth(contrast, labels, c.label,
                                                   cv::Rect(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH],
                                                            st[cv::CC_STAT_HEIGHT]),
                                                   peak[size_t(c.label)]);
        }
    });
    RowField row_field{candidates, strokes, grid, {}, {}, {}, NeighbourGrid(contrast.size(), cell)};
    add_teeth(row_field, combs);
    const std::vector<uchar> rows = rows_of(row_field, contrast.size());
    std::vector<uchar> keep(size_t(count), 0);
    std::vector<int> blots;
    const std::vector<PointField> fields = fields_of(candidates, points, contrast.size());
    std::vector<signed char> discs(candidates.size(), 0);
    if (!views.dark)
        read_discs(candidates, fields, views.source, discs);
    const std::vector<uchar> blot_shapes = views.dark ? std::vector<uchar>(candidates.size(), 0)
                                                      : blots_of(candidates, strokes, stats, contrast, labels, floors);
    std::vector<double> grounds(candidates.size(), -1.0);
    for (size_t ci = 0; ci < candidates.size(); ++ci) {
        const Candidate& c = candidates[ci];
        if (c.strength < 1.0f)
            continue;
        int like = 0;
        int any = 0;
        grid.visit_near(int(c.x), int(c.y), [&](int j) {
            const Candidate& o = candidates[size_t(j)];
            const float dx = o.x - c.x;
            const float dy = o.y - c.y;
            if (o.label == c.label || !o.like || dx * dx + dy * dy > float(crowd_radius * crowd_radius))
                return;
            ++any;
            if (3 * o.area >= c.area)
                ++like;
        });
        // A flat-topped speck may stand among smaller likes (a speck in a
        // star field); a soft peak among them is one of them.
        const bool flat_topped = top[size_t(c.label)] >= flat_top;
        // A flat dark speck on the white of an eye has the lashes of the lid
        // beside it within its crowd's reach, on the lid's darker skin.
        const RowsAround around = views.dark && flat_topped && !strokes[ci].thin && !is_stroke(strokes[ci])
                                      ? rows_around(ci, candidates, rows, grid, grounds, stats, labels, plain, views)
                                      : RowsAround();
        const bool off_rows = off_the_rows(around);
        if (off_rows)
            like -= around.likes_elsewhere;
        const bool in_field = fields[ci].in_field;
        const int field = fields[ci].count;
        // Near the image's edge part of the neighbourhood is missing; the
        // counts stand for the whole of it.
        const double seen = Neighbourhood::seen_share(c.x, c.y, crowd_radius, contrast.size());
        // A speck wider than the points of the field around it is none of
        // them; a flat-topped one among a star field's soft points neither,
        // however few small points stand in its cells.
        const bool wider = (in_field || (flat_topped && in_star_field(ci, candidates, strokes, top, grid, contrast.size())))
                           && wide_among_points(ci, candidates, strokes, crest, likeness, grid, seen);
        // Stars run together are as flat and as wide as a speck.
        const bool together = (flat_topped || wider) && !views.dark
                              && stars_run_together(ci, stats.ptr<int>(c.label), candidates, strokes, top, grid, contrast,
                                                    labels, floors, peak[size_t(c.label)]);
        const bool flat = flat_topped && !together;
        const bool wide = wider && !together;
        // A soft peak at the edge of a field of points has them on one side.
        // A light disc among the points, flat-topped where they peak, is
        // none of them.
        const bool among = !wide
                           && (like >= crowd_limit * seen || (!flat && (any >= crowd_limit * seen || in_field))
                               || (!flat && points_on_one_side(ci, candidates, strokes, grid) >= one_side_limit)
                               || (!flat && !views.dark
                                   && star_of_sparse_field(ci, candidates, strokes, top, likeness[size_t(c.label)],
                                                           field > 0 || point_beyond_cut_cells(c, points, centres, contrast.size()),
                                                           grid, contrast.size())))
                           && !(in_field && !views.dark && disc_among_points(ci, candidates, strokes, top, grid, views.source, discs));
        // A blot among the points is painted without the stars beside it.
        const bool blot_of_points = among
                                    && blot_among_points(ci, blot_shapes, candidates, strokes, top, grid, contrast.size());
        const bool crowded = among && !blot_of_points;
        const int* st = stats.ptr<int>(c.label);
        // Among many like it a candidate is texture, unless it is pale on
        // colourful ground: a shower of pinholes or pale specks takes the
        // colour away, where the lit texture of leaves, skin or sky keeps it.
        if ((crowded && !pale_on_colour(c, st, strokes[ci], labels, views)) || rows[ci])
            continue;
        if (!off_rows && row_work(ci, st, flat, labels, contrast, peak[size_t(c.label)], row_field, rows, combs[ci].size()))
            continue;
        const int extent = std::max(st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
        // The core is taken once, when a test first asks for it.
        cv::Mat core;
        const auto core_of = [&]() -> const cv::Mat& {
            if (core.empty())
                core = hair_core(c.label, st, labels);
            return core;
        };
        if (extent > speck_extent && thick_and_long(core_of()))
            continue;
        if (beside_structure(st, labels, structure))
            continue;
        // A flat-topped blot, neither stroke nor thin lines, stands out of more
        // texture than a soft peak or a piece of line work does; so does a
        // disc among points, however small its top.
        const bool blot = (flat || discs[ci] > 0) && !strokes[ci].thin && !is_stroke(strokes[ci]);
        const bool unliked = any <= lone_limit;
        const bool alone = unliked && field <= lone_limit;
        const bool compact = !strokes[ci].thin && !is_stroke(strokes[ci]);
        // Beside the edge between two grounds a compact mark is judged against
        // the ground it lies on: the other one's texture and level are not its
        // ground's. Read once, when first asked.
        int seam = -1;
        const auto on_seam = [&]() {
            if (seam < 0)
                seam = compact && on_one_ground(c.label, st, labels, views) ? 1 : 0;
            return seam == 1;
        };
        if (among_texture(c.label, st, labels, contrast, plain, likes, blot ? flat_texture_share : texture_share,
                          compact ? &views : nullptr)
            && !lit_among_lines(c, st, blot, labels, contrast, peak[size_t(c.label)], views)
            && !lit_compact(c, st, strokes[ci], alone, labels, contrast, plain, likes, peak[size_t(c.label)], views)
            && !(unliked && lit_over_gaps(c, st, blot, labels, contrast, plain, likes, peak[size_t(c.label)], views))
            && !pale_on_colour(c, st, strokes[ci], labels, views) && !on_seam())
            continue;
        if (is_stroke(strokes[ci]) && core_extent(core_of()) >= bough_core
            && joins_texture(c.label, st, labels, contrast, plain, likes, peak[size_t(c.label)], views))
            continue;
        if (views.dark && compact && twig_brush(c.label, st, labels))
            continue;
        if (lash_among_lines(ci, st, row_field, rows, labels, views))
            continue;
        if ((lies_on_top(c.label, st, labels, views) || on_seam()) && !many_ended(c.label, st, labels, any >= comb_mates && combs[ci].size() >= 2 && teeth_fan_out(row_field, ci))) {
            if (blot_of_points)
                blots.push_back(c.label);
            else
                keep[size_t(c.label)] = 1;
        }
    }

    RunComponents::paint(mask, components.runs(), keep);
    if (!blots.empty() && blotted.empty()) {
        blotted.allocator = LargeImages::allocator();
        blotted.create(mask.size(), CV_8U);
        blotted.setTo(0);
    }
    for (int label : blots) {
        const int* st = stats.ptr<int>(label);
        const cv::Rect box(st[cv::CC_STAT_LEFT], st[cv::CC_STAT_TOP], st[cv::CC_STAT_WIDTH], st[cv::CC_STAT_HEIGHT]);
        blotted(box).setTo(1, PointRemainder::blot(contrast, labels, label, box, floors, block_side, remainder_points));
    }
}

} // namespace

void DustFinder::find(Image& mask, const Image& grey, const QImage& colour, int strength)
{
    mask.resize_as(grey);
    mask.fill(0);
    if (mask.is_empty())
        return;
    const int faint = faintest[std::clamp(strength, 1, 6)];
    const cv::Mat source(grey.height, grey.width, CV_8UC1, const_cast<uchar*>(grey.data));
    cv::Mat out(mask.height, mask.width, CV_8UC1, mask.data);
    const bool in_colour = colour.format() == QImage::Format_RGB888 && colour.width() == grey.width
                           && colour.height() == grey.height;
    const cv::Mat rgb = in_colour ? Xform::const_mat_view(colour) : cv::Mat();

    // Grain is finer than the faintest mark: smoothing it first lowers the
    // noise far more than the marks.
    cv::Mat picture;
    picture.allocator = LargeImages::allocator();
    cv::GaussianBlur(source, picture, cv::Size(3, 3), 0.8, 0.8, cv::BORDER_REPLICATE);
    // Each background first loses the marks of the other polarity: the
    // closing of bright points alone would bridge the gaps between them (a
    // star field) and make flat sky look darker than its background. The
    // contrasts are softened over a small square: grain is finer than marks.
    cv::Mat without_light, without_dark, background, between;
    for (cv::Mat* m : {&without_light, &without_dark, &background, &between})
        m->allocator = LargeImages::allocator();
    RunComponents components;
    SquareFilter::open(picture, without_light, between, background_reach);
    SquareFilter::close(picture, without_dark, between, background_reach);

    // Both polarities first: each one's bars look at the other's grain.
    cv::Mat dark, dark_plain, light, light_plain;
    for (cv::Mat* m : {&dark, &dark_plain, &light, &light_plain})
        m->allocator = LargeImages::allocator();
    SquareFilter::close(without_light, background, between, background_reach);
    SquareFilter::mean_of_difference(background, picture, dark, soften_side);
    SquareFilter::mean_of_difference(without_dark, picture, dark_plain, soften_side);
    SquareFilter::open(without_dark, background, between, background_reach);
    SquareFilter::mean_of_difference(picture, background, light, soften_side);
    SquareFilter::mean_of_difference(picture, without_light, light_plain, soften_side);
    background.release();
    between.release();
    without_light.release();
    without_dark.release();

    const BlockStats dark_stats = block_stats(dark);
    const BlockStats light_stats = block_stats(light);
    // Blots among stars join the mask last: the finders of grey specks
    // outline those they take on their own, and skip what the mask holds.
    cv::Mat blotted;
    find_marks(out, dark, dark_plain, dark_stats, light_stats, faint, {true, picture, rgb, source}, components, blotted);
    HairFinder::find(out, dark, picture, rgb, faint);
    find_marks(out, light, light_plain, light_stats, dark_stats, faint, {false, picture, rgb, source}, components, blotted);
    HairFinder::find(out, light, picture, rgb, faint);

    // The two colour passes below read the scan halved with a Gaussian.
    cv::Mat half;
    half.allocator = LargeImages::allocator();
    if (in_colour && rgb.cols >= 2 && rgb.rows >= 2)
        cv::pyrDown(rgb, half);
    // On busy, colourful ground the luminance sees only texture; the grey
    // of the dust shows there in its lost chroma.
    if (in_colour)
        GreyMarkFinder::find(out, rgb, half, strength);
    // On a smooth coloured ground (a night sky among its stars) a grey speck
    // near the ground's level shows in the hue it takes away.
    if (in_colour)
        HueLossFinder::find(out, rgb, half, strength);
    half.release();
    // On a printed screen every dot is a mark of the size of dust; there
    // only what breaks the screen's regularity is foreign.
    ScreenMarkFinder::find(out, picture, faint);

    // Small specks beside larger shapes or on slopes, and the faintest
    // small ones, show only against a narrower background.
    SmallSpeckFinder::find(out, picture, dark, light, faint, components);
    // Faint grey specks on coloured quiet ground show in the chroma they
    // take away, where the grain hides them in the brightness.
    if (in_colour)
        ChromaSpeckFinder::find(out, rgb, picture, faint, components);

    // Dark specks that the background merged with the line work beside them.
    BoughSpeckFinder::find(out, picture, rgb, light, faint, components);

    // On a dim, coloured ground the grain hides grey specks from the
    // luminance; they show in the chroma they take away.
    if (in_colour)
        DimSpeckFinder::find(out, rgb, faint);
    // On dim ground without stars the light clumps of the grain repeat, and
    // a speck standing above them is one of a kind all the same.
    StarlessSpeckFinder::find(out, picture, dark, faint);

    // Wide faint blots nearly fill the background's square, which then
    // sees little of them; against a wider ring they stand out plainly.
    BroadBlotFinder::find(out, picture, faint);
    if (!blotted.empty())
        out |= blotted;
    blotted.release();

    const cv::Mat disc = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * inpaint_margin + 1, 2 * inpaint_margin + 1));
    cv::dilate(out, out, disc);
}
