#include "engine/blob.h"

#include <vector>

bool Blob::touches_frame(const Image& img) const
{
    return left <= 1 || top <= 1 || right >= img.width - 2 || bottom >= img.height - 2;
}

void Blob::mark_area(Image& img, uchar v) const
{
    // Only the part of the bounds inside img is touched.
    const int x0 = left < 0 ? 0 : left;
    const int y0 = top < 0 ? 0 : top;
    const int x1 = right > img.max_x ? img.max_x : right;
    const int y1 = bottom > img.max_y ? img.max_y : bottom;
    if (img.is_empty() || x0 > x1 || y0 > y1)
        return;

    const int rows = y1 - y0 + 1;
    const int cols = x1 - x0 + 1;
    std::vector<int> row_min(size_t(rows), img.width - 1), row_max(size_t(rows), 0);
    std::vector<int> col_min(size_t(cols), img.height - 1), col_max(size_t(cols), 0);
    for (const Point& p : contour) {
        if (p.x < x0 || p.x > x1 || p.y < y0 || p.y > y1)
            continue;
        const size_t r = size_t(p.y - y0);
        const size_t c = size_t(p.x - x0);
        if (p.x < row_min[r])
            row_min[r] = p.x;
        if (p.x > row_max[r])
            row_max[r] = p.x;
        if (p.y < col_min[c])
            col_min[c] = p.y;
        if (p.y > col_max[c])
            col_max[c] = p.y;
    }

    // Row spans first; then the part of them that a column span covers takes
    // v and the rest is cleared. Row-wise walks of the same pixels as the
    // column-wise formulation.
    for (int y = y0; y <= y1; ++y) {
        uchar* p = img.pointer(0, y);
        const size_t r = size_t(y - y0);
        for (int x = row_min[r]; x <= row_max[r]; ++x)
            p[x] = 3;
    }
    for (int y = y0; y <= y1; ++y) {
        uchar* p = img.pointer(0, y);
        for (int x = x0; x <= x1; ++x) {
            const size_t c = size_t(x - x0);
            if (p[x] == 3 && y >= col_min[c] && y <= col_max[c])
                p[x] = v;
        }
    }
    for (int y = y0; y <= y1; ++y) {
        uchar* p = img.pointer(0, y);
        const size_t r = size_t(y - y0);
        for (int x = row_min[r]; x <= row_max[r]; ++x)
            if (p[x] == 3)
                p[x] = 0;
    }
}
