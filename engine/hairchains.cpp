#include "engine/hairchains.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// The widest gap bridged: a hair crossing a cloud's edge or a patch of
// grain loses its ridge over a few of its widths.
const float widest_gap = 10.0f;
// An end's direction is read over this much of the piece before it.
const float end_reach = 6.0f;
// Directions whose cosine is beyond this continue each other; a gap is
// bridged only when it lies ahead of both ends this closely.
const float straight_on = 0.8f;
// The pixels this near an end (along the piece) give its position.
const float end_depth = 2.0f;

struct End {
    int piece;
    cv::Point2f at;
    cv::Point2f out;
};

cv::Point2f unit(cv::Point2f v)
{
    const float n = std::hypot(v.x, v.y);
    return n > 0 ? v * (1.0f / n) : cv::Point2f(0, 0);
}

// The pixels of a piece and its main direction.
std::vector<cv::Point2f> pixels_of(const cv::Mat& labels, int label, const cv::Rect& box, cv::Point2f& along, cv::Point2f& centre)
{
    std::vector<cv::Point2f> points;
    for (int y = box.y; y < box.y + box.height; ++y) {
        const int* l = labels.ptr<int>(y);
        for (int x = box.x; x < box.x + box.width; ++x)
            if (l[x] == label)
                points.emplace_back(float(x), float(y));
    }
    centre = cv::Point2f(0, 0);
    for (const cv::Point2f& p : points)
        centre += p;
    centre *= 1.0f / float(std::max<size_t>(1, points.size()));
    double xx = 0, yy = 0, xy = 0;
    for (const cv::Point2f& p : points) {
        const cv::Point2f d = p - centre;
        xx += d.x * d.x, yy += d.y * d.y, xy += d.x * d.y;
    }
    const double angle = 0.5 * std::atan2(2 * xy, xx - yy);
    along = cv::Point2f(float(std::cos(angle)), float(std::sin(angle)));
    return points;
}

// The mean of the points whose position along the piece lies in [from, to].
cv::Point2f mean_between(const std::vector<cv::Point2f>& points, const std::vector<float>& t, float from, float to)
{
    cv::Point2f sum(0, 0);
    int n = 0;
    for (size_t k = 0; k < points.size(); ++k)
        if (t[k] >= from && t[k] <= to)
            sum += points[k], ++n;
    return n ? sum * (1.0f / float(n)) : cv::Point2f(0, 0);
}

// The two ends of a piece, each with the direction in which the piece
// leaves through it.
void ends_of(const cv::Mat& labels, int index, int label, const cv::Rect& box, std::vector<End>& ends)
{
    cv::Point2f along, centre;
    const std::vector<cv::Point2f> points = pixels_of(labels, label, box, along, centre);
    if (points.empty())
        return;
    std::vector<float> t(points.size());
    for (size_t k = 0; k < points.size(); ++k)
        t[k] = (points[k] - centre).dot(along);
    const auto [low, high] = std::minmax_element(t.begin(), t.end());
    const float first = *low, last = *high;
    const float reach = std::min(end_reach, (last - first) * 0.5f);
    const cv::Point2f a = mean_between(points, t, first, first + end_depth);
    const cv::Point2f b = mean_between(points, t, last - end_depth, last);
    const cv::Point2f a_in = mean_between(points, t, first + reach, first + reach + end_depth);
    const cv::Point2f b_in = mean_between(points, t, last - reach - end_depth, last - reach);
    const cv::Point2f a_out = unit(a - a_in), b_out = unit(b - b_in);
    ends.push_back({index, a, a_out.dot(along) < 0 ? a_out : -along});
    ends.push_back({index, b, b_out.dot(along) > 0 ? b_out : along});
}

// Whether two ends continue each other across their gap.
bool continues(const End& a, const End& b)
{
    const cv::Point2f gap = b.at - a.at;
    const float width = std::hypot(gap.x, gap.y);
    if (width > widest_gap || a.out.dot(b.out) > -straight_on)
        return false;
    if (width < 2.0f)
        return true;
    const cv::Point2f way = gap * (1.0f / width);
    return way.dot(a.out) >= straight_on && -way.dot(b.out) >= straight_on;
}

// A piece's length as the finder counts it: the longer side of its box.
float piece_length(const cv::Rect& box)
{
    return float(std::max(box.width, box.height));
}

int root_of(std::vector<int>& parent, int i)
{
    while (parent[size_t(i)] != i)
        i = parent[size_t(i)] = parent[size_t(parent[size_t(i)])];
    return i;
}

} // namespace

HairChains::Chains HairChains::link(const cv::Mat& labels, const std::vector<int>& pieces, const std::vector<cv::Rect>& boxes)
{
    std::vector<End> ends;
    for (size_t i = 0; i < pieces.size(); ++i)
        ends_of(labels, int(i), pieces[i], boxes[i], ends);
    // Ends sorted by x: only those within the widest gap are compared.
    std::sort(ends.begin(), ends.end(), [](const End& a, const End& b) { return a.at.x < b.at.x; });
    // An end that two others continue is a fork: hairs do not fork, twigs
    // do. A piece with a fork at either end stays alone.
    std::vector<std::pair<size_t, size_t>> links;
    std::vector<int> continuations(ends.size(), 0);
    for (size_t i = 0; i < ends.size(); ++i)
        for (size_t j = i + 1; j < ends.size() && ends[j].at.x - ends[i].at.x <= widest_gap; ++j)
            if (ends[i].piece != ends[j].piece && continues(ends[i], ends[j])) {
                links.emplace_back(i, j);
                ++continuations[i];
                ++continuations[j];
            }
    std::vector<uchar> forked(pieces.size(), 0);
    for (size_t i = 0; i < ends.size(); ++i)
        if (continuations[i] > 1)
            forked[size_t(ends[i].piece)] = 1;
    std::vector<int> parent(pieces.size());
    std::iota(parent.begin(), parent.end(), 0);
    std::vector<float> bridged(pieces.size(), 0.0f);
    for (const auto& [i, j] : links) {
        const End& a = ends[i];
        const End& b = ends[j];
        if (forked[size_t(a.piece)] || forked[size_t(b.piece)])
            continue;
        const int ra = root_of(parent, a.piece), rb = root_of(parent, b.piece);
        if (ra == rb)
            continue;
        parent[size_t(rb)] = ra;
        bridged[size_t(ra)] += bridged[size_t(rb)] + float(cv::norm(b.at - a.at));
    }
    Chains chains;
    chains.of_piece.assign(pieces.size(), -1);
    std::vector<int> number(pieces.size(), -1);
    for (size_t i = 0; i < pieces.size(); ++i) {
        const int r = root_of(parent, int(i));
        if (number[size_t(r)] < 0) {
            number[size_t(r)] = int(chains.length.size());
            chains.length.push_back(bridged[size_t(r)]);
        }
        chains.of_piece[i] = number[size_t(r)];
        chains.length[size_t(number[size_t(r)])] += piece_length(boxes[i]);
    }
    return chains;
}
