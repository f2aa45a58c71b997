/*
 * Draws large RGB images in memory from arithmetic and a position hash, with no random generator
 * or clock. A maker covers an uninitialised canvas with a bed before it paints a photo or page,
 * because the bed overwrites every pixel. Rectangles are painted without clipping, so they must
 * lie inside the canvas.
 */
#include "bench/scans.h"

#include <cmath>
#include <cstdint>

#include <QPainter>
#include <QTransform>

namespace Scans {

namespace {

// A small integer hash: cheap, deterministic noise.
inline uint32_t hash(uint32_t x, uint32_t y)
{
    uint32_t h = x * 374761393u + y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

void fill_bed(QImage& image, int level, int noise)
{
    for (int y = 0; y < image.height(); ++y) {
        uchar* p = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            // The modulus gives 0 to 2 * noise and the subtraction centres it: level 14 with noise
            // 4 yields 10 to 18.
            const int v = level + int(hash(x, y) % uint32_t(2 * noise + 1)) - noise;
            p[3 * x] = p[3 * x + 1] = p[3 * x + 2] = uchar(qBound(0, v, 255));
        }
    }
}

// Smooth colour gradients with fine grain, like a printed photograph.
void paint_photo(QImage& image, const QRect& r)
{
    for (int y = r.top(); y <= r.bottom(); ++y) {
        uchar* p = image.scanLine(y);
        const double fy = double(y - r.top()) / r.height();
        for (int x = r.left(); x <= r.right(); ++x) {
            const double fx = double(x - r.left()) / r.width();
            // One grain value of -10 to 10 serves all three channels, so it mainly shifts
            // brightness. Hashing image coordinates, not ones relative to r, keeps the slide
            // frames from repeating the same grain.
            const int grain = int(hash(x, y) % 21u) - 10;
            const int red = int(60 + 140 * fx) + grain;
            const int green = int(50 + 120 * fy + 30 * std::sin(fx * 12)) + grain;
            const int blue = int(90 + 80 * (1 - fx) * fy) + grain;
            p[3 * x] = uchar(qBound(0, red, 255));
            p[3 * x + 1] = uchar(qBound(0, green, 255));
            p[3 * x + 2] = uchar(qBound(0, blue, 255));
        }
    }
}

QImage blank()
{
    return QImage(width, height, QImage::Format_RGB888);
}

} // namespace

QRect photo_rect()
{
    return QRect(1300, 900, 6000, 4000);
}

QImage photo_on_bed(bool light_bed)
{
    QImage image = blank();
    fill_bed(image, light_bed ? 240 : 14, 4);
    paint_photo(image, photo_rect());
    return image;
}

QImage slide_strip()
{
    QImage image = blank();
    fill_bed(image, 12, 3);
    const int frame_w = 2500, frame_h = 1700, gap = 300;
    const int top = (height - frame_h) / 2;
    // Frames start at x = 400, 3200 and 6000; the last ends short of 8500, inside the 8660 pixel
    // width.
    for (int i = 0; i < 3; ++i)
        paint_photo(image, QRect(400 + i * (frame_w + gap), top, frame_w, frame_h));
    return image;
}

QImage document_page()
{
    QImage image = blank();
    fill_bed(image, 120, 4);
    const QRect page(800, 400, 6200, 5000);
    for (int y = page.top(); y <= page.bottom(); ++y) {
        uchar* p = image.scanLine(y);
        // Marks fall on offsets 61 to 89 of each 90 rows, the first at offset 421 (360 + 61).
        const bool text_row = (y - page.top()) % 90 > 60 && (y - page.top()) > 400;
        for (int x = page.left(); x <= page.right(); ++x) {
            // Scanned paper clips close to white.
            int v = 253 + int(hash(x, y) % 3u);
            // About one in five cells of 24 pixels stays blank, and the first 6 pixels of each are
            // paper, so a mark is 18 pixels wide.
            if (text_row && x > page.left() + 500 && x < page.right() - 500
                && (hash(x / 24, y / 30) % 5u) != 0 && (x / 6) % 4 != 0)
                v = 20 + int(hash(y, x) % 21u);
            p[3 * x] = p[3 * x + 1] = p[3 * x + 2] = uchar(qBound(0, v, 255));
        }
    }
    return image;
}

QImage tilted_photo(double degrees)
{
    // Straightening follows the photo's edges near the scan's border, as
    // after a first rough crop, so this photo fills most of the scan.
    const QRect r(400, 350, width - 800, height - 700);
    QImage flat = blank();
    fill_bed(flat, 240, 4);
    paint_photo(flat, r);
    QImage image = blank();
    image.fill(QColor(240, 240, 240));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Points go through these steps in reverse: centre to origin, turn, back again. Past about 5.2
    // degrees either way the corners of r cross the top and bottom edges and are cut off.
    painter.translate(width / 2.0, height / 2.0);
    painter.rotate(degrees);
    painter.translate(-width / 2.0, -height / 2.0);
    painter.drawImage(r, flat, r);
    painter.end();
    return image;
}

// A null mask skips the marking; otherwise its previous image is replaced. Specks may overlap, so
// count is an upper bound on separate ones.
QImage dusty_photo(int count, QImage* mask)
{
    QImage image = photo_on_bed(true);
    if (mask) {
        *mask = QImage(width, height, QImage::Format_Grayscale8);
        mask->fill(0);
    }
    // The inset leaves room for a 6 pixel speck and its 2 pixel mask margin, which keeps the
    // unclipped writes below inside the photo.
    const QRect r = photo_rect().adjusted(20, 20, -20, -20);
    for (int i = 0; i < count; ++i) {
        const int cx = r.left() + int(hash(i, 7) % uint32_t(r.width()));
        const int cy = r.top() + int(hash(i, 11) % uint32_t(r.height()));
        const int size = 2 + int(hash(i, 13) % 5u);
        const uchar level = (i % 3 == 0) ? 20 : 250;
        for (int y = cy; y < cy + size; ++y) {
            uchar* p = image.scanLine(y);
            for (int x = cx; x < cx + size; ++x)
                p[3 * x] = p[3 * x + 1] = p[3 * x + 2] = level;
        }
        if (mask) {
            for (int y = cy - 2; y < cy + size + 2; ++y) {
                uchar* m = mask->scanLine(y);
                for (int x = cx - 2; x < cx + size + 2; ++x)
                    m[x] = 255;
            }
        }
    }
    return image;
}

} // namespace Scans
