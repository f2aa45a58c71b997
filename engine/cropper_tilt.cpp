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
#include "engine/levelledcut.h"
#include "engine/xform.h"
#include "foundation/logqueue.h"
#include "foundation/options.h"
#include "foundation/utility.h"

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

// The rectangle fitted around the border's edges; points receives the edge
// points it was fitted to.
TiltFit fit_tilt(const QImage& image, std::vector<Point>& points)
{
    TiltFit fit;
    fit.w = image.width();
    fit.h = image.height();
    fit.cx = fit.w / 2;
    fit.cy = fit.h / 2;
    if (image.width() < 8 || image.height() < 8)
        return fit;
    points = border_edge_points(image);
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

// How sharply the points line up along lines turned by degrees and along
// lines square to them: the sum of the squared counts of points per pixel
// across each family of lines. Points on one straight line all fall into one
// or two counts; scattered points spread over many.
double line_up(const std::vector<Point>& points, double degrees, QSize picture)
{
    const double c = std::cos(qDegreesToRadians(degrees));
    const double s = std::sin(qDegreesToRadians(degrees));
    const int reach = picture.width() + picture.height() + 2;
    std::vector<int> along(size_t(2 * reach), 0);
    std::vector<int> across(size_t(2 * reach), 0);
    for (const Point& p : points) {
        along[size_t(reach + int(std::floor(p.x * c + p.y * s)))] += 1;
        across[size_t(reach + int(std::floor(p.y * c - p.x * s)))] += 1;
    }
    double sum = 0;
    for (size_t i = 0; i < along.size(); ++i)
        sum += double(along[i]) * along[i] + double(across[i]) * across[i];
    return sum;
}

// The angle the points line up along best over -45..45 degrees and how well
// they line up there: a search in steps of 0.2 degrees, then of 0.02 about
// the best step.
struct LineUp {
    double degrees = 0.0;
    double score = 0.0;
};

LineUp best_line_up(const std::vector<Point>& points, QSize picture)
{
    const auto best_of = [&](double from, double step, int count) {
        std::vector<LineUp> tries;
        for (int i = 0; i < count; ++i)
            tries.push_back({from + i * step, 0.0});
        QtConcurrent::blockingMap(tries, [&](LineUp& t) { t.score = line_up(points, t.degrees, picture); });
        return *std::max_element(tries.begin(), tries.end(),
                                 [](const LineUp& a, const LineUp& b) { return a.score < b.score; });
    };
    const LineUp coarse = best_of(-45.0, 0.2, 450);
    return best_of(coarse.degrees - 0.2, 0.02, 21);
}

// How far apart two angles of rectangle sides lie, modulo 90 degrees.
double sides_apart(double a, double b)
{
    const double d = std::fmod(std::abs(a - b), 90.0);
    return std::min(d, 90.0 - d);
}

// A fit narrower than a crop may be is of no photo.
constexpr double smallest_fit_side = 8;

// How far the picture's own edges bear the fitted rectangle out.
enum class Trust {
    // Neither its angle nor its rectangle: the picture stays as it is.
    none,
    // Its angle, not its rectangle: the picture is turned and cut at the
    // bed's margins.
    angle,
    // Its angle and its rectangle as the photo's outline, to cut out.
    outline
};

// minAreaRect fits whatever the band holds: lines of text, two photos side
// by side, pieces of a soft edge joined by chords. How much of the outline
// has edges near it tells right fits from such wrong ones only on clean
// pictures; what a right fit agrees with on real scans, noise, blur, JPEG
// and all, is the angle along which the band's edge points line up: a
// photo's four sides all run at its tilt modulo 90 degrees, so its points
// line up at the fit's angle nearly as well as at any (right fits score 0.73
// of the best or more), while a fit over text, two photos or scattered
// pieces comes out at an angle along which no long line of edges runs (0.39
// or less). The outline of a photo spans at least half of one side of the
// picture. A fit that spans less than half of both sides but a third of one
// is what a photo gives whose crop kept a bright leak under the lid beside
// it: the band then holds only a strip of the photo's outline, and the
// rectangle is a sliver of it. Its angle still comes out within a fraction
// of a degree of the one the band's edges line up along best (a wrong fit's
// lies degrees away), which is then trusted as the turn, not as the cut. A
// smaller fit is of a small thing lying in the band, whose own straight
// edges say nothing about how the picture lies.
// Below this share of both sides of the picture a fit is of a small thing
// lying in the band (a small photo in a corner spans 0.08 of the sides).
constexpr double least_span_of_a_fit = 1.0 / 3.0;
// A photo's outline spans at least half of one side; a fit spanning less
// is a strip of it (0.34 to 0.45 on the scans whose crop kept the leak).
constexpr double least_span_of_an_outline = 0.5;
// A strip's angle came within 0.1 degrees of the best line-up on every such
// scan, a wrong fit's 2 degrees or more away.
constexpr double most_strip_angle_off = 0.3;
// Right fits line up at 0.73 of the best score or more, wrong ones at 0.39
// or less.
constexpr double least_line_up_share = 0.6;

Trust trust_in(const TiltFit& fit, const std::vector<Point>& points, QSize picture)
{
    const double wide = fit.w / picture.width();
    const double high = fit.h / picture.height();
    if (std::max(wide, high) < least_span_of_a_fit)
        return Trust::none;
    const LineUp best = best_line_up(points, picture);
    if (std::max(wide, high) < least_span_of_an_outline)
        return sides_apart(fit.angle, best.degrees) <= most_strip_angle_off ? Trust::angle : Trust::none;
    const double at_fit = line_up(points, fit.angle, picture);
    return at_fit >= least_line_up_share * std::max(at_fit, best.score) ? Trust::outline : Trust::none;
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

// The picture turned by degrees, in grey: where the cut goes is read from
// it. Empty when memory ran out.
Image turned_grey(const QImage& image, double degrees)
{
    Image grey;
    to_gray_image(grey, image);
    Image turned;
    if (grey.is_empty())
        return turned;
    QImage view(grey.data, grey.width, grey.height, grey.width, QImage::Format_Grayscale8);
    if (Xform::rotate(view, degrees))
        to_gray_image(turned, view);
    return turned;
}

enum class Straightening { unchanged, turned, no_tilt_found, failed };

// How straightening changed the picture's geometry: the turn in degrees
// (clockwise on screen) about the old picture's centre onto the centre of the
// turned canvas, of which the picture kept the part cut.
struct Turn {
    QSize old_size;
    double degrees = 0.0;
    QSize canvas;
    QRect cut;
};

// Turns the image back by its tilt and, with auto_untiltcrop, cuts away
// bed and only bed: around the photo where its edges bear out the fit as
// its outline, at the bed's margins where they bear out only its angle,
// and never into the fill beyond the turned picture's corners. It stays as
// it is where they bear out not even the fit's angle (no_tilt_found: turning
// or cutting it by such a fit would only make it worse) or where the tilt is
// too small to move a pixel; failed when memory ran out, the image then as it
// was. A turned image's geometry goes to done.
Straightening straighten(QImage& img, Turn& done)
{
    if (img.isNull())
        return Straightening::unchanged;
    TiltFit fit;
    Trust trust = Trust::none;
    {
        // The points are let go before the turn, which needs the memory.
        std::vector<Point> points;
        fit = fit_tilt(img, points);
        if (fit.found && fit.w >= smallest_fit_side && fit.h >= smallest_fit_side)
            trust = trust_in(fit, points, img.size());
    }
    if (trust == Trust::none)
        return Straightening::no_tilt_found;
    if (!moves_a_pixel(img, fit.angle))
        return Straightening::unchanged;
    // Where the photo's centre lies from the image centre, in pixel-centre
    // coordinates, so that the turn carries it along with the picture.
    const QPointF offset(fit.cx - (img.width() - 1) / 2.0, fit.cy - (img.height() - 1) / 2.0);
    const QTransform turn = QTransform().rotate(-fit.angle);
    done.old_size = img.size();
    done.degrees = -fit.angle;
    done.canvas = Xform::xformed_size(img, turn, Qt::FastTransformation);
    done.cut = QRect(QPoint(0, 0), done.canvas);
    bool turned = false;
    if (options["auto_untiltcrop"] == 0) {
        turned = Xform::rotate(img, -fit.angle);
    } else {
        // The cut is found on the turned picture's grey, whose size is that
        // of the turned picture and which is let go before only the cut-out
        // is turned.
        {
            const Image grey = turned_grey(img, -fit.angle);
            if (grey.is_empty())
                return Straightening::failed;
            LevelledCut cuts(img.size(), turn, grey);
            if (trust == Trust::angle) {
                done.cut = cuts.inside_bed();
            } else {
                const QPointF centre =
                    QPointF(done.canvas.width() / 2.0, done.canvas.height() / 2.0) + turn.map(offset);
                done.cut = cuts.around_outline(
                    QRect(int(centre.x() - fit.w / 2), int(centre.y() - fit.h / 2), int(fit.w), int(fit.h)));
            }
        }
        // A fit lying wholly in the fill cuts out nothing worth keeping.
        if (done.cut.width() < smallest_fit_side || done.cut.height() < smallest_fit_side)
            return Straightening::no_tilt_found;
        turned = Xform::rotate_and_copy(img, -fit.angle, done.cut);
    }
    return turned ? Straightening::turned : Straightening::failed;
}

// The crop carried through the turn and the cut, as the other geometry
// commands carry it: an empty crop stays empty, one of the whole old picture
// becomes the whole new one, and any other becomes the bounding box of its
// turned corners on the new picture, so that what it framed stays framed.
QString carried_crop(const QString& crop, const Turn& done)
{
    if (crop.isEmpty())
        return crop;
    const QRect whole(QPoint(0, 0), done.cut.size());
    const QRect old = string_to_rect(crop);
    if (old == QRect(QPoint(0, 0), done.old_size))
        return rect_to_string(whole);
    const QTransform onto = QTransform::fromTranslate(-done.old_size.width() / 2.0, -done.old_size.height() / 2.0) *
                            QTransform().rotate(done.degrees) *
                            QTransform::fromTranslate(done.canvas.width() / 2.0 - done.cut.x(),
                                                      done.canvas.height() / 2.0 - done.cut.y());
    const QRect box = onto.mapRect(QRectF(old)).toAlignedRect() & whole;
    return rect_to_string(box.isEmpty() ? whole : box);
}

} // namespace

double Cropper::detect_tilt(double& cx, double& cy, double& w, double& h)
{
    return detect_tilt(load_image(), cx, cy, w, h);
}

double Cropper::detect_tilt(const QImage& image, double& cx, double& cy, double& w, double& h)
{
    std::vector<Point> points;
    const TiltFit fit = fit_tilt(image, points);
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
    Turn done;
    switch (straighten(img, done)) {
    case Straightening::turned:
        if (save_image(img))
            crop = carried_crop(crop, done);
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
    Turn done;
    return straighten(img, done) == Straightening::turned;
}
