/*
 * Colour work on pictures: white balance, local contrast, tone curves, changes of pixel format,
 * and the passage between QImage and cv::Mat. The adjusting functions change the caller's image in
 * place. They refuse a null image, bring most inputs to RGB888, prepare lookup tables or OpenCV
 * planes on the calling thread, and then let row bands rewrite the pixels. Writes to a QImage in
 * those bands go through row addresses taken once beforehand, because detaching inside a band
 * would race. OpenCV work that may allocate runs through run_opencv, which turns a failure into a
 * logged warning and false.
 */
#include "engine/xform.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QColorSpace>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/grey.h"
#include "engine/rowbands.h"
#include "foundation/logqueue.h"
#include "foundation/memoryguard.h"

namespace {

// Row addresses of an image that pool threads may write. QImage::scanLine
// detaches, which must not happen on several threads at once, so the image
// is detached once here, on the calling thread. A detach without memory
// leaves no rows: check valid() before writing.
class WritableRows {
public:
    explicit WritableRows(QImage& image) : bits(image.bits()), stride(image.bytesPerLine()) {}
    // The row offset is computed in pointer width, since y * stride can pass the int range in a
    // very large image.
    uchar* operator[](int y) const { return bits + qptrdiff(y) * stride; }
    bool valid() const { return bits != nullptr; }

private:
    uchar* bits;
    qptrdiff stride;
};

inline uchar bound(qint64 v)
{
    return uchar(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Clamps before the cast, because converting an out-of-range double to uchar is undefined. The
// fraction is cut off, not rounded: 254.9 gives 254.
inline uchar bound(double v)
{
    return uchar(v <= 0.0 ? 0.0 : v >= 255.0 ? 255.0 : v);
}

// Runs mend(row, y) on every row of the image, in bands on the pool threads;
// false without memory. Each row is mended on its own, so the result is the
// serial loop's.
template <typename Mend>
bool mend_rows(QImage& image, const Mend& mend)
{
    const WritableRows rows(image);
    if (!rows.valid())
        return false;
    for_row_bands(image.height(), image.width(), [&](int first, int last) {
        for (int y = first; y < last; ++y)
            mend(rows[y], y);
    });
    return true;
}

// Runs mend(pixel) on every pixel of an RGB888 image, pixel[0] to pixel[2]
// being red, green and blue; false without memory.
template <typename Mend>
bool mend_rgb888_pixels(QImage& image, const Mend& mend)
{
    const int w = image.width();
    // The mend is copied in: one reference fewer to follow for each pixel.
    return mend_rows(image, [w, mend](uchar* p, int) {
        for (int x = 0; x < w; ++x, p += 3)
            mend(p);
    });
}

// Maps every byte of an 8-bit image through lut; false without memory.
bool map_bytes(QImage& image, const uchar* lut)
{
    // The raw bytes are mapped and any palette is left alone, so for an indexed image the result
    // is right only if index and grey level are the same. lut needs 256 entries.
    const int w = image.width();
    return mend_rows(image, [&](uchar* p, int) {
        for (int x = 0; x < w; ++x)
            p[x] = lut[p[x]];
    });
}

// Channel scale that makes level c the top level: v * 255 / c, at most 255.
void scale_table(uchar* lut, int c)
{
    // A level of 0 would divide by zero; taken as 1, it sends every v above 0 to 255. With c =
    // 200, v = 100 gives 127, 200 gives 255, and 250 gives 318, capped at 255.
    c = std::max(1, c);
    for (int v = 0; v < 256; ++v)
        lut[v] = uchar(std::min(255, v * 255 / c));
}

bool to_rgb888(QImage& image)
{
    if (image.format() != QImage::Format_RGB888)
        image = image.convertToFormat(QImage::Format_RGB888);
    return !image.isNull();
}

} // namespace

namespace Xform {

int gray_value(QRgb colour)
{
    return ::Grey::of(qRed(colour), qGreen(colour), qBlue(colour));
}

// True when each pixel byte is itself the grey level. An indexed image qualifies if palette entry
// i is the grey i, as 0x121212 is for i = 18; alpha is masked out of the comparison, and a palette
// of fewer than 256 entries can pass too.
bool is_gray8(const QImage& image)
{
    if (image.format() == QImage::Format_Grayscale8)
        return true;
    if (image.format() != QImage::Format_Indexed8 || image.colorCount() == 0)
        return false;
    const QVector<QRgb> table = image.colorTable();
    for (int i = 0; i < table.size(); ++i)
        if ((table[i] & 0xffffff) != QRgb(i * 0x010101))
            return false;
    return true;
}

void set_gray_palette(QImage& image)
{
    QVector<QRgb> table(256);
    for (int i = 0; i < 256; ++i)
        table[i] = qRgb(i, i, i);
    image.setColorTable(table);
}

// The result is Indexed8 with the identity grey palette, never Grayscale8. Resolution is carried
// over to a newly made image, the colour space is not.
QImage to_gray8(const QImage& source)
{
    if (source.isNull())
        return QImage();
    // The format is tested as well because is_gray8 also accepts Grayscale8, which still has to be
    // copied into an indexed image.
    if (source.format() == QImage::Format_Indexed8 && is_gray8(source))
        return source;
    QImage src = source;
    // These formats are read directly by the loop below; others go through RGB888 first. The
    // loop's default case relies on this, as it reads each pixel as a 32-bit QRgb.
    switch (src.format()) {
    case QImage::Format_Grayscale8:
    case QImage::Format_Indexed8:
    case QImage::Format_RGB888:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        break;
    default:
        src = src.convertToFormat(QImage::Format_RGB888);
        if (src.isNull())
            return QImage();
    }
    QImage out(src.size(), QImage::Format_Indexed8);
    if (out.isNull())
        return out;
    set_gray_palette(out);
    copy_dpi(out, source);

    // Starts at zero so that an index beyond the end of a short palette reads as black.
    uchar palette_gray[256] = {};
    if (src.format() == QImage::Format_Indexed8) {
        const QVector<QRgb> table = src.colorTable();
        for (int i = 0; i < std::min(256, int(table.size())); ++i)
            palette_gray[i] = uchar(gray_value(table[i]));
    }
    const int w = src.width();
    const QImage::Format format = src.format();
    const WritableRows rows(out);
    for_row_bands(src.height(), w, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            // constScanLine does not detach, so the bands may call it at the same time.
            const uchar* s = src.constScanLine(y);
            uchar* d = rows[y];
            switch (format) {
            case QImage::Format_Grayscale8:
                std::copy(s, s + w, d);
                break;
            case QImage::Format_Indexed8:
                for (int x = 0; x < w; ++x)
                    d[x] = palette_gray[s[x]];
                break;
            case QImage::Format_RGB888:
                for (int x = 0; x < w; ++x, s += 3)
                    d[x] = uchar(::Grey::of(s[0], s[1], s[2]));
                break;
            default: { // RGB32, ARGB32: bytes B, G, R, A
                const QRgb* p = reinterpret_cast<const QRgb*>(s);
                for (int x = 0; x < w; ++x)
                    d[x] = uchar(::Grey::of(qRed(p[x]), qGreen(p[x]), qBlue(p[x])));
            }
            }
        }
    });
    return out;
}

// Scales the levels so that the colour white becomes 255 in each channel. Grey images keep their
// format and are scaled by the grey of white alone.
bool balance(QImage& image, QRgb white)
{
    if (image.isNull())
        return false;
    if (is_gray8(image)) {
        uchar lut[256];
        scale_table(lut, qGray(white));
        return map_bytes(image, lut);
    }
    if (image.format() == QImage::Format_Indexed8) {
        // A grey palette in another order: scale the palette, not the indices.
        if (image.isGrayscale()) {
            uchar lut[256];
            scale_table(lut, qGray(white));
            QVector<QRgb> table = image.colorTable();
            // Reading red is enough, since isGrayscale has established that the three channels are
            // equal. Alpha is kept.
            for (QRgb& c : table)
                c = qRgba(lut[qRed(c)], lut[qRed(c)], lut[qRed(c)], qAlpha(c));
            image.setColorTable(table);
        }
        // A palette with real colours is left unchanged, and that counts as success.
        return true;
    }
    if (!to_rgb888(image))
        return false;
    // One table per channel is what removes a cast: with white (250, 240, 200), a pixel of that
    // colour becomes (255, 255, 255), and a blue of 100 becomes 127.
    uchar lr[256], lg[256], lb[256];
    scale_table(lr, qRed(white));
    scale_table(lg, qGreen(white));
    scale_table(lb, qBlue(white));
    return mend_rgb888_pixels(image, [&](uchar* p) {
        p[0] = lr[p[0]];
        p[1] = lg[p[1]];
        p[2] = lb[p[2]];
    });
}

// Equalises the grey version of the picture, then scales the three channels of each pixel by the
// change in its grey, which largely keeps the hue. shadows and highlights are percentages of that
// change; blocksize counts the tiles along each side of the grid, not pixels.
bool clahe(QImage& image, int shadows, int highlights, int strength, int blocksize)
{
    if (image.isNull() || !to_rgb888(image))
        return false;
    blocksize = std::max(1, std::min(64, blocksize));
    const double limit = std::max(1, strength);

    cv::Mat before, after;
    // Both planes are declared outside the work because the row loop reads them later. They own
    // their memory, so they stay valid when mend_rows detaches the image.
    const bool ok = run_opencv("clahe", [&]() {
        const cv::Mat rgb = const_mat_view(image);
        cv::cvtColor(rgb, before, cv::COLOR_RGB2GRAY);
        cv::Ptr<cv::CLAHE> equaliser = cv::createCLAHE(limit, cv::Size(blocksize, blocksize));
        equaliser->apply(before, after);
    });
    if (!ok)
        return false;

    const int w = image.width();
    return mend_rows(image, [&](uchar* p, int y) {
        const uchar* pb = before.ptr<uchar>(y);
        const uchar* pc = after.ptr<uchar>(y);
        for (int x = 0; x < w; ++x, p += 3) {
            const qint64 b = pb[x];
            const qint64 c = pc[x];
            // Pixels that equalising brightens use shadows, the rest highlights. With b = 100, c =
            // 140 and shadows = 50, d is 120, and a channel of 200 becomes 200 * 120 / 100 = 240.
            const qint64 weight = c > b ? shadows : highlights;
            const qint64 d = weight * (c - b) / 100 + b;
            // A weight above 100 can overshoot: b = 100, c = 40 and highlights = 200 give d = -20,
            // which becomes black.
            if (d < 0) {
                p[0] = p[1] = p[2] = 0;
                continue;
            }
            // Avoids dividing by zero. A pure black pixel stays black whatever d is, because its
            // channels are multiplied by it.
            const qint64 base = b == 0 ? 1 : b;
            p[0] = bound(p[0] * d / base);
            p[1] = bound(p[1] * d / base);
            p[2] = bound(p[2] * d / base);
        }
    });
}

bool tone(QImage& image, int saturation, int brightness, int contrast)
{
    if (image.isNull() || !to_rgb888(image))
        return false;

    // Contrast and brightness map every channel through one fixed curve.
    const double c = contrast * 255.0 / 100.0;
    // The factor is 1 at contrast 0 and 0 at -100, where every level becomes 128. At 50 it is
    // about 2.95, so level 100 moves to 45 while 128 stays put.
    const double factor = 259.0 * (255.0 + c) / (255.0 * (259.0 - c));
    uchar curve[256];
    for (int v = 0; v < 256; ++v) {
        qint64 u = v;
        if (contrast != 0)
            u = bound(factor * double(u - 128) + 128.0);
        // Brightness closes a percentage of the gap to 255, or takes a percentage off the level
        // when negative: at 50, level 55 becomes 155; at -50, level 200 becomes 100. It acts on
        // the result of the contrast step.
        if (brightness > 0)
            u = bound(u + (255 - u) * brightness / 100);
        else if (brightness < 0)
            u = bound(u + u * brightness / 100);
        curve[v] = uchar(u);
    }
    // Weighted squares for the brightness taken in the pixel loop. The weights add up to 1, so a
    // grey pixel's brightness is its own level, up to floating-point rounding, and saturation
    // hardly touches it.
    double wr[256], wg[256], wb[256];
    for (int v = 0; v < 256; ++v) {
        wr[v] = 0.299 * v * v;
        wg[v] = 0.587 * v * v;
        wb[v] = 0.114 * v * v;
    }
    // In floating point: an int argument near its limit must not wrap.
    const double k = (double(saturation) + 100.0) / 100.0;
    const bool saturate = saturation != 0;

    return mend_rgb888_pixels(image, [&](uchar* p) {
        if (saturate) {
            // Must be taken before any channel is overwritten. Each channel then moves away from l
            // or towards it: with saturation 50, k is 1.5, and around l = 100 a channel of 140
            // becomes 160. At -100 all three meet at l.
            const double l = std::sqrt(wr[p[0]] + wg[p[1]] + wb[p[2]]);
            p[0] = bound(l + (p[0] - l) * k);
            p[1] = bound(l + (p[1] - l) * k);
            p[2] = bound(l + (p[2] - l) * k);
        }
        p[0] = curve[p[0]];
        p[1] = curve[p[1]];
        p[2] = curve[p[2]];
    });
}

bool rechannel(QImage& image, const QString& kind)
{
    if (image.isNull())
        return false;
    // Built apart from image, so a failed conversion or an unknown kind returns false with the
    // caller's picture untouched.
    QImage result;
    if (kind == "1_bit_mono")
        result = image.convertToFormat(QImage::Format_Mono, Qt::MonoOnly);
    else if (kind == "8_bit_gray_scale")
        result = to_gray8(image);
    else if (kind == "8_bit_color")
        result = image.convertToFormat(QImage::Format_Indexed8);
    else if (kind == "24_bit_color")
        result = image.convertToFormat(QImage::Format_RGB888);
    if (result.isNull())
        return false;
    // An RGB profile does not describe grey or 1-bit pixels.
    if (kind == "1_bit_mono" || kind == "8_bit_gray_scale")
        result.setColorSpace(QColorSpace());
    image = result;
    return true;
}

// Ownership depends on the format. An 8-bit image yields a view of its own pixels, which must not
// outlive the image or be written to, and which holds raw indices if there is a palette. Colour
// images yield an independent BGR copy; other formats yield an empty Mat.
cv::Mat qimage_to_mat(const QImage& image)
{
    if (image.isNull())
        return cv::Mat();
    const int w = image.width();
    const int h = image.height();
    switch (image.format()) {
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
        return cv::Mat(h, w, CV_8UC1, const_cast<uchar*>(image.constBits()),
                       size_t(image.bytesPerLine()));
    case QImage::Format_RGB888:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        break;
    default:
        return cv::Mat();
    }
    cv::Mat mat;
    // Allocated here under the guard, before the bands start, so that they only fill existing
    // rows.
    if (!run_opencv("image conversion", [&]() { mat.create(h, w, CV_8UC3); }))
        return cv::Mat();
    const bool packed = image.format() == QImage::Format_RGB888;
    for_row_bands(h, w, [&](int first, int last) {
        for (int y = first; y < last; ++y) {
            const uchar* s = image.constScanLine(y);
            uchar* d = mat.ptr<uchar>(y);
            // RGB888 stores red first and has to be reversed for OpenCV; the 32-bit formats
            // already lie as B, G, R in memory, so only their fourth byte is dropped.
            if (packed) {
                for (int x = 0; x < w; ++x, s += 3, d += 3) {
                    d[0] = s[2];
                    d[1] = s[1];
                    d[2] = s[0];
                }
            } else {
                for (int x = 0; x < w; ++x, s += 4, d += 3) {
                    d[0] = s[0];
                    d[1] = s[1];
                    d[2] = s[2];
                }
            }
        }
    });
    return mat;
}

namespace {

// The Mat type that can wrap the format without conversion, or -1 if there is none. Channels keep
// Qt's order, so callers must choose colour codes and border values to match.
int mat_type(QImage::Format format)
{
    switch (format) {
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
        return CV_8UC1;
    case QImage::Format_RGB888:
        return CV_8UC3;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        return CV_8UC4;
    default:
        return -1;
    }
}

} // namespace

// A writable view without a copy. Detaching first keeps writes from reaching other QImages that
// share the pixels; the view is valid only while image keeps this buffer.
cv::Mat mat_view(QImage& image)
{
    const int type = mat_type(image.format());
    if (type < 0 || image.isNull())
        return cv::Mat();
    uchar* bits = image.bits(); // detaches
    return cv::Mat(image.height(), image.width(), type, bits, size_t(image.bytesPerLine()));
}

// For reading only: nothing is detached, so a write through this view would change every QImage
// sharing the pixels. The cast is there because Mat's constructor takes no const pointer.
cv::Mat const_mat_view(const QImage& image)
{
    const int type = mat_type(image.format());
    if (type < 0 || image.isNull())
        return cv::Mat();
    return cv::Mat(image.height(), image.width(), type, const_cast<uchar*>(image.constBits()),
                   size_t(image.bytesPerLine()));
}

// Reports failure through failed: a null pointer when the memory guard returns false, the
// exception when OpenCV throws. The pointer is valid only during the call. Other exception types
// are not caught here.
bool run_guarded(const std::function<void()>& work, const std::function<void(const cv::Exception*)>& failed)
{
    try {
        if (U::run_memory_guarded(work))
            return true;
        failed(nullptr);
    } catch (const cv::Exception& e) {
        failed(&e);
    }
    return false;
}

bool run_opencv(const QString& what, const std::function<void()>& work)
{
    return run_guarded(work, [&](const cv::Exception* e) {
        if (e != nullptr)
            LogQueue::warn(QString("Image processing failed in %1: %2").arg(what, QString::fromStdString(e->msg)));
        else
            LogQueue::warn(QString("Not enough memory in %1").arg(what));
    });
}

} // namespace Xform
