/*
 * Owns one contiguous block of bytes for a grey image or mask and runs simple passes over it:
 * fills, thresholds, inversion, copies, block means and edges. Buffers are renewed through resize,
 * which frees the old block, sets the sizes and then allocates, because size decides both how a
 * block is taken and how it must be released. Copies go through resize_as and a memcpy; moves go
 * through grab_buffer, which hands the pointer over without touching pixels. The external flag
 * keeps a block from being freed here and makes resize refuse. Rectangles pass through
 * order_corners before their row loops run.
 */
#include "engine/image.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "engine/rowbands.h"

namespace {

// Buffers of this size and up are aligned to, and padded to, whole huge pages.
const int large_buffer = 8 << 20;
const size_t huge_page = size_t(2) << 20;

// The threshold loops take their values as arguments, which byte stores
// cannot alias, so they are vectorised.
void threshold_in_place(uchar* p, qptrdiff n, uchar t, uchar a, uchar b)
{
    // No byte is below 0, so t = 0 writes b everywhere.
    for (qptrdiff i = 0; i < n; ++i)
        p[i] = p[i] < t ? a : b;
}

void threshold_span(const uchar* __restrict in, uchar* __restrict out, qptrdiff n, uchar t,
                    uchar a, uchar b)
{
    for (qptrdiff i = 0; i < n; ++i)
        out[i] = in[i] < t ? a : b;
}

} // namespace

Image::Image(int w, int h)
{
    resize(w, h);
}

Image::Image(const Image& other)
{
    resize_as(other);
    if (size > 0)
        std::memcpy(data, other.data, size_t(size));
}

Image::Image(Image&& other) noexcept
{
    // The member initialisers have already set data to null, so the deallocate inside grab_buffer
    // frees nothing here.
    grab_buffer(other);
}

Image& Image::operator=(const Image& other)
{
    if (this == &other)
        return *this;
    external = false;
    resize_as(other);
    if (size > 0)
        std::memcpy(data, other.data, size_t(size));
    return *this;
}

Image& Image::operator=(Image&& other) noexcept
{
    if (this != &other)
        grab_buffer(other);
    return *this;
}

Image::~Image()
{
    deallocate();
}

void Image::allocate()
{
    // Null first, so that an empty size, or a new that throws, leaves no stale pointer behind.
    data = nullptr;
    if (size <= 0)
        return;
    if (size >= large_buffer) {
        // Large buffers lie on huge pages where the system offers them: the
        // first pass over a 50-megapixel mask then takes a few dozen page
        // faults rather than twelve thousand.
        const size_t bytes = (size_t(size) + huge_page - 1) & ~(huge_page - 1);
        // The rounding gives whole pages: 8388609 bytes become 10485760, five pages of 2097152.
        // The aligned new must be paired with the aligned delete in deallocate.
        data = static_cast<uchar*>(::operator new[](bytes, std::align_val_t(huge_page)));
#ifdef MADV_HUGEPAGE
        // Only a hint: the buffer works the same if the system declines, so the result is not
        // checked.
        madvise(data, bytes, MADV_HUGEPAGE);
#endif

        return;
    }
    data = new uchar[size_t(size)];
}

void Image::deallocate()
{
    if (!external && data) {
        // size still tells how the buffer was allocated.
        if (size >= large_buffer)
            ::operator delete[](data, std::align_val_t(huge_page));
        else
            delete[] data;
    }
    data = nullptr;
    external = false;
}

bool Image::resize(int w, int h)
{
    // A size of no pixels, or one too large to address with int, is empty.
    if (w <= 0 || h <= 0 || qint64(w) * h > INT_MAX)
        w = h = 0;
    if (external || (w == width && h == height))
        return false;
    // Must come before the sizes change: deallocate picks the form of delete from the old size.
    deallocate();
    width = w;
    height = h;
    size = w * h;
    max_x = w - 1;
    max_y = h - 1;
    allocate();
    return true;
}

bool Image::resize_as(const Image& other)
{
    return resize(other.width, other.height);
}

void Image::grab_buffer(Image& other)
{
    if (&other == this)
        return;
    deallocate();
    external = other.external;
    data = other.data;
    width = other.width;
    height = other.height;
    size = other.size;
    max_x = other.max_x;
    max_y = other.max_y;
    other.external = false;
    other.data = nullptr;
    // resize turns negative sizes into 0, so no request equals -1 and the emptied image can take a
    // new buffer later.
    other.width = other.height = other.size = -1;
    other.max_x = other.max_y = -2;
}

void Image::constrain(int& x, int& y) const
{
    // The upper limit comes first: on an empty image max_x is negative, and the later test against
    // 0 still brings x to 0.
    if (x > max_x)
        x = max_x;
    if (y > max_y)
        y = max_y;
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
}

void Image::set_value(int x, int y, uchar v)
{
    if (x >= 0 && y >= 0 && x < width && y < height)
        data[qptrdiff(y) * width + x] = v;
}

void Image::fill(uchar v)
{
    if (size > 0)
        std::memset(data, v, size_t(size));
}

void Image::order_corners(int& x1, int& y1, int& x2, int& y2) const
{
    constrain(x1, y1);
    constrain(x2, y2);
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
}

void Image::fill(int x1, int y1, int x2, int y2, uchar v)
{
    if (is_empty())
        return;
    order_corners(x1, y1, x2, y2);
    const size_t n = size_t(x2 - x1 + 1);
    for (int y = y1; y <= y2; ++y)
        std::memset(pointer(x1, y), v, n);
}

void Image::fill_sides(int n, uchar v)
{
    if (is_empty() || n <= 0)
        return;
    const int side = n < width ? n : width;
    for (int y = 0; y < height; ++y) {
        uchar* row = pointer(0, y);
        // With height 10 and n = 2 this takes rows 0, 1, 8 and 9.
        if (y < n || y > height - n - 1) {
            std::memset(row, v, size_t(width));
        } else {
            std::memset(row, v, size_t(side));
            std::memset(row + width - side, v, size_t(side));
        }
    }
}

void Image::threshold(const void* src, uchar t, uchar a, uchar b)
{
    if (is_empty())
        return;
    const uchar* in = src ? static_cast<const uchar*>(src) : data;
    // A compare and a select per byte, which the compiler turns into vector
    // code; one band of rows per thread on large images.
    const qptrdiff w = width;
    // In-place work needs its own loop, since the __restrict pointers of threshold_span promise
    // that source and target do not overlap.
    for_row_bands(0, height, row_bands(height, width), [&](int, int y0, int y1) {
        const qptrdiff first = y0 * w;
        const qptrdiff n = (y1 - y0) * w;
        if (in == data)
            threshold_in_place(data + first, n, t, a, b);
        else
            threshold_span(in + first, data + first, n, t, a, b);
    });
}

void Image::or_with(const void* src)
{
    const uchar* in = static_cast<const uchar*>(src);
    for (int i = 0; i < size; ++i)
        data[i] |= in[i];
}

void Image::invert(bool logical)
{
    if (logical) {
        for (int i = 0; i < size; ++i)
            data[i] = data[i] == 0 ? 1 : 0;
    } else {
        for (int i = 0; i < size; ++i)
            data[i] = uchar(255 - data[i]);
    }
}

void Image::sub_image(Image& dst, int x1, int y1, int x2, int y2) const
{
    if (is_empty()) {
        dst.resize(0, 0);
        return;
    }
    order_corners(x1, y1, x2, y2);
    dst.resize(x2 - x1 + 1, y2 - y1 + 1);
    const size_t n = size_t(dst.width);
    for (int y = y1; y <= y2; ++y)
        std::memcpy(dst.pointer(0, y - y1), pointer(x1, y), n);
}

uchar Image::spot(int x, int y, int n) const
{
    // n = 4 becomes 5, so half is 2 and 25 pixels are averaged with (x, y) in the middle.
    if (n % 2 == 0)
        ++n;
    const int half = n / 2;
    qint64 sum = 0;
    for (int j = y - half; j <= y + half; ++j) {
        const uchar* p = pointer(x - half, j);
        for (int i = 0; i < n; ++i)
            sum += p[i];
    }
    return uchar(sum / (qint64(n) * n));
}

void Image::edge(int t, uchar v)
{
    if (is_empty())
        return;
    // Works in place: the scan runs right and down, so the right and lower neighbours still hold
    // their grey values when read. Scanning backwards would compare with results already written.
    for (int y = 0; y < max_y; ++y) {
        uchar* p = pointer(0, y);
        const uchar* below = p + width;
        for (int x = 0; x < max_x; ++x) {
            const int c = p[x];
            const bool differs = std::abs(c - p[x + 1]) > t || std::abs(c - below[x]) > t;
            p[x] = differs ? v : 0;
        }
        p[max_x] = 0;
    }
    // Cleared last, because the row above reads it as its lower neighbour.
    std::memset(pointer(0, max_y), 0, size_t(width));
}
