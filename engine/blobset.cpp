#include "engine/blobset.h"

#include <algorithm>
#include <cmath>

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

    // Rows 1 to h - 2 as one sequence; the zero border columns keep runs from
    // wrapping into the next row.
    const qptrdiff end = qptrdiff(h - 1) * w;
    Blob* record = new Blob;
    qptrdiff i = w;
    while (i < end) {
        const uchar v = data[i];
        if (v == 0) {
            ++i;
            continue;
        }
        if (v > 1) {
            while (i < end && data[i] != 0)
                ++i;
            ++i;
            continue;
        }
        // Find a 1 whose three upper neighbours are all 0.
        while (i < end && data[i] != 0) {
            if (data[i] == 1 && data[i - w - 1] == 0 && data[i - w] == 0 && data[i - w + 1] == 0)
                break;
            ++i;
        }
        if (i >= end)
            break;
        if (data[i] == 0) {
            ++i;
            continue;
        }
        // A run that reaches an already traced pixel belongs to a traced region.
        qptrdiff j = i;
        while (data[j] != 0 && data[j] <= 1)
            ++j;
        if (data[j] > 1) {
            i = j + 1;
            continue;
        }
        const int x0 = int(i % w);
        const int y0 = int(i / w);
        if (trace_contour(data, x0, y0, *record) && record->area >= min_area
            && record->area <= max_area && record->perimeter >= min_perimeter
            && record->perimeter <= max_perimeter) {
            items.push_back(record);
            record = new Blob;
        }
        ++i;
    }
    delete record;
    return count();
}

bool BlobSet::trace_contour(uchar* data, int x0, int y0, Blob& blob)
{
    blob.contour.clear();
    int minx = x0;
    int maxx = x0;
    int maxy = y0;
    qint64 sum_x = 0;
    qint64 sum_y = 0;
    qint64 signed_area = 0;
    qint64 steps = 0;
    int x = x0;
    int y = y0;
    int dir = 3;
    bool skip = false;
    // A closed walk visits each pixel at most once per heading; a longer one
    // cannot close, so it stops and counts as failed.
    const qint64 step_limit = 4 * qint64(width) * height + 8;
    const qptrdiff w = width;

    for (;;) {
        if (y < y0 || steps >= step_limit)
            return false;
        ++steps;
        if (dir == 1)
            signed_area -= y + 1;
        else if (dir == 3)
            signed_area += y;
        uchar* p = data + qptrdiff(y) * w + x;
        if (!skip) {
            if (x < minx)
                minx = x;
            if (x > maxx)
                maxx = x;
            if (y > maxy)
                maxy = y;
            sum_x += x;
            sum_y += y;
            *p = 2;
            blob.contour.emplace_back(x, y);
        }
        skip = false;
        if (p[step_a_dy[dir] * w + step_a_dx[dir]] != 0) {
            x += step_a_dx[dir];
            y += step_a_dy[dir];
            dir = after_a[dir];
        } else if (p[step_b_dy[dir] * w + step_b_dx[dir]] != 0) {
            x += step_b_dx[dir];
            y += step_b_dy[dir];
            if (x == x0 && y == y0)
                skip = true;
        } else {
            dir = after_turn[dir];
            skip = true;
        }
        if (x == x0 && y == y0 && dir == 3)
            break;
    }

    const qint64 area = signed_area < 0 ? -signed_area : signed_area;
    blob.area = area > 0x7fffffff ? 0x7fffffff : int(area);
    blob.perimeter = steps > 0x7fffffff ? 0x7fffffff : int(steps);
    blob.left = minx;
    blob.right = maxx;
    blob.top = y0;
    blob.bottom = maxy;
    const double bw = maxx - minx + 1;
    const double bh = maxy - y0 + 1;
    blob.diagonal = int(std::sqrt(bw * bw + bh * bh));
    const qint64 n = qint64(blob.contour.size());
    blob.centre = Point(int(sum_x / n), int(sum_y / n));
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
