#include "engine/squarefilter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include <opencv2/core/hal/intrin.hpp>

namespace {

// Rows a band of the pool works on at once: its pixels and the halo of the
// square above and below stay in the core's cache between the two passes.
const int band_rows = 128;
// The mean's square reaches one or two rows: its bands are short, so that
// the pool's threads share out the rows evenly.
const int mean_rows = 32;

template <bool Max>
uchar pick(uchar a, uchar b)
{
    return Max ? std::max(a, b) : std::min(a, b);
}

template <bool Max>
cv::v_uint8 pick(const cv::v_uint8& a, const cv::v_uint8& b)
{
    return Max ? cv::v_max(a, b) : cv::v_min(a, b);
}

// out[x] = pick(a[x], b[x]) for the first width pixels; out may be a.
template <bool Max>
void pick_rows(const uchar* a, const uchar* b, uchar* out, int width)
{
    const int step = cv::v_uint8::nlanes;
    int x = 0;
    for (; x + step <= width; x += step)
        cv::v_store(out + x, pick<Max>(cv::vx_load(a + x), cv::vx_load(b + x)));
    for (; x < width; ++x)
        out[x] = pick<Max>(a[x], b[x]);
}

// In place, buf[x] becomes the pick of buf[x .. x + side - 1] for every x
// up to length - side: windows double in width, and the last step joins two
// overlapping windows of the largest power of two that fits the side.
template <bool Max>
void windows_in_row(uchar* buf, int length, int side)
{
    int width = 1;
    for (; 2 * width <= side; width *= 2) {
        pick_rows<Max>(buf, buf + width, buf, length - width);
        length -= width;
    }
    if (width < side)
        pick_rows<Max>(buf, buf + (side - width), buf, length - (side - width));
}

// The same down a column of rows (each width pixels): out[i] becomes the
// pick of rows[i .. i + side - 1], for the out.size() first rows; rows
// holds side - 1 more. The last step writes straight to out.
template <bool Max>
void windows_in_column(const std::vector<uchar*>& rows, int width, int side, const std::vector<uchar*>& out)
{
    int count = int(rows.size());
    int span = 1;
    for (; 2 * span <= side; span *= 2) {
        for (int i = 0; i + span < count; ++i)
            pick_rows<Max>(rows[size_t(i)], rows[size_t(i + span)], rows[size_t(i)], width);
        count -= span;
    }
    for (size_t i = 0; i < out.size(); ++i)
        if (span < side)
            pick_rows<Max>(rows[i], rows[i + size_t(side - span)], out[i], width);
        else
            std::memcpy(out[i], rows[i], size_t(width));
}

// Each band takes the rows its square reaches (the edge rows repeated past
// the image), picks along them, then down the columns.
template <bool Max>
void square_pick(const cv::Mat& src, cv::Mat& dst, int reach)
{
    CV_Assert(src.type() == CV_8UC1 && reach >= 0 && dst.data != src.data);
    dst.create(src.size(), CV_8UC1);
    const int width = src.cols;
    const int height = src.rows;
    const int side = 2 * reach + 1;
    const int bands = (height + band_rows - 1) / band_rows;
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
        // Each row is picked along in place, in a row wide enough for the
        // repeated edge pixels: its first width pixels are the result.
        cv::Mat rows_seen(band_rows + 2 * reach, width + 2 * reach, CV_8UC1);
        std::vector<uchar*> rows;
        std::vector<uchar*> out;
        for (int band = range.start; band < range.end; ++band) {
            const int y1 = band * band_rows;
            const int y2 = std::min(height, y1 + band_rows);
            rows.clear();
            for (int i = 0; i < y2 - y1 + 2 * reach; ++i) {
                const int y = std::clamp(y1 - reach + i, 0, height - 1);
                uchar* row = rows_seen.ptr<uchar>(i);
                rows.push_back(row);
                if (i > 0 && y == std::clamp(y1 - reach + i - 1, 0, height - 1)) {
                    std::memcpy(row, rows[size_t(i - 1)], size_t(width));
                    continue;
                }
                const uchar* s = src.ptr<uchar>(y);
                std::fill(row, row + reach, s[0]);
                std::memcpy(row + reach, s, size_t(width));
                std::fill(row + reach + width, row + 2 * reach + width, s[width - 1]);
                windows_in_row<Max>(row, width + 2 * reach, side);
            }
            out.clear();
            for (int y = y1; y < y2; ++y)
                out.push_back(dst.ptr<uchar>(y));
            windows_in_column<Max>(rows, width, side, out);
        }
    });
}

// out[x] = from[x] - what[x], cut at 0.
void difference_of_rows(const uchar* from, const uchar* what, uchar* out, int width)
{
    const int step = cv::v_uint8::nlanes;
    int x = 0;
    for (; x + step <= width; x += step)
        cv::v_store(out + x, cv::vx_load(from + x) - cv::vx_load(what + x));
    for (; x < width; ++x)
        out[x] = from[x] > what[x] ? uchar(from[x] - what[x]) : uchar(0);
}

// out[x] = the sum of row[x .. x + side - 1].
void sum_along(const uchar* row, ushort* out, int width, int side)
{
    const int step = cv::v_uint8::nlanes;
    int x = 0;
    for (; x + step <= width; x += step) {
        cv::v_uint16 low, high;
        cv::v_expand(cv::vx_load(row + x), low, high);
        for (int k = 1; k < side; ++k) {
            cv::v_uint16 l, h;
            cv::v_expand(cv::vx_load(row + x + k), l, h);
            low += l;
            high += h;
        }
        cv::v_store(out + x, low);
        cv::v_store(out + x + step / 2, high);
    }
    for (; x < width; ++x) {
        int s = 0;
        for (int k = 0; k < side; ++k)
            s += row[x + k];
        out[x] = ushort(s);
    }
}

// out[x] = the sum of the side rows from rows[x], width apart.
void sum_down(const ushort* rows, ushort* out, int width, int side)
{
    const int step = cv::v_uint16::nlanes;
    int x = 0;
    for (; x + step <= width; x += step) {
        cv::v_uint16 s = cv::vx_load(rows + x);
        for (int k = 1; k < side; ++k)
            s += cv::vx_load(rows + size_t(k) * size_t(width) + size_t(x));
        cv::v_store(out + x, s);
    }
    for (; x < width; ++x) {
        int s = 0;
        for (int k = 0; k < side; ++k)
            s += rows[size_t(k) * size_t(width) + size_t(x)];
        out[x] = ushort(s);
    }
}

// The rounded mean of a sum of count pixels as a product: the high half of
// (sum + half the count) x factor, exact when it gives every entry of the
// table of means.
struct Divider {
    ushort half;
    ushort factor;
    bool exact;
};

Divider divider_for(int count, const std::vector<uchar>& mean)
{
    Divider d{ushort(count / 2), ushort(std::min(65535, (65536 + count - 1) / count)), true};
    for (size_t s = 0; s < mean.size() && d.exact; ++s)
        d.exact = s + d.half < 65536 && ((s + d.half) * d.factor) >> 16 == mean[s];
    return d;
}

// out[x] = the rounded mean of sums[x], several at once; returns the pixels
// done.
int means_of_sums(const ushort* sums, uchar* out, int width, const Divider& d)
{
    const int step = cv::v_uint16::nlanes;
    const cv::v_uint16 half = cv::vx_setall_u16(d.half);
    const cv::v_uint16 factor = cv::vx_setall_u16(d.factor);
    int x = 0;
    for (; x + 2 * step <= width; x += 2 * step) {
        const cv::v_uint16 low = cv::v_mul_hi(cv::vx_load(sums + x) + half, factor);
        const cv::v_uint16 high = cv::v_mul_hi(cv::vx_load(sums + x + step) + half, factor);
        cv::v_store(out + x, cv::v_pack(low, high));
    }
    return x;
}

} // namespace

void SquareFilter::erode(const cv::Mat& src, cv::Mat& dst, int reach)
{
    square_pick<false>(src, dst, reach);
}

void SquareFilter::dilate(const cv::Mat& src, cv::Mat& dst, int reach)
{
    square_pick<true>(src, dst, reach);
}

void SquareFilter::open(const cv::Mat& src, cv::Mat& dst, cv::Mat& between, int reach)
{
    erode(src, between, reach);
    dilate(between, dst, reach);
}

void SquareFilter::close(const cv::Mat& src, cv::Mat& dst, cv::Mat& between, int reach)
{
    dilate(src, between, reach);
    erode(between, dst, reach);
}

void SquareFilter::mean_of_difference(const cv::Mat& from, const cv::Mat& what, cv::Mat& dst, int side)
{
    CV_Assert(from.type() == CV_8UC1 && what.type() == CV_8UC1 && from.size() == what.size() && side % 2 == 1
              && side * side * 255 < 65536 && dst.data != from.data && dst.data != what.data);
    dst.create(from.size(), CV_8UC1);
    const int width = from.cols;
    const int height = from.rows;
    const int reach = side / 2;
    // cv::blur rounds the mean of 8-bit pixels to the nearest level; an odd
    // count of pixels never gives a half.
    std::vector<uchar> mean(size_t(side * side * 255 + 1));
    for (size_t s = 0; s < mean.size(); ++s)
        mean[s] = uchar(cvRound(double(s) / double(side * side)));
    const Divider divider = divider_for(side * side, mean);
    const int bands = (height + mean_rows - 1) / mean_rows;
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& range) {
        std::vector<uchar> difference(size_t(width + 2 * reach + cv::v_uint8::nlanes));
        std::vector<ushort> across(size_t(mean_rows + 2 * reach) * size_t(width));
        std::vector<ushort> down(static_cast<size_t>(width));
        for (int band = range.start; band < range.end; ++band) {
            const int y1 = band * mean_rows;
            const int y2 = std::min(height, y1 + mean_rows);
            for (int i = 0; i < y2 - y1 + 2 * reach; ++i) {
                const int y = std::clamp(y1 - reach + i, 0, height - 1);
                difference_of_rows(from.ptr<uchar>(y), what.ptr<uchar>(y), difference.data() + reach, width);
                std::fill(difference.begin(), difference.begin() + reach, difference[size_t(reach)]);
                std::fill(difference.begin() + reach + width, difference.begin() + 2 * reach + width,
                          difference[size_t(reach + width - 1)]);
                sum_along(difference.data(), across.data() + size_t(i) * size_t(width), width, side);
            }
            for (int y = y1; y < y2; ++y) {
                sum_down(across.data() + size_t(y - y1) * size_t(width), down.data(), width, side);
                uchar* out = dst.ptr<uchar>(y);
                int x = 0;
                if (divider.exact)
                    x = means_of_sums(down.data(), out, width, divider);
                for (; x < width; ++x)
                    out[x] = mean[down[size_t(x)]];
            }
        }
    });
}
