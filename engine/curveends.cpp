#include "engine/curveends.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace {

// How far back from an end the curve's direction there is read.
const int direction_reach = 4;
// Pieces smaller than this have no direction of their own.
const int least_piece = 3;
// Ahead of an end the picture is read within this radius, off the narrow
// cone straight on (a broken hair's next piece lies there; a fork's twigs
// and a thicker bough spread out of it).
const int ahead_radius = 7;
const double straight_on = 0.36;
// Around an end the curve's level and its ground's are read this far.
const int level_reach = 6;
// A pixel within this share of the curve's depth of its level is of the
// curve's level; an end runs on when more than this share of what lies
// ahead of it is.
const double level_likeness = 0.5;
const double run_on_share = 0.1;
// Ahead of an end the share must be this many times the share beside the
// curve.
const double beside_times = 1.5;
// Where a bough meets its fork or its trunk the direction read at the end
// turns with the wood, and what lies ahead shows less of it: once one end
// plainly runs on, the other needs only this many times the share beside,
// or the stroke going on straight ahead in more than straight_share of the
// narrow cone.
const double loose_beside_times = 1.2;
const double straight_share = 0.8;

// Near an end (within end_reach) the ground is read beside the curve and
// behind the end, where the curve still lies on it. A pixel more than
// foreign_depth of the curve's depth from that ground is foreign to it: the
// curve's own level (more lashes of the row, the rest of a lash) or another
// surface beyond the ground (the white of an eye). The depth is at least
// least_depth levels, so that grain is never foreign.
const int end_reach = 10;
const double foreign_depth = 0.5;
const double least_depth = 12.0;
// An end meets another surface when more than meet_share of what lies ahead
// of it is foreign, and at least meet_times the share behind it.
const double meet_share = 0.12;
const double meet_times = 2.0;
// Too few ground pixels near an end to read its ground from.
const int least_ground = 4;

struct End {
    cv::Point at;
    cv::Point2d out;
};

// Geodesic distances (8-connected) over the piece's pixels from the start,
// -1 off the piece.
cv::Mat1i distances_from(const cv::Mat& piece, cv::Point start)
{
    cv::Mat1i d(piece.size(), -1);
    std::vector<cv::Point> queue{start};
    d(start) = 0;
    for (size_t i = 0; i < queue.size(); ++i) {
        const cv::Point p = queue[i];
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const cv::Point q(p.x + dx, p.y + dy);
                if (q.x < 0 || q.y < 0 || q.x >= piece.cols || q.y >= piece.rows || !piece.at<uchar>(q) || d(q) >= 0)
                    continue;
                d(q) = d(p) + 1;
                queue.push_back(q);
            }
    }
    return d;
}

// The pixel farthest from the start along the piece, and one at the
// given distance from the start (or the farthest, if nearer).
void farthest(const cv::Mat1i& d, int at, cv::Point& far, cv::Point& near)
{
    int most = -1, best_near = -1;
    for (int y = 0; y < d.rows; ++y)
        for (int x = 0; x < d.cols; ++x) {
            const int v = d(y, x);
            if (v > most) {
                most = v;
                far = cv::Point(x, y);
            }
            if (v <= at && v > best_near) {
                best_near = v;
                near = cv::Point(x, y);
            }
        }
}

// The end of a piece at from, pointing out of it.
End end_at(const cv::Mat& piece, cv::Point from)
{
    cv::Point far, near;
    farthest(distances_from(piece, from), direction_reach, far, near);
    cv::Point2d out(from - near);
    const double n = std::hypot(out.x, out.y);
    return {from, n > 0 ? out / n : cv::Point2d(0, 0)};
}

// Both ends of every piece of the curve.
std::vector<End> ends_of(const cv::Mat& own)
{
    cv::Mat labels, stats, centres;
    const int count = cv::connectedComponentsWithStats(own, labels, stats, centres, 8, CV_32S);
    std::vector<End> ends;
    for (int i = 1; i < count; ++i) {
        if (stats.at<int>(i, cv::CC_STAT_AREA) < least_piece)
            continue;
        const cv::Mat piece = labels == i;
        std::vector<cv::Point> pixels;
        cv::findNonZero(piece, pixels);
        cv::Point one, near;
        farthest(distances_from(piece, pixels.front()), 0, one, near);
        cv::Point other;
        farthest(distances_from(piece, one), 0, other, near);
        ends.push_back(end_at(piece, one));
        ends.push_back(end_at(piece, other));
    }
    return ends;
}

// The two ends of the curve: of its pieces' ends, the two farthest apart.
bool outer_ends(const cv::Mat& own, End& a, End& b)
{
    const std::vector<End> ends = ends_of(own);
    double most = -1;
    for (size_t i = 0; i < ends.size(); ++i)
        for (size_t j = i + 1; j < ends.size(); ++j) {
            const cv::Point d = ends[i].at - ends[j].at;
            const double far = double(d.dot(d));
            if (far > most) {
                most = far;
                a = ends[i];
                b = ends[j];
            }
        }
    return most > 0;
}

// The curve's level and its ground's near a point of it.
struct Levels {
    double level;
    double depth;
    // Whether a grey value is of the curve's level rather than its ground's.
    bool like(uchar grey) const { return std::abs(double(grey) - level) < depth * level_likeness; }
};

// A bough pales toward its fork where the ridge's last pixels take in its
// edge: the curve's level near an end is at least as deep as the whole
// curve's.
bool levels_near(const cv::Mat& grey, const cv::Mat& own, cv::Point at, Levels& levels)
{
    const cv::Rect near = cv::Rect(at.x - level_reach, at.y - level_reach, 2 * level_reach + 1, 2 * level_reach + 1)
                          & cv::Rect(0, 0, grey.cols, grey.rows);
    cv::Mat wide, edge;
    cv::dilate(own(near), wide, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7)));
    cv::dilate(own(near), edge, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(3, 3)));
    const cv::Mat ring = wide & ~edge;
    if (cv::countNonZero(ring) == 0 || cv::countNonZero(own(near)) == 0)
        return false;
    const double local = cv::mean(grey(near), own(near))[0];
    const double whole = cv::mean(grey, own)[0];
    const double ground = cv::mean(grey(near), ring)[0];
    levels.level = ground > local ? std::min(local, whole) : std::max(local, whole);
    levels.depth = std::abs(ground - levels.level);
    return true;
}

// The share of the pixels of the curve's level in the ring three pixels
// beside the curve: on a ground of mixed levels (a halftone screen,
// leaves) that share is high, and what lies ahead of an end says nothing.
double ring_share(const cv::Mat& grey, const cv::Mat& own, const cv::Mat& body, const Levels& levels)
{
    cv::Mat wide;
    cv::dilate(own, wide, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7)));
    const cv::Mat ring = wide & ~body;
    int seen = 0, like = 0;
    for (int y = 0; y < grey.rows; ++y) {
        const uchar* g = grey.ptr<uchar>(y);
        const uchar* r = ring.ptr<uchar>(y);
        for (int x = 0; x < grey.cols; ++x)
            if (r[x]) {
                ++seen;
                like += levels.like(g[x]) ? 1 : 0;
            }
    }
    return seen > 0 ? double(like) / seen : 1.0;
}

// The share of the pixels ahead of the end, off the curve and its soft
// edge, of the curve's level there: off the narrow cone straight on (the
// rest of a bough, or the twigs of its fork, and not the ground a hair ends
// in) or within it.
double ahead_share(const cv::Mat& grey, const cv::Mat& body, const End& end, const Levels& levels, bool straight)
{
    int seen = 0, like = 0;
    for (int dy = -ahead_radius; dy <= ahead_radius; ++dy)
        for (int dx = -ahead_radius; dx <= ahead_radius; ++dx) {
            const cv::Point p(end.at.x + dx, end.at.y + dy);
            const double on = dx * end.out.x + dy * end.out.y;
            const double aside = std::abs(dx * end.out.y - dy * end.out.x);
            if (dx * dx + dy * dy > ahead_radius * ahead_radius || on < 0 || (aside < on * straight_on) != straight
                || !cv::Rect(0, 0, grey.cols, grey.rows).contains(p) || body.at<uchar>(p))
                continue;
            ++seen;
            like += levels.like(grey.at<uchar>(p)) ? 1 : 0;
        }
    return seen > 0 ? double(like) / seen : 0.0;
}

// How plainly the picture beyond an end is of the curve's level.
enum class Onward { none, loose, plain };

// Whether the picture ahead of the end is of the curve's level, where
// beside the curve it is not.
Onward onward(const cv::Mat& grey, const cv::Mat& own, const cv::Mat& body, const End& end)
{
    Levels levels;
    if (!levels_near(grey, own, end.at, levels))
        return Onward::none;
    const double ahead = ahead_share(grey, body, end, levels, false);
    const double beside = ring_share(grey, own, body, levels);
    if (ahead > run_on_share && ahead > beside * beside_times)
        return Onward::plain;
    if ((ahead > run_on_share && ahead > beside * loose_beside_times)
        || ahead_share(grey, body, end, levels, true) > straight_share)
        return Onward::loose;
    return Onward::none;
}

// The median grey of the flagged pixels.
double median_of(const cv::Mat& grey, const cv::Mat& pixels)
{
    std::vector<uchar> values;
    for (int y = 0; y < grey.rows; ++y) {
        const uchar* g = grey.ptr<uchar>(y);
        const uchar* p = pixels.ptr<uchar>(y);
        for (int x = 0; x < grey.cols; ++x)
            if (p[x])
                values.push_back(g[x]);
    }
    if (values.empty())
        return 0.0;
    std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
    return values[values.size() / 2];
}

// The share of the flagged pixels farther than foreign_depth of the depth
// from the ground.
double foreign_share(const cv::Mat& grey, const cv::Mat& pixels, double ground, double depth)
{
    int seen = 0, foreign = 0;
    for (int y = 0; y < grey.rows; ++y) {
        const uchar* g = grey.ptr<uchar>(y);
        const uchar* p = pixels.ptr<uchar>(y);
        for (int x = 0; x < grey.cols; ++x)
            if (p[x]) {
                ++seen;
                foreign += std::abs(double(g[x]) - ground) > depth * foreign_depth ? 1 : 0;
            }
    }
    return seen > 0 ? double(foreign) / seen : 0.0;
}

// Near the end: the curve's pixels, the ring's pixels behind the end, and
// the pixels ahead of it off the curve's soft edge (a half disc).
struct NearEnd {
    cv::Mat own;
    cv::Mat behind;
    cv::Mat ahead;
};

NearEnd near_end(const cv::Mat& own, const cv::Mat& ring, const cv::Mat& body, const End& end)
{
    NearEnd near{cv::Mat::zeros(own.size(), CV_8U), cv::Mat::zeros(own.size(), CV_8U), cv::Mat::zeros(own.size(), CV_8U)};
    const cv::Rect around = cv::Rect(end.at.x - end_reach, end.at.y - end_reach, 2 * end_reach + 1, 2 * end_reach + 1)
                            & cv::Rect(0, 0, own.cols, own.rows);
    for (int y = around.y; y < around.y + around.height; ++y)
        for (int x = around.x; x < around.x + around.width; ++x) {
            const int dx = x - end.at.x, dy = y - end.at.y;
            const double on = dx * end.out.x + dy * end.out.y;
            if (own.at<uchar>(y, x) && dx * dx + dy * dy <= end_reach * end_reach)
                near.own.at<uchar>(y, x) = 255;
            if (ring.at<uchar>(y, x) && on <= 0 && dx * dx + dy * dy <= end_reach * end_reach)
                near.behind.at<uchar>(y, x) = 255;
            if (!body.at<uchar>(y, x) && on >= 1 && dx * dx + dy * dy <= ahead_radius * ahead_radius)
                near.ahead.at<uchar>(y, x) = 255;
        }
    return near;
}

// Whether more of what lies ahead of the end is foreign to the ground near
// it than of what lies beside the curve there.
bool meets_another(const cv::Mat& grey, const cv::Mat& own, const cv::Mat& ring, const cv::Mat& body, const End& end)
{
    const NearEnd near = near_end(own, ring, body, end);
    if (cv::countNonZero(near.behind) < least_ground || cv::countNonZero(near.own) == 0)
        return false;
    const double ground = median_of(grey, near.behind);
    const double depth = std::max(least_depth, std::abs(ground - cv::mean(grey, near.own)[0]));
    const double ahead = foreign_share(grey, near.ahead, ground, depth);
    return ahead > meet_share && ahead > foreign_share(grey, near.behind, ground, depth) * meet_times;
}

} // namespace

bool CurveEnds::one_meets_another(const cv::Mat& grey, const cv::Mat& own)
{
    End a, b;
    if (!outer_ends(own, a, b))
        return false;
    cv::Mat body, wide;
    cv::dilate(own, body, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    cv::dilate(own, wide, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(7, 7)));
    const cv::Mat ring = wide & ~body;
    return meets_another(grey, own, ring, body, a) || meets_another(grey, own, ring, body, b);
}

bool CurveEnds::both_run_on(const cv::Mat& grey, const cv::Mat& own)
{
    End a, b;
    if (!outer_ends(own, a, b))
        return false;
    cv::Mat body;
    cv::dilate(own, body, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(5, 5)));
    const Onward first = onward(grey, own, body, a);
    if (first == Onward::none)
        return false;
    const Onward second = onward(grey, own, body, b);
    return second == Onward::plain || (second == Onward::loose && first == Onward::plain);
}
