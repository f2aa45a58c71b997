#include "engine/blobset.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "engine/rowbands.h"

namespace {

// Per heading (0 up, 1 right, 2 down, 3 left; y grows downward): the diagonal
// neighbour A tried first, the straight neighbour B, the heading after a move
// to A and after a turn in place.
const int step_a_dx[4] = {1, 1, -1, -1};
const int step_a_dy[4] = {-1, 1, 1, -1};
const int step_b_dx[4] = {0, 1, 0, -1};
const int step_b_dy[4] = {-1, 0, 1, 0};
const int after_a[4] = {1, 2, 3, 0};
const int after_turn[4] = {3, 0, 1, 2};

// Sets bit x % 64 of bits[x / 64] for every start pixel x of the row: a 1
// (1 <= x <= w - 2) whose up-left, upper and up-right neighbours are 0. The
// row above must exist. True when the row has any.
bool mark_starts(const uchar* row, int w, quint64* bits)
{
    const int words = (w + 63) / 64;
    std::fill(bits, bits + words, quint64(0));
    const uchar* up = row - w;
    int x = 1;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    const auto load = [](const uchar* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    for (; x + 16 <= w - 1; x += 16) {
        const __m128i above = _mm_or_si128(_mm_or_si128(load(up + x - 1), load(up + x)),
                                           load(up + x + 1));
        const __m128i start =
            _mm_and_si128(_mm_cmpeq_epi8(load(row + x), one), _mm_cmpeq_epi8(above, zero));
        const quint64 m = quint64(unsigned(_mm_movemask_epi8(start)));
        if (m == 0)
            continue;
        const int shift = x & 63;
        bits[x >> 6] |= m << shift;
        if (shift > 48)
            bits[(x >> 6) + 1] |= m >> (64 - shift);
    }
#endif
    for (; x < w - 1; ++x)
        if (row[x] == 1 && up[x - 1] == 0 && up[x] == 0 && up[x + 1] == 0)
            bits[x >> 6] |= quint64(1) << (x & 63);
    quint64 any = 0;
    for (int k = 0; k < words; ++k)
        any |= bits[k];
    return any != 0;
}

// Asks for the row to be brought into the cache.
void prefetch_row(const uchar* row, int w)
{
    for (int x = 0; x < w; x += 64)
        __builtin_prefetch(row + x, 1, 2);
}

// The first set bit at or after from, or -1.
int next_bit(const quint64* bits, int words, int from)
{
    int k = from >> 6;
    if (k >= words)
        return -1;
    quint64 word = bits[k] & (~quint64(0) << (from & 63));
    while (word == 0) {
        if (++k >= words)
            return -1;
        word = bits[k];
    }
    return (k << 6) + __builtin_ctzll(word);
}

// The last 0 in [begin, end), or null.
const uchar* last_zero(const uchar* begin, const uchar* end)
{
    // Runs in noisy masks are short: look at a few pixels before the library.
    for (int k = 0; k < 8; ++k) {
        if (end == begin)
            return nullptr;
        if (*--end == 0)
            return end;
    }
    return static_cast<const uchar*>(memrchr(begin, 0, size_t(end - begin)));
}

// The first 0 in [p, end); there must be one.
const uchar* next_zero(const uchar* p, const uchar* end)
{
    for (int k = 0; k < 8; ++k, ++p)
        if (*p == 0)
            return p;
    return static_cast<const uchar*>(std::memchr(p, 0, size_t(end - p)));
}

// The first pixel in [p, end) that is not 1; there must be one.
const uchar* first_not_one(const uchar* p, const uchar* end)
{
#ifdef __SSE2__
    const __m128i one = _mm_set1_epi8(1);
    for (; p + 16 <= end; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned m = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, one))) ^ 0xffffu;
        if (m != 0)
            return p + __builtin_ctz(m);
    }
#endif

    while (p < end && *p == 1)
        ++p;
    return p;
}

} // namespace

BlobSet::BlobSet() = default;

BlobSet::BlobSet(Image& img)
{
    scan(img);
}

BlobSet::~BlobSet()
{
    clear();
}

int BlobSet::scan(Image& img)
{
    return scan(img.data, img.width, img.height);
}

int BlobSet::scan(uchar* data, int w, int h)
{
    clear();
    width = w;
    height = h;
    if (!data || w <= 0 || h <= 0)
        return 0;

    for (int y = 0; y < h; ++y) {
        uchar* row = data + qptrdiff(y) * w;
        row[0] = 0;
        row[w - 1] = 0;
    }
    std::fill(data, data + w, uchar(0));
    std::fill(data + qptrdiff(h - 1) * w, data + qptrdiff(h) * w, uchar(0));
    if (w < 3 || h < 3)
        return 0;
    make_steps();

    // The walk goes through rows 1 to h - 2 as one sequence of pixels (the
    // zero border columns keep runs from wrapping into the next row):
    // - at a 0 it goes on;
    // - at a value above 1 (traced) it skips to after the next 0;
    // - at a 1 it goes right to the first start pixel (a 1 whose three upper
    //   neighbours are 0) before the next 0; when the run from there holds a
    //   traced pixel before its 0, it goes on after that pixel, else it traces
    //   from the start pixel and goes on after it.
    // Only start pixels can lead to a trace, and they are few, so the walk
    // jumps from one to the next and works out where it would have entered
    // the run that holds it. A trace only turns non-zero pixels into 2: the
    // zeros stay put and a start pixel can only stop being one (when it is no
    // longer 1), so the start pixels are marked once beforehand and each is
    // checked for still being 1 when the walk comes to it.
    const int words = (w + 63) / 64;
    // Every row that is read is filled by mark_starts.
    std::unique_ptr<quint64[]> starts(new quint64[size_t(words) * size_t(h)]);
    std::vector<char> busy(size_t(h), 0);
    for_row_bands(1, h - 1, row_bands(h - 2, w), [&](int, int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            busy[size_t(y)] =
                mark_starts(data + qptrdiff(y) * w, w, starts.get() + qptrdiff(y) * words);
    });
    // Traces mostly stay within a few rows below their start row. The walk
    // itself reads little of the mask, so the rows near start pixels are
    // fetched a few rows ahead: tracing then finds them in the cache.
    const int ahead = 16;
    const auto near_starts = [&](int y) {
        for (int r = std::max(1, y - ahead + 1); r <= y; ++r)
            if (busy[size_t(r)])
                return true;
        return false;
    };
    for (int y = 1; y < std::min(h - 1, 1 + ahead); ++y)
        if (near_starts(y))
            prefetch_row(data + qptrdiff(y) * w, w);

    Blob* record = new Blob;
    for (int y = 1; y < h - 1; ++y) {
        if (y + ahead < h - 1 && near_starts(y + ahead))
            prefetch_row(data + qptrdiff(y + ahead) * w, w);
        uchar* row = data + qptrdiff(y) * w;
        const quint64* bits = starts.get() + qptrdiff(y) * words;
        int x = 1; // where the walk is
        int from = 1; // where the search for the next start pixel goes on
        for (;;) {
            const int c = next_bit(bits, words, from);
            if (c < 0)
                break;
            from = c + 1;
            if (row[c] != 1)
                continue;
            // The walk enters the run holding c after its last 0 before c,
            // or at x when it is inside that run already.
            const uchar* zero = last_zero(row + x, row + c);
            const int entry = zero ? int(zero - row) + 1 : x;
            if (row[entry] > 1) {
                x = int(next_zero(row + c, row + w) - row) + 1;
                from = std::max(from, x);
                continue;
            }
            // Entered on a 1: c is the first start pixel the walk meets.
            const int j = int(first_not_one(row + c, row + w) - row);
            if (row[j] > 1) {
                x = j + 1;
                from = std::max(from, x);
                continue;
            }
            if (trace_contour(data, c, y, *record) && record->area >= min_area
                && record->area <= max_area && record->perimeter >= min_perimeter
                && record->perimeter <= max_perimeter) {
                items.push_back(record);
                record = new Blob;
            }
            x = c + 1;
        }
    }
    delete record;
    return count();
}

void BlobSet::make_steps()
{
    const qptrdiff w = width;
    qptrdiff offset_a[4];
    qptrdiff offset_b[4];
    for (int d = 0; d < 4; ++d) {
        offset_a[d] = step_a_dy[d] * w + step_a_dx[d];
        offset_b[d] = step_b_dy[d] * w + step_b_dx[d];
    }
    for (int d = 0; d < 4; ++d) {
        for (int ab = 0; ab < 4; ++ab) {
            Step& s = steps[4 * d + ab];
            const int kind = (ab & 2) ? 0 : (ab & 1) ? 1 : 2;
            s.turn = kind == 2;
            s.onto = kind == 1;
            s.dx = kind == 0 ? step_a_dx[d] : kind == 1 ? step_b_dx[d] : 0;
            s.dy = kind == 0 ? step_a_dy[d] : kind == 1 ? step_b_dy[d] : 0;
            s.move = s.dy * w + s.dx;
            const int next = kind == 0 ? after_a[d] : kind == 1 ? d : after_turn[d];
            s.next = 4 * next;
            s.next_a = offset_a[next];
            s.next_b = offset_b[next];
            // Heading 1 takes y + 1 off the signed area, heading 3 adds y.
            s.area_rate = d == 1 ? -1 : d == 3 ? 1 : 0;
            s.area_base = d == 1 ? -1 : 0;
        }
    }
    start_a = offset_a[3];
    start_b = offset_b[3];
}

bool BlobSet::trace_contour(uchar* data, int x0, int y0, Blob& blob)
{
    blob.contour.clear();
    const qptrdiff w = width;
    // A closed walk visits each pixel at most once per heading; a longer one
    // cannot close, so it stops and counts as failed.
    const qint64 step_limit = 4 * qint64(width) * height + 8;
    uchar* const start = data + qptrdiff(y0) * w + x0;
    // Above the start row exactly when below the first pixel of that row.
    const uchar* const start_row = start - x0;
    uchar* p = start;
    int x = x0;
    int y = y0;
    int heading = 12; // 4 x heading 3
    qptrdiff offset_a = start_a;
    qptrdiff offset_b = start_b;
    qint64 signed_area = 0;
    qint64 steps_taken = 0;
    int keep = 1;
    if (path.size() < 1024)
        path.resize(1024);
    Point* points = path.data();
    size_t room = path.size();
    size_t n = 0;

    for (;;) {
        if (p < start_row || steps_taken >= step_limit)
            return false;
        ++steps_taken;
        // A step after a turn in place, or back onto the start pixel, is at a
        // pixel already listed and already 2: it is written but not counted,
        // and the bounds and sums come from the list afterwards.
        *p = 2;
        if (n == room) {
            path.resize(2 * room);
            points = path.data();
            room = path.size();
        }
        points[n] = Point(x, y);
        n += size_t(keep);
        // Branch-free steps pay off: on noisy masks the next one is as good
        // as random.
        const Step& s = steps[heading + 2 * (p[offset_a] != 0) + (p[offset_b] != 0)];
        signed_area += s.area_rate * qint64(y) + s.area_base;
        x += s.dx;
        y += s.dy;
        p += s.move;
        heading = s.next;
        offset_a = s.next_a;
        offset_b = s.next_b;
        const bool at_start = p == start;
        keep = !(s.turn | (s.onto & int(at_start)));
        if (at_start && heading == 12)
            break;
    }

    const qint64 area = signed_area < 0 ? -signed_area : signed_area;
    blob.area = area > 0x7fffffff ? 0x7fffffff : int(area);
    blob.perimeter = steps_taken > 0x7fffffff ? 0x7fffffff : int(steps_taken);
    // The scan drops a region outside the limits and reuses its record:
    // the rest is not needed (on noisy masks most regions are such specks).
    if (blob.area < min_area || blob.area > max_area || blob.perimeter < min_perimeter
        || blob.perimeter > max_perimeter)
        return true;

    int minx = x0;
    int maxx = x0;
    int maxy = y0;
    qint64 sum_x = 0;
    qint64 sum_y = 0;
    for (size_t i = 0; i < n; ++i) {
        minx = std::min(minx, points[i].x);
        maxx = std::max(maxx, points[i].x);
        maxy = std::max(maxy, points[i].y);
        sum_x += points[i].x;
        sum_y += points[i].y;
    }
    blob.contour.assign(points, points + n);
    blob.left = minx;
    blob.right = maxx;
    blob.top = y0;
    blob.bottom = maxy;
    const double bw = maxx - minx + 1;
    const double bh = maxy - y0 + 1;
    blob.diagonal = int(std::sqrt(bw * bw + bh * bh));
    const qint64 count = qint64(n);
    blob.centre = Point(int(sum_x / count), int(sum_y / count));
    blob.flag = 1;
    return true;
}

void BlobSet::clear()
{
    for (Blob* b : items)
        delete b;
    items.clear();
}

bool BlobSet::larger_area_first(const Blob* a, const Blob* b)
{
    return a->area > b->area;
}

void BlobSet::sort_on_area()
{
    std::sort(items.begin(), items.end(), larger_area_first);
}

void BlobSet::set_flags(int v)
{
    for (Blob* b : items)
        b->flag = v;
}

void BlobSet::delete_blobs(int v)
{
    auto kept = std::stable_partition(items.begin(), items.end(),
                                      [v](const Blob* b) { return b->flag != v; });
    for (auto it = kept; it != items.end(); ++it)
        delete *it;
    items.erase(kept, items.end());
}

void BlobSet::get_bounds(int& left, int& top, int& right, int& bottom) const
{
    left = top = 1000000;
    right = bottom = 0;
    for (const Blob* b : items) {
        left = std::min(left, b->left);
        top = std::min(top, b->top);
        right = std::max(right, b->right);
        bottom = std::max(bottom, b->bottom);
    }
}
