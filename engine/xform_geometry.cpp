#include "engine/xform.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include <QColorSpace>
#include <QPainter>
#include <QPolygonF>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/painter.h"
#include "foundation/options.h"
#include "foundation/utility.h"

namespace {

bool is_gray_format(const QImage& image)
{
    return image.format() == QImage::Format_Grayscale8 ||
           (image.format() == QImage::Format_Indexed8 && image.isGrayscale());
}

bool is_mono(const QImage& image)
{
    return image.format() == QImage::Format_Mono || image.format() == QImage::Format_MonoLSB;
}

// Returns a result that Qt made in a format of its own to the format of the
// original; grey stays grey by our grey value.
QImage in_format_of(const QImage& result, const QImage& original)
{
    if (result.format() == original.format() && !is_gray_format(original))
        return result;
    if (is_gray_format(original)) {
        QImage grey = Xform::to_gray8(result);
        if (original.format() == QImage::Format_Grayscale8)
            grey = grey.convertToFormat(QImage::Format_Grayscale8);
        // Our grey is a new image, without the original's colour space.
        grey.setColorSpace(original.colorSpace());
        return grey;
    }
    return result.convertToFormat(original.format());
}

// Ends painting on a new canvas of image, which comes without a colour
// space: the result takes that of picture, the image painted on it.
bool ended_on_new_canvas(Painter& painter, QImage& image, const QImage& picture)
{
    if (!painter.end())
        return false;
    image.setColorSpace(picture.colorSpace());
    return true;
}

// --- resize

bool letterbox(QImage& image, int width, int height)
{
    const int w = image.width();
    const int h = image.height();
    const double sx = double(width) / w;
    const double sy = double(height) / h;
    double s = sy;
    int x = 0;
    int y = 0;
    if (sy > sx) {
        s = sx;
        y = int((height - h * s) / 2);
    } else {
        x = int((width - w * s) / 2);
    }
    const QImage picture = image;
    Painter painter(&image, QSize(width, height));
    if (!painter.is_active())
        return false;
    painter->fillRect(0, 0, width, height, options.cval("general_fillcolor"));
    painter->drawImage(QRect(x, y, int(w * s), int(h * s)), picture);
    return ended_on_new_canvas(painter, image, picture);
}

// --- rotate

// Into -180..180 (exact in floating point), so that every multiple of 90
// is a pixel-exact turn.
double normalised_degrees(double degrees)
{
    degrees = std::fmod(degrees, 360.0);
    if (degrees > 180.0)
        degrees -= 360.0;
    else if (degrees < -180.0)
        degrees += 360.0;
    return degrees;
}

bool is_quarter_turn(double degrees)
{
    for (double turn : {-180.0, -90.0, 0.0, 90.0, 180.0})
        if (Xform::same_angle(degrees, turn))
            return true;
    return false;
}

// --- quarter turns

// Moves pixels of N bytes for a quarter turn: quarters 1 clockwise, 2 a half
// turn, 3 counter-clockwise. The turned rows are filled in tiles of 64 x 64
// pixels, so that the columns read across the source stay in cache; rows of
// tiles go to the pool threads. Every pixel is copied whole, so the result is
// the serial one.
template <int N>
void move_turned_pixels(const QImage& from, uchar* to, qptrdiff to_stride, int quarters)
{
    const int w = from.width();
    const int h = from.height();
    const uchar* src = from.constBits();
    const qptrdiff stride = from.bytesPerLine();
    const int out_w = quarters == 2 ? w : h;
    const int out_h = quarters == 2 ? h : w;
    constexpr int tile = 64;
    const int tile_rows = (out_h + tile - 1) / tile;
    cv::parallel_for_(cv::Range(0, tile_rows), [&](const cv::Range& range) {
        for (int t = range.start; t < range.end; ++t) {
            const int y0 = t * tile;
            const int y1 = std::min(y0 + tile, out_h);
            if (quarters == 2) {
                for (int y = y0; y < y1; ++y) {
                    const uchar* in = src + qptrdiff(h - 1 - y) * stride + qptrdiff(w - 1) * N;
                    uchar* out = to + qptrdiff(y) * to_stride;
                    for (int x = 0; x < w; ++x, in -= N, out += N)
                        std::memcpy(out, in, N);
                }
                continue;
            }
            for (int x0 = 0; x0 < out_w; x0 += tile) {
                const int x1 = std::min(x0 + tile, out_w);
                for (int y = y0; y < y1; ++y) {
                    uchar* out = to + qptrdiff(y) * to_stride + qptrdiff(x0) * N;
                    // Clockwise, turned pixel (x, y) is source pixel (y, h - 1 - x);
                    // counter-clockwise, it is (w - 1 - y, x).
                    const uchar* in = quarters == 1
                                          ? src + qptrdiff(h - 1 - x0) * stride + qptrdiff(y) * N
                                          : src + qptrdiff(x0) * stride + qptrdiff(w - 1 - y) * N;
                    const qptrdiff step = quarters == 1 ? -stride : stride;
                    for (int x = x0; x < x1; ++x, in += step, out += N)
                        std::memcpy(out, in, N);
                }
            }
        }
    });
}

// Bytes of a pixel that turned_by_quarters moves whole: 1, 2, 3, 4 or 8; 0
// for other formats.
int whole_pixel_bytes(const QImage& image)
{
    const int bytes = image.depth() % 8 == 0 ? image.depth() / 8 : 0;
    return bytes == 1 || bytes == 2 || bytes == 3 || bytes == 4 || bytes == 8 ? bytes : 0;
}

// The quarter turn QImage::transformed gives, for images whose pixels are 1,
// 2, 3, 4 or 8 whole bytes; a null image for others, or when there is no
// memory.
QImage turned_by_quarters(const QImage& image, int quarters)
{
    const int bytes = whole_pixel_bytes(image);
    if (bytes == 0)
        return QImage();
    const QSize size = quarters == 2 ? image.size() : image.size().transposed();
    QImage turned(size, image.format());
    if (turned.isNull())
        return turned;
    // What Qt's quarter turns keep (palette, resolution, pixel ratio, texts)
    // and the colour space, which they drop.
    turned.setColorTable(image.colorTable());
    turned.setColorSpace(image.colorSpace());
    turned.setDotsPerMeterX(image.dotsPerMeterX());
    turned.setDotsPerMeterY(image.dotsPerMeterY());
    turned.setDevicePixelRatio(image.devicePixelRatio());
    for (const QString& key : image.textKeys())
        turned.setText(key, image.text(key));
    uchar* to = turned.bits();
    const qptrdiff to_stride = turned.bytesPerLine();
    const bool ok = Xform::run_opencv("rotate", [&]() {
        switch (bytes) {
        case 1:
            move_turned_pixels<1>(image, to, to_stride, quarters);
            break;
        case 2:
            move_turned_pixels<2>(image, to, to_stride, quarters);
            break;
        case 3:
            move_turned_pixels<3>(image, to, to_stride, quarters);
            break;
        case 4:
            move_turned_pixels<4>(image, to, to_stride, quarters);
            break;
        default:
            move_turned_pixels<8>(image, to, to_stride, quarters);
            break;
        }
    });
    return ok ? turned : QImage();
}

// Index of the palette colour nearest in grey to colour: a 1-bit image
// shows light fill colours white and dark ones black.
int nearest_index(const QVector<QRgb>& table, const QColor& colour)
{
    int best = 0;
    int best_distance = INT_MAX;
    for (int i = 0; i < table.size(); ++i) {
        const int distance = std::abs(Xform::gray_value(table[i]) - Xform::gray_value(colour.rgb()));
        if (distance < best_distance) {
            best_distance = distance;
            best = i;
        }
    }
    return best;
}

// One byte per pixel holding the bit of a 1-bit image, palette kept.
QImage unpack_bits(const QImage& mono)
{
    QImage out(mono.size(), QImage::Format_Indexed8);
    if (out.isNull())
        return out;
    out.setColorTable(mono.colorTable());
    const bool lsb = mono.format() == QImage::Format_MonoLSB;
    const int w = mono.width();
    for (int y = 0; y < mono.height(); ++y) {
        const uchar* s = mono.constScanLine(y);
        uchar* d = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const int shift = lsb ? (x & 7) : 7 - (x & 7);
            d[x] = uchar((s[x >> 3] >> shift) & 1);
        }
    }
    return out;
}

QImage pack_bits(const QImage& bytes, QImage::Format format)
{
    QImage out(bytes.size(), format);
    if (out.isNull())
        return out;
    out.setColorTable(bytes.colorTable());
    const bool lsb = format == QImage::Format_MonoLSB;
    const int w = bytes.width();
    for (int y = 0; y < bytes.height(); ++y) {
        const uchar* s = bytes.constScanLine(y);
        uchar* d = out.scanLine(y);
        std::fill(d, d + out.bytesPerLine(), uchar(0));
        for (int x = 0; x < w; ++x)
            if (s[x])
                d[x >> 3] |= uchar(1 << (lsb ? (x & 7) : 7 - (x & 7)));
    }
    return out;
}

// The fill colour as a pixel value of an image that mat_view can wrap.
cv::Scalar border_value(const QImage& image, const QColor& fill)
{
    const double r = fill.red(), g = fill.green(), b = fill.blue(), a = fill.alpha();
    switch (image.format()) {
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
        return cv::Scalar(Xform::gray_value(fill.rgb()));
    case QImage::Format_RGB888:
        return cv::Scalar(r, g, b);
    case QImage::Format_RGB32:
        return cv::Scalar(b, g, r, 255);
    case QImage::Format_ARGB32:
        return cv::Scalar(b, g, r, a);
    case QImage::Format_ARGB32_Premultiplied:
        return cv::Scalar(b * a / 255, g * a / 255, r * a / 255, a);
    case QImage::Format_RGBX8888:
        return cv::Scalar(r, g, b, 255);
    case QImage::Format_RGBA8888:
        return cv::Scalar(r, g, b, a);
    default:
        return cv::Scalar(r * a / 255, g * a / 255, b * a / 255, a);
    }
}

// Any angle in one interpolating pass: the picture turned about its
// bounding box, the corners in the fill colour. 1-bit images are turned
// without interpolation; formats OpenCV cannot wrap go through RGB888 or
// ARGB32 and back.
bool rotate_by_warp(QImage& image, const QTransform& t)
{
    const QSize size = Xform::xformed_size(image, t, Qt::FastTransformation);
    if (!Painter::fits(size, std::max(8, image.depth())))
        return false;
    const QColor fill = options.cval("general_fillcolor");

    QImage source = image;
    int interpolation = cv::INTER_LINEAR;
    cv::Scalar border;
    if (is_mono(image)) {
        source = unpack_bits(image);
        interpolation = cv::INTER_NEAREST;
        border = cv::Scalar(nearest_index(source.colorTable(), fill));
    } else {
        if (is_gray_format(image)) {
            if (!Xform::is_gray8(image))
                source = Xform::to_gray8(image);
        } else if (image.format() == QImage::Format_Indexed8 || Xform::const_mat_view(image).empty())
            source = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                                  : QImage::Format_RGB888);
        border = border_value(source, fill);
    }
    if (source.isNull() || !Painter::fits(size, source.depth()))
        return false;

    QImage turned(size, source.format());
    if (turned.isNull())
        return false;
    turned.setColorTable(source.colorTable());
    Xform::copy_dpi(turned, image);

    // Qt maps pixel areas (pixel i spans i..i+1), OpenCV pixel centres.
    const QTransform m = QImage::trueMatrix(t, image.width(), image.height());
    const double dx = m.dx() + 0.5 * (m.m11() + m.m21()) - 0.5;
    const double dy = m.dy() + 0.5 * (m.m12() + m.m22()) - 0.5;
    const cv::Matx23d forward(m.m11(), m.m21(), dx, m.m12(), m.m22(), dy);

    const bool ok = Xform::run_opencv("rotate", [&]() {
        const cv::Mat from = Xform::const_mat_view(source);
        cv::Mat to = Xform::mat_view(turned);
        cv::warpAffine(from, to, forward, to.size(), interpolation, cv::BORDER_CONSTANT, border);
    });
    if (!ok)
        return false;
    if (is_mono(image))
        turned = pack_bits(turned, image.format());
    else if (turned.format() != image.format())
        turned = turned.convertToFormat(image.format());
    if (turned.isNull())
        return false;
    turned.setColorSpace(image.colorSpace());
    image = turned;
    return true;
}

// OpenCV's linear warp of an 8-bit image computes the source position of
// each target pixel in fixed point: 1/1024 pixel for the row start and the
// column step, rounded to 1/32 pixel, which selects the interpolation
// weights. These give the same positions for the target pixels of part
// only, so that remap interpolates exactly the pixels the whole warp would.
struct WarpPositions {
    static constexpr int ab_bits = 10;
    static constexpr int ab_scale = 1 << ab_bits;
    static constexpr int tab_bits = cv::INTER_BITS;
    static constexpr int tab_size = 1 << tab_bits;
    static constexpr int round_delta = ab_scale / tab_size / 2;

    // The inverse of forward, as the warp inverts it.
    explicit WarpPositions(const cv::Matx23d& forward)
    {
        for (int i = 0; i < 6; ++i)
            m[i] = forward.val[i];
        double d = m[0] * m[4] - m[1] * m[3];
        d = d != 0 ? 1. / d : 0;
        const double a11 = m[4] * d, a22 = m[0] * d;
        m[0] = a11;
        m[1] *= -d;
        m[3] *= -d;
        m[4] = a22;
        const double b1 = -m[0] * m[2] - m[1] * m[5];
        const double b2 = -m[3] * m[2] - m[4] * m[5];
        m[2] = b1;
        m[5] = b2;
    }

    // Source positions and weight indices of target pixels x0 .. x0 + n - 1 of row y.
    void row(int y, int x0, int n, const int* adelta, const int* bdelta, short* xy, ushort* alpha) const
    {
        const int X0 = cvRound((m[1] * y + m[2]) * ab_scale) + round_delta;
        const int Y0 = cvRound((m[4] * y + m[5]) * ab_scale) + round_delta;
        for (int i = 0; i < n; ++i) {
            const int X = (X0 + adelta[x0 + i]) >> (ab_bits - tab_bits);
            const int Y = (Y0 + bdelta[x0 + i]) >> (ab_bits - tab_bits);
            xy[2 * i] = cv::saturate_cast<short>(X >> tab_bits);
            xy[2 * i + 1] = cv::saturate_cast<short>(Y >> tab_bits);
            alpha[i] = ushort((Y & (tab_size - 1)) * tab_size + (X & (tab_size - 1)));
        }
    }

    double m[6];
};

// The pixels part (in target coordinates) of the linear warp of from by
// forward into to, whose top-left pixel is part's top-left; the rest of the
// warp's target is never computed.
void warp_part(const cv::Mat& from, cv::Mat& to, const cv::Matx23d& forward, const cv::Rect& part,
               const cv::Scalar& border)
{
    const WarpPositions positions(forward);
    std::vector<int> adelta(size_t(part.x + part.width));
    std::vector<int> bdelta(adelta.size());
    for (int x = part.x; x < part.x + part.width; ++x) {
        adelta[size_t(x)] = cvRound(positions.m[0] * x * WarpPositions::ab_scale);
        bdelta[size_t(x)] = cvRound(positions.m[3] * x * WarpPositions::ab_scale);
    }
    // Blocks of 32 x 128 target pixels, as the warp takes them.
    const int block_h = 32;
    const int block_w = 128;
    const int blocks = (part.height + block_h - 1) / block_h;
    cv::parallel_for_(cv::Range(0, blocks), [&](const cv::Range& range) {
        std::vector<short> xy(size_t(2 * block_w * block_h));
        std::vector<ushort> alpha(size_t(block_w * block_h));
        for (int b = range.start; b < range.end; ++b) {
            const int y0 = b * block_h;
            const int bh = std::min(block_h, part.height - y0);
            for (int x0 = 0; x0 < part.width; x0 += block_w) {
                const int bw = std::min(block_w, part.width - x0);
                for (int r = 0; r < bh; ++r)
                    positions.row(part.y + y0 + r, part.x + x0, bw, adelta.data(), bdelta.data(),
                                  xy.data() + 2 * r * bw, alpha.data() + r * bw);
                const cv::Mat map1(bh, bw, CV_16SC2, xy.data());
                const cv::Mat map2(bh, bw, CV_16UC1, alpha.data());
                cv::Mat block = to(cv::Rect(x0, y0, bw, bh));
                cv::remap(from, block, map1, map2, cv::INTER_LINEAR, cv::BORDER_CONSTANT, border);
            }
        }
    });
}

// Whether rotate_by_warp turns the image's own pixels, without converting
// them to another format and back.
bool warps_as_is(const QImage& image)
{
    if (is_mono(image))
        return false;
    if (is_gray_format(image))
        return Xform::is_gray8(image);
    return image.format() != QImage::Format_Indexed8 && !Xform::const_mat_view(image).empty();
}

// rotate_by_warp followed by QImage::copy of rect, in one pass over rect,
// for an image that warps_as_is.
bool rotate_by_warp_into(QImage& image, const QTransform& t, const QRect& rect)
{
    const QSize size = Xform::xformed_size(image, t, Qt::FastTransformation);
    if (!Painter::fits(size, std::max(8, image.depth())) || !Painter::fits(rect.size(), image.depth()))
        return false;

    QImage cut(rect.size(), image.format());
    if (cut.isNull())
        return false;
    cut.setColorTable(image.colorTable());
    cut.setColorSpace(image.colorSpace());
    Xform::copy_dpi(cut, image);
    const QRect inside = rect & QRect(QPoint(0, 0), size);
    // What lies beyond the turned image is 0, as QImage::copy leaves it.
    if (inside != rect)
        cut.fill(0);
    if (inside.isEmpty()) {
        image = cut;
        return true;
    }

    const QTransform m = QImage::trueMatrix(t, image.width(), image.height());
    const double dx = m.dx() + 0.5 * (m.m11() + m.m21()) - 0.5;
    const double dy = m.dy() + 0.5 * (m.m12() + m.m22()) - 0.5;
    const cv::Matx23d forward(m.m11(), m.m21(), dx, m.m12(), m.m22(), dy);
    const cv::Scalar border = border_value(image, options.cval("general_fillcolor"));

    const bool ok = Xform::run_opencv("rotate", [&]() {
        const cv::Mat from = Xform::const_mat_view(image);
        cv::Mat to = Xform::mat_view(cut)(cv::Rect(inside.x() - rect.x(), inside.y() - rect.y(),
                                                   inside.width(), inside.height()));
        warp_part(from, to, forward,
                  cv::Rect(inside.x(), inside.y(), inside.width(), inside.height()), border);
    });
    if (!ok)
        return false;
    image = cut;
    return true;
}

// --- crop

// The prevailing colour of an edge strip: the unweighted mean of the most
// frequent colours that together first cover more than a tenth of it.
QColor dominant_color(const QImage& strip)
{
    const QImage rgb = strip.convertToFormat(QImage::Format_RGB888);
    if (rgb.width() < 2 || rgb.height() < 2)
        return QColor();
    std::vector<quint32> pixels;
    pixels.reserve(size_t(rgb.width()) * size_t(rgb.height()));
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* p = rgb.constScanLine(y);
        for (int x = 0; x < rgb.width(); ++x, p += 3)
            pixels.push_back(quint32(p[0]) << 16 | quint32(p[1]) << 8 | p[2]);
    }
    std::sort(pixels.begin(), pixels.end());
    std::vector<std::pair<qint64, quint32>> counts; // (count, colour)
    for (size_t i = 0; i < pixels.size();) {
        size_t j = i;
        while (j < pixels.size() && pixels[j] == pixels[i])
            ++j;
        counts.emplace_back(qint64(j - i), pixels[i]);
        i = j;
    }
    std::sort(counts.begin(), counts.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });

    const qint64 target = qint64(double(pixels.size()) * 0.1);
    qint64 sum = 0;
    qint64 threshold = counts.front().first;
    for (const auto& c : counts) {
        sum += c.first;
        if (sum > target) {
            threshold = c.first;
            break;
        }
    }
    qint64 r = 0, g = 0, b = 0, n = 0;
    for (const auto& c : counts) {
        if (c.first < threshold)
            break;
        r += (c.second >> 16) & 0xff;
        g += (c.second >> 8) & 0xff;
        b += c.second & 0xff;
        ++n;
    }
    return QColor(int(r / n), int(g / n), int(b / n));
}

void fill_margin(QPainter& painter, const QImage& image, const QRect& strip, const QRect& margin)
{
    const QColor colour = dominant_color(image.copy(strip));
    if (colour.isValid())
        painter.fillRect(margin, colour);
}

// Paints each margin that rect has beyond the image in the prevailing colour
// of the image strip along that edge, in canvas coordinates (rect's top-left
// at 0, 0). Right and left come first, so the corners take the colours of
// top and bottom. Margins of an overlap narrower than a strip keep the fill
// colour the canvas started with.
void paint_edge_padding(QPainter& painter, const QImage& image, const QRect& rect)
{
    const QRect overlap = image.rect() & rect;
    const int n = std::max(8, std::min(64, int(std::min(overlap.width(), overlap.height()) * 0.01)));
    if (overlap.width() < n || overlap.height() < n)
        return;
    const int L = overlap.left(), T = overlap.top(), R = overlap.right(), B = overlap.bottom();
    const int rl = rect.left(), rt = rect.top(), cw = rect.width(), ch = rect.height();
    if (rect.right() > R)
        fill_margin(painter, image, QRect(QPoint(R - n + 1, T), QPoint(R, B)),
                    QRect(QPoint(R - rl + 1, 0), QPoint(cw - 1, ch - 1)));
    if (rect.left() < L)
        fill_margin(painter, image, QRect(QPoint(L, T), QPoint(L + n - 1, B)),
                    QRect(QPoint(0, 0), QPoint(L - rl - 1, ch - 1)));
    if (rect.top() < T)
        fill_margin(painter, image, QRect(QPoint(L, T), QPoint(R, T + n - 1)),
                    QRect(QPoint(0, 0), QPoint(cw - 1, T - rt - 1)));
    if (rect.bottom() > B)
        fill_margin(painter, image, QRect(QPoint(L, B - n + 1), QPoint(R, B)),
                    QRect(QPoint(0, B - rt + 1), QPoint(cw - 1, ch - 1)));
}

} // namespace

namespace Xform {

bool same_angle(double a, double b)
{
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

QSize resized_size(const QImage& image)
{
    if (image.isNull())
        return QSize(0, 0);
    const qint64 w = image.width();
    const qint64 h = image.height();
    const int type = options["resize_type"];
    qint64 width = options.dimension("resize_width", int(w));
    qint64 height = options.dimension("resize_height", int(h));
    if (type == 0) {
        height = h * width / w;
    } else if (type == 1) {
        width = w * height / h;
    } else if (type == 3 || type == 4) {
        const qint64 side = type == 3 ? std::max(w, h) : std::min(w, h);
        const qint64 value = options.dimension("resize_value", int(side));
        if (w == side) {
            width = value;
            height = h * width / w;
        } else {
            height = value;
            width = w * height / h;
        }
    }
    const auto side = [](qint64 v) { return int(std::max<qint64>(0, std::min<qint64>(v, INT_MAX))); };
    return QSize(side(width), side(height));
}

bool resize(QImage& image)
{
    const QSize size = resized_size(image);
    const int width = size.width();
    const int height = size.height();
    if (width < 8 || height < 8)
        return false;
    if (!Painter::fits(size, 32))
        return false;
    if (options["resize_type"] == 2 && options["resize_preserveaspect"] != 0)
        return letterbox(image, width, height);
    const QImage scaled = image.scaled(width, height, Qt::IgnoreAspectRatio,
                                       Qt::SmoothTransformation);
    if (scaled.isNull())
        return false;
    image = in_format_of(scaled, image);
    return !image.isNull();
}

bool rotate(QImage& image, double degrees)
{
    if (image.isNull() || !std::isfinite(degrees))
        return false;
    degrees = normalised_degrees(degrees);
    for (double turn : {-180.0, -90.0, 0.0, 90.0, 180.0}) {
        if (same_angle(degrees, turn)) {
            if (turn == 0.0)
                return true;
            const int quarters = turn == 90.0 ? 1 : turn == -90.0 ? 3 : 2;
            QImage turned = turned_by_quarters(image, quarters);
            // Qt's own turn only for pixels of less than a byte: for whole
            // bytes it writes through the null image it makes when memory
            // runs out.
            if (turned.isNull() && whole_pixel_bytes(image) == 0) {
                turned = image.transformed(QTransform().rotate(turn), Qt::SmoothTransformation);
                turned.setColorSpace(image.colorSpace());
            }
            if (turned.isNull())
                return false;
            image = turned;
            return true;
        }
    }
    return rotate_by_warp(image, QTransform().rotate(degrees));
}

bool rotate_and_copy(QImage& image, double degrees, const QRect& rect)
{
    if (image.isNull() || !std::isfinite(degrees) || rect.isEmpty())
        return false;
    const double turn = normalised_degrees(degrees);
    if (!is_quarter_turn(turn) && warps_as_is(image))
        return rotate_by_warp_into(image, QTransform().rotate(turn), rect);
    QImage turned = image;
    if (!rotate(turned, degrees))
        return false;
    turned = turned.copy(rect);
    if (turned.isNull())
        return false;
    image = turned;
    return true;
}

QSize xformed_size(const QImage& image, const QTransform& t, Qt::TransformationMode mode)
{
    const int w = image.width();
    const int h = image.height();
    const QTransform m = QImage::trueMatrix(t, w, h);
    if (m.type() <= QTransform::TxTranslate ||
        (m.type() <= QTransform::TxScale && m.m11() == -1.0 && m.m22() == -1.0))
        return QSize(w, h);
    if (m.type() <= QTransform::TxScale) {
        if (mode == Qt::FastTransformation)
            return QSize(qRound(std::abs(m.m11()) * w), qRound(std::abs(m.m22()) * h));
        return QSize(int(std::abs(m.m11()) * w + 0.9999), int(std::abs(m.m22()) * h + 0.9999));
    }
    if (m.type() <= QTransform::TxRotate && m.m11() == 0.0 && m.m22() == 0.0 &&
        ((m.m12() == 1.0 && m.m21() == -1.0) || (m.m12() == -1.0 && m.m21() == 1.0)))
        return QSize(h, w);
    const QPolygonF mapped = m.map(QPolygonF(QRectF(0, 0, w, h)));
    return mapped.boundingRect().toAlignedRect().size();
}

bool crop(QImage& image, const QString& text)
{
    const QRect rect = string_to_rect(text);
    if (image.isNull() || rect.width() < 1 || rect.height() < 1)
        return false;
    if (image.rect().contains(rect)) {
        image = image.copy(rect);
        return !image.isNull();
    }
    return crop_and_fill(image, rect);
}

bool crop_and_fill(QImage& image, const QRect& rect)
{
    if (image.isNull() || rect.width() < 1 || rect.height() < 1)
        return false;
    const QImage picture = image;
    // The painter's new canvas starts in the fill colour.
    Painter painter(&image, rect.size());
    if (!painter.is_active())
        return false;
    if (options["general_padcolor"] != 0)
        paint_edge_padding(*painter.operator->(), picture, rect);
    const QRect inside = picture.rect() & rect;
    if (!inside.isEmpty())
        painter->drawImage(inside.topLeft() - rect.topLeft(), picture, inside);
    return ended_on_new_canvas(painter, image, picture);
}

} // namespace Xform
