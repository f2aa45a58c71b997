#include "engine/maskregions.h"

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "engine/rowbands.h"

namespace {

// The runs of 1s of a row, each from column begin to end - 1.
struct Runs {
    std::vector<int> begin;
    std::vector<int> end;
    // Each run's piece while labelling.
    std::vector<int> piece;

    int count() const { return int(begin.size()); }
    void clear()
    {
        begin.clear();
        end.clear();
        piece.clear();
    }
    void add(int b, int e)
    {
        begin.push_back(b);
        end.push_back(e);
    }
};

// A region as one band of rows sees it; pieces of one region in several
// bands are joined afterwards.
struct Piece {
    qint64 pixels = 0;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    // The first pixel's column; its row is top.
    int first_x = 0;
};

// One band of rows, labelled a row at a time. Pieces are numbered in the
// order of their first pixels; up links each to an earlier piece of the same
// region, and after the band to the region's first piece in the band.
struct Band {
    int y0 = 0;
    int y1 = 0;
    std::vector<Piece> pieces;
    std::vector<int> up;
    // The band's first and last rows, for joining the bands.
    Runs first;
    Runs last;
};

// Bit x % 64 of bits[x / 64] set where pixel x of the row, among columns x0
// to x1 - 1, is non-zero; the other bits are 0.
void pack_ones(const uchar* row, int x0, int x1, std::vector<quint64>& bits)
{
    bits.assign(size_t((x1 + 63) / 64), 0);
    int x = x0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= x1; x += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
        const quint64 ones = quint64(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))) ^ 0xffffu);
        const int shift = x & 63;
        bits[size_t(x >> 6)] |= ones << shift;
        if (shift > 48)
            bits[size_t(x >> 6) + 1] |= ones >> (64 - shift);
    }
#endif
    for (; x < x1; ++x)
        if (row[x] != 0)
            bits[size_t(x >> 6)] |= quint64(1) << (x & 63);
}

// Appends the runs of 1s among columns x0 to x1 - 1 of a row: they begin
// and end where a bit differs from the one before it.
void cut_runs(const uchar* row, int x0, int x1, std::vector<quint64>& bits, Runs& runs)
{
    if (x1 <= x0)
        return;
    pack_ones(row, x0, x1, bits);
    quint64 before = 0;
    bool open = false;
    for (size_t k = 0; k < bits.size(); ++k) {
        const quint64 word = bits[k];
        quint64 edges = word ^ ((word << 1) | before);
        before = word >> 63;
        while (edges != 0) {
            const int x = int(k << 6) + __builtin_ctzll(edges);
            edges &= edges - 1;
            if (open)
                runs.end.push_back(x);
            else
                runs.begin.push_back(x);
            open = !open;
        }
    }
    if (open)
        runs.end.push_back(x1);
}

// The runs of row y of the mask, whose outermost rows and columns count as 0.
void cut_mask_row(const Image& mask, int y, std::vector<quint64>& bits, Runs& runs)
{
    runs.clear();
    if (y > 0 && y < mask.height - 1)
        cut_runs(mask.pointer(0, y), 1, mask.width - 1, bits, runs);
}

// Calls join(a, b) for every run a of upper and b of lower that touch, at a
// side or a corner.
template <typename Join>
void touching_runs(const Runs& upper, const Runs& lower, Join join)
{
    const int na = upper.count();
    int a = 0;
    for (int b = 0; b < lower.count(); ++b) {
        const int x0 = lower.begin[size_t(b)];
        const int x1 = lower.end[size_t(b)];
        while (a < na && upper.end[size_t(a)] < x0)
            ++a;
        for (int k = a; k < na && upper.begin[size_t(k)] <= x1; ++k)
            join(k, b);
    }
}

int find_root(std::vector<int>& up, int a)
{
    while (up[size_t(a)] != a) {
        up[size_t(a)] = up[size_t(up[size_t(a)])];
        a = up[size_t(a)];
    }
    return a;
}

// Links the later root under the earlier, so that every link points to a
// smaller number and a region's root is its first piece.
void unite(std::vector<int>& up, int a, int b)
{
    a = find_root(up, a);
    b = find_root(up, b);
    if (a < b)
        up[size_t(b)] = a;
    else if (b < a)
        up[size_t(a)] = b;
}

void gather(Piece& into, const Piece& part)
{
    into.pixels += part.pixels;
    into.left = std::min(into.left, part.left);
    into.right = std::max(into.right, part.right);
    into.bottom = std::max(into.bottom, part.bottom);
}

void label_band(const Image& mask, Band& band)
{
    std::vector<quint64> bits;
    Runs upper;
    Runs row;
    std::vector<int>& up = band.up;
    for (int y = band.y0; y < band.y1; ++y) {
        cut_mask_row(mask, y, bits, row);
        row.piece.assign(size_t(row.count()), -1);
        if (y > band.y0)
            touching_runs(upper, row, [&](int a, int b) {
                int& piece = row.piece[size_t(b)];
                const int above = upper.piece[size_t(a)];
                if (piece < 0)
                    piece = find_root(up, above);
                else if (piece != above)
                    unite(up, piece, above);
            });
        for (int k = 0; k < row.count(); ++k) {
            const int x0 = row.begin[size_t(k)];
            const int x1 = row.end[size_t(k)] - 1;
            int piece = row.piece[size_t(k)];
            if (piece < 0) {
                piece = int(band.pieces.size());
                row.piece[size_t(k)] = piece;
                Piece p;
                p.left = x0;
                p.right = x1;
                p.top = y;
                p.bottom = y;
                p.first_x = x0;
                band.pieces.push_back(p);
                up.push_back(piece);
            }
            Piece& p = band.pieces[size_t(piece)];
            p.pixels += x1 - x0 + 1;
            p.right = std::max(p.right, x1);
            p.left = std::min(p.left, x0);
            p.bottom = y;
        }
        if (y == band.y0)
            band.first = row;
        std::swap(upper, row);
    }
    band.last = upper;

    // Links point to earlier pieces: in order, one step reaches the first
    // piece, which gathers the region's tallies.
    for (size_t i = 0; i < band.pieces.size(); ++i) {
        const int r = up[size_t(up[i])];
        up[i] = r;
        if (r != int(i))
            gather(band.pieces[size_t(r)], band.pieces[i]);
    }
    for (Runs* r : {&band.first, &band.last})
        for (int& piece : r->piece)
            piece = up[size_t(piece)];
}

// The area inside the outline of the region of 1s with the given bounds and
// first pixel: its pixels and those of every hole, with whatever lies in the
// holes. The region lies within its bounds, so a labelling of the runs there
// tells its runs from the others'; a stretch of a row between two of its runs
// is inside unless it connects, along sides only, to the rows above the top,
// below the bottom or the columns beyond the sides, all of which are outside.
qint64 enclosed_area(const Image& mask, const Piece& region)
{
    const int rows = region.bottom - region.top + 1;
    std::vector<quint64> bits;
    std::vector<Runs> ones(static_cast<size_t>(rows));
    std::vector<int> up;
    for (int r = 0; r < rows; ++r) {
        Runs& row = ones[size_t(r)];
        cut_runs(mask.pointer(0, region.top + r), region.left, region.right + 1, bits, row);
        row.piece.resize(size_t(row.count()));
        for (int k = 0; k < row.count(); ++k) {
            row.piece[size_t(k)] = int(up.size());
            up.push_back(int(up.size()));
        }
        if (r > 0)
            touching_runs(ones[size_t(r - 1)], row, [&](int a, int b) {
                unite(up, ones[size_t(r - 1)].piece[size_t(a)], row.piece[size_t(b)]);
            });
    }
    const Runs& top = ones[0];
    const int first = int(std::upper_bound(top.begin.begin(), top.begin.end(), region.first_x)
                          - top.begin.begin())
                      - 1;
    const int own = find_root(up, top.piece[size_t(first)]);

    // The stretches between the region's own runs, row by row; a stretch is
    // inside until it is found to reach the outside.
    std::vector<Runs> gaps(static_cast<size_t>(rows));
    std::vector<int> gap_up;
    std::vector<char> outside;
    qint64 pixels = 0;
    for (int r = 0; r < rows; ++r) {
        const Runs& row = ones[size_t(r)];
        Runs& gap = gaps[size_t(r)];
        int from = region.left;
        bool first_stretch = true;
        for (int k = 0; k <= row.count(); ++k) {
            const bool last = k == row.count();
            if (!last && find_root(up, row.piece[size_t(k)]) != own)
                continue;
            const int to = last ? region.right + 1 : row.begin[size_t(k)];
            if (!last)
                pixels += row.end[size_t(k)] - row.begin[size_t(k)];
            if (from < to) {
                gap.add(from, to);
                gap.piece.push_back(int(gap_up.size()));
                gap_up.push_back(int(gap_up.size()));
                outside.push_back(first_stretch || last || r == 0 || r == rows - 1);
            }
            first_stretch = false;
            if (!last)
                from = row.end[size_t(k)];
        }
        if (r > 0) {
            // Along sides only: stretches that share a column.
            const Runs& above = gaps[size_t(r - 1)];
            int a = 0;
            for (int b = 0; b < gap.count(); ++b) {
                while (a < above.count() && above.end[size_t(a)] <= gap.begin[size_t(b)])
                    ++a;
                for (int k = a; k < above.count() && above.begin[size_t(k)] < gap.end[size_t(b)];
                     ++k)
                    unite(gap_up, above.piece[size_t(k)], gap.piece[size_t(b)]);
            }
        }
    }
    for (size_t i = 0; i < gap_up.size(); ++i)
        if (outside[i])
            outside[size_t(find_root(gap_up, int(i)))] = 1;
    for (int r = 0; r < rows; ++r) {
        const Runs& gap = gaps[size_t(r)];
        for (int k = 0; k < gap.count(); ++k)
            if (!outside[size_t(find_root(gap_up, gap.piece[size_t(k)]))])
                pixels += gap.end[size_t(k)] - gap.begin[size_t(k)];
    }
    return pixels;
}

} // namespace

bool MaskRegions::Region::touches_frame(const Image& img) const
{
    return left <= 1 || top <= 1 || right >= img.width - 2 || bottom >= img.height - 2;
}

int MaskRegions::scan(const Image& mask, qint64 min_area, qint64 max_area)
{
    regions.clear();
    const int w = mask.width;
    const int h = mask.height;
    if (mask.is_empty() || w <= 0 || h <= 0)
        return 0;

    std::vector<Band> bands(
        size_t(std::max(1, std::min(h, band_count > 0 ? band_count : row_bands(h, w)))));
    for_row_bands(0, h, int(bands.size()), [&](int b, int y0, int y1) {
        Band& band = bands[size_t(b)];
        band.y0 = y0;
        band.y1 = y1;
        label_band(mask, band);
    });
    // Fewer rows than bands run as one band.
    while (bands.size() > 1 && bands.back().y1 <= bands.back().y0)
        bands.pop_back();
    const int count_of_bands = int(bands.size());

    // Pieces get numbers band after band, so that the first piece of a
    // region still has the smallest number of its pieces.
    std::vector<int> offset(bands.size() + 1, 0);
    for (size_t b = 0; b < bands.size(); ++b)
        offset[b + 1] = offset[b] + int(bands[b].pieces.size());
    const int total = offset.back();
    std::vector<int> up(static_cast<size_t>(total));
    for (int b = 0; b < count_of_bands; ++b)
        for (size_t i = 0; i < bands[size_t(b)].up.size(); ++i)
            up[size_t(offset[size_t(b)]) + i] = offset[size_t(b)] + bands[size_t(b)].up[i];

    // Seams: the last row of a band and the first of the next.
    std::vector<int> joined;
    for (int b = 1; b < count_of_bands; ++b) {
        const Band& upper = bands[size_t(b - 1)];
        const Band& lower = bands[size_t(b)];
        touching_runs(upper.last, lower.first, [&](int a, int k) {
            const int pa = offset[size_t(b - 1)] + upper.last.piece[size_t(a)];
            const int pb = offset[size_t(b)] + lower.first.piece[size_t(k)];
            unite(up, pa, pb);
            joined.push_back(pa);
            joined.push_back(pb);
        });
    }
    const auto piece_at = [&](int g) -> Piece& {
        const int b = int(std::upper_bound(offset.begin(), offset.end(), g) - offset.begin()) - 1;
        return bands[size_t(b)].pieces[size_t(g - offset[size_t(b)])];
    };
    std::sort(joined.begin(), joined.end());
    joined.erase(std::unique(joined.begin(), joined.end()), joined.end());
    for (int g : joined) {
        const int r = find_root(up, g);
        if (r != g)
            gather(piece_at(r), piece_at(g));
    }

    // The area inside the outline holds the region's pixels and lies within
    // its bounds; only where these two disagree about the limits is it worked
    // out.
    std::vector<const Piece*> kept;
    std::vector<const Piece*> unsure;
    for (int b = 0; b < count_of_bands; ++b) {
        const std::vector<Piece>& pieces = bands[size_t(b)].pieces;
        for (size_t i = 0; i < pieces.size(); ++i) {
            const int g = offset[size_t(b)] + int(i);
            if (up[size_t(g)] != g)
                continue;
            const Piece& p = pieces[i];
            const qint64 bounds = qint64(p.right - p.left + 1) * (p.bottom - p.top + 1);
            if (p.pixels > max_area || bounds < min_area)
                continue;
            if (p.pixels < min_area || bounds > max_area)
                unsure.push_back(&p);
            kept.push_back(&p);
        }
    }
    std::vector<char> inside_limits(unsure.size(), 1);
    const int batches = int(std::min<size_t>(unsure.size(), 64));
    for_row_bands(0, int(unsure.size()), batches, [&](int, int i0, int i1) {
        for (int i = i0; i < i1; ++i) {
            const qint64 area = enclosed_area(mask, *unsure[size_t(i)]);
            inside_limits[size_t(i)] = area >= min_area && area <= max_area;
        }
    });

    // The unsure are among the kept, in the same order.
    size_t next_unsure = 0;
    for (const Piece* p : kept) {
        const bool was_unsure = next_unsure < unsure.size() && unsure[next_unsure] == p;
        if (was_unsure && !inside_limits[next_unsure++])
            continue;
        Region r;
        r.left = p->left;
        r.top = p->top;
        r.right = p->right;
        r.bottom = p->bottom;
        r.first = Point(p->first_x, p->top);
        regions.push_back(r);
    }
    return count();
}
