#include "engine/cropper.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <QPointF>
#include <QRect>
#include <QTransform>
#include <QtConcurrent>
#include <QtMath>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/blobset.h"
#include "engine/xform.h"
#include "foundation/logqueue.h"
#include "foundation/options.h"

namespace {

static_assert(sizeof(Point) == 2 * sizeof(int), "a point list is read by OpenCV as pairs of int");

// The rectangle fitted around a photograph's edges: its tilt in degrees
// (the turn of the photo clockwise on screen, within -45..45), centre and
// size in pixels. Without a fit, the whole image and no tilt.
struct TiltFit {
    double angle = 0.0;
    double cx = 0.0;
    double cy = 0.0;
    double w = 0.0;
    double h = 0.0;
    // The rectangle's corners in order around it.
    QPointF corners[4];
    bool found = false;
};

// The grey values of the rectangle (x, y, w, h), as to_gray_image gives them
// for the whole image: grey is a value of each pixel alone. Where
// to_gray_image reads the rows itself, it reads them through a view that
// shares the image's rows. Other formats go through Qt, whose detaching and
// conversions may read a whole stride from the view's first pixel, past the
// end of the image: they get a copy of the rectangle instead. An image whose
// pixels are not whole bytes must have been converted before.
Image grey_of_part(const QImage& image, int x, int y, int w, int h)
{
    const QImage::Format format = image.format();
    const bool readable = format == QImage::Format_RGB888 || format == QImage::Format_RGB32 ||
                          format == QImage::Format_Grayscale8;
    const QImage part = readable ? QImage(image.constScanLine(y) + qptrdiff(x) * (image.depth() / 8),
                                          w, h, image.bytesPerLine(), format)
                                 : image.copy(x, y, w, h);
    Image grey;
    to_gray_image(grey, part);
    return grey;
}

// 1 where a grey value differs by more than 10 from its right or lower
// neighbour, else 0, for n pixels of a row.
void mark_edge_row(uchar* out, const uchar* grey, const uchar* below, int n)
{
    for (int i = 0; i < n; ++i) {
        const int c = grey[i];
        out[i] = uchar((std::abs(c - grey[i + 1]) > 10) | (std::abs(c - below[i]) > 10));
    }
}

// Marks the mask pixels in columns [x0, x1) of rows [y0, y1) by
// mark_edge_row, from the grey values of the image one column and one row
// beyond them.
void mark_edges(Image& mask, const QImage& bytes, int x0, int x1, int y0, int y1)
{
    const Image grey = grey_of_part(bytes, x0, y0, x1 - x0 + 1, y1 - y0 + 1);
    for (int y = y0; y < y1; ++y) {
        const uchar* g = grey.pointer(0, y - y0);
        mark_edge_row(mask.pointer(x0, y), g, g + grey.width, x1 - x0);
    }
}

// The edge mask of tilt detection: the pixels that differ by more than 10
// from their right or lower neighbour in grey, kept only in the band of
// width band along the border and never on the outermost pixels. The same
// mask as an edge pass over the whole grey image that clears all the rest
// afterwards, but grey and edges are computed in the band alone.
void border_edge_mask(Image& mask, const QImage& image, int band)
{
    const QImage bytes =
        image.depth() < 8 ? image.convertToFormat(QImage::Format_RGB888) : image;
    const int W = image.width();
    const int H = image.height();
    mask.resize(W, H);
    // Blocks of rows of about 64 K band pixels each: whole rows in the top and
    // bottom bands, the two ends of the rows between them. Each block clears
    // its rows and marks their band; the pool threads share the blocks, so
    // that the page faults of the fresh mask and the grey work spread evenly.
    std::vector<std::pair<int, int>> blocks;
    for (int y = 0; y < H;) {
        const bool whole = y < band || y >= H - band;
        const int part_end = y < band ? band : y < H - band ? H - band : H;
        const int rows = std::max(1, (1 << 16) / (whole ? W : 2 * band));
        const int y1 = std::min(y + rows, part_end);
        blocks.emplace_back(y, y1);
        y = y1;
    }
    QtConcurrent::blockingMap(blocks, [&](const std::pair<int, int>& block) {
        const int y0 = block.first;
        std::memset(mask.pointer(0, y0), 0, size_t(block.second - y0) * size_t(W));
        // The first and last rows keep no edges.
        const int first = std::max(y0, 1);
        const int last = std::min(block.second, H - 1);
        if (first >= last)
            return;
        if (first < band || first >= H - band) {
            mark_edges(mask, bytes, 1, W - 1, first, last);
        } else {
            mark_edges(mask, bytes, 1, band, first, last);
            mark_edges(mask, bytes, W - band, W - 1, first, last);
        }
    });
}

// The value of the fitted regions' contour pixels in the mask that
// border_edge_points leaves: the region scan itself leaves 0, 1 and 2.
const uchar fitted_contour = 3;

// Contour points of the largest edge regions in the band along the border.
// mask receives the band's edge mask, in which every contour pixel of those
// regions is fitted_contour: the edges the fit went by, without the specks
// too small to be regions.
std::vector<Point> border_edge_points(const QImage& image, Image& mask)
{
    const int W = image.width();
    const int H = image.height();
    const int band = std::max(std::min(W, H) / 8, 2);
    const int m = std::max(W, H) / 100;
    border_edge_mask(mask, image, band);

    BlobSet regions;
    regions.min_area = std::max(m * m / 3, 10);
    regions.scan(mask);
    regions.sort_on_area();
    std::vector<Point> points;
    for (int i = 0; i < std::min(regions.count(), 100); ++i) {
        const std::vector<Point>& contour = regions[i]->contour;
        for (size_t k = 0; k < contour.size(); k += 2)
            points.push_back(contour[k]);
        for (const Point& p : contour)
            *mask.pointer(p.x, p.y) = fitted_contour;
    }
    return points;
}

// The rectangle fitted around the border's edges; mask receives their edge
// mask as border_edge_points leaves it, empty when there was none to make.
TiltFit fit_tilt(const QImage& image, Image& mask)
{
    TiltFit fit;
    fit.w = image.width();
    fit.h = image.height();
    fit.cx = fit.w / 2;
    fit.cy = fit.h / 2;
    if (image.width() < 8 || image.height() < 8)
        return fit;
    std::vector<Point> points = border_edge_points(image, mask);
    if (points.empty())
        return fit;

    cv::RotatedRect box;
    const bool ok = Xform::run_opencv("tilt detection", [&]() {
        const cv::Mat list(int(points.size()), 1, CV_32SC2, points.data());
        box = cv::minAreaRect(list);
    });
    if (!ok)
        return fit;
    // OpenCV 4.5 and later give the angle of the width side within (0, 90]
    // (earlier releases [-90, 0)), clockwise on screen. A photo lies within
    // 45 degrees of level, so fold the angle there, its sides swapping.
    double angle = box.angle;
    double w = box.size.width;
    double h = box.size.height;
    if (angle < -45.0) {
        angle += 90.0;
        std::swap(w, h);
    } else if (angle > 45.0) {
        angle -= 90.0;
        std::swap(w, h);
    }
    fit.angle = angle;
    fit.w = std::max(w, 1.0);
    fit.h = std::max(h, 1.0);
    fit.cx = box.center.x;
    fit.cy = box.center.y;
    cv::Point2f corners[4];
    box.points(corners);
    for (int i = 0; i < 4; ++i)
        fit.corners[i] = QPointF(corners[i].x, corners[i].y);
    fit.found = true;
    return fit;
}

TiltFit fit_tilt(const QImage& image)
{
    Image mask;
    return fit_tilt(image, mask);
}

// Whether the mask holds a fitted contour pixel within reach pixels of the
// point, looking across the outline along its unit normal.
bool edge_near(const Image& mask, const QPointF& at, const QPointF& normal, int reach)
{
    for (double t = -reach; t <= reach; t += 0.5) {
        const long x = std::lround(at.x() + t * normal.x());
        const long y = std::lround(at.y() + t * normal.y());
        if (x >= 0 && y >= 0 && x < mask.width && y < mask.height &&
            *mask.pointer(int(x), int(y)) == fitted_contour)
            return true;
    }
    return false;
}

// Whether the picture's own edges bear the fitted rectangle out as the
// outline of a photo lying in it. minAreaRect fits whatever the band holds:
// lines of text, a second photo, pieces of a soft edge joined by chords. Its
// rectangle is a photo's outline only where the fitted edges run along the
// outline, not merely touch it at the corners of their hull; so at least two
// thirds of the outline, where it runs through the band in which edges were
// looked for, must have a fitted contour pixel within reach, reach growing with
// the image as a scanned edge blurs and bends over more pixels. And an
// outline found in the band spans at least three quarters of each side of the
// picture (the band is an eighth of the shorter side wide): a rectangle that
// spans less than half of either side is something small lying in the band,
// not the photo the picture holds.
bool borne_out(const TiltFit& fit, const Image& mask)
{
    const int W = mask.width;
    const int H = mask.height;
    if (fit.w < W / 2.0 || fit.h < H / 2.0)
        return false;
    const int band = std::max(std::min(W, H) / 8, 2);
    const int reach = std::max(2, std::max(W, H) / 100 / 8);
    const auto in_band = [&](const QPointF& at) {
        const bool inside = at.x() >= 0 && at.y() >= 0 && at.x() <= W - 1 && at.y() <= H - 1;
        const bool inner = at.x() >= band && at.y() >= band && at.x() < W - band && at.y() < H - band;
        return inside && !inner;
    };
    qint64 looked = 0;
    qint64 found = 0;
    for (int i = 0; i < 4; ++i) {
        const QPointF from = fit.corners[i];
        const QPointF along = fit.corners[(i + 1) % 4] - from;
        const double length = std::hypot(along.x(), along.y());
        if (length < 1.0)
            continue;
        const QPointF normal(-along.y() / length, along.x() / length);
        const int steps = int(length);
        for (int k = 0; k < steps; ++k) {
            const QPointF at = from + along * (double(k) / steps);
            if (!in_band(at))
                continue;
            ++looked;
            found += edge_near(mask, at, normal, reach);
        }
    }
    return looked > 0 && 3 * found >= 2 * looked;
}

// Whether turning the image by degrees would move any pixel by a whole pixel:
// the corners of the longer side move furthest, by about the angle in radians
// times half that side. A smaller tilt is no tilt worth turning, and cutting
// to its fitted rectangle would only cut into a straight photo whose soft
// edges fit a rectangle well inside it.
bool moves_a_pixel(const QImage& image, double degrees)
{
    const double half_side = std::max(image.width(), image.height()) / 2.0;
    return std::abs(qDegreesToRadians(degrees)) * half_side >= 1.0;
}

enum class Straightening { unchanged, turned, no_tilt_found, failed };

// Turns the image back by its tilt and, with auto_untiltcrop, cuts out the
// photo. It stays as it is where its edges bear out no photo's outline
// (no_tilt_found: turning or cutting it by such a fit would only make it
// worse) or where the tilt is too small to move a pixel; failed when memory
// ran out, the image then as it was.
Straightening straighten(QImage& img)
{
    if (img.isNull())
        return Straightening::unchanged;
    TiltFit fit;
    {
        // The mask is let go before the turn, which needs the memory.
        Image mask;
        fit = fit_tilt(img, mask);
        if (!fit.found || fit.w < 8 || fit.h < 8 || !borne_out(fit, mask))
            return Straightening::no_tilt_found;
    }
    if (!moves_a_pixel(img, fit.angle))
        return Straightening::unchanged;
    // Where the photo's centre lies from the image centre, in pixel-centre
    // coordinates, so that the turn carries it along with the picture.
    const QPointF offset(fit.cx - (img.width() - 1) / 2.0, fit.cy - (img.height() - 1) / 2.0);
    bool turned = false;
    if (options["auto_untiltcrop"] == 0) {
        turned = Xform::rotate(img, -fit.angle);
    } else {
        // The cut-out is placed on the turned image, whose size is known
        // before turning; only the cut-out is then turned.
        const QTransform turn = QTransform().rotate(-fit.angle);
        const QSize size = Xform::xformed_size(img, turn, Qt::FastTransformation);
        const QPointF centre = QPointF(size.width() / 2.0, size.height() / 2.0) + turn.map(offset);
        turned = Xform::rotate_and_copy(img, -fit.angle,
                                        QRect(int(centre.x() - fit.w / 2), int(centre.y() - fit.h / 2),
                                              int(fit.w), int(fit.h)));
    }
    return turned ? Straightening::turned : Straightening::failed;
}

} // namespace

double Cropper::detect_tilt(double& cx, double& cy, double& w, double& h)
{
    return detect_tilt(load_image(), cx, cy, w, h);
}

double Cropper::detect_tilt(const QImage& image, double& cx, double& cy, double& w, double& h)
{
    const TiltFit fit = fit_tilt(image);
    cx = fit.cx;
    cy = fit.cy;
    w = fit.w;
    h = fit.h;
    return fit.angle;
}

void Cropper::untilt()
{
    QImage img = load_image();
    // An unreadable file stops the command, with the warning its refused
    // save would have given.
    if (img.isNull()) {
        LogQueue::warn("Error saving file " + target);
        return;
    }
    switch (straighten(img)) {
    case Straightening::turned:
        save_image(img);
        break;
    case Straightening::failed:
        out_of_memory();
        break;
    case Straightening::no_tilt_found:
        // Information, not a warning: the log is not to pop up for every
        // straight photo.
        LogQueue::info("No tilt found in " + source);
        break;
    case Straightening::unchanged:
        break;
    }
}

bool Cropper::untilt(QImage& img)
{
    return straighten(img) == Straightening::turned;
}
