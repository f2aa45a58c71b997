/*
 * Turns each packed row into a filter byte and filtered bytes, choosing the filter by the smallest
 * sum of byte weights. The unfiltered row sets the sum to beat, then four candidates run in turn
 * through one shared loop, each limited by the least sum so far. Two buffers trade places whenever
 * a candidate wins, so the winner is kept without copying. They are reused from row to row, so one
 * object must not filter two rows at once.
 */
#include "engine/png/pngrowfilter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Filter types of the PNG format.
enum : uchar { none = 0, sub_type = 1, up_type = 2, average_type = 3, paeth_type = 4 };

// How far a candidate runs between checks against the best sum: the sums
// only grow, so stopping between checks chooses as a full count would.
const int check_every = 1024;

// Distance from zero of the byte read as signed: 255 counts as 1, 128 as 128.
inline unsigned weight(uchar v)
{
    return v < 128 ? v : 256u - v;
}

// With a = 10, b = 20, c = 12 the distances are 8, 2 and 6, so b is chosen. Ties go to a, then b;
// a decoder must repeat this order to restore the row.
inline uchar paeth_predictor(int a, int b, int c)
{
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    return uchar(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// Runs one candidate over the row in stretches, the sum checked between them.
template <typename Byte>
quint64 run(int pixel_bytes, int row_bytes, uchar* out, quint64 limit, Byte byte)
{
    quint64 sum = 0;
    int i = 0;
    // The first pixel has no left neighbour, so byte is told not to look back.
    for (; i < pixel_bytes && i < row_bytes; ++i) {
        out[i] = byte(i, true);
        sum += weight(out[i]);
    }
    while (i < row_bytes) {
        const int end = std::min(row_bytes, i + check_every);
        // Cannot overflow: a stretch adds at most 1024 * 128 = 131072.
        unsigned part = 0;
        for (; i < end; ++i) {
            out[i] = byte(i, false);
            part += weight(out[i]);
        }
        sum += part;
        // The rest of out is left unfinished here, which is harmless because a sum over the limit
        // can never win.
        if (sum > limit)
            break;
    }
    return sum;
}

} // namespace

PngRowFilter::PngRowFilter(int bytes_a_row, int bytes_a_pixel, bool all_filters)
    : row_bytes(bytes_a_row), pixel_bytes(std::max(1, bytes_a_pixel)), adaptive(all_filters),
      zeros(adaptive ? size_t(row_bytes) : 0, 0), trial(adaptive ? size_t(row_bytes) : 0),
      best(adaptive ? size_t(row_bytes) : 0)
{
}

void PngRowFilter::filter(const uchar* row, const uchar* above, uchar* out)
{
    if (!adaptive) {
        out[0] = none;
        std::memcpy(out + 1, row, size_t(row_bytes));
        return;
    }
    if (above == nullptr)
        above = zeros.data();
    quint64 least = 0;
    for (int i = 0; i < row_bytes; ++i)
        least += weight(row[i]);
    uchar chosen = none;
    // Only a strictly smaller sum wins, so ties keep the earlier filter. After the swap trial is
    // the other buffer, which is why each call below asks for trial.data() again.
    const auto consider = [&](uchar type, quint64 sum) {
        if (sum < least) {
            least = sum;
            chosen = type;
            trial.swap(best);
        }
    };
    consider(sub_type, sub(row, trial.data(), least));
    consider(up_type, up(row, above, trial.data(), least));
    consider(average_type, average(row, above, trial.data(), least));
    consider(paeth_type, paeth(row, above, trial.data(), least));
    out[0] = chosen;
    // When nothing beat the plain row, best may still hold bytes of an earlier row.
    std::memcpy(out + 1, chosen == none ? row : best.data(), size_t(row_bytes));
}

quint64 PngRowFilter::sub(const uchar* row, uchar* out, quint64 limit) const
{
    const int bpp = pixel_bytes;
    return run(bpp, row_bytes, out, limit,
               [=](int i, bool first) { return uchar(first ? row[i] : row[i] - row[i - bpp]); });
}

quint64 PngRowFilter::up(const uchar* row, const uchar* above, uchar* out, quint64 limit) const
{
    return run(pixel_bytes, row_bytes, out, limit, [=](int i, bool) { return uchar(row[i] - above[i]); });
}

quint64 PngRowFilter::average(const uchar* row, const uchar* above, uchar* out, quint64 limit) const
{
    const int bpp = pixel_bytes;
    // The neighbours are added as ints, so 200 and 100 average to 150 without wrapping; only the
    // final difference wraps to a byte.
    return run(bpp, row_bytes, out, limit, [=](int i, bool first) {
        return uchar(first ? row[i] - (above[i] >> 1) : row[i] - ((row[i - bpp] + above[i]) >> 1));
    });
}

quint64 PngRowFilter::paeth(const uchar* row, const uchar* above, uchar* out, quint64 limit) const
{
    const int bpp = pixel_bytes;
    // Without a left pixel a and c count as 0, and the predictor comes down to the byte above.
    return run(bpp, row_bytes, out, limit, [=](int i, bool first) {
        return uchar(first ? row[i] - above[i]
                           : row[i] - paeth_predictor(row[i - bpp], above[i], above[i - bpp]));
    });
}
