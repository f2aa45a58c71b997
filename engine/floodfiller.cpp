#include "engine/floodfiller.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// The first x of the run of set bits that holds bit x; a clear bit must
// come before it.
int run_start(const quint64* b, int x)
{
    int k = x >> 6;
    quint64 zeros = ~b[k] & ((quint64(1) << (x & 63)) - 1);
    while (zeros == 0)
        zeros = ~b[--k];
    return (k << 6) + 64 - __builtin_clzll(zeros);
}

// The last x of the run of set bits that holds bit x; a clear bit must come
// after it.
int run_end(const quint64* b, int x)
{
    int k = x >> 6;
    quint64 zeros = ~b[k] & ~((quint64(2) << (x & 63)) - 1);
    while (zeros == 0)
        zeros = ~b[++k];
    return (k << 6) + __builtin_ctzll(zeros) - 1;
}

// Bits [first, last] as a mask of word k.
quint64 word_mask(int k, int first, int last)
{
    const int lo = std::max(first - (k << 6), 0);
    const int hi = std::min(last - (k << 6), 63);
    return (~quint64(0) << lo) & (~quint64(0) >> (63 - hi));
}

void clear_bits(quint64* b, int first, int last)
{
    for (int k = first >> 6; k <= last >> 6; ++k)
        b[k] &= ~word_mask(k, first, last);
}

// Queues one pixel of every run of set bits that reaches into [first, last];
// returns how many.
int push_runs(const quint64* b, int first, int last, std::vector<int>& queue)
{
    int pushed = 0;
    bool carry = false;
    for (int k = first >> 6; k <= last >> 6; ++k) {
        quint64 word = b[k] & word_mask(k, first, last);
        // A run going on from the word before was queued there.
        if (carry && (word & 1))
            word &= word + 1;
        carry = word >> 63;
        while (word != 0) {
            queue.push_back((k << 6) + __builtin_ctzll(word));
            ++pushed;
            word &= word + (word & (~word + 1));
        }
    }
    return pushed;
}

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

    // A run is a stretch of non-zero pixels of one row. Popping a pixel
    // clears its whole run and queues one pixel of every run in the rows
    // above and below that touches it, corners included (8-connected). The
    // runs are found in bit rows (bit set: pixel not yet erased), built when
    // the fill first reaches a row and cleared along with the pixels, so a
    // run already erased is never queued again. The cleared border keeps
    // runs inside their row and every row read inside the image.
    const int w = image.width;
    const int h = image.height;
    const int words = (w + 63) / 64;
    std::unique_ptr<quint64[]> bits(new quint64[size_t(words) * size_t(h)]);
    std::vector<char> built(size_t(h), 0);
    const auto row_bits = [&](int row) {
        quint64* b = bits.get() + qptrdiff(row) * words;
        if (!built[size_t(row)]) {
            built[size_t(row)] = 1;
            pack_nonzero(image.pointer(0, row), w, b);
        }
        return b;
    };
    uchar* const paint = other.size == image.size && !other.is_empty() ? other.data : nullptr;
    // Queued pixels wait by row, and the rows are worked in sweeps, down then
    // up and so on, until none waits: rows are visited in order, which keeps
    // the memory walk short; the order of the runs does not change the region.
    std::vector<std::vector<int>> queued(static_cast<size_t>(h));
    queued[size_t(y)].push_back(x);
    qint64 waiting = 1;
    int lo = y;
    int hi = y;
    std::vector<int> seeds;
    const auto work_row = [&](int row) {
        if (queued[size_t(row)].empty())
            return;
        seeds.swap(queued[size_t(row)]);
        waiting -= qint64(seeds.size());
        quint64* b = row_bits(row);
        uchar* const line = image.pointer(0, row);
        for (const int sx : seeds) {
            if (!(b[sx >> 6] >> (sx & 63) & 1))
                continue;
            const int left = run_start(b, sx);
            const int right = run_end(b, sx);
            clear_bits(b, left, right);
            const size_t n = size_t(right - left + 1);
            std::memset(line + left, 0, n);
            if (paint)
                std::memset(paint + (line + left - image.data), v, n);
            waiting += push_runs(row_bits(row - 1), left - 1, right + 1, queued[size_t(row - 1)]);
            waiting += push_runs(row_bits(row + 1), left - 1, right + 1, queued[size_t(row + 1)]);
            lo = std::min(lo, row - 1);
            hi = std::max(hi, row + 1);
        }
        seeds.clear();
    };
    for (bool down = true; waiting > 0; down = !down) {
        if (down) {
            for (int row = lo; row <= hi; ++row)
                work_row(row);
        } else {
            for (int row = hi; row >= lo; --row)
                work_row(row);
        }
    }
}
