/*
 * Fills the masked pixels of an 8-bit image from their surroundings by fast marching, with a
 * Navier-Stokes or a Telea estimate for each pixel. The entry function checks its input, makes dst
 * a copy of src, turns the mask into row runs, joins the runs into groups and hands each group to
 * one Marcher. For a group the Marcher lays out its window, queues the known pixels around the
 * hole, for Telea first measures distances outside the hole, and then works inward, writing
 * straight into dst, where later estimates read the earlier ones. One Deadline is shared by all
 * groups, and a stop leaves the rest unfilled.
 */
#include "engine/inpaint.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/timeout.h"

// The marching passes see an image padded by one element on every side:
// image pixel (y, x) is element (y + 1, x + 1); the outermost rows and
// columns are a border that is never filled, while every image pixel, those
// of the first row and column included, is. Masked pixels far apart do not
// influence each other, so the mask is cut into groups of pixels closer than
// a few radii, and each group marches in work matrices that cover only its
// bounding box plus a margin. The pixels come out as if the whole image had
// marched at once: within a group the queue order and every estimate are the
// same, and groups never read what another group writes.

namespace Inpaint {

namespace {

// The tests mostly ask whether a state is INSIDE; KNOWN and BAND both stand for a usable value.
// CHANGE occurs in the distance pass alone, on elements already taken from the queue, so that
// their distances can be negated once the pass is over. KNOWN being 0 lets plain non-zero tests
// pick out the masked elements.
enum State : uchar { KNOWN = 0, BAND = 1, INSIDE = 2, CHANGE = 3 };

// The estimates round exactly as the library's, whose float square roots and
// absolute values stay in single precision.
inline float lib_sqrt(float v) { return std::sqrt(v); }
inline float lib_fabs(float v) { return std::fabs(v); }

struct Vec2 {
    float x;
    float y;
};

// Of a 2-D vector: the sum of its squared components, not its root.
inline float VectorLength(const Vec2& v) { return v.x * v.x + v.y * v.y; }
inline float VectorScalMult(const Vec2& a, const Vec2& b) { return a.x * b.x + a.y * b.y; }

inline float min4(float a, float b, float c, float d)
{
    a = a > b ? b : a;
    c = c > d ? d : c;
    return a > c ? c : a;
}

// One point of the estimating disc, in the order the estimate visits it.
struct Offset {
    // Row step first, then column step; a Vec2 built from them takes the column step as x.
    int dk;
    int dl;
    float ns_weight;
    float telea_weight;      // colour images
    float telea_grey_weight; // grey images: the library takes this root in single precision
};

// Builds the sources once per radius, so the estimates only look up the weights that depend on
// distance. VectorLength is the squared length: for the offset (1, 2) it is 5, which gives ns 1 /
// 26 and telea 1 / (5 * 2.236) = 0.089, the inverse cube of the distance. Range 1 yields the 4
// direct neighbours, range 2 yields 12 points.
std::vector<Offset> disc_of(int range)
{
    std::vector<Offset> disc;
    for (int dk = -range; dk <= range; ++dk)
        for (int dl = -range; dl <= range; ++dl) {
            // The centre is always inside while it is estimated, never a source.
            if ((dk == 0 && dl == 0) || dl * dl + dk * dk > range * range)
                continue;
            const Vec2 r{float(dl), float(dk)};
            const float length = VectorLength(r);
            const float ns = 1 / (length * length + 1);
            const float telea = float(1. / (length * std::sqrt(double(length))));
            const float telea_grey = float(1. / (length * lib_sqrt(length)));
            disc.push_back({dk, dl, ns, telea, telea_grey});
        }
    return disc;
}

// Answers the deadline once per element taken; once it has said stop, every
// later pass stops too.
struct Deadline {
    int pending = 0; // masked pixels of the groups not yet started
    bool stopped = false;

    bool passed(int queued)
    {
        // Once stopped is set the timer is not asked again, so a later, smaller count cannot
        // restart the work.
        if (!stopped && operation_timed_out(queued + pending))
            stopped = true;
        return stopped;
    }
};

// A row run of masked pixels.
struct Run {
    // Both ends are inclusive: x1 is the last masked pixel of the run.
    int y;
    int x0;
    int x1;
};

// Masked pixels closer than `link` (in the larger of the two axis distances)
// than any pixel of another group.
struct Group {
    int first = 0; // into the ordered runs
    int runs = 0;
    // The box starts inside out, so the first run joined sets all four sides. It is in image
    // coordinates, not padded ones.
    int x0 = INT_MAX;
    int y0 = INT_MAX;
    int x1 = -1;
    int y1 = -1;
    int pixels = 0;
};

// Writes the runs in image order. The runs of row y are those from row_first[y] up to, not
// including, row_first[y + 1]; the extra last entry closes the final row, and an empty row has two
// equal entries. Any non-zero mask byte counts as masked.
void find_runs(const cv::Mat& mask, std::vector<Run>& runs, std::vector<int>& row_first)
{
    const int w = mask.cols;
    row_first.assign(size_t(mask.rows) + 1, 0);
    for (int y = 0; y < mask.rows; ++y) {
        row_first[size_t(y)] = int(runs.size());
        const uchar* p = mask.ptr<uchar>(y);
        int x = 0;
        while (x < w) {
            // Clear stretches are skipped eight bytes at a time; memcpy makes the read valid at
            // any alignment. A word with any bit set falls through to the byte loop, which finds
            // the exact start.
            while (x + 8 <= w) {
                std::uint64_t word;
                std::memcpy(&word, p + x, 8);
                if (word)
                    break;
                x += 8;
            }
            while (x < w && !p[x])
                ++x;
            if (x >= w)
                break;
            const int x0 = x;
            while (x < w && p[x])
                ++x;
            // Mask bytes 0 0 5 5 0 give x0 = 2 and x1 = 3.
            runs.push_back({y, x0, x - 1});
        }
    }
    row_first[size_t(mask.rows)] = int(runs.size());
}

int find_root(std::vector<int>& parent, int a)
{
    while (parent[size_t(a)] != a) {
        // Each step also links the element to its grandparent, which shortens later searches.
        parent[size_t(a)] = parent[parent[size_t(a)]];
        a = parent[size_t(a)];
    }
    return a;
}

void unite(std::vector<int>& parent, int a, int b)
{
    a = find_root(parent, a);
    b = find_root(parent, b);
    // The smaller index becomes the root, so a group's root is its first run in image order.
    if (a < b)
        parent[size_t(b)] = a;
    else if (b < a)
        parent[size_t(a)] = b;
}

// Groups the runs; `ordered` receives the runs group after group, each
// group's runs in image order.
std::vector<Group> find_groups(const std::vector<Run>& runs, const std::vector<int>& row_first,
                               int link, std::vector<Run>& ordered)
{
    const int n = int(runs.size());
    std::vector<int> parent(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        parent[size_t(i)] = i;
    for (int i = 0; i < n; ++i) {
        const Run& r = runs[size_t(i)];
        // The index test makes sure the previous run is in the same row. With radius 3 link is 10:
        // runs 0..4 and 14..20 are joined, as 14 - 4 = 10, while a run starting at 15 is not
        // joined directly.
        if (i > row_first[size_t(r.y)] && r.x0 - runs[size_t(i) - 1].x1 <= link)
            unite(parent, i, i - 1);
        // Looking at the rows above is enough, since each lower row looks back at this one in its
        // turn.
        for (int yy = std::max(0, r.y - link); yy < r.y; ++yy) {
            const auto begin = runs.begin() + row_first[size_t(yy)];
            const auto end = runs.begin() + row_first[size_t(yy) + 1];
            // Runs of a row are disjoint and sorted, so their right ends rise too and can be
            // searched by halving. The scan starts at the first run that reaches r.x0 - link and
            // ends at the first that begins beyond r.x1 + link.
            auto it = std::lower_bound(begin, end, r.x0 - link,
                                       [](const Run& a, int x) { return a.x1 < x; });
            for (; it != end && it->x0 <= r.x1 + link; ++it)
                unite(parent, i, int(it - runs.begin()));
        }
    }

    std::vector<int> group_of(static_cast<size_t>(n), -1);
    std::vector<Group> groups;
    for (int i = 0; i < n; ++i) {
        // The root is the smallest index of its group, so it comes up first and the groups are
        // numbered by their first runs.
        const int root = find_root(parent, i);
        if (group_of[size_t(root)] < 0) {
            group_of[size_t(root)] = int(groups.size());
            groups.emplace_back();
        }
        const int g = group_of[size_t(root)];
        group_of[size_t(i)] = g;
        Group& group = groups[size_t(g)];
        const Run& r = runs[size_t(i)];
        ++group.runs;
        group.pixels += r.x1 - r.x0 + 1;
        group.x0 = std::min(group.x0, r.x0);
        group.x1 = std::max(group.x1, r.x1);
        group.y0 = std::min(group.y0, r.y);
        group.y1 = std::max(group.y1, r.y);
    }
    // Running sums turn the run counts into start positions: groups of 3, 1 and 2 runs start at 0,
    // 3 and 4.
    int first = 0;
    for (Group& group : groups) {
        group.first = first;
        first += group.runs;
    }
    ordered.resize(size_t(n));
    std::vector<int> fill(groups.size(), 0);
    // The runs are dealt out in their old order, which keeps each group's runs in image order.
    for (int i = 0; i < n; ++i) {
        const int g = group_of[size_t(i)];
        ordered[size_t(groups[size_t(g)].first + fill[size_t(g)]++)] = runs[size_t(i)];
    }
    return groups;
}

void copy_runs(const cv::Mat& from, cv::Mat& to, const Run* runs, int n)
{
    // Samples are single bytes, so the channel count is also the size of a pixel in bytes.
    const size_t cn = size_t(from.channels());
    for (int i = 0; i < n; ++i) {
        const Run& r = runs[i];
        std::memcpy(to.ptr<uchar>(r.y) + size_t(r.x0) * cn, from.ptr<uchar>(r.y) + size_t(r.x0) * cn,
                    size_t(r.x1 - r.x0 + 1) * cn);
    }
}

// Marks `out` (INSIDE) wherever an element of `in` within r steps along each
// axis is non-zero: a dilation with a (2r+1) x (2r+1) square.
void dilate_square(const uchar* in, uchar* out, std::vector<uchar>& tmp, int rows, int cols, int r)
{
    // The square is split into a pass along the rows into tmp and one along the columns into out,
    // each remembering the nearest mark behind and then ahead. The cost therefore does not grow
    // with r. With r = 1 the row 0 0 1 0 0 becomes 0 1 1 1 0.
    tmp.assign(size_t(rows) * size_t(cols), 0);
    for (int a = 0; a < rows; ++a) {
        const uchar* s = in + size_t(a) * size_t(cols);
        uchar* t = tmp.data() + size_t(a) * size_t(cols);
        // Half the limit stands for no mark yet: b - last is then far above r and still fits an
        // int, where INT_MIN itself would overflow.
        int last = INT_MIN / 2;
        for (int b = 0; b < cols; ++b) {
            if (s[b])
                last = b;
            t[b] = b - last <= r;
        }
        int next = INT_MAX / 2;
        for (int b = cols - 1; b >= 0; --b) {
            if (s[b])
                next = b;
            if (next - b <= r)
                t[b] = 1;
        }
    }
    std::vector<int> last(size_t(cols), INT_MIN / 2);
    for (int a = 0; a < rows; ++a) {
        const uchar* t = tmp.data() + size_t(a) * size_t(cols);
        uchar* o = out + size_t(a) * size_t(cols);
        for (int b = 0; b < cols; ++b) {
            if (t[b])
                last[size_t(b)] = a;
            o[b] = a - last[size_t(b)] <= r ? INSIDE : 0;
        }
    }
    // The same storage under a second name. It must be refilled, because rows left from the
    // downward pass would make next - a small or negative and mark elements out of reach.
    std::vector<int>& next = last;
    std::fill(next.begin(), next.end(), INT_MAX / 2);
    for (int a = rows - 1; a >= 0; --a) {
        const uchar* t = tmp.data() + size_t(a) * size_t(cols);
        uchar* o = out + size_t(a) * size_t(cols);
        for (int b = 0; b < cols; ++b) {
            if (t[b])
                next[size_t(b)] = a;
            if (next[size_t(b)] - a <= r)
                o[b] = INSIDE;
        }
    }
}

// An element on the window's edge must not be INSIDE, as the passes read the four neighbours of
// such elements without a check. Needs at least one row and one column.
void clear_border(uchar* m, int rows, int cols)
{
    std::memset(m, 0, size_t(cols));
    std::memset(m + size_t(rows - 1) * size_t(cols), 0, size_t(cols));
    for (int a = 1; a < rows - 1; ++a) {
        m[size_t(a) * size_t(cols)] = 0;
        m[size_t(a) * size_t(cols) + size_t(cols) - 1] = 0;
    }
}

// The work of one group: its window of the padded image and the image itself.
class Marcher {
public:
    // Keeps a bare pointer into the image, so the caller must keep that buffer alive and not
    // reallocate it while the Marcher is in use. The padded sizes are two larger than the image's.
    Marcher(cv::Mat& image, int radius, Deadline& poll)
        : img(image.data), step(std::ptrdiff_t(image.step[0])), prow(image.rows + 2),
          pcol(image.cols + 2), range(radius), disc(disc_of(radius)), deadline(poll)
    {
    }

    // False when the deadline stopped the work.
    bool run(const Group& group, const Run* runs, int channels, int method)
    {
        layout(group, runs);
        if (!prepare_band())
            return true;
        if (method == TELEA) {
            if (!prepare_ring())
                return true;
            // Must run before the estimates, which compare the distances of known sources with
            // that of the pixel being filled. Without this pass known elements beyond the band
            // would keep the starting value of 1.0e6.
            march_distances(ring.data(), out_queue, true);
            if (deadline.stopped)
                return false;
        }
        // inpaint has let through only 1 and 3 channels, so the other branch means grey.
        if (channels == 3)
            method == TELEA ? march_estimates<3, true>() : march_estimates<3, false>();
        else
            method == TELEA ? march_estimates<1, true>() : march_estimates<1, false>();
        return !deadline.stopped;
    }

    // Every element of the window still inside takes its value from `from`.
    void restore_unreached(const cv::Mat& from)
    {
        // Elements in state BAND or KNOWN already hold an estimate and are kept. An element is
        // also still INSIDE without any stop if the queue had no seed, as when the whole image is
        // masked.
        const size_t cn = size_t(from.channels());
        for (int a = 1; a < rows - 1; ++a) {
            const uchar* st = area.data() + size_t(a) * size_t(cols);
            // Window to padded adds oy, padded to image takes away 1.
            const int y = a + oy - 1;
            for (int b = 1; b < cols - 1; ++b)
                if (st[b] == INSIDE) {
                    const size_t x = size_t(b + ox - 1);
                    std::memcpy(img + std::ptrdiff_t(y) * step + x * cn, from.ptr<uchar>(y) + x * cn, cn);
                }
        }
    }

private:
    // The window: the group's box widened by a margin beyond anything the
    // passes read, clipped to the padded image.
    void layout(const Group& group, const Run* runs)
    {
        // With radius 3 the margin is 6. A group over columns 10..12 of a wide image gets ox = 10
        // + 1 - 6 = 5 and ex = 12 + 1 + 6 = 19, so 15 columns, with its first masked pixel at
        // window column 6. A group starting at column 2 would begin at -3 and is clipped to 0.
        const int margin = range + 3;
        // Padded coordinates of the box, widened, then clipped to the padded
        // image (whose border rows and columns are 0 and prow - 1, pcol - 1).
        oy = std::max(0, group.y0 + 1 - margin);
        ox = std::max(0, group.x0 + 1 - margin);
        const int ey = std::min(prow - 1, group.y1 + 1 + margin);
        const int ex = std::min(pcol - 1, group.x1 + 1 + margin);
        rows = ey - oy + 1;
        cols = ex - ox + 1;
        const size_t n = size_t(rows) * size_t(cols);
        area.assign(n, KNOWN);
        band.assign(n, 0);
        // A large start value loses against a real distance when arrival takes the least of its
        // four solutions, so border elements, which get no distance, do not shorten a path.
        dist.assign(n, 1.0e6f);
        for (int i = 0; i < group.runs; ++i) {
            const Run& r = runs[i];
            uchar* row = area.data() + size_t(r.y + 1 - oy) * size_t(cols);
            std::memset(row + (r.x0 + 1 - ox), INSIDE, size_t(r.x1 - r.x0 + 1));
        }
        clear_border(area.data(), rows, cols);
    }

    // The known ring around the area, queued with distance 0.
    bool prepare_band()
    {
        const uchar* a = area.data();
        uchar* b = band.data();
        for (int i = 0; i < rows; ++i)
            for (int j = 0; j < cols; ++j) {
                const size_t at = size_t(i) * size_t(cols) + size_t(j);
                // A cross-shaped dilation: the element itself or one of its four direct neighbours
                // is masked.
                const bool hit = a[at] || (i > 0 && a[at - size_t(cols)]) ||
                                 (i + 1 < rows && a[at + size_t(cols)]) || (j > 0 && a[at - 1]) ||
                                 (j + 1 < cols && a[at + 1]);
                b[at] = hit ? INSIDE : 0;
            }
        // Init sizes the queue by the non-zero count, so it must see the band while the area is
        // still part of it. Each area element is pushed at most once and each seed once, so this
        // count suffices; taken after the next loop it would cover the seeds alone and later
        // pushes would be refused.
        if (!queue.Init(matrix(band)))
            return false;
        for (size_t at = 0; at < band.size(); ++at)
            if (a[at])
                b[at] = 0;
        clear_border(b, rows, cols);
        // Add succeeds with nothing to add, so a fully masked image passes here with an empty
        // queue and no pixel is estimated.
        if (!queue.Add(matrix(band)))
            return false;
        for (size_t at = 0; at < band.size(); ++at)
            if (b[at])
                dist[at] = 0;
        return true;
    }

    // Telea only: the ring of the radius's width outside the band, and its
    // queue seeded with the band.
    bool prepare_ring()
    {
        ring.resize(area.size());
        dilate_square(area.data(), ring.data(), scratch, rows, cols, range);
        for (size_t at = 0; at < ring.size(); ++at)
            if (area[at])
                ring[at] = 0;
        // As for the band, the count is taken while the seeds are still part of the ring, which
        // they are because range is at least 1.
        if (!out_queue.Init(matrix(ring)))
            return false;
        if (!out_queue.Add(matrix(band)))
            return false;
        // The seeds have distance 0 already and must not be reached again, so they leave the ring
        // once queued.
        for (size_t at = 0; at < ring.size(); ++at)
            if (band[at])
                ring[at] = 0;
        clear_border(ring.data(), rows, cols);
        return true;
    }

    // A header over the vector's own memory, not a copy; it is valid only until the vector is
    // resized.
    cv::Mat matrix(std::vector<uchar>& m) const { return cv::Mat(rows, cols, CV_8UC1, m.data()); }

    // Gives the arrival time from one vertical and one horizontal neighbour, for a front of speed
    // 1. Times 0 and 0 give sqrt(2) / 2 = 0.707; 0 and 0.6 give (0.6 + sqrt(1.64)) / 2 = 0.94.
    // From a difference of 1 on, the later neighbour no longer helps and the result is the earlier
    // time plus 1; both formulas give 1 for 0 and 1. Neighbours still INSIDE have no time and are
    // left out unless both are.
    float eikonal_solve(const uchar* states, int i1, int j1, int i2, int j2) const
    {
        const size_t p1 = size_t(i1) * size_t(cols) + size_t(j1);
        const size_t p2 = size_t(i2) * size_t(cols) + size_t(j2);
        const double a11 = dist[p1];
        const double a22 = dist[p2];
        const double m12 = a11 > a22 ? a22 : a11;
        double sol;
        if (states[p1] != INSIDE) {
            if (states[p2] != INSIDE) {
                if (std::fabs(a11 - a22) >= 1.0)
                    sol = 1 + m12;
                else
                    sol = (a11 + a22 + std::sqrt(double(2 - (a11 - a22) * (a11 - a22)))) * 0.5;
            } else {
                sol = 1 + a11;
            }
        } else if (states[p2] != INSIDE) {
            sol = 1 + a22;
        } else {
            sol = 1 + m12;
        }
        return float(sol);
    }

    // Tries the four pairs of a vertical and a horizontal neighbour and keeps the earliest time.
    // The element must not lie on the window's edge.
    float arrival(const uchar* states, int i, int j) const
    {
        return min4(eikonal_solve(states, i - 1, j, i, j - 1), eikonal_solve(states, i + 1, j, i, j - 1),
                    eikonal_solve(states, i - 1, j, i, j + 1), eikonal_solve(states, i + 1, j, i, j + 1));
    }

    // The fast-marching distance pass over `states`; with negate, everything
    // it reached ends with a negative distance.
    void march_distances(uchar* states, CvPriorityQueueFloat& q, bool negate)
    {
        static const int di[4] = {-1, 0, 1, 0};
        static const int dj[4] = {0, -1, 0, 1};
        int ii = 0;
        int jj = 0;
        while (q.Pop(&ii, &jj)) {
            // Leaves the loop but not the method, so the CHANGE marks are still turned back into
            // KNOWN below.
            if (deadline.passed(q.count()))
                break;
            states[size_t(ii) * size_t(cols) + size_t(jj)] = negate ? CHANGE : KNOWN;
            for (int n = 0; n < 4; ++n) {
                const int i = ii + di[n];
                const int j = jj + dj[n];
                if (i + oy <= 0 || j + ox <= 0 || i <= 0 || j <= 0 || i >= rows - 1 || j >= cols - 1)
                    continue;
                const size_t at = size_t(i) * size_t(cols) + size_t(j);
                if (states[at] != INSIDE)
                    continue;
                const float d = arrival(states, i, j);
                dist[at] = d;
                states[at] = BAND;
                q.Push(i, j, d);
            }
        }
        // The sign is changed only after the loop, since arrival needs positive times while the
        // front moves. Distances then rise steadily from negative outside the hole, through 0 on
        // the band, to positive within.
        if (negate)
            for (size_t at = 0; at < size_t(rows) * size_t(cols); ++at)
                if (states[at] == CHANGE) {
                    states[at] = KNOWN;
                    dist[at] = -dist[at];
                }
    }

    // The estimating pass: takes the band outward-in and fills each inside
    // neighbour from the known pixels of its disc.
    template <int CN, bool TELEA_METHOD>
    void march_estimates()
    {
        static const int di[4] = {-1, 0, 1, 0};
        static const int dj[4] = {0, -1, 0, 1};
        uchar* states = area.data();
        int ii = 0;
        int jj = 0;
        while (queue.Pop(&ii, &jj)) {
            // What has not been reached stays INSIDE, which is how restore_unreached finds it.
            if (deadline.passed(queue.count()))
                return;
            states[size_t(ii) * size_t(cols) + size_t(jj)] = KNOWN;
            for (int n = 0; n < 4; ++n) {
                const int i = ii + di[n];
                const int j = jj + dj[n];
                // Image row 0 and column 0 are never filled.
                if (i + oy <= 0 || j + ox <= 0 || i + oy > prow - 1 || j + ox > pcol - 1)
                    continue;
                const size_t at = size_t(i) * size_t(cols) + size_t(j);
                if (states[at] != INSIDE)
                    continue;
                // The distance is stored before the estimate because estimate_telea reads it as
                // the centre of its gradient.
                const float d = arrival(states, i, j);
                dist[at] = d;
                if (TELEA_METHOD)
                    estimate_telea<CN>(i, j);
                else
                    estimate_ns<CN>(i, j);
                // Set only after the estimate. Until then the pixel must read as INSIDE, or the
                // differences taken at its neighbours would use its unfilled value. From here on
                // it serves as a source for the pixels after it.
                states[at] = BAND;
                queue.Push(i, j, d);
            }
        }
    }

    // Image rows and columns read for the disc element at padded (k, l):
    // clamped so that the differences stay inside the image.
    struct Taps {
        const uchar* rm;  // row km
        const uchar* rp;  // row kp
        const uchar* rp1; // row kp + 1
        const uchar* rm1; // row km - 1
        int lm;  // column lm, times the channels
        int lp;  // column lp
        int lp1; // column lp + 1
        int lm1; // column lm - 1
    };

    // Turns padded (k, l) into image rows and columns. In an image of 5 rows, k = 3 gives km = kp
    // = 2; k = 1 gives km = 1, so that km - 1 is still row 0; k = 5 gives kp = 3, so that kp + 1
    // is still row 4.
    Taps taps(int k, int l, int cn) const
    {
        const int km = k - 1 + (k == 1);
        const int kp = k - 1 - (k == prow - 2);
        Taps t;
        t.rm = img + std::ptrdiff_t(image_row(km)) * step;
        t.rp = img + std::ptrdiff_t(image_row(kp)) * step;
        t.rp1 = img + std::ptrdiff_t(image_row(kp + 1)) * step;
        t.rm1 = img + std::ptrdiff_t(image_row(km - 1)) * step;
        const int lm = l - 1 + (l == 1);
        const int lp = l - 1 - (l == pcol - 2);
        t.lm = image_col(lm) * cn;
        t.lp = image_col(lp) * cn;
        t.lp1 = image_col(lp + 1) * cn;
        t.lm1 = image_col(lm - 1) * cn;
        return t;
    }

    // The clamps above stay inside the image unless it has a single row or
    // column.
    int image_row(int r) const { return prow < 4 ? 0 : r; }
    // With one column pcol is 3 and l is 1, so lm would be 1 and lp -1, both outside; all reads
    // fall back to column 0. Rows are treated alike.
    int image_col(int c) const { return pcol < 4 ? 0 : c; }

    template <int CN>
    void estimate_ns(int i, int j)
    {
        // A weighted mean of the known pixels in the disc. The weight falls with distance and
        // grows as the line to the source agrees with the direction g, built from the local
        // differences with its axes exchanged, so that values are carried along edges rather than
        // across them.
        const uchar* states = area.data();
        float Ia[CN];
        float s[CN];
        for (int c = 0; c < CN; ++c) {
            Ia[c] = 0;
            // Keeps the division below defined. The element just taken from the queue is a direct
            // neighbour and lies in the disc, so there is at least one real source.
            s[c] = 1.0e-20f;
        }
        const int pi = i + oy;
        const int pj = j + ox;
        for (const Offset& o : disc) {
            const int k = pi + o.dk;
            const int l = pj + o.dl;
            if (k <= 0 || l <= 0 || k >= prow - 1 || l >= pcol - 1)
                continue;
            const uchar* st = states + std::ptrdiff_t(i + o.dk) * cols + (j + o.dl);
            if (*st == INSIDE)
                continue;
            const bool below = st[cols] != INSIDE;
            const bool above = st[-cols] != INSIDE;
            const bool right = st[1] != INSIDE;
            const bool left = st[-1] != INSIDE;
            const Taps t = taps(k, l, CN);
            const Vec2 r{float(o.dl), float(o.dk)};
            for (int c = 0; c < CN; ++c) {
                const int lm = t.lm + c;
                const int lp1 = t.lp1 + c;
                const int lm1 = t.lm1 + c;
                const int v = t.rm[lm];
                Vec2 g;
                // g.x holds the vertical change and g.y the horizontal one. A one-sided difference
                // is doubled to match the sum of two: for 100, 110, 120 both sides give 10 + 10 =
                // 20, one side gives 10 * 2 = 20.
                if (below) {
                    if (above)
                        g.x = float(std::abs(t.rp1[lm] - t.rp[lm]) + std::abs(t.rp[lm] - t.rm1[lm]));
                    else
                        g.x = float(std::abs(t.rp1[lm] - t.rp[lm])) * 2.0f;
                } else {
                    if (above)
                        g.x = float(std::abs(t.rp[lm] - t.rm1[lm])) * 2.0f;
                    else
                        g.x = 0;
                }
                if (right) {
                    if (left)
                        g.y = float(std::abs(t.rm[lp1] - v) + std::abs(v - t.rm[lm1]));
                    else
                        g.y = float(std::abs(t.rm[lp1] - v)) * 2.0f;
                } else {
                    if (left)
                        g.y = float(std::abs(v - t.rm[lm1])) * 2.0f;
                    else
                        g.y = 0;
                }
                g.x = -g.x;
                float dir = VectorScalMult(r, g);
                // On flat ground g is 0 and the cosine would be 0 / 0. The tiny constant avoids
                // that and keeps such sources in play: if all are flat, the result is the mean
                // weighted by distance alone. Otherwise the root of the two squared lengths makes
                // dir a true cosine.
                if (std::fabs(dir) <= 0.01)
                    dir = 0.000001f;
                else
                    dir = float(std::fabs(VectorScalMult(r, g) / lib_sqrt(VectorLength(r) * VectorLength(g))));
                const float w = o.ns_weight * dir;
                Ia[c] += w * float(v);
                s[c] += w;
            }
        }
        uchar* px = img + std::ptrdiff_t(pi - 1) * step + (pj - 1) * CN;
        for (int c = 0; c < CN; ++c)
            px[c] = cv::saturate_cast<uchar>(double(Ia[c]) / s[c]);
    }

    template <int CN>
    void estimate_telea(int i, int j)
    {
        const uchar* states = area.data();
        const size_t at = size_t(i) * size_t(cols) + size_t(j);
        const uchar* sc = states + at;
        const float* tc = dist.data() + at;
        // Gradient of the distance at the pixel, which is the direction the front moves in. It
        // uses both neighbours where both have a distance, one where only one has, and 0 along an
        // axis with none.
        Vec2 gt;
        if (sc[1] != INSIDE) {
            if (sc[-1] != INSIDE)
                gt.x = (tc[1] - tc[-1]) * 0.5f;
            else
                gt.x = tc[1] - tc[0];
        } else {
            if (sc[-1] != INSIDE)
                gt.x = tc[0] - tc[-1];
            else
                gt.x = 0;
        }
        if (sc[cols] != INSIDE) {
            if (sc[-cols] != INSIDE)
                gt.y = (tc[cols] - tc[-cols]) * 0.5f;
            else
                gt.y = tc[cols] - tc[0];
        } else {
            if (sc[-cols] != INSIDE)
                gt.y = tc[0] - tc[-cols];
            else
                gt.y = 0;
        }

        float Ia[CN];
        float Jx[CN];
        float Jy[CN];
        float s[CN];
        for (int c = 0; c < CN; ++c) {
            Ia[c] = Jx[c] = Jy[c] = 0;
            s[c] = 1.0e-20f;
        }
        const int pi = i + oy;
        const int pj = j + ox;
        for (const Offset& o : disc) {
            const int k = pi + o.dk;
            const int l = pj + o.dl;
            if (k <= 0 || l <= 0 || k >= prow - 1 || l >= pcol - 1)
                continue;
            const std::ptrdiff_t disc_at = std::ptrdiff_t(i + o.dk) * cols + (j + o.dl);
            const uchar* st = states + disc_at;
            if (*st == INSIDE)
                continue;
            // Points from the source to the pixel, the opposite of the disc offset.
            const Vec2 r{float(-o.dl), float(-o.dk)};
            // Favours sources at about the same distance from the hole's edge: an equal distance
            // gives 1, a difference of 1 gives 0.5, of 3 gives 0.25.
            const float lev = float(1. / (1 + lib_fabs(dist[size_t(disc_at)] - *tc)));
            // Sources lying along the front's direction count most. One at right angles to it gets
            // a tiny weight instead of none, so the sum of weights does not vanish.
            float dir = VectorScalMult(r, gt);
            if (std::fabs(dir) <= 0.01)
                dir = 0.000001f;
            const float weight = CN == 3 ? o.telea_weight : o.telea_grey_weight;
            const float w = float(std::fabs(weight * lev * dir));
            const bool below = st[cols] != INSIDE;
            const bool above = st[-cols] != INSIDE;
            const bool right = st[1] != INSIDE;
            const bool left = st[-1] != INSIDE;
            const Taps t = taps(k, l, CN);
            for (int c = 0; c < CN; ++c) {
                const int lm = t.lm + c;
                const int lp = t.lp + c;
                const int lp1 = t.lp1 + c;
                const int lm1 = t.lm1 + c;
                const int v = t.rm[lm];
                Vec2 g;
                if (right) {
                    if (left)
                        g.x = float(t.rm[lp1] - t.rm[lm1]) * 2.0f;
                    else
                        g.x = float(t.rm[lp1] - v);
                } else {
                    if (left)
                        g.x = float(t.rm[lp] - t.rm[lm1]);
                    else
                        g.x = 0;
                }
                if (below) {
                    if (above)
                        g.y = float(t.rp1[lm] - t.rm1[lm]) * 2.0f;
                    else
                        g.y = float(t.rp1[lm] - v);
                } else {
                    if (above)
                        g.y = float(t.rp[lm] - t.rm1[lm]);
                    else
                        g.y = 0;
                }
                // Ia sums the weighted values and s the weights, while Jx and Jy sum the weighted
                // change each source predicts on the way to the pixel.
                Ia[c] += w * float(v);
                Jx[c] -= w * (g.x * r.x);
                Jy[c] -= w * (g.y * r.y);
                s[c] += w;
            }
        }
        uchar* px = img + std::ptrdiff_t(pi - 1) * step + (pj - 1) * CN;
        for (int c = 0; c < CN; ++c) {
            // The gradient term is divided by its own length, so it shifts the mean by at most
            // sqrt(2) levels: sums of 3 and 4 add 7 / 5 = 1.4. The small constant makes it 0 where
            // both sums are 0.
            const float sat = float(Ia[c] / s[c] + (Jx[c] + Jy[c]) / (lib_sqrt(Jx[c] * Jx[c] + Jy[c] * Jy[c]) + 1.0e-20f) + 0.5f);
            px[c] = cv::saturate_cast<uchar>(sat);
        }
    }

    uchar* img;
    std::ptrdiff_t step;
    int prow;
    int pcol;
    int range;
    std::vector<Offset> disc;
    Deadline& deadline;

    // Padded coordinates of the window's first row and column. These four and the matrices below
    // are laid out afresh for each group.
    int oy = 0;
    int ox = 0;
    int rows = 0;
    int cols = 0;
    std::vector<uchar> area; // the state matrix of the estimating pass
    std::vector<uchar> band;
    std::vector<uchar> ring; // Telea: the state matrix of the distance pass
    // Distance to the hole's edge, shared by both passes: the ring pass writes the outside, the
    // estimating pass the inside.
    std::vector<float> dist;
    std::vector<uchar> scratch;
    CvPriorityQueueFloat queue;
    CvPriorityQueueFloat out_queue;
};

} // namespace

bool CvPriorityQueueFloat::Init(const cv::Mat& m)
{
    nodes.clear();
    pushed = 0;
    // The count of non-zero elements is the most nodes the queue will hold at once; Push refuses
    // beyond it. Restarting pushed numbers the nodes of each group from 0.
    limit = m.empty() ? 0 : cv::countNonZero(m);
    if (limit <= 0)
        return false;
    nodes.reserve(size_t(limit));
    return true;
}

bool CvPriorityQueueFloat::Add(const cv::Mat& m)
{
    // Seeds enter row by row, each with distance 0 and the next number.
    for (int i = 0; i < m.rows; ++i) {
        const uchar* row = m.ptr<uchar>(i);
        for (int j = 0; j < m.cols; ++j)
            if (row[j] && !Push(i, j, 0))
                return false;
    }
    return true;
}

bool CvPriorityQueueFloat::Push(int row, int col, float distance)
{
    if (int(nodes.size()) >= limit)
        return false;
    Node node{distance, pushed++, row, col};
    size_t at = nodes.size();
    nodes.push_back(node);
    // Moves parents down until the new node's place is found and writes it once. The parent of
    // slot 5 is slot 2.
    while (at > 0) {
        const size_t up = (at - 1) / 2;
        if (!before(node, nodes[up]))
            break;
        nodes[at] = nodes[up];
        at = up;
    }
    nodes[at] = node;
    return true;
}

bool CvPriorityQueueFloat::Pop(int* row, int* col)
{
    if (nodes.empty())
        return false;
    *row = nodes[0].row;
    *col = nodes[0].col;
    // Copied before pop_back removes it. It then sinks from the root into the gap left by the node
    // handed out.
    const Node last = nodes.back();
    nodes.pop_back();
    const size_t n = nodes.size();
    // The node handed out was the last one, so there is no slot 0 left to fill.
    if (n == 0)
        return true;
    size_t at = 0;
    for (;;) {
        size_t child = 2 * at + 1;
        if (child >= n)
            break;
        // Picks whichever child goes first; a slot may have a left child and no right one.
        if (child + 1 < n && before(nodes[child + 1], nodes[child]))
            ++child;
        if (!before(nodes[child], last))
            break;
        nodes[at] = nodes[child];
        at = child;
    }
    nodes[at] = last;
    return true;
}

int inpaint(const cv::Mat& src, const cv::Mat& mask, cv::Mat& dst, double radius, int flags,
            const cv::Mat& unreached)
{
    if (src.size() != mask.size())
        return UNMATCHED_SIZES;
    if (src.type() != CV_8UC1 && src.type() != CV_8UC3)
        return UNSUPPORTED_IMAGE;
    if (mask.type() != CV_8UC1)
        return UNSUPPORTED_MASK;
    if (flags != NS && flags != TELEA)
        return BAD_METHOD;
    if (src.dims > 2)
        return UNSUPPORTED_IMAGE;
    if (!unreached.empty() && (unreached.size() != src.size() || unreached.type() != src.type()))
        return UNMATCHED_SIZES;

    // A radius of 0.3 rounds to 0 and is raised to 1, so a disc has at least the four direct
    // neighbours; 250 is cut to 100.
    const int range = std::min(std::max(cvRound(radius), 1), 100);
    // When dst already is src, the work is done in place without a copy.
    if (dst.data != src.data || dst.size() != src.size() || dst.type() != src.type()) {
        dst.create(src.size(), src.type());
        src.copyTo(dst);
    }
    if (src.empty())
        return OK;

    std::vector<Run> runs;
    std::vector<int> row_first;
    find_runs(mask, runs, row_first);
    if (runs.empty())
        return OK;
    // Beyond twice the radius and a little more, two masked pixels never see
    // each other's work: not through their discs, their bands nor the rings
    // over which Telea's distances run.
    const int link = 2 * range + 4;
    std::vector<Run> ordered;
    const std::vector<Group> groups = find_groups(runs, row_first, link, ordered);
    runs.clear();
    runs.shrink_to_fit();

    Deadline deadline;
    // Starts with every masked pixel; each group takes its own share off as it begins, since its
    // queue then speaks for it.
    for (const Group& g : groups)
        deadline.pending += g.pixels;
    Marcher marcher(dst, range, deadline);
    for (const Group& g : groups) {
        const Run* group_runs = ordered.data() + g.first;
        // A group that has not begun has no window or states, so its pixels are copied by their
        // runs. Without an unreached image they keep their values from src.
        if (deadline.stopped) {
            if (!unreached.empty())
                copy_runs(unreached, dst, group_runs, g.runs);
            continue;
        }
        deadline.pending -= g.pixels;
        // The result is not needed here: a stop is read from the shared deadline at the next
        // group.
        marcher.run(g, group_runs, src.channels(), flags);
        if (!unreached.empty())
            marcher.restore_unreached(unreached);
    }
    // A stop by the deadline is not an error, so the result is OK then as well.
    return OK;
}

// Returns string literals, which the caller must not free; OK gives an empty text and an unknown
// code a general one.
const char* error_text(int result)
{
    switch (result) {
    case OK:
        return "";
    case UNMATCHED_SIZES:
        return "All the input and output images must have the same size";
    case UNSUPPORTED_IMAGE:
        return "Only 8-bit 1-channel and 3-channel input/output images are supported";
    case UNSUPPORTED_MASK:
        return "The mask must be 8-bit 1-channel image";
    case BAD_METHOD:
        return "The flags argument must be one of CV_INPAINT_TELEA or CV_INPAINT_NS";
    default:
        return "Unknown inpainting error";
    }
}

} // namespace Inpaint
