#include "engine/cleaner.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <QMutexLocker>
#include <QVector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/blob.h"
#include "engine/blobset.h"
#include "engine/cropper.h"
#include "engine/dustfinder.h"
#include "engine/histogram.h"
#include "engine/inpaint.h"
#include "engine/largeimages.h"
#include "engine/point.h"
#include "engine/xform.h"
#include "foundation/options.h"

QMutex Cleaner::lock;
Image Cleaner::last_mask(0, 0);

namespace {

// By dust_strength 1..6 (index 0 unused).
const int canny_low[7] = {0, 16, 32, 21, 64, 96, 96};
const int canny_high[7] = {0, 32, 32, 42, 128, 192, 192};
// The highest rank (0-based, largest region first) that is still cleaned.
const int region_cap[7] = {0, 4000, 6000, 8000, 8000, 12000, 32000};

const int spot_window = 32;
const int spot_step = 8;
const int edge_scale = 4;
const uchar edge_level = 32;
const double inpaint_radius = 5.0;
const char* const work_name = "dust removal";
// The dust type whose marks the automatic detector finds.
const int automatic_type = 3;

// False for images the cleaner leaves alone: null, 1-bit, or indexed with
// colours in the palette.
bool check(const QImage& image)
{
    if (image.isNull() || image.format() == QImage::Format_Mono)
        return false;
    if (image.format() == QImage::Format_Indexed8)
        for (QRgb c : image.colorTable())
            if (qRed(c) != qGreen(c) || qGreen(c) != qBlue(c))
                return false;
    return true;
}

cv::Mat wrap(Image& img)
{
    return cv::Mat(img.height, img.width, CV_8UC1, img.data);
}

cv::Mat image_to_mat_clone(const Image& img)
{
    return cv::Mat(img.height, img.width, CV_8UC1, const_cast<uchar*>(img.data)).clone();
}

QImage gray_to_rgb_image(const Image& img)
{
    if (img.is_empty())
        return QImage();
    QImage out(img.width, img.height, QImage::Format_RGB888);
    if (out.isNull())
        return out;
    for (int y = 0; y < img.height; ++y) {
        const uchar* s = img.pointer(0, y);
        uchar* d = out.scanLine(y);
        for (int x = 0; x < img.width; ++x)
            d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = s[x];
    }
    return out;
}

// Dilation in place with an elliptic (2r+1) x (2r+1) element.
void dilate(cv::Mat& m, int r)
{
    if (m.empty() || r < 1)
        return;
    const cv::Mat element = cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * r + 1, 2 * r + 1));
    cv::dilate(m, m, element, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
}

void dilate(Image& img, int r)
{
    if (img.is_empty())
        return;
    cv::Mat m = wrap(img);
    dilate(m, r);
}

// Every non-zero pixel of the smaller mask sets its block of dst to v; the
// blocks are dst width / small width pixels on a side, cut at dst's edges.
void set_on(Image& dst, const Image& small, uchar v)
{
    if (dst.is_empty() || small.is_empty())
        return;
    const int f = dst.width / small.width;
    if (f < 1)
        return;
    for (int j = 0; j < small.height && j * f <= dst.max_y; ++j) {
        const uchar* s = small.pointer(0, j);
        for (int i = 0; i < small.width && i * f <= dst.max_x; ++i)
            if (s[i])
                dst.fill(i * f, j * f, (i + 1) * f - 1, (j + 1) * f - 1, v);
    }
}

// Clears isolated one-pixel horizontal items.
void smooth(Image& mask)
{
    for (int y = 0; y < mask.height; ++y) {
        uchar* p = mask.pointer(0, y);
        for (int x = 1; x < mask.width - 1; ++x)
            if (p[x] && !p[x - 1] && !p[x + 1])
                p[x] = 0;
    }
}

// The protection mask at 1/scale resolution (0 and 255): very dark areas
// and edges, kept where they reach a twentieth of the larger side.
void get_edge_mask(Image& out, const Image& grey, int scale, uchar level, int strength)
{
    const cv::Mat full = image_to_mat_clone(grey);
    cv::Mat small;
    cv::resize(full, small, cv::Size(grey.width / scale, grey.height / scale), 0, 0, cv::INTER_LINEAR);
    cv::Mat m;
    cv::blur(small, m, cv::Size(3, 3), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
    out.resize(m.cols, m.rows);
    out.threshold(m.data, level, 255, 0);
    cv::Mat edges;
    cv::Canny(m, edges, canny_low[strength], canny_high[strength], 3, false);
    dilate(edges, 2);
    out.or_with(edges.data);

    const int limit = std::max(out.width, out.height) / 20;
    out.threshold(1, 0, 1);
    BlobSet blobs(out);
    for (int i = 0; i < blobs.count(); ++i) {
        const Blob* b = blobs[i];
        if (b->extent() < limit)
            out.fill(b->left, b->top, b->right, b->bottom, 0);
    }
    out.threshold(1, 0, 255);
}

// What one spot window decides: the grey level below which its centre
// pixels are spots, or 0 when it marks nothing.
uchar window_threshold(const Image& grey, int x, int y, int size)
{
    int x1 = x;
    int y1 = y;
    int x2 = x + size - 1;
    int y2 = y + size - 1;
    grey.constrain(x1, y1);
    grey.constrain(x2, y2);
    const Histogram h(grey, x1, y1, x2, y2, true);
    const int lo = h.left(0);
    const int hi = h.right(0);
    if (hi - lo < 20)
        return 0;
    const int d = h.dark(0.05);
    const int l = h.light(0.05);
    if (l < 64 || l - d > 100 || d - lo < 2 * (hi - l))
        return 0;
    return uchar((lo + d) / 2);
}

// The spot mask (0 and 1) of the overlapping 32-pixel windows that step by 8.
// Each window's decision is made in parallel first; then the rows are marked
// in parallel bands, each row written by one band only, so the result is the
// serial one.
void get_dot_mask(Image& dots, const Image& grey)
{
    dots.resize_as(grey);
    dots.fill(0);
    if (dots.is_empty())
        return;
    const int w = grey.width;
    const int h = grey.height;
    const int nx = (w + spot_step - 1) / spot_step;
    const int ny = (h + spot_step - 1) / spot_step;
    std::vector<uchar> limits(size_t(nx) * size_t(ny));
    cv::parallel_for_(cv::Range(0, ny), [&](const cv::Range& r) {
        for (int wy = r.start; wy < r.end; ++wy)
            for (int wx = 0; wx < nx; ++wx)
                limits[size_t(wy) * size_t(nx) + size_t(wx)] =
                    window_threshold(grey, wx * spot_step, wy * spot_step, spot_window);
    });

    // A window marks the centre half of itself: size / 4 in from each
    // (clamped) side, nothing when that is empty.
    const int inset = spot_window / 4;
    cv::parallel_for_(cv::Range(0, h), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            const uchar* g = grey.pointer(0, y);
            uchar* d = dots.pointer(0, y);
            const int first = std::max(0, (y - (spot_window - 1 - inset) + spot_step - 1) / spot_step);
            const int last = std::min(ny - 1, (y - inset) / spot_step);
            for (int wy = first; wy <= last; ++wy) {
                const int y0 = wy * spot_step;
                const int top = y0 + inset;
                const int bottom = std::min(y0 + spot_window - 1, h - 1) - inset;
                if (y < top || y > bottom)
                    continue;
                const uchar* row_limits = limits.data() + size_t(wy) * size_t(nx);
                for (int wx = 0; wx < nx; ++wx) {
                    const uchar t = row_limits[wx];
                    if (!t)
                        continue;
                    const int x0 = wx * spot_step;
                    const int left = x0 + inset;
                    const int right = std::min(x0 + spot_window - 1, w - 1) - inset;
                    for (int x = left; x <= right; ++x)
                        if (g[x] < t)
                            d[x] = 1;
                }
            }
        }
    });
    dilate(dots, 2);
}

// The dark spots of grey, minus everything under its protection mask.
void dark_spots(Image& dots, const Image& grey, int strength)
{
    Image edges(0, 0);
    get_edge_mask(edges, grey, edge_scale, edge_level, strength);
    get_dot_mask(dots, grey);
    set_on(dots, edges, 0);
}

bool is_grey_scan(const QImage& image)
{
    return image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Indexed8;
}

// The automatic detector's marks (1) in mask: the hue test sees the scan in
// RGB888, grey scans have no hue to test. mask is left empty when memory
// runs out.
void automatic_marks(Image& mask, const QImage& image, int strength)
{
    mask.resize(0, 0);
    Image grey(0, 0);
    to_gray_image(grey, image);
    const QImage colour = is_grey_scan(image) ? QImage() : image.convertToFormat(QImage::Format_RGB888);
    if (grey.is_empty() || (!is_grey_scan(image) && colour.isNull()))
        return;
    // The detector's stages take and drop many images of the scan's size.
    const LargeImages::Reuse reuse;
    DustFinder::find(mask, grey, colour, strength);
}

// The mask (0 and 255) of the s x s window at (x1, y1) that holds the mark
// the automatic detector finds at the window's centre: a mark near the
// centre and clear of the window's frame. The detector sees a context three
// windows wide, so that a star among stars stays a star. win stays empty
// when memory runs out.
void automatic_spot(Image& win, const QImage& image, int x1, int y1, int s)
{
    const QRect window(x1, y1, s, s);
    const QRect context = window.adjusted(-s, -s, s, s).intersected(image.rect());
    Image marks(0, 0);
    automatic_marks(marks, image.copy(context), options.ival("dust_strength", 1, 6));
    if (marks.is_empty())
        return;
    win.resize(s, s);
    win.fill(0);
    const cv::Mat all(marks.height, marks.width, CV_8UC1, marks.data);
    const cv::Mat inside = all(cv::Rect(x1 - context.left(), y1 - context.top(), s, s));
    cv::Mat labels, stats, centres;
    const int count = cv::connectedComponentsWithStats(inside, labels, stats, centres, 8, CV_32S);
    const float reach = float(s / 4);
    std::vector<uchar> keep(size_t(count), 0);
    for (int i = 1; i < count; ++i) {
        const int* st = stats.ptr<int>(i);
        const bool framed = st[cv::CC_STAT_LEFT] > 1 && st[cv::CC_STAT_TOP] > 1
                            && st[cv::CC_STAT_LEFT] + st[cv::CC_STAT_WIDTH] < s - 1
                            && st[cv::CC_STAT_TOP] + st[cv::CC_STAT_HEIGHT] < s - 1;
        const Point centre(int(std::lround(centres.at<double>(i, 0))), int(std::lround(centres.at<double>(i, 1))));
        keep[size_t(i)] = framed && centre.distance_to(Point(s / 2, s / 2)) <= reach ? 1 : 0;
    }
    for (int y = 0; y < s; ++y) {
        const int* l = labels.ptr<int>(y);
        uchar* w = win.pointer(0, y);
        for (int x = 0; x < s; ++x)
            w[x] = keep[size_t(l[x])] ? 255 : 0;
    }
}

// The final mask (0 and 255) of the spots to clean.
void find_dust(Image& dots, const QImage& image, int strength, int type)
{
    if (type == automatic_type) {
        automatic_marks(dots, image, strength);
        dots.threshold(1, 0, 255);
        return;
    }
    Image grey(0, 0);
    to_gray_image(grey, image);
    // Light spots are the dark spots of the negative.
    if (type == 1)
        grey.invert(false);
    dark_spots(dots, grey, strength);
    if (type == 2) {
        grey.invert(false);
        Image light(0, 0);
        dark_spots(light, grey, strength);
        dots.or_with(light.data);
    }
    smooth(dots);

    // Small regions and those beyond the cap are dropped. The stable sort
    // keeps regions of equal area in scan order, so a given image always
    // gives the same mask.
    BlobSet blobs(dots);
    std::stable_sort(blobs.items.begin(), blobs.items.end(), BlobSet::larger_area_first);
    const int cap = region_cap[strength];
    for (int i = 0; i < blobs.count(); ++i) {
        const Blob* b = blobs[i];
        if (b->area < 16 || i > cap)
            dots.fill(b->left, b->top, b->right, b->bottom, 0);
    }
    dots.threshold(1, 0, 255);
}

// A new image with the masked pixels (mask: the image's size, rows
// contiguous) filled from their surroundings: one channel for grey scans,
// RGB888 for everything else. The image passed in, and every image sharing
// its pixels, stays as it is. Null when memory runs out.
QImage inpaint(const QImage& image, const uchar* mask)
{
    const bool grey = image.format() == QImage::Format_Grayscale8;
    const QImage source = grey || image.format() == QImage::Format_RGB888
                              ? image
                              : image.convertToFormat(QImage::Format_RGB888);
    if (source.isNull())
        return QImage();
    QImage out = source.copy();
    if (out.isNull())
        return out;
    const bool ok = Xform::run_opencv(work_name, [&]() {
        // Each channel is estimated on its own by the same rule, so the
        // channels may stay in red, green, blue order.
        const cv::Mat from = Xform::const_mat_view(source);
        cv::Mat to = Xform::mat_view(out);
        const cv::Mat m(out.height(), out.width(), CV_8UC1, const_cast<uchar*>(mask));
        to.setTo(cv::Scalar::all(255), m);
        // Pixels a stop at the deadline leaves unreached get their own values back.
        Inpaint::inpaint(to, m, to, inpaint_radius, Inpaint::NS, from);
    });
    return ok ? out : QImage();
}

bool is_indexed(QImage::Format f)
{
    return f == QImage::Format_Indexed8 || f == QImage::Format_Mono || f == QImage::Format_MonoLSB;
}

// The patch in the image's own pixel format (and palette).
QImage in_format_of(const QImage& image, const QImage& patch)
{
    if (patch.format() == image.format() && (!is_indexed(image.format()) || patch.colorTable() == image.colorTable()))
        return patch;
    if (is_indexed(image.format()))
        // Only 32-bit images map onto a given palette.
        return patch.convertToFormat(QImage::Format_ARGB32).convertToFormat(image.format(), image.colorTable());
    return patch.convertToFormat(image.format());
}

// Inside the image rectangle shrunk by m on every side, edges included.
bool inside(const QImage& image, QPoint p, int m)
{
    return p.x() >= m && p.x() <= image.width() - 1 - m && p.y() >= m && p.y() <= image.height() - 1 - m;
}

// The step that inpaints the mask (0 and 255, the patch's size) over the
// patch taken at pos and pastes the result; empty when memory runs out.
Touch touch_with(QImage& image, const QImage& before, const Image& mask, QPoint pos)
{
    Touch step{QRect()};
    const QImage after = inpaint(before, mask.data);
    if (after.isNull())
        return step;
    step.pos = pos;
    step.before = before;
    step.after = after;
    Cleaner::paste(image, after, step.pos);
    return step;
}

} // namespace

bool Cleaner::paste(QImage& image, const QImage& patch, QPoint pos)
{
    if (image.isNull() || patch.isNull())
        return true;
    const QRect area = QRect(pos, patch.size()).intersected(image.rect());
    if (area.isEmpty())
        return true;
    const QImage src = in_format_of(image, patch);
    if (src.isNull() || src.size() != patch.size() || !image.bits())
        return false;
    if (image.depth() >= 8) {
        const int bpp = image.depth() / 8;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const uchar* s = src.constScanLine(y - pos.y()) + (area.left() - pos.x()) * bpp;
            uchar* d = image.scanLine(y) + area.left() * bpp;
            std::memcpy(d, s, size_t(area.width()) * size_t(bpp));
        }
    } else {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                image.setPixel(x, y, uint(src.pixelIndex(x - pos.x(), y - pos.y())));
    }
    return true;
}

bool Cleaner::process(QImage& image)
{
    // The edge analysis needs at least one pixel at a quarter of the size.
    if (!check(image) || image.width() < 4 || image.height() < 4)
        return true;
    const int strength = options.ival("dust_strength", 1, 6);
    const int type = options.ival("dust_type", 0, automatic_type);
    const int output = options["dust_outputmask"];

    Image dots(0, 0);
    if (!Xform::run_opencv(work_name, [&]() { find_dust(dots, image, strength, type); }) || dots.is_empty())
        return false;

    if (output == 2) {
        const QImage mask = gray_to_rgb_image(dots);
        if (mask.isNull())
            return false;
        image = mask;
        return true;
    }
    const QImage cleaned = inpaint(image, dots.data);
    if (cleaned.isNull())
        return false;
    image = cleaned;
    QMutexLocker locker(&lock);
    last_mask.resize(0, 0);
    if (output == 1)
        last_mask.grab_buffer(dots);
    return true;
}

Touch Cleaner::process_sub(QImage& image, QRect rect)
{
    // Only the part inside the image is cleaned: a crop text reaching far
    // beyond it must not become a canvas of its size.
    if (!rect.isNull())
        rect = rect.intersected(image.rect());
    Touch step(rect);
    if (image.isNull() || rect.isEmpty())
        return step;
    QImage sub = image.copy(rect);
    if (sub.isNull())
        return step;
    const QImage before = sub;
    if (!process(sub) || !paste(image, sub, rect.topLeft()))
        return step;
    step.before = before;
    step.after = sub;
    return step;
}

Touch Cleaner::auto_touch(QImage& image, QPoint point)
{
    Touch step{QRect()};
    if (image.isNull())
        return step;
    int s = 0;
    for (int size : {64, 32, 16})
        if (inside(image, point, size)) {
            s = size;
            break;
        }
    if (!s)
        return step;
    const int type = options.ival("dust_type", 0, automatic_type);

    const int x1 = point.x() - s / 2;
    const int y1 = point.y() - s / 2;
    const QImage before = image.copy(x1, y1, s, s);
    Image win(0, 0);
    if (type == automatic_type) {
        if (!Xform::run_opencv(work_name, [&]() { automatic_spot(win, image, x1, y1, s); }) || win.is_empty())
            return step;
        return touch_with(image, before, win, QPoint(x1, y1));
    }
    to_gray_image(win, before);
    if (win.is_empty())
        return step;

    const Histogram h(win, nullptr);
    const int d = h.dark(0.05);
    const int l = h.light(0.05);
    const int lo = h.left(0);
    const int hi = h.right(0);
    const int td = int(d - 0.25 * (d - lo));
    const int tl = int(l + 0.25 * (hi - l));
    for (int i = 0; i < win.size; ++i) {
        const int v = win.data[i];
        bool spot;
        if (type == 0)
            spot = v < td;
        else if (type == 1)
            spot = v >= tl;
        else
            spot = v <= td || v >= tl;
        win.data[i] = spot ? 1 : 0;
    }

    // Only regions clear of the window's frame and centred near the click.
    BlobSet blobs(win);
    win.fill(0);
    const Point centre(s / 2, s / 2);
    for (int i = 0; i < blobs.count(); ++i) {
        const Blob* b = blobs[i];
        if (!b->touches_frame(win) && b->centre.distance_to(centre) <= float(s / 4))
            b->mark_area(win, 1);
    }
    if (!Xform::run_opencv(work_name, [&]() { dilate(win, std::min(5, s / 5)); }))
        return step;
    win.threshold(1, 0, 255);
    return touch_with(image, before, win, QPoint(x1, y1));
}

Touch Cleaner::manual_touch(QImage& image, QPoint point, int size)
{
    Touch step{QRect()};
    if (image.isNull() || size < 1)
        return step;
    // More than the disc's radius, so the whole disc lies inside the image.
    const int margin = int(size * 0.6);
    if (!inside(image, point, margin))
        return step;
    const QPoint reach(2 * size, 2 * size);
    const QRect patch = QRect(point - reach, point + reach).intersected(image.rect());

    Image mask(patch.width(), patch.height());
    mask.fill(0);
    const Point c(point.x() - patch.left(), point.y() - patch.top());
    const float radius = float(size / 2);
    for (int v = 0; v < mask.height; ++v) {
        uchar* row = mask.pointer(0, v);
        for (int u = 0; u < mask.width; ++u)
            if (Point(u, v).distance_to(c) <= radius)
                row[u] = 255;
    }

    const QImage before = image.copy(patch);
    const QImage after = inpaint(before, mask.data);
    if (after.isNull())
        return step;
    step.pos = patch.topLeft();
    step.before = before;
    step.after = after;
    paste(image, after, step.pos);
    return step;
}

QImage Cleaner::get_mask()
{
    QMutexLocker locker(&lock);
    return gray_to_rgb_image(last_mask);
}

void Cleaner::clear_mask()
{
    QMutexLocker locker(&lock);
    last_mask.resize(0, 0);
}

bool Cleaner::mask_has_spots()
{
    QMutexLocker locker(&lock);
    return !last_mask.is_empty()
           && std::any_of(last_mask.data, last_mask.data + last_mask.size,
                          [](uchar v) { return v != 0; });
}

void Cleaner::draw_mask(QImage& image)
{
    QMutexLocker locker(&lock);
    if (image.isNull() || last_mask.is_empty())
        return;
    const int w = std::min(image.width(), last_mask.width);
    const int h = std::min(image.height(), last_mask.height);
    const QImage::Format f = image.format();
    if (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied) {
        for (int y = 0; y < h; ++y) {
            const uchar* m = last_mask.pointer(0, y);
            QRgb* p = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < w; ++x)
                if (m[x])
                    p[x] = 0xffff0000u;
        }
        return;
    }
    // Red needs colour pixels.
    if (f != QImage::Format_RGB888) {
        const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
        if (rgb.isNull())
            return;
        image = rgb;
    }
    for (int y = 0; y < h; ++y) {
        const uchar* m = last_mask.pointer(0, y);
        uchar* p = image.scanLine(y);
        for (int x = 0; x < w; ++x)
            if (m[x]) {
                p[3 * x] = 255;
                p[3 * x + 1] = 0;
                p[3 * x + 2] = 0;
            }
    }
}
