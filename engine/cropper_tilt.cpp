#include "engine/cropper.h"

#include <algorithm>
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

// Contour points of the largest edge regions in the band along the border.
std::vector<Point> border_edge_points(const QImage& image)
{
    const int W = image.width();
    const int H = image.height();
    const int band = std::max(std::min(W, H) / 8, 2);
    const int m = std::max(W, H) / 100;
    Image mask;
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
    }
    return points;
}

TiltFit fit_tilt(const QImage& image)
{
    TiltFit fit;
    fit.w = image.width();
    fit.h = image.height();
    fit.cx = fit.w / 2;
    fit.cy = fit.h / 2;
    if (image.width() < 8 || image.height() < 8)
        return fit;
    std::vector<Point> points = border_edge_points(image);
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
    fit.found = true;
    return fit;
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

enum class Straightening { unchanged, turned, failed };

// Turns the image back by its tilt and, with auto_untiltcrop, cuts out the
// photo, or leaves it as it is when there is no photo or no tilt worth
// turning; failed when memory ran out, the image then as it was.
Straightening straighten(QImage& img)
{
    if (img.isNull())
        return Straightening::unchanged;
    const TiltFit fit = fit_tilt(img);
    // Without a photograph to straighten the image stays as it is: neither
    // shifted nor cut to a sliver.
    if (!fit.found || fit.w < 8 || fit.h < 8)
        return Straightening::unchanged;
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
    case Straightening::unchanged:
        break;
    }
}

bool Cropper::untilt(QImage& img)
{
    return straighten(img) == Straightening::turned;
}
