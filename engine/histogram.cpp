/*
 * Counts the grey levels of an image region into 256 bins, then answers quantile, threshold and
 * peak queries from those bins. The compute() overloads refill bins but leave total alone, so
 * update() must follow before a query that scales by total; the constructors do both. Region
 * counts go row by row through count_rows, which may split the rows into bands, while a masked
 * count runs serially straight into bins. clear() and operator+= adjust total as they go, whereas
 * trim() and otsu() recompute it from the bins.
 */
#include "engine/histogram.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/rowbands.h"

namespace {

// Four interleaved tallies break the store-to-load chain on runs of equal
// pixels; 32 bits suffice since an Image holds fewer than 2^31 pixels.
struct Tally {
    quint32 c[4][256];

    Tally() { std::memset(c, 0, sizeof(c)); }

    void add_row(const uchar* p, int n)
    {
        int i = 0;
        // With n = 10 this loop takes pixels 0 to 7, and the loop below puts the last two into
        // c[0].
        for (; i + 4 <= n; i += 4) {
            ++c[0][p[i]];
            ++c[1][p[i + 1]];
            ++c[2][p[i + 2]];
            ++c[3][p[i + 3]];
        }
        for (; i < n; ++i)
            ++c[0][p[i]];
    }

    void add_to(qint64* bins) const
    {
        // The first term is widened to 64 bits, so the whole sum is too and four large 32-bit
        // counts cannot wrap.
        for (int v = 0; v < 256; ++v)
            bins[v] += qint64(c[0][v]) + c[1][v] + c[2][v] + c[3][v];
    }
};

int clamp_to(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Counts rows [y0, y1) into bins with row(tally, y), which adds the counted
// part of row y (about `counted` pixels) to the tally. Large counts run in
// one band of rows per pool thread, each with its own tally; the sums are the
// serial ones.
template <typename Row>
void count_rows(qint64* bins, int y0, int y1, int counted, Row row)
{
    const int bands = row_bands(y1 - y0, counted);
    if (bands <= 1) {
        Tally tally;
        for (int y = y0; y < y1; ++y)
            row(tally, y);
        tally.add_to(bins);
        return;
    }
    // One tally per band lets the bands count without locks. The merge below relies on every band
    // having finished when for_row_bands returns.
    std::vector<Tally> tallies(static_cast<size_t>(bands));
    for_row_bands(y0, y1, bands, [&](int band, int first, int last) {
        Tally& tally = tallies[size_t(band)];
        for (int y = first; y < last; ++y)
            row(tally, y);
    });
    for (const Tally& tally : tallies)
        tally.add_to(bins);
}

} // namespace

Histogram::Histogram()
{
    std::memset(bins, 0, sizeof(bins));
}

Histogram::Histogram(const Image& img, int x1, int y1, int x2, int y2, bool inside)
{
    compute(img, x1, y1, x2, y2, inside);
    update();
}

Histogram::Histogram(const Image& img, const uchar* mask)
{
    compute(img, mask);
    update();
}

void Histogram::compute(const Image& img, int x1, int y1, int x2, int y2, bool inside)
{
    std::memset(bins, 0, sizeof(bins));
    if (img.is_empty())
        return;
    if (inside) {
        // Kept inside the image so a careless rectangle cannot read beyond it;
        // a reversed rectangle counts nothing.
        x1 = clamp_to(x1, 0, img.max_x);
        x2 = clamp_to(x2, 0, img.max_x);
        y1 = clamp_to(y1, 0, img.max_y);
        y2 = clamp_to(y2, 0, img.max_y);
        if (x1 > x2 || y1 > y2)
            return;
        count_rows(bins, y1, y2 + 1, x2 - x1 + 1, [&](Tally& tally, int y) {
            tally.add_row(img.pointer(x1, y), x2 - x1 + 1);
        });
        return;
    }
    // Columns left of x1 and right of x2 on the rows the rectangle spans,
    // every column elsewhere.
    const int lw = clamp_to(x1, 0, img.width);
    const int rs = clamp_to(x2 + 1, 0, img.width);
    const int w = img.width;
    count_rows(bins, 0, img.height, std::max(lw + w - rs, 1), [&](Tally& tally, int y) {
        const uchar* row = img.pointer(0, y);
        // When rs <= lw the rectangle covers no column, and two separate spans could overlap: x1 =
        // 6, x2 = 3 gives lw = 6, rs = 4, counting columns 4 and 5 twice. The whole row is counted
        // once instead.
        if (y < y1 || y > y2 || rs <= lw) {
            tally.add_row(row, w);
        } else {
            tally.add_row(row, lw);
            tally.add_row(row + rs, w - rs);
        }
    });
}

void Histogram::compute(const Image& img, const uchar* mask)
{
    std::memset(bins, 0, sizeof(bins));
    if (img.is_empty())
        return;
    if (!mask) {
        count_rows(bins, 0, img.height, img.width, [&](Tally& tally, int y) {
            tally.add_row(img.pointer(0, y), img.width);
        });
        return;
    }
    // One index serves both arrays, so the mask needs img.size bytes in the same pixel order as
    // img.data.
    const uchar* p = img.data;
    for (int i = 0; i < img.size; ++i)
        if (mask[i])
            ++bins[p[i]];
}

void Histogram::update()
{
    total = 0;
    for (qint64 b : bins)
        total += b;
}

void Histogram::clear(int a, int b)
{
    // A reversed range empties bin a alone: a = 10, b = 3 gives last = 10.
    const int last = clamp_to(a > b ? a : b, 0, 255);
    for (int i = clamp_to(a, 0, 255); i <= last; ++i) {
        total -= bins[i];
        bins[i] = 0;
    }
}

Histogram& Histogram::operator+=(const Histogram& other)
{
    for (int i = 0; i < 256; ++i)
        bins[i] += other.bins[i];
    total += other.total;
    return *this;
}

Histogram Histogram::of_frame(const Image& img, int n)
{
    const int w = img.width;
    const int h = img.height;
    Histogram sum;
    sum += Histogram(img, n, 0, w - n - 1, n, true);
    sum += Histogram(img, n, h - n - 1, w - n - 1, h - 1, true);
    sum += Histogram(img, 0, n, n, h - n - 1, true);
    sum += Histogram(img, w - n - 1, n, w - 1, h - n - 1, true);
    return sum;
}

int Histogram::left(double f) const
{
    // Each bin is compared with t on its own, not cumulatively as in dark(). With 1000 pixels and
    // f = 0.01 a level needs at least 11 pixels to count, so sparse outliers are passed over.
    const qint64 t = qint64(f * double(total));
    for (int i = 0; i < 256; ++i)
        if (bins[i] > t)
            return i;
    return 255;
}

int Histogram::right(double f) const
{
    const qint64 t = qint64(f * double(total));
    for (int i = 255; i >= 0; --i)
        if (bins[i] > t)
            return i;
    return 0;
}

int Histogram::dark(double f) const
{
    // Runs down a cumulative count: with t = 50 and bins 0 and 1 holding 30 and 25, t falls to 20,
    // then -5, and the answer is 1. If t starts at 0 the answer is 0 even when bin 0 is empty.
    qint64 t = qint64(f * double(total));
    for (int i = 0; i < 255; ++i) {
        t -= bins[i];
        if (t <= 0)
            return i;
    }
    return 255;
}

int Histogram::light(double f) const
{
    qint64 t = qint64(f * double(total));
    for (int i = 255; i > 0; --i) {
        t -= bins[i];
        if (t <= 0)
            return i;
    }
    return 0;
}

void Histogram::trim(double f)
{
    // The limit is f times the mean bin count, which is cut to a whole number first. A total of
    // 25700 and f = 0.5 give 100 and then 50, so a bin of 49 is emptied and one of 50 stays. Below
    // 256 pixels the limit is 0 and nothing is removed.
    const qint64 limit = qint64(double(total / 256) * f);
    for (qint64& b : bins)
        if (b < limit)
            b = 0;
    update();
}

uchar Histogram::otsu()
{
    update();
    int first = 256;
    int last = -1;
    for (int i = 0; i < 256; ++i) {
        if (bins[i] > 0) {
            if (first == 256)
                first = i;
            last = i;
        }
    }
    // A single occupied level offers no split, so it is returned itself.
    if (first == last)
        return uchar(first);

    qint64 sum_all = 0;
    qint64 w_all = 0;
    for (int i = first; i <= last; ++i) {
        sum_all += bins[i] * i;
        w_all += bins[i];
    }
    float value[256] = {};
    float max = -1e10f;
    int best = -1;
    qint64 sum_b = 0;
    qint64 w_b = 0;
    // Stopping before last keeps pixels on both sides of each split, so neither mean divides by
    // zero. Bin t moves from the upper sums (sum_all, w_all) to the lower ones (sum_b, w_b).
    for (int t = first; t < last; ++t) {
        const qint64 c = bins[t];
        sum_b += c * t;
        w_b += c;
        sum_all -= c * t;
        w_all -= c;
        const double p = double(w_b) / double(total);
        const double d = double(sum_b) / double(w_b) - double(sum_all) / double(w_all);
        // The between-class variance: the two shares of the pixels times the squared distance of
        // their means.
        value[t] = float(p * (1 - p) * d * d);
        if (value[t] > max) {
            max = value[t];
            best = t;
        }
    }
    // Empty bins after the best split leave its value unchanged, so the middle of that plateau is
    // taken. With only levels 10 and 20 occupied, best = 10, end = 20 and the result is 15.
    int end = best + 1;
    while (end < 256 && value[end] == max)
        ++end;
    return uchar((best + end) / 2);
}

int Histogram::highest(int a, int b) const
{
    a = clamp_to(a, 0, 255);
    b = clamp_to(b, 0, 255);
    // The strict comparison below gives ties to the lowest level, and a range with b < a returns
    // the clamped a.
    int best = a;
    for (int i = a + 1; i <= b; ++i)
        if (bins[i] > bins[best])
            best = i;
    return best;
}

qint64 Histogram::max_level() const
{
    qint64 m = 0;
    for (qint64 b : bins)
        if (b > m)
            m = b;
    return m;
}

Image Histogram::plot(long long level) const
{
    if (level < 0)
        level = max_level();
    Image img(256, 128);
    img.fill(0);
    // No bar can be scaled to a level of 0, which an empty histogram gives, so the plot stays
    // black.
    if (level == 0)
        return img;
    for (int i = 0; i < 256; ++i) {
        float n = float(bins[i]) * 127.0f / float(level);
        if (n > 127.0f)
            n = 127.0f;
        // A bar covers int(n) + 1 rows, so an empty bin still lights the bottom row. A count of
        // 100 at level 200 gives n = 63.5 and fills rows 64 to 127.
        for (int y = 127 - int(n); y <= 127; ++y)
            img.set_value(i, y, 255);
    }
    return img;
}
