#include <cmath>
#include <vector>

#include <QFile>
#include <QMap>
#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtMath>
#include <QtTest>

#include <opencv2/imgproc.hpp>

#include "engine/blobset.h"
#include "engine/commandtext.h"
#include "engine/cropper.h"
#include "engine/dispatcher.h"
#include "engine/xform.h"
#include "foundation/logqueue.h"
#include "foundation/options.h"
#include "tests/fixtures/loglines.h"
#include "tests/fixtures/resetglobals.h"
#include "tests/fixtures/scans.h"

Q_DECLARE_METATYPE(QImage::Format)
Q_DECLARE_METATYPE(Scans::SoftPhoto)

namespace {

const QRgb background = qRgb(40, 40, 40);
const QRgb photo = qRgb(210, 200, 190);

// A light photo of 360 x 260 on a dark scan of 400 x 300, turned clockwise
// on screen by degrees about its centre, which lies at centre.
QImage scan(double degrees, const QPointF& centre = QPointF(200, 150))
{
    QImage image(400, 300, QImage::Format_RGB888);
    image.fill(background);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(centre);
    p.rotate(degrees);
    p.fillRect(QRectF(-180, -130, 360, 260), QColor(photo));
    p.fillRect(QRectF(-40, -30, 80, 60), QColor(90, 60, 30));
    return image;
}

int colour_distance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// What detect_tilt finds, from an edge pass over the whole grey image that
// then clears all but the border band.
struct Fit {
    double angle, cx, cy, w, h;
};

Fit whole_image_fit(const QImage& image)
{
    Image grey;
    to_gray_image(grey, image);
    const int W = grey.width, H = grey.height;
    const int band = std::max(std::min(W, H) / 8, 2);
    const int m = std::max(W, H) / 100;
    grey.edge(10, 1);
    grey.fill_sides(1, 0);
    grey.fill(band, band, W - band - 1, H - band - 1, 0);
    BlobSet regions;
    regions.min_area = std::max(m * m / 3, 10);
    regions.scan(grey);
    regions.sort_on_area();
    std::vector<Point> points;
    for (int i = 0; i < std::min(regions.count(), 100); ++i)
        for (size_t k = 0; k < regions[i]->contour.size(); k += 2)
            points.push_back(regions[i]->contour[k]);
    if (points.empty())
        return {0.0, W / 2.0, H / 2.0, double(W), double(H)};
    const cv::RotatedRect box = cv::minAreaRect(cv::Mat(int(points.size()), 1, CV_32SC2, points.data()));
    double angle = box.angle, w = box.size.width, h = box.size.height;
    if (angle < -45.0 || angle > 45.0) {
        angle += angle < 0 ? 90.0 : -90.0;
        std::swap(w, h);
    }
    return {angle, box.center.x, box.center.y, std::max(w, 1.0), std::max(h, 1.0)};
}

// A grainy tilted photo strewn with small patches, so that the band holds
// many edge regions of every size.
QImage specked_scan(int w, int h, QImage::Format format)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(qRgb(30, 35, 40));
    uint seed = 12345;
    const auto next = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % uint(n));
    };
    {
        QPainter p(&image);
        p.translate(w / 2.0, h / 2.0);
        p.rotate(4);
        p.fillRect(QRectF(-w * 0.4, -h * 0.4, w * 0.8, h * 0.8), QColor(200, 190, 170));
        p.resetTransform();
        for (int i = 0; i < w * h / 500; ++i)
            p.fillRect(next(w), next(h), 2 + next(12), 2 + next(12),
                       QColor(next(256), next(256), next(256)));
    }
    for (int y = 0; y < h; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int grain = next(25) - 12;
            const QRgb c = row[x];
            row[x] = qRgba(qBound(0, qRed(c) + grain, 255), qBound(0, qGreen(c) + grain, 255),
                           qBound(0, qBlue(c) - grain, 255), 255 - (x + y) % 64);
        }
    }
    switch (format) {
    case QImage::Format_Invalid: // grey indexed
        return Xform::to_gray8(image);
    case QImage::Format_Indexed8:
    case QImage::Format_Mono:
        return image.convertToFormat(format, Qt::ThresholdDither);
    default:
        return image.convertToFormat(format);
    }
}


// A photo of w x h cropped to its own edges, turned clockwise on screen by
// degrees: its border fades over 16 pixels into the light bed, so softly
// that no neighbours differ by more than 10 there, and the only strong edges
// of the border band are those of a dark frame 60 pixels inside it. The
// image is the turned photo's bounding box.
QImage soft_edged_photo(int w, int h, double degrees)
{
    const QColor bed(236, 234, 230);
    QImage flat(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        uchar* p = flat.scanLine(y);
        for (int x = 0; x < w; ++x, p += 3) {
            const int inset = std::min(std::min(x, w - 1 - x), std::min(y, h - 1 - y));
            const double photo_part = std::min(1.0, inset / 16.0);
            const int tone[3] = {200 - 60 * x / w, 180 - 40 * y / h, 150 + 30 * x / w};
            const int bed_tone[3] = {bed.red(), bed.green(), bed.blue()};
            for (int c = 0; c < 3; ++c)
                p[c] = uchar(qRound(bed_tone[c] + photo_part * (tone[c] - bed_tone[c])));
        }
    }
    {
        QPainter p(&flat);
        p.setPen(QPen(QColor(60, 50, 40), 6));
        p.drawRect(QRect(60, 60, w - 121, h - 121));
        p.fillRect(QRect(w / 3, h / 3, w / 3, h / 3), QColor(90, 110, 70));
    }
    const QTransform turn = QTransform().rotate(degrees);
    const QRect box = turn.mapRect(QRectF(-w / 2.0, -h / 2.0, w, h)).toAlignedRect();
    QImage image(box.size(), QImage::Format_RGB888);
    image.fill(bed);
    QPainter p(&image);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(box.width() / 2.0, box.height() / 2.0);
    p.rotate(degrees);
    p.drawImage(QPointF(-w / 2.0, -h / 2.0), flat);
    return image;
}

// A photo of low contrast with a solid frame: pale with a dark frame on a
// light bed, turned by 3 degrees, or dark with a light frame on a dark bed,
// turned by 2.5 degrees.
Scans::SoftPhoto framed_photo(bool dark_bed, quint32 seed)
{
    Scans::SoftPhoto photo;
    photo.seed = seed;
    photo.frame_width = 6;
    photo.frame_level = 90;
    if (dark_bed) {
        photo.degrees = 2.5;
        photo.bed_level = 20;
        photo.low = 22;
        photo.high = 86;
        photo.frame_level = 200;
    }
    return photo;
}

// A crop that cuts the photo's corners: inset pixels inside its turned
// bounds on every side.
QString crop_inside(const Scans::SoftPhoto& photo, const QImage& scan, int inset)
{
    const int m = photo.margin + inset;
    return QString("%1;%2;%3;%4").arg(m).arg(m).arg(scan.width() - 2 * m).arg(scan.height() - 2 * m);
}

// Where the grey values along the line first cross from the frame's side of
// threshold to the other side, to a fraction of a pixel; -1 when they never
// do within the first quarter.
double inner_edge(const std::vector<int>& line, int threshold, bool dark_frame)
{
    const auto in_frame = [&](int v) { return dark_frame ? v < threshold : v > threshold; };
    const size_t end = line.size() / 4;
    size_t k = 0;
    while (k < end && !in_frame(line[k]))
        ++k;
    while (k < end && in_frame(line[k]))
        ++k;
    if (k == 0 || k >= end)
        return -1;
    return double(k - 1) + double(threshold - line[k - 1]) / double(line[k] - line[k - 1]);
}

// The slope of the least-squares line through the points (i, values[i]) that
// are not negative.
double slope(const std::vector<double>& values, size_t first, size_t last)
{
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = first; i < last; ++i) {
        if (values[i] < 0)
            continue;
        n += 1;
        sx += double(i);
        sy += values[i];
        sxx += double(i) * double(i);
        sxy += double(i) * values[i];
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

// How far the framed photo in the image is still turned clockwise, in
// degrees: from the inner edges of its frame along the top and the left,
// which a level photo has level.
double frame_tilt(const QImage& image, const Scans::SoftPhoto& photo)
{
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const int w = grey.width();
    const int h = grey.height();
    // Close to the frame's level, where the softened step into the texture
    // moves least with the texture's own level.
    const bool dark_frame = photo.frame_level < photo.bed_level;
    const int nearest_texture = dark_frame ? photo.low : photo.high;
    const int threshold = photo.frame_level + (nearest_texture - photo.frame_level) / 4;
    std::vector<double> top(size_t(w), -1.0);
    std::vector<double> left(size_t(h), -1.0);
    std::vector<int> line;
    for (int x = 0; x < w; ++x) {
        line.clear();
        for (int y = 0; y < h; ++y)
            line.push_back(grey.constScanLine(y)[x]);
        top[size_t(x)] = inner_edge(line, threshold, dark_frame);
    }
    for (int y = 0; y < h; ++y) {
        const uchar* row = grey.constScanLine(y);
        line.assign(row, row + w);
        left[size_t(y)] = inner_edge(line, threshold, dark_frame);
    }
    // Clockwise the top edge falls to the right and the left edge leans to
    // the right going up; the middle of each side, away from the corners.
    const double along_top = qRadiansToDegrees(std::atan(slope(top, size_t(w / 8), size_t(w - w / 8))));
    const double along_left = -qRadiansToDegrees(std::atan(slope(left, size_t(h / 8), size_t(h - h / 8))));
    return (along_top + along_left) / 2;
}

// --- drawn cases for untilt, each with its true tilt

using Scans::marks_tilt;

const QRgb red_mark = qRgb(255, 0, 0);
const QRgb blue_mark = qRgb(0, 0, 255);

// Paints a red and a blue square of 7 pixels on the line through centre
// turned clockwise on screen by degrees, apart on either side, so that the
// line from red to blue shows how level the picture lies wherever it ends.
void mark(QImage& image, const QPointF& centre, double degrees, double apart)
{
    const QTransform turn = QTransform().rotate(degrees);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    for (const int side : {-1, 1}) {
        const QPointF at = centre + turn.map(QPointF(side * apart / 2, 0));
        p.fillRect(QRectF(at.x() - 3.5, at.y() - 3.5, 7, 7), QColor(side < 0 ? red_mark : blue_mark));
    }
}

// A photo of w x h with clear content, its own white border of 5 % when
// framed.
QImage clear_photo(QSize size, bool framed)
{
    QImage flat(size, QImage::Format_RGB888);
    QPainter p(&flat);
    QLinearGradient sky(0, 0, size.width(), size.height());
    sky.setColorAt(0, QColor(70, 110, 150));
    sky.setColorAt(1, QColor(150, 120, 80));
    p.fillRect(flat.rect(), sky);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(60, 90, 40));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(size.width() * 0.1, size.height() * 0.55, size.width() * 0.5, size.height() * 0.3));
    p.setBrush(QColor(200, 180, 120));
    p.drawEllipse(QRectF(size.width() * 0.6, size.height() * 0.15, size.width() * 0.2, size.width() * 0.2));
    if (framed) {
        const int f = std::min(size.width(), size.height()) / 20;
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(246, 244, 240));
        p.drawRect(QRect(0, 0, size.width(), f));
        p.drawRect(QRect(0, size.height() - f, size.width(), f));
        p.drawRect(QRect(0, 0, f, size.height()));
        p.drawRect(QRect(size.width() - f, 0, f, size.height()));
    }
    return flat;
}

// The flat picture turned clockwise on screen by degrees about its centre,
// laid on a bed of the level with margin pixels of bed beyond its turned
// bounds; RGB888. Marked on the flat picture's level line through marks,
// the marks apart by 40 % of its width.
QImage on_bed(const QImage& flat, double degrees, int bed_level, int margin, QPointF marks = QPointF(-1, -1))
{
    if (marks.x() < 0)
        marks = QPointF(flat.width() / 2.0, flat.height() / 2.0);
    const QTransform turn = QTransform().rotate(degrees);
    const QSizeF half(flat.width() / 2.0, flat.height() / 2.0);
    const QRectF turned = turn.mapRect(QRectF(-half.width(), -half.height(), flat.width(), flat.height()));
    const QSize size(int(std::ceil(turned.width())) + 2 * margin, int(std::ceil(turned.height())) + 2 * margin);
    QImage image(size, QImage::Format_RGB888);
    image.fill(QColor(bed_level, bed_level, bed_level));
    const QPointF centre(size.width() / 2.0, size.height() / 2.0);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.translate(centre);
        p.rotate(degrees);
        p.drawImage(QPointF(-half.width(), -half.height()), flat);
    }
    mark(image, centre + turn.map(marks - QPointF(half.width(), half.height())), degrees, flat.width() * 0.4);
    return image;
}

// A pale soft photo of the fixtures, marked on its own middle line.
QImage marked_soft_photo(const Scans::SoftPhoto& photo)
{
    QImage image = Scans::soft_photo(photo).convertToFormat(QImage::Format_RGB888);
    mark(image, QPointF(image.width() / 2.0, image.height() / 2.0), photo.degrees, photo.size.width() * 0.5);
    return image;
}

const QSize pale_photo_size(1200, 1700);

// The pale soft photos tried, each with its crop detected and with a crop
// that cuts its corners, and how many of those 32 pictures come out level.
const int soft_photo_seeds = 16;
const int soft_photos_level_today = 17;

// The uncropped scan of a sheet of 2480 x 3508 on a light bed with a straight,
// pale photo of low contrast near its left side, whose edge against the bed
// shows only in pieces.
QImage uncropped_pale_scan()
{
    Scans::SoftPhoto photo;
    photo.size = pale_photo_size;
    photo.degrees = 0;
    photo.cell = 60;
    photo.seed = 5;
    const QImage soft = Scans::soft_photo(photo).convertToFormat(QImage::Format_RGB888);
    QImage image(2480, 3508, QImage::Format_RGB888);
    image.fill(QColor(photo.bed_level, photo.bed_level, photo.bed_level));
    const QPoint at(100, 300);
    {
        QPainter p(&image);
        p.drawImage(at, soft);
    }
    mark(image, QPointF(at.x() + soft.width() / 2.0, at.y() + soft.height() / 2.0), 0, 600);
    return image;
}

// A sheet of text turned by degrees on a white bed, its paper of nearly the
// bed's own white.
QImage text_on_white(double degrees, int margin)
{
    return on_bed(Scans::dense_text_page().convertToFormat(QImage::Format_RGB888), degrees, 255, margin);
}

// The back of a card of A6 at 300 dpi written by hand, its paper of nearly
// the bed's white: eight lines of a message, each starting a little further
// right, and four lines of an address on the right, stepping right too.
QImage handwritten_card()
{
    QImage flat(1748, 1240, QImage::Format_RGB888);
    flat.fill(QColor(252, 252, 250));
    QPainter p(&flat);
    Scans::Noise noise(8);
    const auto words = [&](int x0, int x1, int y, int height) {
        for (int x = x0; x < x1;) {
            const int wide = std::min(x1 - x, 40 + 30 * (noise.next(3) + 3));
            p.fillRect(QRect(x, y, wide, height), QColor(30, 30, 40));
            x += wide + 22;
        }
    };
    for (int i = 0; i < 8; ++i)
        words(120 + 20 * i, 800 - 30 * (noise.next(3) + 3), 160 + 70 * i, 26);
    for (int i = 0; i < 4; ++i)
        words(960 + 40 * i, 1550, 640 + 80 * i, 30);
    return flat;
}

// A small photo with a clear edge, turned by 6 degrees, lying near the corner
// of a level scan of 1600 x 1200 whose own content lies inside, clear of the
// border: a small thing is not the picture's outline.
QImage small_photo_in_a_corner()
{
    QImage image(1600, 1200, QImage::Format_RGB888);
    image.fill(QColor(240, 240, 240));
    QPainter p(&image);
    p.fillRect(QRect(400, 350, 800, 500), QColor(225, 222, 215));
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(110, 90);
    p.rotate(6);
    p.drawImage(QPointF(-60, -45), clear_photo(QSize(120, 90), false));
    p.resetTransform();
    p.fillRect(QRectF(500 - 3.5, 600 - 3.5, 7, 7), QColor(red_mark));
    p.fillRect(QRectF(1100 - 3.5, 600 - 3.5, 7, 7), QColor(blue_mark));
    return image;
}

// Two straight photos lying side by side on one light bed, the second lower
// than the first, each with a mark on one level line.
QImage two_photos()
{
    QImage image(1700, 1300, QImage::Format_RGB888);
    image.fill(QColor(240, 240, 240));
    QPainter p(&image);
    p.drawImage(QPoint(120, 140), clear_photo(QSize(560, 760), false));
    p.drawImage(QPoint(720, 290), clear_photo(QSize(600, 760), true));
    p.fillRect(QRectF(400 - 3.5, 600 - 3.5, 7, 7), QColor(red_mark));
    p.fillRect(QRectF(1020 - 3.5, 600 - 3.5, 7, 7), QColor(blue_mark));
    return image;
}


// --- flatbed scans at real sizes, each rendered once per run

using Scans::fill_pixels;
using Scans::Flatbed;
using Scans::flat_rect_in;
using Scans::photo_in;
using Scans::photo_iou;
using Scans::pure_mark;

const QSize a4_300(2480, 3508);
const QSize a4_600(4960, 7016);
const QSize fifty_mp(8660, 5774);

Flatbed flatbed(QSize scan, QSize photo, double degrees, bool dark, Flatbed::Content content, int border,
                quint32 seed, QPointF at = QPointF(0.5, 0.5))
{
    Flatbed f;
    f.scan = scan;
    f.photo = photo;
    f.degrees = degrees;
    f.dark_bed = dark;
    f.content = content;
    f.border = border;
    f.seed = seed;
    f.at = at;
    return f;
}

// Slide Mode's search takes the quarter of each side's lines that meet the
// photo furthest out, so that at 6 degrees its crop clips the corners by
// 30 to 38 pixels; the largest rectangle free of fill inside what is left
// holds 0.946 of the photo, the most any cut without fill can keep.
const double least_iou_clipped_by_6_degrees = 0.94;

// How far the ink may lie beyond a cut of a page whose document crop hugged
// its ink: 15.4 pixels measured, where the turned crop's edges fall by 20
// across the cut.
const double ink_slack_of_a_document_crop = 16.0;

// The scans of the table by name: photos turned by 0.5 to 4 degrees either
// way on light and dark beds, at 300 and 600 dpi on A4 and one at 50 MP, and
// a printed page on a white bed.
QMap<QString, Flatbed> flatbeds()
{
    using C = Flatbed::Content;
    QMap<QString, Flatbed> all;
    all["light 300 dpi, 0.5"] = flatbed(a4_300, {1800, 1200}, 0.5, false, C::landscape, 0, 1, {0.45, 0.3});
    all["light 300 dpi, -2, white border"] = flatbed(a4_300, {1500, 2100}, -2.0, false, C::landscape, 60, 2);
    all["light 300 dpi, 4"] = flatbed(a4_300, {1800, 1200}, 4.0, false, C::landscape, 0, 3, {0.5, 0.6});
    all["light 300 dpi, -3, pale sky"] = flatbed(a4_300, {1800, 1200}, -3.0, false, C::pale_sky, 0, 4, {0.55, 0.35});
    all["light 600 dpi, -1.5"] = flatbed(a4_600, {3600, 2400}, -1.5, false, C::landscape, 0, 5, {0.5, 0.4});
    all["light 50 MP, -0.8, pale sky"] = flatbed(fifty_mp, {6000, 4000}, -0.8, false, C::pale_sky, 0, 6);
    all["dark 300 dpi, 2"] = flatbed(a4_300, {1800, 1200}, 2.0, true, C::landscape, 0, 7, {0.5, 0.4});
    all["dark 300 dpi, 3.7, white border"] = flatbed(a4_300, {1500, 1050}, 3.7, true, C::landscape, 45, 8);
    all["dark 300 dpi, -0.6"] = flatbed(a4_300, {1200, 1800}, -0.6, true, C::landscape, 0, 9);
    all["dark 300 dpi, -4"] = flatbed(a4_300, {1800, 1200}, -4.0, true, C::landscape, 0, 10, {0.5, 0.6});
    all["dark 600 dpi, 4"] = flatbed(a4_600, {3000, 2100}, 4.0, true, C::landscape, 0, 11, {0.5, 0.45});
    all["dark 300 dpi, 0.5"] = flatbed(a4_300, {1800, 1200}, 0.5, true, C::landscape, 0, 12, {0.5, 0.3});
    Flatbed sunset = flatbed(a4_300, {1800, 1200}, 1.2, true, C::sunset, 0, 13, {0.5, 0.55});
    sunset.file = Flatbed::File::lzw_tiff;
    all["dark 300 dpi, 1.2, sunset, LZW TIFF"] = sunset;
    all["dark 300 dpi, -6"] = flatbed(a4_300, {1800, 1200}, -6.0, true, C::landscape, 0, 15, {0.5, 0.45});
    all["dark 300 dpi, 2, upright"] = flatbed(a4_300, {1200, 1800}, 2.0, true, C::landscape, 0, 17);
    all["dark 300 dpi, 1.5, dark ground"] = flatbed(a4_300, {1800, 1200}, 1.5, true, C::dark_ground, 0, 16, {0.5, 0.45});
    all["page on a white bed, 0.7"] = flatbed(a4_300, {2100, 2970}, 0.7, false, C::page, 0, 14, {0.48, 0.49});
    return all;
}

const Scans::FlatbedScan& rendered(const QString& name)
{
    static QMap<QString, Scans::FlatbedScan> made;
    auto it = made.find(name);
    if (it == made.end()) {
        Scans::FlatbedScan scan = Scans::flatbed_scan(flatbeds().value(name));
        // Only the file is read again; the decoded pixels are let go.
        scan.image = QImage();
        it = made.insert(name, scan);
    }
    return *it;
}

// How far the polygon reaches beyond the picture's frame, in pixels: 0 when
// it lies inside.
double reach_beyond(const QPolygonF& polygon, QSize picture)
{
    double beyond = 0;
    for (const QPointF& p : polygon)
        beyond = std::max({beyond, -p.x(), -p.y(), p.x() - picture.width(), p.y() - picture.height()});
    return beyond;
}

} // namespace

class TestCropperTilt : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    Cropper job;
    // The soft photos of untilt_never_makes_a_picture_worse run, and those
    // of them that came out level.
    int soft_photos_seen = 0;
    int soft_photos_levelled = 0;

    void use(const QImage& image)
    {
        QFile::remove(dir.filePath("work"));
        QVERIFY(image.save(dir.filePath("scan.png")));
        job = Cropper();
        job.source = dir.filePath("scan.png");
        job.target = dir.filePath("work");
    }

    QImage result() const { return QImage(dir.filePath("work")); }

    // The file's bytes as the row's source, of the suffix.
    void use_file(const QByteArray& bytes, const QString& suffix)
    {
        QFile::remove(dir.filePath("work"));
        QFile file(dir.filePath("scan." + suffix));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(file.write(bytes) == bytes.size());
        file.close();
        job = Cropper();
        job.source = file.fileName();
        job.target = dir.filePath("work");
    }

    void run(const QStringList& lines)
    {
        for (const QString& line : lines) {
            job.action = CommandText::validate(line);
            QVERIFY(_process(&job) == &job);
        }
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(dir.isValid());
    }

    void init()
    {
        reset_globals();
        options.set("general_fillcolor", "#00ff00");
    }

    void detects_turned_photos_data()
    {
        QTest::addColumn<double>("degrees");
        QTest::newRow("clockwise 3") << 3.0;
        QTest::newRow("counter-clockwise 3") << -3.0;
        QTest::newRow("level") << 0.0;
        QTest::newRow("clockwise 12") << 12.0;
    }

    void detects_turned_photos()
    {
        QFETCH(double, degrees);
        use(scan(degrees, QPointF(200, 150)));
        if (degrees == 12.0) // needs room: a smaller photo turned further
            use([] {
                QImage image(400, 300, QImage::Format_RGB888);
                image.fill(background);
                QPainter p(&image);
                p.setRenderHint(QPainter::Antialiasing);
                p.translate(200, 150);
                p.rotate(12);
                p.fillRect(QRectF(-160, -100, 320, 200), QColor(photo));
                return image;
            }());
        double cx = 0, cy = 0, w = 0, h = 0;
        const double tilt = job.detect_tilt(cx, cy, w, h);
        QVERIFY2(std::abs(tilt - degrees) <= 0.5, qPrintable(QString::number(tilt)));
        QVERIFY(std::abs(cx - 199.5) <= 2 && std::abs(cy - 149.5) <= 2);
        const QSizeF size = degrees == 12.0 ? QSizeF(320, 200) : QSizeF(360, 260);
        QVERIFY2(std::abs(w - size.width()) <= 3 && std::abs(h - size.height()) <= 3,
                 qPrintable(QString("%1 x %2").arg(w).arg(h)));
    }

    // The band's grey and edges alone give the fit of the whole image's.
    void detection_equals_whole_image_edge_pass_data()
    {
        QTest::addColumn<QImage::Format>("format");
        QTest::addColumn<QSize>("size");
        const struct {
            const char* name;
            QImage::Format format;
        } formats[] = {{"rgb888", QImage::Format_RGB888},
                       {"rgb32", QImage::Format_RGB32},
                       {"argb32", QImage::Format_ARGB32},
                       {"argb32 premultiplied", QImage::Format_ARGB32_Premultiplied},
                       {"rgba8888", QImage::Format_RGBA8888},
                       {"rgb16", QImage::Format_RGB16},
                       {"grayscale8", QImage::Format_Grayscale8},
                       {"grey indexed", QImage::Format_Invalid},
                       {"colour indexed", QImage::Format_Indexed8},
                       {"mono", QImage::Format_Mono}};
        for (const auto& f : formats)
            for (const QSize& size : {QSize(8, 8), QSize(23, 9), QSize(403, 297), QSize(1201, 1033)})
                QTest::addRow("%s %dx%d", f.name, size.width(), size.height()) << f.format << size;
    }

    void detection_equals_whole_image_edge_pass()
    {
        QFETCH(QImage::Format, format);
        QFETCH(QSize, size);
        const QImage image = specked_scan(size.width(), size.height(), format);
        const Fit expected = whole_image_fit(image);
        double cx = 0, cy = 0, w = 0, h = 0;
        const double angle = Cropper::detect_tilt(image, cx, cy, w, h);
        // Exactly the same numbers, not merely close ones.
        QVERIFY(angle == expected.angle);
        QVERIFY(cx == expected.cx && cy == expected.cy);
        QVERIFY(w == expected.w && h == expected.h);
    }

    // Only the cut-out is turned, to the very pixels of turning the whole
    // image and then cutting the photo out of it.
    void untilt_equals_turn_then_cut_data()
    {
        QTest::addColumn<QImage::Format>("format");
        QTest::newRow("rgb888") << QImage::Format_RGB888;
        QTest::newRow("argb32") << QImage::Format_ARGB32;
        QTest::newRow("grey indexed") << QImage::Format_Invalid;
        QTest::newRow("colour indexed") << QImage::Format_Indexed8;
        QTest::newRow("mono") << QImage::Format_Mono;
    }

    void untilt_equals_turn_then_cut()
    {
        QFETCH(QImage::Format, format);
        const QImage rgb = scan(-3.0, QPointF(195, 153));
        const QImage image = format == QImage::Format_Invalid ? Xform::to_gray8(rgb)
                                                              : rgb.convertToFormat(format, Qt::ThresholdDither);
        double cx = 0, cy = 0, w = 0, h = 0;
        const double tilt = Cropper::detect_tilt(image, cx, cy, w, h);
        QVERIFY(std::abs(tilt + 3.0) < 1.0);
        QImage expected = image;
        QVERIFY(Xform::rotate(expected, -tilt));
        const QPointF offset(cx - (image.width() - 1) / 2.0, cy - (image.height() - 1) / 2.0);
        const QPointF centre = QPointF(expected.width() / 2.0, expected.height() / 2.0) +
                               QTransform().rotate(-tilt).map(offset);
        const QRect fitted(int(centre.x() - w / 2), int(centre.y() - h / 2), int(w), int(h));
        QImage turned = image;
        QVERIFY(Cropper::untilt(turned));
        // The cut is the fitted rectangle, or takes in up to two lines of the
        // photo's soft edge beyond it; of the whole turned image it is one
        // such cut, pixel for pixel.
        bool found = false;
        for (int dx = 0; dx <= 2 && !found; ++dx)
            for (int dy = 0; dy <= 2 && !found; ++dy)
                for (const QPoint& corner : {fitted.topLeft() - QPoint(dx, dy), fitted.topLeft()})
                    found = found || turned == expected.copy(QRect(corner, turned.size()));
        QVERIFY2(found, qPrintable(QString("%1 x %2 against %3 x %4").arg(turned.width()).arg(turned.height())
                                       .arg(fitted.width()).arg(fitted.height())));
        QVERIFY(turned.width() - fitted.width() <= 4 && turned.height() - fitted.height() <= 4);
        QVERIFY(turned.width() >= fitted.width() && turned.height() >= fitted.height());
    }

    void untilt_levels_and_cuts_out_the_photo_data()
    {
        QTest::addColumn<double>("degrees");
        QTest::addColumn<QPointF>("centre");
        QTest::newRow("clockwise 3") << 3.0 << QPointF(200, 150);
        QTest::newRow("counter-clockwise 3 off centre") << -3.0 << QPointF(195, 153);
    }

    void untilt_levels_and_cuts_out_the_photo()
    {
        QFETCH(double, degrees);
        QFETCH(QPointF, centre);
        use(scan(degrees, centre));
        job.untilt();
        const QImage out = result();
        QVERIFY(!out.isNull());
        QVERIFY2(std::abs(out.width() - 360) <= 3 && std::abs(out.height() - 260) <= 3,
                 qPrintable(QString("%1 x %2").arg(out.width()).arg(out.height())));
        // Level edges: every pixel three in from the cut lies on the photo.
        for (int x = 3; x < out.width() - 3; ++x) {
            QVERIFY(colour_distance(out.pixel(x, 3), photo) < 30);
            QVERIFY(colour_distance(out.pixel(x, out.height() - 4), photo) < 30);
        }
        for (int y = 3; y < out.height() - 3; ++y) {
            QVERIFY(colour_distance(out.pixel(3, y), photo) < 30);
            QVERIFY(colour_distance(out.pixel(out.width() - 4, y), photo) < 30);
        }
        QCOMPARE(job.crop, QString());
    }

    void untilt_without_cut_only_rotates()
    {
        options.set("auto_untiltcrop", 0);
        const QImage original = scan(3.0);
        use(original);
        double cx, cy, w, h;
        const double tilt = job.detect_tilt(cx, cy, w, h);
        job.untilt();
        const QImage out = result();
        QCOMPARE(out.size(), Xform::xformed_size(original, QTransform().rotate(-tilt), Qt::FastTransformation));
        QCOMPARE(out.pixel(0, 0), qRgb(0, 255, 0));
    }

    void untilt_without_photo_leaves_the_image_data()
    {
        QTest::addColumn<QImage>("image");
        QImage blank(400, 300, QImage::Format_RGB888);
        blank.fill(background);
        QTest::newRow("no edges") << blank;
        QImage tiny(6, 6, QImage::Format_RGB888);
        tiny.fill(photo);
        QTest::newRow("tiny") << tiny;
    }

    void untilt_without_photo_leaves_the_image()
    {
        QFETCH(QImage, image);
        use(image);
        double cx = 0, cy = 0, w = 0, h = 0;
        QCOMPARE(job.detect_tilt(cx, cy, w, h), 0.0);
        QCOMPARE(w, double(image.width()));
        QCOMPARE(h, double(image.height()));
        QCOMPARE(cx, image.width() / 2.0);
        job.untilt();
        QVERIFY(!QFile::exists(dir.filePath("work")));
    }

    // A photo already straight, or turned by less than would move any pixel
    // by one, is left as it is rather than cut to the rectangle fitted inside
    // its soft edges; a real tilt is still turned and cut out.
    void untilt_turns_only_a_tilt_that_moves_pixels_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("degrees");
        QTest::addColumn<bool>("turned");
        QTest::newRow("straight") << QSize(1200, 900) << 0.0 << false;
        QTest::newRow("0.01 degrees on 2000 pixels") << QSize(2000, 1400) << 0.01 << false;
        QTest::newRow("clockwise 2") << QSize(1200, 900) << 2.0 << true;
        QTest::newRow("counter-clockwise 3") << QSize(1200, 900) << -3.0 << true;
    }

    void untilt_turns_only_a_tilt_that_moves_pixels()
    {
        QFETCH(QSize, size);
        QFETCH(double, degrees);
        QFETCH(bool, turned);
        const QImage photo_image = soft_edged_photo(size.width(), size.height(), degrees);
        use(photo_image);
        double cx = 0, cy = 0, w = 0, h = 0;
        const double tilt = job.detect_tilt(cx, cy, w, h);
        QVERIFY2(std::abs(tilt - degrees) <= 0.5, qPrintable(QString::number(tilt)));
        job.untilt();
        if (!turned) {
            QVERIFY(!QFile::exists(dir.filePath("work")) || result() == photo_image);
            QImage in_memory = photo_image;
            QVERIFY(!Cropper::untilt(in_memory));
            QVERIFY(in_memory == photo_image);
            return;
        }
        // Cut at the photo's own soft edge, beyond the frame the rectangle
        // is fitted to, and never past the photo.
        const QImage out = result();
        QVERIFY(!out.isNull());
        const QString numbers = QString("%1 x %2, fit %3 x %4").arg(out.width()).arg(out.height()).arg(w).arg(h);
        QVERIFY2(out.width() > int(w) && out.height() > int(h), qPrintable(numbers));
        QVERIFY2(out.width() <= size.width() && out.height() <= size.height(), qPrintable(numbers));
        QVERIFY2(fill_pixels(out) == 0, qPrintable(numbers));
    }

    // A photo of low contrast whose solid frame gives it strong edges is
    // levelled by the commands the program runs on it: crop (detected, or
    // set by hand cutting its corners), apply the crop, correct the tilt.
    void framed_soft_photo_comes_out_level_data()
    {
        QTest::addColumn<Scans::SoftPhoto>("photo");
        QTest::addColumn<QString>("crop_command");
        for (quint32 seed : {1u, 12u}) {
            const Scans::SoftPhoto light = framed_photo(false, seed);
            QTest::addRow("light bed 3 degrees, seed %u", seed) << light << "detect_crop light";
            QTest::addRow("dark bed 2.5 degrees, seed %u", seed) << framed_photo(true, seed) << "detect_crop dark";
            QTest::addRow("corners cut by the crop, seed %u", seed)
                << light << "set_crop " + crop_inside(light, Scans::soft_photo(light), 6);
        }
    }

    void framed_soft_photo_comes_out_level()
    {
        QFETCH(Scans::SoftPhoto, photo);
        QFETCH(QString, crop_command);
        const QImage image = marked_soft_photo(photo);
        use(image);
        for (const QString& line : {crop_command, QString("apply_crop"), QString("untilt")}) {
            job.action = CommandText::validate(line);
            QVERIFY(_process(&job) == &job);
        }
        const QImage out = result();
        QVERIFY(!out.isNull());
        // Where the cut kept clear of the fill by cutting into the frame,
        // the marks on the photo's middle line show the tilt.
        double tilt = frame_tilt(out, photo);
        if (std::isnan(tilt) && crop_command.startsWith("set_crop"))
            tilt = marks_tilt(out);
        QVERIFY2(std::abs(tilt) <= 0.25, qPrintable(QString("still turned by %1 degrees").arg(tilt)));
    }

    // Every drawn case ends no further from level than it started and keeps
    // at least 90 % of each side of the picture, or of the photo where the
    // photo is that much smaller; a photo with a clear edge against the bed
    // comes out level. The angle is read from two marks drawn on the photo.
    void untilt_never_makes_a_picture_worse_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<QStringList>("crop");
        QTest::addColumn<QSize>("photo");
        QTest::addColumn<bool>("levelled");
        const QStringList none;
        const QStringList detected_light{"detect_crop light", "apply_crop"};
        const QStringList detected_document{"detect_crop document", "apply_crop"};
        const struct {
            const char* name;
            QSize size;
            bool framed;
            double degrees;
            int bed;
        } clear[] = {{"plain photo 0.5 degrees on a light bed", {900, 600}, false, 0.5, 240},
                     {"plain photo -1.5 degrees on a dark bed", {900, 600}, false, -1.5, 25},
                     {"framed photo 2 degrees on a dark bed", {600, 850}, true, 2.0, 25},
                     {"framed photo -4 degrees on a light bed", {900, 650}, true, -4.0, 236},
                     {"plain photo 4 degrees on a dark bed", {700, 900}, false, 4.0, 20},
                     {"framed photo -0.5 degrees on a light bed", {1000, 700}, true, -0.5, 238}};
        for (const auto& c : clear)
            QTest::newRow(c.name) << on_bed(clear_photo(c.size, c.framed), c.degrees, c.bed, 12) << none
                                  << c.size << true;
        QTest::newRow("plain photo 3 degrees, crop detected")
            << on_bed(clear_photo({900, 600}, false), 3.0, 240, 150) << detected_light << QSize(900, 600) << true;
        QTest::newRow("text page 2.5 degrees") << text_on_white(2.5, 60) << none << QSize() << false;
        QTest::newRow("A6 card -2.7 degrees, text block cropped")
            << on_bed(handwritten_card(), -2.7, 255, 120, QPointF(874, 600)) << detected_document << QSize()
            << false;
        QTest::newRow("two straight photos in one crop") << two_photos() << detected_light << QSize() << false;
        QTest::newRow("small photo in a corner of a level scan")
            << small_photo_in_a_corner() << none << QSize() << false;
        QTest::newRow("uncropped pale photo") << uncropped_pale_scan() << none << pale_photo_size << false;
        // Cut to its lower part, the pieces of the pale photo's edge fit a
        // sliver along nearly half of the sheet's height, turned by -2.8 where
        // the edges run level.
        QTest::newRow("pale photo, sheet cut below its top")
            << uncropped_pale_scan() << QStringList{"set_crop 0;1000;2480;2200", "apply_crop"} << pale_photo_size
            << false;
        for (quint32 seed = 1; seed <= quint32(soft_photo_seeds); ++seed) {
            Scans::SoftPhoto soft;
            soft.seed = seed;
            const QImage image = marked_soft_photo(soft);
            QTest::addRow("soft photo, crop detected, seed %u", seed) << image << detected_light << soft.size << false;
            QTest::addRow("soft photo, corners cut, seed %u", seed)
                << image << QStringList{"set_crop " + crop_inside(soft, image, 6), "apply_crop"} << soft.size
                << false;
        }
    }

    void untilt_never_makes_a_picture_worse()
    {
        QFETCH(QImage, image);
        QFETCH(QStringList, crop);
        QFETCH(QSize, photo);
        QFETCH(bool, levelled);
        use(image);
        for (const QString& line : crop) {
            job.action = CommandText::validate(line);
            QVERIFY(_process(&job) == &job);
        }
        const QImage before = crop.isEmpty() ? image : result();
        QVERIFY(!before.isNull());
        const double started = marks_tilt(before);
        QVERIFY(!std::isnan(started));
        take_log();
        LogQueue::clear_warning();
        job.action = CommandText::validate("untilt");
        QVERIFY(_process(&job) == &job);
        const QImage after = QFile::exists(dir.filePath("work")) ? result() : image;
        // A picture left as it is says so, as information only.
        QCOMPARE(take_log().contains("No tilt found in " + job.source), after == before);
        QVERIFY(!LogQueue::take_warning());
        const double ended = marks_tilt(after);
        const QString numbers = QString("started %1, ended %2 degrees; %3 x %4 of %5 x %6")
                                    .arg(started).arg(ended).arg(after.width()).arg(after.height())
                                    .arg(before.width()).arg(before.height());
        QVERIFY2(!std::isnan(ended), qPrintable(numbers));
        QVERIFY2(std::abs(ended) <= std::abs(started) + 0.05, qPrintable(numbers));
        if (levelled)
            QVERIFY2(std::abs(ended) <= 0.3, qPrintable(numbers));
        if (QString(QTest::currentDataTag()).startsWith("soft photo")) {
            ++soft_photos_seen;
            soft_photos_levelled += std::abs(ended) <= 0.3;
        }
        const QSize kept = photo.isValid() ? photo.boundedTo(before.size()) : before.size();
        QVERIFY2(after.width() >= 0.9 * kept.width() && after.height() >= 0.9 * kept.height(),
                 qPrintable(numbers));
    }

    // Of the 32 pale soft photos, whose edges show only in pieces, Correct
    // Tilt levels as many as it did when this was measured, and so no mend
    // that lets fewer through goes unseen.
    void untilt_levels_the_counted_soft_photos()
    {
        if (soft_photos_seen != 2 * soft_photo_seeds)
            QSKIP("needs every soft photo row of untilt_never_makes_a_picture_worse");
        QCOMPARE(soft_photos_levelled, soft_photos_level_today);
    }

    // Scans as they come off the glass, cropped as a user crops them, come
    // out level, and what the cut takes away is bed and only bed: no pixel
    // of fill, the photo cut out as drawn (a dark-bed photo that Slide Mode
    // crops with bed around it, or clipping its corners, too), a page's
    // every ink pixel and a photo's dark bottom strip kept.
    void untilt_levels_real_scans_data()
    {
        QTest::addColumn<QString>("scan");
        QTest::addColumn<QStringList>("crop");
        QTest::addColumn<int>("slide");
        // The least IoU of the photo with the picture after untilt.
        QTest::addColumn<double>("iou");
        // The crop clipped the photo's corners.
        QTest::addColumn<bool>("clipped");
        // The border shows only a strip of the photo's outline.
        QTest::addColumn<bool>("strip");
        const QMap<QString, Flatbed> all = flatbeds();
        // Dark Margins without Slide Mode keeps the leak under the lid on two
        // of these, so that the band holds only a strip of the photo's
        // outline and the fit is a sliver of it: turned by its angle, then
        // cut at the bed's margins.
        const QStringList loose{"dark 300 dpi, 3.7, white border", "dark 600 dpi, 4"};
        for (auto it = all.begin(); it != all.end(); ++it) {
            const Flatbed& f = it.value();
            if (f.content == Flatbed::Content::page)
                continue;
            const QString detect = f.dark_bed ? "detect_crop dark" : "detect_crop light";
            QTest::addRow("%s, slide mode off", qPrintable(it.key()))
                << it.key() << QStringList{detect, "apply_crop"} << 0 << (loose.contains(it.key()) ? 0.95 : 0.9)
                << false << loose.contains(it.key());
        }
        const QStringList clipping{"dark 300 dpi, 2, upright", "dark 600 dpi, 4", "dark 300 dpi, -6"};
        for (const char* name : {"dark 300 dpi, 2", "dark 300 dpi, 3.7, white border", "dark 300 dpi, -0.6",
                                 "dark 600 dpi, 4", "dark 300 dpi, -6", "dark 300 dpi, 2, upright"})
            QTest::addRow("%s, slide mode on", name)
                << QString(name) << QStringList{"detect_crop dark", "apply_crop"} << 1
                << (QString(name) == "dark 300 dpi, -6" ? least_iou_clipped_by_6_degrees : 0.95)
                << clipping.contains(name) << false;
        // A crop drawn by hand with bed around the photo keeps its dark
        // bottom strip, where the border shows no edge.
        const QRect around =
            rendered("dark 300 dpi, 1.5, dark ground").photo.boundingRect().toAlignedRect().adjusted(-40, -40, 40, 40);
        QTest::newRow("dark 300 dpi, 1.5, dark ground, loose crop by hand")
            << QString("dark 300 dpi, 1.5, dark ground")
            << QStringList{QString("set_crop %1;%2;%3;%4").arg(around.x()).arg(around.y()).arg(around.width())
                               .arg(around.height()),
                           "apply_crop"}
            << 0 << 0.95 << false << false;
        QTest::newRow("page on a white bed, 0.7, document crop")
            << QString("page on a white bed, 0.7") << QStringList{"detect_crop document", "apply_crop"} << 1
            << 0.0 << false << false;
        QTest::newRow("page on a white bed, 0.7, light crop")
            << QString("page on a white bed, 0.7") << QStringList{"detect_crop light", "apply_crop"} << 1
            << 0.0 << false << false;
    }

    void untilt_levels_real_scans()
    {
        QFETCH(QString, scan);
        QFETCH(QStringList, crop);
        QFETCH(int, slide);
        QFETCH(double, iou);
        QFETCH(bool, clipped);
        QFETCH(bool, strip);
        const Scans::FlatbedScan& made = rendered(scan);
        const Flatbed drawn = flatbeds().value(scan);
        const QSize photo = drawn.photo;
        use_file(made.file, made.suffix);
        options.set("auto_slide", slide);
        run(crop);
        const QImage before = result();
        QVERIFY(!before.isNull());
        const double started = marks_tilt(before, pure_mark);
        const double iou_before = photo_iou(before, made, photo);
        const double clipped_by = reach_beyond(photo_in(before, made, photo), before.size());
        run({"untilt"});
        const QImage after = result();
        const double ended = marks_tilt(after, pure_mark);
        const double iou_after = photo_iou(after, made, photo);
        const int fill = fill_pixels(after);
        const QString numbers =
            QString("started %1, ended %2 degrees; %3 x %4 of %5 x %6; IoU %7 before, %8 after; %9 fill pixels; "
                    "photo beyond the crop by %10")
                .arg(started).arg(ended).arg(after.width()).arg(after.height()).arg(before.width())
                .arg(before.height()).arg(iou_before).arg(iou_after).arg(fill).arg(clipped_by);
        QVERIFY2(std::abs(ended) <= 0.3, qPrintable(numbers));
        QVERIFY2(iou_after >= iou, qPrintable(numbers));
        QVERIFY2(fill == 0, qPrintable(numbers));
        QVERIFY2(!clipped || clipped_by > 2, qPrintable(numbers));
        if (drawn.content == Flatbed::Content::page) {
            // Every ink pixel is kept, to within the reading of the marks.
            // Every ink pixel is kept, to within the reading of the marks;
            // a document crop hugs the ink, so that after the turn the page
            // number and the ends of the longest lines lie where the crop's
            // edges slope away by 0.7 degrees over half the page: there no
            // fill wins, as no cut free of fill keeps them.
            const double ink_beyond = reach_beyond(flat_rect_in(after, made, made.ink), after.size());
            const double slack = crop.first() == "detect_crop document" ? ink_slack_of_a_document_crop : 1.0;
            QVERIFY2(ink_beyond <= slack, qPrintable(numbers + QString("; ink beyond the cut by %1").arg(ink_beyond)));
        }
        // What the crop kept of the photo the cut keeps too, to within 2
        // pixels, where no fill lies over it.
        const double lost = reach_beyond(photo_in(after, made, photo), after.size());
        // A strip's fit cuts at the bed's margins: more of the picture is
        // the photo than before.
        if (strip)
            QVERIFY2(iou_after > iou_before, qPrintable(numbers));
        if (!clipped && !strip && clipped_by <= 0.5)
            QVERIFY2(lost <= 2.0, qPrintable(numbers + QString("; photo beyond the cut by %1").arg(lost)));
    }

    // Correct Tilt carries the crop through its turn and cut: a crop of the
    // whole picture stays the whole picture, a detected one still frames
    // the photo, so that applying it afterwards adds no band of fill and
    // cuts out what was detected.
    void untilt_carries_the_crop_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("untiltcrop");
        QTest::addColumn<bool>("cut_to_photo");
        const QStringList applied{"detect_crop light", "apply_crop", "untilt", "apply_crop"};
        const QStringList detected{"detect_crop light", "untilt", "apply_crop"};
        QTest::newRow("applied crop, cut out") << applied << 1 << true;
        QTest::newRow("detected crop, cut out") << detected << 1 << true;
        QTest::newRow("applied crop, turned only") << applied << 0 << false;
        QTest::newRow("detected crop, turned only") << detected << 0 << false;
    }

    void untilt_carries_the_crop()
    {
        QFETCH(QStringList, lines);
        QFETCH(int, untiltcrop);
        QFETCH(bool, cut_to_photo);
        options.set("auto_untiltcrop", untiltcrop);
        const QSize photo_size(900, 600);
        use(on_bed(clear_photo(photo_size, false), 1.5, 240, 50));
        run(lines);
        const QImage out = result();
        QVERIFY(!out.isNull());
        QCOMPARE(job.crop, QString("0;0;%1;%2").arg(out.width()).arg(out.height()));
        const QString numbers = QString("%1 x %2, tilt %3").arg(out.width()).arg(out.height()).arg(marks_tilt(out));
        QVERIFY2(std::abs(marks_tilt(out)) <= 0.3, qPrintable(numbers));
        // The photo is kept whole, with no more around it than the detected
        // crop's turned corners reach.
        QVERIFY2(out.width() >= photo_size.width() - 4 && out.height() >= photo_size.height() - 4,
                 qPrintable(numbers));
        QVERIFY2(out.width() <= photo_size.width() * 1.1 && out.height() <= photo_size.height() * 1.1,
                 qPrintable(numbers));
        int fill = 0;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                fill += colour_distance(out.pixel(x, y), qRgb(0, 255, 0)) < 60;
        if (cut_to_photo)
            QVERIFY2(fill == 0, qPrintable(QString("%1 pixels of fill; ").arg(fill) + numbers));
    }

    // A picture that Correct Tilt leaves as it is keeps its crop.
    void untilt_leaving_the_picture_keeps_the_crop()
    {
        use(text_on_white(2.5, 60));
        run({"set_crop 10;20;300;400", "untilt"});
        QVERIFY(!QFile::exists(dir.filePath("work")));
        QCOMPARE(job.crop, QString("10;20;300;400"));
    }

    void grey_scan_stays_grey()
    {
        use(Xform::to_gray8(scan(-3.0)));
        job.untilt();
        const QImage out = result();
        QVERIFY(out.format() == QImage::Format_Indexed8 || out.format() == QImage::Format_Grayscale8);
        QVERIFY(out.isGrayscale());
    }
};

QTEST_MAIN(TestCropperTilt)
#include "tst_cropper_tilt.moc"
