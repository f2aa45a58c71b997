#include "engine/cropper.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/blobset.h"
#include "engine/histogram.h"
#include "engine/rowbands.h"
#include "foundation/logqueue.h"
#include "foundation/options.h"
#include "foundation/saturate.h"

namespace {

// By auto_strength: the light quantile of the photo's centre that separates
// photo from a dark bed, and the share of 1 % of the width that a region needs
// as its side to count as part of the photo.
const double threshold_quantile[6] = {0.9, 0.9, 0.8, 0.7, 0.5, 0.5};
const double region_factor[6] = {0.05, 0.05, 0.35, 0.65, 1.0, 1.2};

// One row of the work mask: 1 where v - base, as a byte, is at most reach
// (v in [base, base + reach]), else 0. The values come as arguments, which
// byte stores cannot alias, so the loop is vectorised.
void mask_span(const uchar* __restrict src, uchar* __restrict dst, int n, uchar base, uchar reach)
{
    for (int x = 0; x < n; ++x)
        dst[x] = uchar(src[x] - base) <= reach ? 1 : 0;
}

// The work mask of the margin method in one pass: inside the frame band a
// grey value becomes 1 when it lies in [lo, hi], else 0; the band itself is 0.
// Rows are independent, so large images run in bands on the pool threads.
void make_mask(const Image& grey, Image& mask, int lo, int hi, int band)
{
    mask.resize_as(grey);
    const int w = grey.width;
    const int h = grey.height;
    const bool none = lo > hi || lo > 255 || hi < 0;
    const uchar base = uchar(std::clamp(lo, 0, 255));
    const uchar reach = uchar(std::clamp(hi - lo, 0, 255));
    const int x0 = std::min(band, w);
    const int x1 = std::max(x0, w - band);
    for_row_bands(0, h, row_bands(h, w), [&](int, int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
            uchar* dst = mask.pointer(0, y);
            if (none || y < band || y > h - band - 1) {
                std::memset(dst, 0, size_t(w));
                continue;
            }
            std::memset(dst, 0, size_t(x0));
            mask_span(grey.pointer(x0, y), dst + x0, x1 - x0, base, reach);
            std::memset(dst + x1, 0, size_t(w - x1));
        }
    });
}

// The margin method: finds the photo on a dark or light bed and grows its
// bounds out to the first uniform background line. False leaves the whole
// image as the crop.
bool margin_edges(const Image& grey, bool dark, int& left, int& top, int& right, int& bottom)
{
    const int s = options.ival("auto_strength", 0, 5);
    const int w = grey.width;
    const int h = grey.height;
    const int c = std::min(w, h);
    const int inner = c / 4;
    const int band = c / 16;

    Histogram frame = Histogram::of_frame(grey, band);
    // The grey values that become 1 in the work mask: [lo, hi].
    int lo = 0;
    int hi = 255;
    int level = 0;
    if (dark) {
        frame.clear(frame.dark(0.3), 255);
        level = frame.dark(0.1) + 1;
        if (level > 160)
            return false;
        const Histogram centre(grey, inner, inner, w - inner - 1, h - inner - 1, true);
        // A 0 stays 0 whatever the threshold.
        lo = std::max(centre.light(threshold_quantile[s]), 1);
    } else {
        const int o = frame.otsu();
        level = frame.light(0.1);
        if (level < 100 || o < 100)
            return false;
        hi = std::min(o, 191);
    }

    Image mask;
    make_mask(grey, mask, lo, hi, band);

    BlobSet regions;
    int m = int(w * 0.01);
    m = int(m * region_factor[s]);
    regions.min_area = m * m;
    regions.min_perimeter = 4 * m;
    if (regions.scan(mask) == 0)
        return false;
    regions.get_bounds(left, top, right, bottom);

    // The lines tested while growing span half the margin on either side.
    const int hl = left / 2;
    const int ht = top / 2;
    const int hr = (right + w - 1) / 2;
    const int hb = (bottom + h - 1) / 2;
    while (left > 0 && !Cropper::is_uniform(grey, left, ht, left, hb, level, s))
        --left;
    while (right < w - 1 && !Cropper::is_uniform(grey, right, ht, right, hb, level, s))
        ++right;
    while (top > 0 && !Cropper::is_uniform(grey, hl, top, hr, top, level, s))
        --top;
    while (bottom < h - 1 && !Cropper::is_uniform(grey, hl, bottom, hr, bottom, level, s))
        ++bottom;

    Cropper::apply_auto_options(grey, left, top, right, bottom);
    return qint64(right) - left >= 8 && qint64(bottom) - top >= 8;
}

// Gives the span [first, last] of one axis the length, keeping its first
// edge (place 0), its centre (1) or its last edge (2).
void place_span(qint64& first, qint64& last, qint64 length, int place)
{
    switch (place) {
    case 0:
        last = first + length - 1;
        break;
    case 1:
        first = (first + last) / 2 - length / 2;
        last = first + length - 1;
        break;
    default:
        first = last - length + 1;
        break;
    }
}

} // namespace

void Cropper::detect_crop(const QString& mode)
{
    const QImage loaded = load_image();
    // A file that cannot be loaded is a warning here as in every other
    // command, so that the log window pops up; load_image logged its line.
    if (loaded.isNull())
        LogQueue::raise_warning();
    Image grey;
    to_gray_image(grey, loaded);
    detect_crop(grey, mode);
}

void Cropper::detect_crop(Image& grey, const QString& mode)
{
    if (grey.width < 8 || grey.height < 8) {
        crop = QString();
        return;
    }
    if (mode == "document") {
        document_crop(grey);
        return;
    }
    if (mode == "dark" && options["auto_slide"] != 0) {
        slide_crop(grey);
        return;
    }
    set_crop_edges(0, 0, grey.width - 1, grey.height - 1);
    int left = 0;
    int top = 0;
    int right = grey.width - 1;
    int bottom = grey.height - 1;
    if (margin_edges(grey, mode == "dark", left, top, right, bottom))
        set_crop_edges(left, top, right, bottom);
}

bool Cropper::is_uniform(const Image& grey, int x0, int y0, int x1, int y1, int level,
                         int strength)
{
    grey.constrain(x0, y0);
    grey.constrain(x1, y1);
    if (x0 > x1)
        std::swap(x0, x1);
    if (y0 > y1)
        std::swap(y0, y1);
    Histogram histogram(grey, x0, y0, x1, y1, true);
    const int lo = histogram.dark(0.1);
    const int hi = histogram.light(strength == 1 ? 0.02 : 0.1);
    if (std::abs((lo + hi) / 2 - level) > 30)
        return false;
    if (hi - lo >= 20)
        return false;
    histogram.trim(0.5);
    return std::abs(int(histogram.otsu()) - lo) < 10;
}

void Cropper::apply_auto_options(const Image& grey, int& left, int& top, int& right,
                                 int& bottom)
{
    const int w = grey.width;
    const int h = grey.height;
    if (options["auto_fixed"] != 0) {
        force_size(left, top, right, bottom, options.dimension("auto_width", w),
                   options.dimension("auto_height", h), options["auto_anchor"]);
        return;
    }
    if (left == 0 && top == 0 && right == w - 1 && bottom == h - 1)
        return;

    if (options["auto_adjust"] != 0) {
        const qint64 dx = options.dimension("auto_horizontaladjust", w);
        const qint64 dy = options.dimension("auto_verticaladjust", h);
        if (dx != 0 || dy != 0) {
            const auto inside = [](qint64 v, int size) {
                return int(std::max<qint64>(0, std::min<qint64>(size - 1, v)));
            };
            left = inside(left - dx, w);
            right = inside(right + dx, w);
            top = inside(top - dy, h);
            bottom = inside(bottom + dy, h);
        }
    }

    if (options["auto_limit"] != 0) {
        const qint64 depth = options.dimension("auto_depth", w);
        left = U::clamp_to_int(std::max<qint64>(0, std::min<qint64>(left, depth)));
        top = U::clamp_to_int(std::max<qint64>(0, std::min<qint64>(top, depth)));
        right = U::clamp_to_int(std::max<qint64>(w - 1 - depth, std::min<qint64>(right, w - 1)));
        bottom = U::clamp_to_int(std::max<qint64>(h - 1 - depth, std::min<qint64>(bottom, h - 1)));
    }

    if (options["auto_reshape"] != 0)
        reshape_edges(left, top, right, bottom);
}

void Cropper::reshape_edges(int& left, int& top, int& right, int& bottom)
{
    const double aspect =
        options.dval("reshape_waspect") / std::max(options.dval("reshape_haspect"), 0.01);
    const double w = double(qint64(right) - left + 1);
    const double h = double(qint64(bottom) - top + 1);
    double nw = w;
    double nh = w / aspect;
    const double cx = (double(left) + double(right)) * 0.5;
    const double cy = (double(top) + double(bottom)) * 0.5;
    if (options["reshape_type"] == 0) {
        if (nh > h) {
            nh = h;
            nw = h * aspect;
        }
    } else if (nh < h) {
        nh = h;
        nw = h * aspect;
    }
    // Written so that a ratio of 0 (a NaN or infinite side) still ends at 8.
    if (!(nw >= 8.0))
        nw = 8.0;
    if (!(nh >= 8.0))
        nh = 8.0;
    left = U::round_to_int(cx - 0.5 * nw);
    right = U::trunc_to_int(left + nw - 1);
    top = U::round_to_int(cy - 0.5 * nh);
    bottom = U::trunc_to_int(top + nh - 1);
}

void Cropper::force_size(int& left, int& top, int& right, int& bottom, int width, int height,
                         int anchor)
{
    if (qint64(right) - left + 1 == width && qint64(bottom) - top + 1 == height)
        return;
    if (anchor < 0 || anchor > 8)
        return;
    qint64 l = left;
    qint64 t = top;
    qint64 r = right;
    qint64 b = bottom;
    place_span(l, r, width, anchor % 3);
    place_span(t, b, height, anchor / 3);
    left = U::clamp_to_int(l);
    top = U::clamp_to_int(t);
    right = U::clamp_to_int(r);
    bottom = U::clamp_to_int(b);
}
