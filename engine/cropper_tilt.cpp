#include "engine/cropper.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <QPointF>
#include <QRect>
#include <QTransform>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/blobset.h"
#include "engine/xform.h"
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

// Contour points of the largest edge regions in the band along the border.
std::vector<Point> border_edge_points(const QImage& image)
{
    Image grey;
    to_gray_image(grey, image);
    const int W = grey.width;
    const int H = grey.height;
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
    if (untilt(img))
        save_image(img);
}

bool Cropper::untilt(QImage& img)
{
    if (img.isNull())
        return false;
    const TiltFit fit = fit_tilt(img);
    // Without a photograph to straighten the image stays as it is: neither
    // shifted nor cut to a sliver.
    if (!fit.found || fit.w < 8 || fit.h < 8)
        return false;
    // Where the photo's centre lies from the image centre, in pixel-centre
    // coordinates, so that the turn carries it along with the picture.
    const QPointF offset(fit.cx - (img.width() - 1) / 2.0, fit.cy - (img.height() - 1) / 2.0);
    if (!Xform::rotate(img, -fit.angle))
        return false;
    if (options["auto_untiltcrop"] != 0) {
        const QPointF centre = QPointF(img.width() / 2.0, img.height() / 2.0) +
                               QTransform().rotate(-fit.angle).map(offset);
        img = img.copy(QRect(int(centre.x() - fit.w / 2), int(centre.y() - fit.h / 2), int(fit.w),
                             int(fit.h)));
    }
    return true;
}
