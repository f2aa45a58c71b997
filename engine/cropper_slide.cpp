#include "engine/cropper.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "engine/histogram.h"
#include "engine/rowbands.h"
#include "foundation/options.h"

namespace {

// One row of the slide search's strength table.
struct SlideSearch {
    double quantile;
    int block;
    int delta;
    int level;
};

SlideSearch slide_search(const Image& grey, int strength)
{
    switch (strength) {
    case 1:
        return {0.01, 2, 2, Histogram(grey, nullptr).dark(0.05) + 4};
    case 2:
        return {0.04, 4, 4, Histogram(grey, nullptr).dark(0.07) + 4};
    case 3:
        return {0.1, 4, 6, Histogram(grey, nullptr).dark(0.1) + 4};
    case 4:
        return {0.25, 7, 20, 50};
    case 5:
        return {0.25, 7, 25, 55};
    default:
        return {0.25, 7, 5 * strength, 5 * strength + 30};
    }
}

// The walk along one side's search lines. Every line is independent: the
// sums across the line (side pixels wide) are counted for the stretch the
// walk can reach, all lines at once in row or line bands, then each line is
// walked on prefix sums of them, so a block mean costs two reads and a table
// look-up. A block that would reach past the image is moved back inside.
class SideWalk {
public:
    SideWalk(const Image& image, char direction, const SlideSearch& wanted)
        : grey(image), columns(direction == 'S' || direction == 'N'),
          forward(direction == 'S' || direction == 'E'), n(wanted.block), side(n | 1),
          reach(side / 2), length(columns ? image.height : image.width),
          across(columns ? image.width : image.height), search(wanted)
    {
    }

    // The positions where the lines first meet the picture, in line order.
    std::vector<int> found()
    {
        std::vector<int> positions;
        if (length < side || across < side)
            return positions;
        const int depth = int(length * 0.4);
        const int half = n / 2;
        step = forward ? 1 : -1;
        first = forward ? half : length - 1 - half;
        limit = forward ? depth : length - 1 - depth;
        if (forward ? first >= limit : first <= limit)
            return positions;
        lines = (across - half + 3 * n - 1 - half) / (3 * n);
        if (lines <= 0)
            return positions;
        // Every block the walk looks at lies in [low, high].
        if (forward) {
            low = 0;
            high = std::min(length - 1, limit - 1 + 2 * n + reach);
        } else {
            low = std::max(0, limit + 1 - 2 * n - reach);
            high = length - 1;
        }
        span = high - low + 1;

        quotient.resize(size_t(side) * side * 255 + 1);
        for (size_t t = 0; t < quotient.size(); ++t)
            quotient[t] = uchar(t / size_t(side * side));

        // Bands of neighbouring lines: a band reads each image row it needs
        // once and writes every line's sums in order.
        std::vector<int> meeting(size_t(lines), none);
        sums.assign(size_t(lines) * size_t(span), 0);
        for_row_bands(0, lines, bands(lines, qint64(span) * side), [&](int, int j0, int j1) {
            count_cross_sums(j0, j1);
            std::vector<int> prefix(size_t(span) + 1);
            for (int j = j0; j < j1; ++j)
                meeting[size_t(j)] = walk(j, prefix);
        });
        for (const int p : meeting)
            if (p != none)
                positions.push_back(p);
        return positions;
    }

private:
    static constexpr int none = INT_MIN;

    static int bands(int items, qint64 work)
    {
        return row_bands(items, int(std::min<qint64>(work, INT_MAX)));
    }

    int line_at(int j) const { return n / 2 + j * 3 * n; }

    int* line_sums(int j) { return sums.data() + size_t(j) * size_t(span); }

    // The side pixels across lines j0 to j1 - 1 at every position a of the
    // stretch, into line_sums(j)[a - low].
    void count_cross_sums(int j0, int j1)
    {
        if (columns) {
            // The band's stretch of a row, fetched some rows ahead: rows are
            // far apart, which the hardware does not foresee.
            const int x0 = line_at(j0) - reach;
            const int x1 = line_at(j1 - 1) + reach;
            const int ahead = 8;
            for (int a = low; a <= high; ++a) {
                if (a + ahead <= high) {
                    const uchar* next = grey.pointer(0, a + ahead);
                    for (int x = x0; x <= x1; x += 64)
                        __builtin_prefetch(next + x);
                    __builtin_prefetch(next + x1);
                }
                const uchar* row = grey.pointer(0, a);
                for (int j = j0; j < j1; ++j) {
                    const uchar* q = row + line_at(j) - reach;
                    int sum = 0;
                    for (int k = 0; k < side; ++k)
                        sum += q[k];
                    line_sums(j)[a - low] = sum;
                }
            }
            return;
        }
        for (int j = j0; j < j1; ++j) {
            const int y = line_at(j);
            for (int k = y - reach; k <= y + reach; ++k)
                add_row(grey.pointer(low, k), line_sums(j), span);
        }
    }

    static void add_row(const uchar* __restrict row, int* __restrict out, int count)
    {
        for (int a = 0; a < count; ++a)
            out[a] += row[a];
    }

    // Where line j first meets the picture, or none. On a side shorter than
    // the blocks the position can lie outside the image.
    int walk(int j, std::vector<int>& prefix) const
    {
        const int* cross = sums.data() + size_t(j) * size_t(span);
        int* p = prefix.data();
        p[0] = 0;
        for (int a = 0; a < span; ++a)
            p[a + 1] = p[a] + cross[a];
        const uchar* q = quotient.data();
        const int lo = reach;
        const int hi = length - 1 - reach;
        const auto mean = [&](int at) {
            at = std::max(lo, std::min(hi, at));
            return int(q[p[at + reach + 1 - low] - p[at - reach - low]]);
        };
        const int far = 2 * n * step;
        for (int at = first; forward ? at < limit : at > limit; at += step) {
            const int v = mean(at);
            if (v > search.level)
                return at;
            if (v + search.delta < mean(at + far))
                return at + n * step;
        }
        return none;
    }

    const Image& grey;
    const bool columns;
    const bool forward;
    const int n;
    const int side;
    const int reach;
    const int length;
    const int across;
    const SlideSearch search;
    int step = 1;
    int first = 0;
    int limit = 0;
    int lines = 0;
    int low = 0;
    int high = 0;
    int span = 0;
    std::vector<int> sums;
    std::vector<uchar> quotient;
};

// Walks inward from one image side along lines 3n apart and records where
// each line first meets the picture: a block brighter than the level, or a
// block clearly darker than the one 2n further in. The edge becomes a low
// quantile of the positions for the left and top sides and a high one for
// the right and bottom sides, so that it leans outward.
void scan_side(int& edge, const Image& grey, char direction, const SlideSearch& search)
{
    const bool forward = direction == 'S' || direction == 'E';
    std::vector<int> found = SideWalk(grey, direction, search).found();
    const int k = int(found.size());
    if (k == 0)
        return;
    if (k == 1) {
        edge = found[0];
        return;
    }
    if (k == 2) {
        edge = (found[0] + found[1]) / 2;
        return;
    }
    std::sort(found.begin(), found.end());
    const int index = forward ? int(k * search.quantile) : int(k * (1 - search.quantile));
    edge = found[size_t(index)];
}

} // namespace

void Cropper::do_scan(int& edge, const Image& grey, char direction)
{
    const int strength = options.ival("auto_strength", 0, 5);
    scan_side(edge, grey, direction, slide_search(grey, strength));
}

void Cropper::slide_crop(Image& grey)
{
    const int w = grey.width;
    const int h = grey.height;
    int left = 0;
    int top = 0;
    int right = w - 1;
    int bottom = h - 1;
    set_crop_edges(left, top, right, bottom);

    // The level of the weaker strengths needs the whole image's histogram:
    // count it once for all four sides.
    const SlideSearch search = slide_search(grey, options.ival("auto_strength", 0, 5));
    scan_side(left, grey, 'E', search);
    scan_side(top, grey, 'S', search);
    scan_side(right, grey, 'W', search);
    scan_side(bottom, grey, 'N', search);

    apply_auto_options(grey, left, top, right, bottom);
    if (qint64(right) - left < 8 || qint64(bottom) - top < 8)
        return;
    set_crop_edges(left, top, right, bottom);
}
