#include "engine/floodfiller.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "engine/rowbands.h"

namespace {

// Bit x % 64 of b[x / 64] set where pixel x of the row is non-zero; the bits
// past the row's end are 0.
void pack_nonzero(const uchar* row, int w, quint64* b)
{
    const int words = (w + 63) / 64;
    int k = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (; 64 * (k + 1) <= w; ++k) {
        quint64 word = 0;
        for (int part = 0; part < 4; ++part) {
            const __m128i v =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 64 * k + 16 * part));
            const quint64 zeros = quint64(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))));
            word |= (zeros ^ 0xffffu) << (16 * part);
        }
        b[k] = word;
    }
#endif
    for (; k < words; ++k) {
        quint64 word = 0;
        const int end = std::min(64, w - 64 * k);
        for (int i = 0; i < end; ++i)
            word |= quint64(row[64 * k + i] != 0) << i;
        b[k] = word;
    }
}

quint64 reverse_bits(quint64 v)
{
    v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
    v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
    v = ((v >> 4) & 0x0f0f0f0f0f0f0f0full) | ((v & 0x0f0f0f0f0f0f0f0full) << 4);
    return __builtin_bswap64(v);
}

// a + b + carry; carry becomes the carry out.
quint64 add_carry(quint64 a, quint64 b, quint64& carry)
{
    const quint64 t = a + b;
    const quint64 sum = t + carry;
    carry = quint64(t < a) | quint64(sum < t);
    return sum;
}

// The 8-connected region of a seed on bit rows, grown a whole row of runs at
// a time. free holds the non-zero pixels not yet in the region, region the
// region's. A row whose neighbour rows gained pixels is marked, with the
// words that gained them; sweeps down and up the marked rows take into the
// region every run of free pixels that touches a region pixel of the row
// above or below, until no row is marked. Each run is taken once, in any
// order: the region is the same as a pixel by pixel fill's.
class RegionSweep {
public:
    explicit RegionSweep(const Image& image)
        : w(image.width), h(image.height), words((w + 63) / 64),
          free_bits(new quint64[size_t(words) * size_t(h)]),
          region_bits(new quint64[size_t(words) * size_t(h)]),
          mark_low(size_t(h), words), mark_high(size_t(h), -1), gained(size_t(words), 0),
          up(size_t(words)), down(size_t(words)), fresh(size_t(words), 0)
    {
        for_row_bands(0, h, row_bands(h, w), [&](int, int y0, int y1) {
            for (int y = y0; y < y1; ++y) {
                pack_nonzero(image.pointer(0, y), w, free_row(y));
                std::fill(region_row(y), region_row(y) + words, quint64(0));
            }
        });
    }

    // Grows the region of pixel (x, y), which must be free and lie off the
    // image's border.
    void grow(int x, int y)
    {
        first_row = last_row = y;
        const int k = x >> 6;
        gained[size_t(k)] = quint64(1) << (x & 63);
        take_runs(y, k, k);
        for (bool downward = true; marked > 0; downward = !downward) {
            if (downward) {
                for (int row = 1; row < h - 1 && marked > 0; ++row)
                    if (mark_low[size_t(row)] <= mark_high[size_t(row)])
                        visit(row);
            } else {
                for (int row = h - 2; row >= 1 && marked > 0; --row)
                    if (mark_low[size_t(row)] <= mark_high[size_t(row)])
                        visit(row);
            }
        }
    }

    // Clears the region's pixels in image and sets them to v in other
    // (when given), in row bands.
    void paint(Image& image, uchar* other, uchar v) const
    {
        for_row_bands(first_row, last_row + 1, row_bands(last_row - first_row + 1, w),
                      [&](int, int y0, int y1) {
                          for (int y = y0; y < y1; ++y)
                              paint_row(y, image.pointer(0, y),
                                        other ? other + (image.pointer(0, y) - image.data) : nullptr,
                                        v);
                      });
    }

private:
    quint64* free_row(int y) { return free_bits.get() + qptrdiff(y) * words; }
    quint64* region_row(int y) { return region_bits.get() + qptrdiff(y) * words; }
    const quint64* region_row(int y) const { return region_bits.get() + qptrdiff(y) * words; }

    // Region bits of row y grown by one pixel sideways, at word k.
    quint64 widened(int y, int k) const
    {
        const quint64* r = region_row(y);
        quint64 v = r[k] | (r[k] << 1) | (r[k] >> 1);
        if (k > 0)
            v |= r[k - 1] >> 63;
        if (k + 1 < words)
            v |= r[k + 1] << 63;
        return v;
    }

    void visit(int y)
    {
        const int lo = std::max(0, mark_low[size_t(y)] - 1);
        const int hi = std::min(words - 1, mark_high[size_t(y)] + 1);
        mark_low[size_t(y)] = words;
        mark_high[size_t(y)] = -1;
        --marked;
        const quint64* f = free_row(y);
        int k0 = words;
        int k1 = -1;
        for (int k = lo; k <= hi; ++k) {
            const quint64 touch = (widened(y - 1, k) | widened(y + 1, k)) & f[k];
            gained[size_t(k)] = touch;
            if (touch != 0) {
                k0 = std::min(k0, k);
                k1 = k;
            }
        }
        if (k1 >= 0)
            take_runs(y, k0, k1);
    }

    // Takes into the region the runs of free pixels of row y that hold a bit
    // of gained[k0..k1] (which is cleared), and marks the rows around.
    void take_runs(int y, int k0, int k1)
    {
        quint64* f = free_row(y);
        quint64* r = region_row(y);
        // From each seed up to the end of its run: adding the seed carries
        // through the run's bits. From each seed down to the run's start:
        // the same on the bit-reversed words, from the top word down.
        int top = k1;
        quint64 carry = 0;
        for (int k = k0; k < words && (k <= k1 || carry != 0); ++k) {
            const quint64 seeds = k <= k1 ? gained[size_t(k)] : 0;
            const quint64 sum = add_carry(f[k], seeds, carry);
            up[size_t(k)] = ((sum ^ f[k]) | seeds) & f[k];
            top = k;
        }
        int bottom = k0;
        carry = 0;
        for (int k = k1; k >= 0 && (k >= k0 || carry != 0); --k) {
            bottom = k;
            // Mostly the seeds already hold the runs' first pixels; the
            // reversed sum is needed only where a run goes on below the
            // stretch taken upward: at a free pixel just below its start, or
            // coming down from the word above into a word whose top pixel
            // was not taken.
            const quint64 taken_up = k >= k0 ? up[size_t(k)] : 0;
            const quint64 above = k + 1 >= k0 && k + 1 <= top ? up[size_t(k + 1)] : 0;
            const quint64 below = ((taken_up >> 1) | (above << 63)) & ~taken_up & f[k];
            if (below == 0 && (carry == 0 || (taken_up >> 63) != 0)) {
                down[size_t(k)] = 0;
                carry = taken_up & 1;
                continue;
            }
            const quint64 seeds = k >= k0 ? reverse_bits(gained[size_t(k)]) : 0;
            const quint64 run = reverse_bits(f[k]);
            const quint64 sum = add_carry(run, seeds, carry);
            down[size_t(k)] = reverse_bits(((sum ^ run) | seeds) & run);
        }
        for (int k = bottom; k <= top; ++k) {
            const quint64 taken =
                (k >= k0 ? up[size_t(k)] : 0) | (k <= k1 ? down[size_t(k)] : 0);
            r[k] |= taken;
            f[k] &= ~taken;
            fresh[size_t(k)] = taken;
        }
        for (int k = k0; k <= k1; ++k)
            gained[size_t(k)] = 0;
        first_row = std::min(first_row, y);
        last_row = std::max(last_row, y);
        mark_touching(y - 1, bottom, top);
        mark_touching(y + 1, bottom, top);
        for (int k = bottom; k <= top; ++k)
            fresh[size_t(k)] = 0;
    }

    // Marks row y where a free pixel touches a pixel just taken in the row
    // next to it (fresh, words k0 to k1): only there can y gain pixels from
    // it. Each pixel taken is looked at once from each side this way, so a
    // row is worked again only where it has something to take.
    void mark_touching(int y, int k0, int k1)
    {
        if (y < 1 || y > h - 2)
            return;
        const quint64* f = free_row(y);
        int lo = words;
        int hi = -1;
        for (int k = std::max(0, k0 - 1); k <= std::min(words - 1, k1 + 1); ++k) {
            const quint64 t = fresh[size_t(k)];
            quint64 near = t | (t << 1) | (t >> 1);
            if (k > 0)
                near |= fresh[size_t(k - 1)] >> 63;
            if (k + 1 < words)
                near |= fresh[size_t(k + 1)] << 63;
            if (near & f[k]) {
                lo = std::min(lo, k);
                hi = k;
            }
        }
        if (hi >= 0)
            mark(y, lo, hi);
    }

    void mark(int y, int k0, int k1)
    {
        if (y < 1 || y > h - 2)
            return;
        int& lo = mark_low[size_t(y)];
        int& hi = mark_high[size_t(y)];
        if (lo > hi)
            ++marked;
        lo = std::min(lo, k0);
        hi = std::max(hi, k1);
    }

    void paint_row(int y, uchar* pixels, uchar* other, uchar v) const
    {
        const quint64* r = region_row(y);
        const quint64 fill = 0x0101010101010101ull * v;
        for (int k = 0; k < words; ++k) {
            const quint64 bits = r[k];
            if (bits == 0)
                continue;
            const int x0 = k << 6;
            if (bits == ~quint64(0)) {
                std::memset(pixels + x0, 0, 64);
                if (other)
                    std::memset(other + x0, v, 64);
                continue;
            }
            for (int g = 0; g < 8; ++g) {
                const unsigned byte = unsigned(bits >> (8 * g)) & 0xffu;
                if (byte == 0)
                    continue;
                const int x = x0 + 8 * g;
                if (x + 8 <= w) {
                    // Eight pixels at once, each byte kept or replaced.
                    const quint64 lanes = spread(byte);
                    quint64 p;
                    std::memcpy(&p, pixels + x, 8);
                    p &= ~lanes;
                    std::memcpy(pixels + x, &p, 8);
                    if (other) {
                        std::memcpy(&p, other + x, 8);
                        p = (p & ~lanes) | (fill & lanes);
                        std::memcpy(other + x, &p, 8);
                    }
                } else {
                    for (int i = 0; i < 8 && x + i < w; ++i) {
                        if (byte >> i & 1) {
                            pixels[x + i] = 0;
                            if (other)
                                other[x + i] = v;
                        }
                    }
                }
            }
        }
    }

    // 0xff in byte lane i where bit i of byte is set.
    static quint64 spread(unsigned byte)
    {
        static const std::array<quint64, 256> lanes = [] {
            std::array<quint64, 256> t{};
            for (unsigned b = 0; b < 256; ++b)
                for (int i = 0; i < 8; ++i)
                    if (b >> i & 1)
                        t[b] |= quint64(0xff) << (8 * i);
            return t;
        }();
        return lanes[byte];
    }

    const int w;
    const int h;
    const int words;
    std::unique_ptr<quint64[]> free_bits;
    std::unique_ptr<quint64[]> region_bits;
    std::vector<int> mark_low;
    std::vector<int> mark_high;
    // Per word of the row being worked: the seeds, and the parts of the runs
    // above and below them.
    std::vector<quint64> gained;
    std::vector<quint64> up;
    std::vector<quint64> down;
    // The pixels the last take added to its row; 0 elsewhere.
    std::vector<quint64> fresh;
    qint64 marked = 0;
    int first_row = 0;
    int last_row = 0;
};

} // namespace

FloodFiller::FloodFiller(Image& img) : image(img)
{
    image.fill_sides(1, 0);
}

void FloodFiller::erase(int x, int y)
{
    erased.clear();
    if (x < 1 || y < 1 || x >= image.width - 1 || y >= image.height - 1)
        return;
    uchar* seed = image.pointer(x, y);
    if (*seed == 0)
        return;
    // Cleared again in case the caller wrote into the border since: the walk
    // below relies on it to stay inside the image.
    image.fill_sides(1, 0);

    // A pixel is cleared when it is pushed, so each is queued once and the
    // stack never holds more than the region. The cleared border keeps every
    // neighbour of a non-zero pixel inside the image.
    const qptrdiff w = image.width;
    const qptrdiff offsets[8] = {-w - 1, -w, -w + 1, -1, 1, w - 1, w, w + 1};
    std::vector<uchar*> stack;
    *seed = 0;
    erased.push_back(seed);
    stack.push_back(seed);
    while (!stack.empty()) {
        uchar* p = stack.back();
        stack.pop_back();
        for (qptrdiff d : offsets) {
            uchar* n = p + d;
            if (*n) {
                *n = 0;
                erased.push_back(n);
                stack.push_back(n);
            }
        }
    }
}

void FloodFiller::draw(Image& other, uchar v) const
{
    if (other.size != image.size || other.is_empty())
        return;
    for (uchar* p : erased)
        other.data[p - image.data] = v;
}

void FloodFiller::erase_and_draw(const Point& seed, Image& other, uchar v)
{
    erased.clear();
    const int x = seed.x;
    const int y = seed.y;
    if (x < 1 || y < 1 || x >= image.width - 1 || y >= image.height - 1)
        return;
    if (*image.pointer(x, y) == 0)
        return;
    image.fill_sides(1, 0);
    RegionSweep region(image);
    region.grow(x, y);
    region.paint(image, other.size == image.size && !other.is_empty() ? other.data : nullptr, v);
}
