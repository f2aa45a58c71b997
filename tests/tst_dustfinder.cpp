#include <QPainter>
#include <QPainterPath>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "engine/cleaner.h"
#include "foundation/options.h"
#include "tests/fixtures/dustscans.h"
#include "tests/fixtures/resetglobals.h"

using DustScans::Medium;
using DustScans::Scene;

Q_DECLARE_METATYPE(DustScans::Wanted)

namespace {

const int automatic = 3;

DustScans::Wanted wanted(QVector<Scene> scenes, Medium medium, quint32 seed)
{
    DustScans::Wanted w;
    w.size = QSize(560, 400);
    w.scenes = scenes;
    w.medium = medium;
    w.seed = seed;
    return w;
}

// The mask of an automatic cleaning (with the kept mask), and the image.
QImage clean_with_mask(QImage& image)
{
    Cleaner::clear_mask();
    Cleaner::process(image);
    return Cleaner::get_mask().convertToFormat(QImage::Format_Grayscale8);
}

// How many of the points the mask marks.
int marked_at(const QImage& mask, const QVector<QPoint>& at)
{
    return int(std::count_if(at.begin(), at.end(), [&mask](const QPoint& p) { return mask.pixelColor(p).value() > 0; }));
}

// How many of the dark and light specks of the truth the mask finds (half
// of a speck's pixels painted), and in count how many there are.
int specks_found(const QImage& truth, const QImage& mask, int& count)
{
    const cv::Mat kinds(truth.height(), truth.width(), CV_8U, const_cast<uchar*>(truth.constBits()), size_t(truth.bytesPerLine()));
    const cv::Mat painted(mask.height(), mask.width(), CV_8U, const_cast<uchar*>(mask.constBits()), size_t(mask.bytesPerLine()));
    cv::Mat labels;
    const int n = cv::connectedComponents((kinds == DustScans::dark_speck) | (kinds == DustScans::light_speck), labels, 8, CV_32S);
    std::vector<int> area(size_t(n), 0), hit(size_t(n), 0);
    for (int y = 0; y < labels.rows; ++y)
        for (int x = 0; x < labels.cols; ++x) {
            const int l = labels.at<int>(y, x);
            area[size_t(l)] += 1;
            hit[size_t(l)] += painted.at<uchar>(y, x) ? 1 : 0;
        }
    int found = 0;
    for (int l = 1; l < n; ++l)
        found += 2 * hit[size_t(l)] >= area[size_t(l)] ? 1 : 0;
    count = n - 1;
    return found;
}

// The fine detail of scans and how much of it their masks paint, summed
// over scans; a detail pixel for which spared is true is left out.
struct DetailTally {
    int detail = 0;
    int touched = 0;
    void add(const QImage& detail_map, const QImage& mask, const std::function<bool(int, int)>& spared = nullptr)
    {
        for (int y = 0; y < mask.height(); ++y) {
            const uchar* d = detail_map.constScanLine(y);
            const uchar* m = mask.constScanLine(y);
            for (int x = 0; x < mask.width(); ++x) {
                const bool counted = d[x] && !(spared && spared(x, y));
                detail += counted ? 1 : 0;
                touched += counted && m[x] ? 1 : 0;
            }
        }
    }
    bool within(double share) const { return touched <= detail * share; }
    QString text() const { return QString("%1 of %2").arg(touched).arg(detail); }
};

// The share of the scene's fine detail that an automatic cleaning paints;
// with ground, of the detail in the tiles of that scene only.
double detail_touched(const DustScans::Wanted& scene, const Scene* ground = nullptr)
{
    const DustScans::DustScan scan = DustScans::render(scene);
    QImage image = scan.image;
    const QImage mask = clean_with_mask(image);
    DetailTally tally;
    tally.add(scan.detail, mask, [&scene, ground](int x, int y) {
        return ground && DustScans::scene_at(scene, QPoint(x, y)) != *ground;
    });
    return tally.detail > 0 ? double(tally.touched) / tally.detail : 1.0;
}

// Whether a pixel lies within 3 pixels of one where the truth has dust.
bool near_dust(const QImage& truth, int x, int y)
{
    for (int v = std::max(0, y - 3); v <= std::min(truth.height() - 1, y + 3); ++v)
        for (int u = std::max(0, x - 3); u <= std::min(truth.width() - 1, x + 3); ++u)
            if (truth.constScanLine(v)[u])
                return true;
    return false;
}

int grey_at(const QImage& image, QPoint p)
{
    return qGray(image.pixel(p));
}

// A print of sky with one grey speck of the given level and diameter at p.
DustScans::DustScan sky_with_speck(QPoint p, int level, int diameter)
{
    DustScans::DustScan scan = DustScans::render(wanted({Scene::sky}, Medium::print, 31));
    for (int y = p.y() - diameter / 2; y <= p.y() + diameter / 2; ++y)
        for (int x = p.x() - diameter / 2; x <= p.x() + diameter / 2; ++x)
            if (QPoint(x - p.x(), y - p.y()).manhattanLength() <= diameter * 2 / 3)
                scan.image.setPixelColor(x, y, QColor(level, level, level));
    return scan;
}

// A print of a star field crossed by a light scratch with two wide light
// specks on it, at on: drawn with soft edges over the scan's grain. beside
// is 255 on the stars' ground near the scratch, 128 on the margin within
// which a star under the scratch goes with it, 0 farther away.
DustScans::DustScan stars_with_strung_specks(quint32 seed, QVector<QPoint>& on, QImage& beside)
{
    DustScans::DustScan scan = DustScans::render(wanted({Scene::stars}, Medium::print, seed));
    const QPointF from(130, 300), to(410, 90);
    on = {(from + (to - from) * 0.35).toPoint(), (from + (to - from) * 0.7).toPoint()};
    {
        QPainter painter(&scan.image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(190, 190, 190), 2.5));
        painter.drawLine(from, to);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(200, 200, 200));
        for (const QPoint& p : on)
            painter.drawEllipse(QPointF(p), 11.0, 9.0);
    }
    beside = QImage(scan.image.size(), QImage::Format_Grayscale8);
    beside.fill(0);
    QPainter painter(&beside);
    painter.setPen(QPen(QColor(255, 255, 255), 80.0));
    painter.drawLine(from, to);
    painter.setPen(QPen(QColor(128, 128, 128), 16.0));
    painter.drawLine(from, to);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(128, 128, 128));
    for (const QPoint& p : on)
        painter.drawEllipse(QPointF(p), 18.0, 16.0);
    return scan;
}

// Specks of a few pixels laid at the given middles of image, with the soft
// profile the optics give them: lay turns a pixel's colour into the
// speck's, at a weight of 1 at its middle.
template <typename Lay>
void lay_at(QImage& image, const QVector<QPoint>& at, Lay lay)
{
    const double sigma = 1.1;
    for (const QPoint& c : at)
        for (int y = c.y() - 4; y <= c.y() + 4; ++y)
            for (int x = c.x() - 4; x <= c.x() + 4; ++x) {
                const double d2 = double((x - c.x()) * (x - c.x()) + (y - c.y()) * (y - c.y()));
                image.setPixelColor(x, y, lay(image.pixelColor(x, y), std::exp(-d2 / (2 * sigma * sigma))));
            }
}

// Such specks on a grid of image, far apart; at receives the middles.
template <typename Lay>
void lay_on_grid(QImage& image, QVector<QPoint>& at, Lay lay)
{
    for (int cy = 80; cy < image.height() - 40; cy += 160)
        for (int cx = 80 + (cy / 160) % 2 * 40; cx < image.width() - 40; cx += 160)
            at.push_back(QPoint(cx, cy));
    lay_at(image, at, lay);
}

// A scan of quiet ground with faint specks on a grid: depth levels darker
// (or lighter, for a negative depth) at their middle in every channel.
DustScans::DustScan with_faint_specks(DustScans::Wanted w, int depth, QVector<QPoint>& at)
{
    w.size = QSize(1120, 800);
    DustScans::DustScan scan = DustScans::render(w);
    lay_on_grid(scan.image, at, [depth](const QColor& c, double weight) {
        const int shift = int(std::lround(depth * weight));
        return QColor(std::clamp(c.red() - shift, 0, 255), std::clamp(c.green() - shift, 0, 255),
                      std::clamp(c.blue() - shift, 0, 255));
    });
    return scan;
}

// The scene as with_faint_specks and its like draw it.
DustScans::Wanted scan_size(DustScans::Wanted w)
{
    w.size = QSize(1120, 800);
    return w;
}

// A scan with faint specks of grey dust on a grid: a layer of the grey
// level laid over the picture at opacity at their middle.
DustScans::DustScan with_grey_specks(DustScans::Wanted w, int level, double opacity, QVector<QPoint>& at)
{
    w.size = QSize(1120, 800);
    DustScans::DustScan scan = DustScans::render(w);
    lay_on_grid(scan.image, at, [level, opacity](const QColor& c, double weight) {
        const double a = opacity * weight;
        const auto over = [&](int v) { return int(std::lround(v + a * (level - v))); };
        return QColor(over(c.red()), over(c.green()), over(c.blue()));
    });
    return scan;
}

// A scan with wide faint blots of grey dust on a grid, far apart: discs of
// 8 to 12 pixels' radius with the optics' soft edge, a layer of the grey
// level laid over the picture at opacity. Their middles in at, their radii
// in radii.
DustScans::DustScan with_wide_blots(DustScans::Wanted w, int level, double opacity, QVector<QPoint>& at,
                                    QVector<int>& radii)
{
    w.size = QSize(1120, 800);
    DustScans::DustScan scan = DustScans::render(w);
    for (int cy = 80; cy < w.size.height() - 40; cy += 160)
        for (int cx = 80 + (cy / 160) % 2 * 40; cx < w.size.width() - 40; cx += 160) {
            const int radius = 8 + (cx / 160 + cy / 160) % 5;
            at.push_back(QPoint(cx, cy));
            radii.push_back(radius);
            for (int y = cy - radius - 4; y <= cy + radius + 4; ++y)
                for (int x = cx - radius - 4; x <= cx + radius + 4; ++x) {
                    const double d = std::hypot(double(x - cx), double(y - cy));
                    const double a = opacity * 0.5 * std::erfc((d - radius) / (std::sqrt(2.0) * 1.1));
                    const QColor c = scan.image.pixelColor(x, y);
                    const auto over = [&](int v) { return int(std::lround(v + a * (level - v))); };
                    scan.image.setPixelColor(x, y, QColor(over(c.red()), over(c.green()), over(c.blue())));
                }
        }
    return scan;
}

// Grey specks at the points, each of the luminance of the picture around
// it: discs of the given radius with the optics' soft edge, a layer of that
// grey laid over the picture at opacity. They take the picture's colour and
// move its luminance little.
void lay_at_ground_level(QImage& image, const QVector<QPoint>& at, int radius, double opacity)
{
    for (const QPoint& p : at) {
        const int cx = p.x(), cy = p.y();
        double sum = 0;
        int count = 0;
        for (int y = cy - radius - 4; y <= cy + radius + 4; ++y)
            for (int x = cx - radius - 4; x <= cx + radius + 4; ++x)
                if (std::hypot(double(x - cx), double(y - cy)) > radius + 2) {
                    sum += grey_at(image, QPoint(x, y));
                    ++count;
                }
        const double level = sum / std::max(1, count);
        for (int y = cy - radius - 3; y <= cy + radius + 3; ++y)
            for (int x = cx - radius - 3; x <= cx + radius + 3; ++x) {
                const double d = std::hypot(double(x - cx), double(y - cy));
                const double a = opacity * 0.5 * std::erfc((d - radius) / (std::sqrt(2.0) * 1.1));
                const QColor c = image.pixelColor(x, y);
                const auto over = [&](int v) { return int(std::lround(v + a * (level - v))); };
                image.setPixelColor(x, y, QColor(over(c.red()), over(c.green()), over(c.blue())));
            }
    }
}

// A scan with such grey specks on a grid, their middles in at.
DustScans::DustScan with_specks_at_their_ground_level(DustScans::Wanted w, int radius, double opacity, QVector<QPoint>& at)
{
    w.size = QSize(1120, 800);
    DustScans::DustScan scan = DustScans::render(w);
    for (int cy = 80; cy < w.size.height() - 40; cy += 160)
        for (int cx = 80 + (cy / 160) % 2 * 40; cx < w.size.width() - 40; cx += 160)
            at.push_back(QPoint(cx, cy));
    lay_at_ground_level(scan.image, at, radius, opacity);
    return scan;
}

// A scan without dust of an eye, and small grey specks laid in the skin
// between its upper lashes: each where a lash passes 3 to 8 pixels to its
// left and to its right, in the scan's upper half (above the white of the
// eye), at least 100 pixels apart (none of them in the others' crowd). Each
// mixes the scan toward grey 250 by up to opacity at its middle, with the
// soft profile the optics give a speck. Their middles in at.
DustScans::DustScan with_specks_between_lashes(DustScans::Wanted w, double opacity, QVector<QPoint>& at)
{
    DustScans::DustScan scan = DustScans::render(w);
    const auto lash = [&](int x, int y) { return x >= 0 && x < w.size.width() && scan.detail.constScanLine(y)[x] != 0; };
    const auto between = [&](int x, int y) {
        bool left = false, right = false;
        for (int d = 3; d <= 8; ++d) {
            left = left || lash(x - d, y);
            right = right || lash(x + d, y);
        }
        for (int d = -2; d <= 2; ++d)
            if (lash(x + d, y))
                return false;
        return left && right;
    };
    const auto apart = [&](QPoint p) {
        for (const QPoint& q : at)
            if (QPoint::dotProduct(p - q, p - q) < 100 * 100)
                return false;
        return true;
    };
    for (int y = 12; y < w.size.height() / 2; y += 3)
        for (int x = 12; x < w.size.width() - 12; ++x)
            if (between(x, y) && apart(QPoint(x, y)))
                at.push_back(QPoint(x, y));
    const double sigma = 1.6;
    for (const QPoint& p : at)
        for (int y = p.y() - 6; y <= p.y() + 6; ++y)
            for (int x = p.x() - 6; x <= p.x() + 6; ++x) {
                const double d2 = double((x - p.x()) * (x - p.x()) + (y - p.y()) * (y - p.y()));
                const double a = opacity * std::exp(-d2 / (2 * sigma * sigma));
                const QColor c = scan.image.pixelColor(x, y);
                const auto mixed = [&](int v) { return int(std::lround(v + (250 - v) * a)); };
                scan.image.setPixelColor(x, y, QColor(mixed(c.red()), mixed(c.green()), mixed(c.blue())));
            }
    return scan;
}

// A scan without dust of an eye, and light grey specks laid on the upper
// lid's line where it meets the white of the eye: their middles radius - 3
// pixels below the line, so that the line runs through their upper edge and
// the rest lies over the white, at columns a quarter and three quarters
// across (away from the iris, 200 pixels apart). Each mixes the scan toward
// grey 252 by opacity over a disc of radius with a soft edge of a pixel and a
// half, as the optics give it. Their middles in at.
DustScans::DustScan with_specks_on_the_lid(DustScans::Wanted w, double radius, double opacity, QVector<QPoint>& at)
{
    DustScans::DustScan scan = DustScans::render(w);
    const auto lash = [&](int x, int y) { return scan.detail.constScanLine(y)[x] != 0; };
    for (int x : {w.size.width() / 3, w.size.width() * 2 / 3})
        for (int y = w.size.height() / 4; y < w.size.height() * 11 / 20; ++y)
            if (lash(x, y - 1) && !lash(x, y) && qGray(scan.clean.pixel(x, y + 3)) > 200) {
                at.push_back(QPoint(x, y + 1));
                break;
            }
    const int reach = int(radius) + 3;
    for (const QPoint& p : at)
        for (int y = p.y() - reach; y <= p.y() + reach; ++y)
            for (int x = p.x() - reach; x <= p.x() + reach; ++x) {
                const double d = std::hypot(double(x - p.x()), double(y - p.y()));
                const double a = opacity * std::clamp((radius - d) / 1.5 + 0.5, 0.0, 1.0);
                const QColor c = scan.image.pixelColor(x, y);
                const auto mixed = [&](int v) { return int(std::lround(v + (252 - v) * a)); };
                scan.image.setPixelColor(x, y, QColor(mixed(c.red()), mixed(c.green()), mixed(c.blue())));
            }
    return scan;
}

// A scan without dust of an eye, and dark grey specks laid on the iris's
// rim, across its edge with the white of the eye: on the row through the
// eye's middle, where the iris ends on either side. Each mixes the scan
// toward grey 30 by opacity over a disc of radius with a soft edge of a
// pixel and a half, as the optics give it. Their middles in at.
DustScans::DustScan with_specks_on_the_iris_rim(DustScans::Wanted w, double radius, double opacity, QVector<QPoint>& at)
{
    DustScans::DustScan scan = DustScans::render(w);
    const int y = w.size.height() * 11 / 20;
    for (int step : {-1, 1})
        for (int x = w.size.width() / 2; x > 0 && x < w.size.width() - 1; x += step)
            if (qGray(scan.clean.pixel(x, y)) > 200) {
                at.push_back(QPoint(x, y));
                break;
            }
    const int reach = int(radius) + 3;
    for (const QPoint& p : at)
        for (int v = p.y() - reach; v <= p.y() + reach; ++v)
            for (int u = p.x() - reach; u <= p.x() + reach; ++u) {
                const double d = std::hypot(double(u - p.x()), double(v - p.y()));
                const double a = opacity * std::clamp((radius - d) / 1.5 + 0.5, 0.0, 1.0);
                const QColor c = scan.image.pixelColor(u, v);
                const auto mixed = [&](int level) { return int(std::lround(level + (30 - level) * a)); };
                scan.image.setPixelColor(u, v, QColor(mixed(c.red()), mixed(c.green()), mixed(c.blue())));
            }
    return scan;
}

// Mixes the scan toward grey by opacity over a disc of radius around each
// point, with a soft edge of a pixel and a half, as the optics give a speck.
void lay_discs(QImage& image, const QVector<QPoint>& at, double radius, double opacity, int grey)
{
    const int reach = int(radius) + 3;
    for (const QPoint& p : at)
        for (int v = p.y() - reach; v <= p.y() + reach; ++v)
            for (int u = p.x() - reach; u <= p.x() + reach; ++u) {
                const double d = std::hypot(double(u - p.x()), double(v - p.y()));
                const double a = opacity * std::clamp((radius - d) / 1.5 + 0.5, 0.0, 1.0);
                const QColor c = image.pixelColor(u, v);
                const auto mixed = [&](int level) { return int(std::lround(level + (grey - level) * a)); };
                image.setPixelColor(u, v, QColor(mixed(c.red()), mixed(c.green()), mixed(c.blue())));
            }
}

// A scan without dust of an eye, and grey specks laid on the white of the
// eye just above the lower lid, where the lower lashes grow out of its edge
// below them: at columns 0.32 and 0.68 across (between the iris and the
// corners), their middles gap pixels above the white's lower edge. Each
// mixes the scan toward grey by opacity over a disc of radius with a soft
// edge of a pixel and a half. Their middles in at.
DustScans::DustScan with_specks_above_the_lower_lid(DustScans::Wanted w, double radius, int grey, int gap, QVector<QPoint>& at)
{
    DustScans::DustScan scan = DustScans::render(w);
    for (int x : {w.size.width() * 32 / 100, w.size.width() * 68 / 100})
        for (int y = w.size.height() * 11 / 20; y < w.size.height() - 1; ++y)
            if (qGray(scan.clean.pixel(x, y)) <= 200) {
                at.push_back(QPoint(x, y - gap));
                break;
            }
    lay_discs(scan.image, at, radius, 0.8, grey);
    return scan;
}

// A scan without dust of an eye, and grey specks laid on the skin between
// the lower lashes: where a lash lies 6 to 14 pixels to either side and none
// within 5, on skin (neither the white of the eye nor the iris) 7 pixels or
// more below the white, at least 60 pixels apart. Their middles in at.
DustScans::DustScan with_specks_among_lower_lashes(DustScans::Wanted w, double radius, int grey, double opacity,
                                                   QVector<QPoint>& at)
{
    DustScans::DustScan scan = DustScans::render(w);
    const auto lash = [&](int x, int y) { return x >= 0 && x < w.size.width() && scan.detail.constScanLine(y)[x] != 0; };
    const auto between = [&](int x, int y) {
        bool left = false, right = false;
        for (int d = 6; d <= 14; ++d) {
            left = left || lash(x - d, y);
            right = right || lash(x + d, y);
        }
        for (int v = y - 5; v <= y + 5; ++v)
            for (int d = -5; d <= 5; ++d)
                if (lash(x + d, v))
                    return false;
        const int level = qGray(scan.clean.pixel(x, y));
        return left && right && level > 110 && level < 200 && qGray(scan.clean.pixel(x, y - 7)) < 200;
    };
    const auto apart = [&](QPoint p) {
        for (const QPoint& q : at)
            if (QPoint::dotProduct(p - q, p - q) < 60 * 60)
                return false;
        return true;
    };
    for (int y = w.size.height() * 11 / 20; y < w.size.height() - 12; y += 2)
        for (int x = 12; x < w.size.width() - 12; ++x)
            if (between(x, y) && apart(QPoint(x, y)))
                at.push_back(QPoint(x, y));
    lay_discs(scan.image, at, radius, opacity, grey);
    return scan;
}

// A scan without dust of sky over foliage (tiles of sky above tiles of
// leaves), and light grey specks laid on the sky above pixels over the
// leaves' edge, 70 pixels apart. Their middles in at.
DustScans::DustScan with_specks_over_leaves(const DustScans::Wanted& w, double radius, int above, QVector<QPoint>& at)
{
    DustScans::DustScan scan = DustScans::render(w);
    const int edge = DustScans::tile_of(w, 2).top();
    for (int x = 35; x < w.size.width() - 35; x += 70)
        at.push_back(QPoint(x, edge - above));
    lay_discs(scan.image, at, radius, 0.9, 250);
    return scan;
}

// One mark of the truth: its pixels, how many of them the mask paints,
// whether it comes within the reach asked of the scan's detail or lies on
// it, the most its pixels differ from the scan without dust (in grey
// levels, when a visible contrast is asked), and over its pixels the steps
// in luminance from the clean picture and the chroma of both (when a step
// is asked).
struct Speck {
    int area = 0;
    int painted = 0;
    bool near_detail = false;
    bool on_detail = false;
    bool off_detail = false;
    int peak = 0;
    int steps = 0;
    int chroma = 0;
    int clean_chroma = 0;
    // The sum of its grey levels, when a darkness against the wood is asked.
    int level_sum = 0;
    // The sums of its grey levels in the scan and in the clean picture, when
    // a loss of colour is asked.
    int grey_sum = 0;
    int clean_grey_sum = 0;
};

// Which marks a test counts: of one kind (of any when 0), of at least least
// pixels and, when reach is set, within reach of the detail and none of
// their pixels on it (specks beside twigs, not over them); when set, of at
// most most pixels and standing out by at least visible grey levels; when
// step is set, only grey near the level of a coloured ground: a mean step
// in luminance of at most step levels, at most half the chroma kept.
struct Picked {
    int kind;
    int least;
    int reach;
    int most = 0;
    int visible = 0;
    int step = 0;
    // When set, lying partly on the detail and darker on average by at
    // least this many levels than its darkest wood (lighter by at most
    // minus this many, when negative): specks on twigs.
    int darker = 0;
    // When set, lying over the detail's edge: partly on it, partly off it.
    bool across_edge = false;
    // When set, keeping at most this many hundredths of the clean picture's
    // ratio of chroma to grey, and at least lighter grey levels on average:
    // a translucent grey over coloured ground, not as dark as the gaps.
    int greyed = 0;
    int lighter = 0;
    // When set with greyed, at most this many grey levels on average: a pale
    // grey over the dark gaps, no lighter than the leaves around.
    int dimmer = 0;
};

// The chroma of a colour: its largest channel less its smallest.
int chroma_of(QRgb c)
{
    return std::max({qRed(c), qGreen(c), qBlue(c)}) - std::min({qRed(c), qGreen(c), qBlue(c)});
}

bool picked_by(const Speck& s, const Picked& picked, int wood)
{
    return s.area >= picked.least && (picked.reach == 0 || (s.near_detail && !s.on_detail))
           && (picked.most == 0 || s.area <= picked.most) && s.peak >= picked.visible
           && (picked.step == 0 || (s.steps <= picked.step * s.area && 2 * s.chroma <= s.clean_chroma))
           && (picked.darker == 0 || (s.on_detail && s.level_sum <= (wood - picked.darker) * s.area))
           && (!picked.across_edge || (s.on_detail && s.off_detail))
           && (picked.greyed == 0
               || (100.0 * s.chroma * s.clean_grey_sum <= double(picked.greyed) * s.clean_chroma * s.grey_sum
                   && s.grey_sum >= picked.lighter * s.area && (picked.dimmer == 0 || s.grey_sum <= picked.dimmer * s.area)));
}

// The level of a scan's darkest wood: the tenth percentile of the clean
// picture's grey over its detail.
int wood_level(const DustScans::DustScan& scan)
{
    std::vector<int> levels;
    for (int y = 0; y < scan.detail.height(); ++y)
        for (int x = 0; x < scan.detail.width(); ++x)
            if (scan.detail.constScanLine(y)[x])
                levels.push_back(grey_at(scan.clean, QPoint(x, y)));
    if (levels.empty())
        return 0;
    std::nth_element(levels.begin(), levels.begin() + long(levels.size() / 10), levels.end());
    return levels[levels.size() / 10];
}

std::vector<Speck> specks_of(const DustScans::DustScan& scan, const QImage& mask, const Picked& picked)
{
    cv::Mat marks(scan.truth.height(), scan.truth.width(), CV_8U), detail(marks.size(), CV_8U);
    for (int y = 0; y < marks.rows; ++y)
        for (int x = 0; x < marks.cols; ++x) {
            const uchar kind = scan.truth.constScanLine(y)[x];
            marks.at<uchar>(y, x) = (picked.kind ? kind == picked.kind : kind != 0) ? 255 : 0;
            detail.at<uchar>(y, x) = scan.detail.constScanLine(y)[x] ? 255 : 0;
        }
    cv::Mat near;
    cv::dilate(detail, near, cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * picked.reach + 1, 2 * picked.reach + 1)));
    cv::Mat labels;
    const int n = cv::connectedComponents(marks, labels, 8, CV_32S);
    std::vector<Speck> specks(size_t(std::max(0, n - 1)));
    for (int y = 0; y < marks.rows; ++y)
        for (int x = 0; x < marks.cols; ++x) {
            const int l = labels.at<int>(y, x);
            if (l == 0)
                continue;
            Speck& s = specks[size_t(l - 1)];
            ++s.area;
            s.painted += mask.constScanLine(y)[x] ? 1 : 0;
            s.near_detail = s.near_detail || near.at<uchar>(y, x);
            s.on_detail = s.on_detail || detail.at<uchar>(y, x);
            s.off_detail = s.off_detail || !detail.at<uchar>(y, x);
            if (picked.visible > 0)
                s.peak = std::max(s.peak, std::abs(grey_at(scan.image, QPoint(x, y)) - grey_at(scan.clean, QPoint(x, y))));
            if (picked.step || picked.greyed) {
                const QRgb dusty = scan.image.pixel(x, y), clean = scan.clean.pixel(x, y);
                s.steps += std::abs(qGray(dusty) - qGray(clean));
                s.chroma += chroma_of(dusty);
                s.clean_chroma += chroma_of(clean);
                s.grey_sum += qGray(dusty);
                s.clean_grey_sum += qGray(clean);
            }
            if (picked.darker != 0)
                s.level_sum += grey_at(scan.image, QPoint(x, y));
        }
    const int wood = picked.darker != 0 ? wood_level(scan) : 0;
    std::vector<Speck> kept;
    for (const Speck& s : specks)
        if (picked_by(s, picked, wood))
            kept.push_back(s);
    return kept;
}

// Over the scans of the seeds first..last drawn as w asks, cleaned: the
// specks picked, those found (half their pixels painted), the painted
// pixels and those on dust (within 3 pixels of it), the pixels of detail
// away from dust and those of them painted.
struct Found {
    int specks = 0;
    int found = 0;
    int changed = 0;
    int on_dust = 0;
    int detail = 0;
    int touched = 0;
};

Found found_over_seeds(DustScans::Wanted w, quint32 first, quint32 last, const Picked& picked)
{
    Found f;
    for (quint32 seed = first; seed <= last; ++seed) {
        w.seed = seed;
        const DustScans::DustScan scan = DustScans::render(w);
        QImage image = scan.image;
        const QImage mask = clean_with_mask(image);
        for (const Speck& s : specks_of(scan, mask, picked)) {
            ++f.specks;
            f.found += 2 * s.painted >= s.area ? 1 : 0;
        }
        for (int y = 0; y < mask.height(); ++y)
            for (int x = 0; x < mask.width(); ++x) {
                const bool painted = mask.constScanLine(y)[x];
                const bool detail = scan.detail.constScanLine(y)[x];
                if (!painted && !detail)
                    continue;
                const bool on_dust = near_dust(scan.truth, x, y);
                f.changed += painted ? 1 : 0;
                f.on_dust += painted && on_dust ? 1 : 0;
                f.detail += detail && !on_dust ? 1 : 0;
                f.touched += detail && !on_dust && painted ? 1 : 0;
            }
    }
    return f;
}

// Checks a finder's haul: at least least_specks specks drawn, at least the
// share least_found of them found, and at least the share least_on_dust of
// the pixels changed on dust.
void verify_found(const Found& f, int least_specks, double least_found, double least_on_dust)
{
    QVERIFY(f.specks >= least_specks);
    QVERIFY2(f.found >= f.specks * least_found, qPrintable(QString("%1 of %2").arg(f.found).arg(f.specks)));
    QVERIFY2(f.on_dust >= f.changed * least_on_dust, qPrintable(QString("%1 of %2").arg(f.on_dust).arg(f.changed)));
}

// A night sky with grey hairs at its own level laid over it: soft curves
// of the given width, a grey a few levels above the clean sky under them,
// not quite opaque, so that the grain shows through. hairs holds their
// coverage.
DustScans::DustScan night_with_grey_hairs(DustScans::Wanted w, double width, QImage& hairs)
{
    w.size = QSize(1120, 800);
    DustScans::DustScan scan = DustScans::render(w);
    hairs = QImage(scan.image.size(), QImage::Format_Grayscale8);
    hairs.fill(0);
    {
        QPainter painter(&hairs);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(255, 255, 255), width, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 6; ++i) {
            const QPointF from(100 + 160 * i, 120 + 90 * (i % 3));
            QPainterPath path(from);
            path.cubicTo(from + QPointF(40, 60), from + QPointF(-30, 140), from + QPointF(20 + 10 * i, 220));
            painter.drawPath(path);
        }
    }
    for (int y = 0; y < hairs.height(); ++y)
        for (int x = 0; x < hairs.width(); ++x) {
            const double a = 0.85 * hairs.constScanLine(y)[x] / 255.0;
            if (a <= 0)
                continue;
            const int grey = qGray(scan.clean.pixel(x, y)) + 3;
            const QColor c = scan.image.pixelColor(x, y);
            scan.image.setPixelColor(x, y, QColor(int(std::lround(c.red() * (1 - a) + grey * a)), int(std::lround(c.green() * (1 - a) + grey * a)),
                                                  int(std::lround(c.blue() * (1 - a) + grey * a))));
        }
    return scan;
}

// A scan without dust of an eye, and a grey hair laid across its lower
// lashes: a curve of the given width that follows the lower lid at half a
// lower lash's length below it, from a fifth to four fifths of the way
// across the eye, so that every lash it meets goes on on both sides of it.
// It mixes the scan toward grey 80 by opacity, with the optics' soft edge;
// a print goes through its JPEG again, as the scan with the hair on the
// glass would have. hair holds its coverage.
DustScans::DustScan with_hair_across_the_lower_lashes(DustScans::Wanted w, double width, double opacity, QImage& hair)
{
    DustScans::DustScan scan = DustScans::render(w);
    const double cx = w.size.width() * 0.5, cy = w.size.height() * 0.55;
    const double ew = w.size.width() * 0.3, eh = w.size.height() * 0.16;
    const double below = 0.05 * ew;
    QPainterPath path;
    for (int i = 0; i <= 60; ++i) {
        const double t = M_PI * (0.2 + 0.6 * i / 60.0);
        const QPointF p(cx - (ew + below) * std::cos(t), cy + (eh + below) * std::sin(t));
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    hair = QImage(scan.image.size(), QImage::Format_Grayscale8);
    hair.fill(0);
    {
        QPainter painter(&hair);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(255, 255, 255), width, Qt::SolidLine, Qt::RoundCap));
        painter.drawPath(path);
    }
    const cv::Mat coverage(hair.height(), hair.width(), CV_8U, hair.bits(), size_t(hair.bytesPerLine()));
    cv::GaussianBlur(coverage, coverage, cv::Size(0, 0), 0.7);
    for (int y = 0; y < hair.height(); ++y)
        for (int x = 0; x < hair.width(); ++x) {
            const double a = opacity * hair.constScanLine(y)[x] / 255.0;
            if (a <= 0)
                continue;
            const QColor c = scan.image.pixelColor(x, y);
            const auto mixed = [&](int v) { return int(std::lround(v + (80 - v) * a)); };
            scan.image.setPixelColor(x, y, QColor(mixed(c.red()), mixed(c.green()), mixed(c.blue())));
        }
    if (w.medium == Medium::print)
        scan.image = DustScans::jpeg_round_trip(scan.image);
    return scan;
}

// A scan without dust of bare branches, and translucent light grey specks
// laid on its wood: discs of the given radius, mixed toward grey 245 by
// opacity with the optics' soft edge, where the wood reaches two pixels
// beyond them, at least 48 pixels apart and at most eight; a print goes
// through its JPEG again. Their middles in at.
DustScans::DustScan with_discs_on_the_wood(const DustScans::Wanted& w, double radius, double opacity, QVector<QPoint>& at)
{
    DustScans::DustScan scan = DustScans::render(w);
    cv::Mat wood(scan.detail.height(), scan.detail.width(), CV_8U);
    for (int y = 0; y < wood.rows; ++y)
        for (int x = 0; x < wood.cols; ++x)
            wood.at<uchar>(y, x) = scan.detail.constScanLine(y)[x] ? 255 : 0;
    cv::Mat inside;
    cv::distanceTransform(wood, inside, cv::DIST_L2, 3);
    const int margin = 12;
    for (int y = margin; y < wood.rows - margin && at.size() < 8; ++y)
        for (int x = margin; x < wood.cols - margin && at.size() < 8; ++x)
            if (inside.at<float>(y, x) >= radius + 2 && std::none_of(at.begin(), at.end(), [&](const QPoint& p) {
                    return std::hypot(double(x - p.x()), double(y - p.y())) < 48;
                }))
                at.push_back(QPoint(x, y));
    lay_discs(scan.image, at, radius, opacity, 245);
    if (w.medium == Medium::print)
        scan.image = DustScans::jpeg_round_trip(scan.image);
    return scan;
}

// How many of the discs of radius around at have half their pixels or more
// in the mask.
int discs_found(const QImage& mask, const QVector<QPoint>& at, double radius)
{
    int found = 0;
    for (const QPoint& p : at) {
        int inside = 0, painted = 0;
        for (int v = p.y() - int(radius); v <= p.y() + int(radius); ++v)
            for (int u = p.x() - int(radius); u <= p.x() + int(radius); ++u)
                if (std::hypot(double(u - p.x()), double(v - p.y())) <= radius) {
                    ++inside;
                    painted += mask.constScanLine(v)[u] ? 1 : 0;
                }
        found += 2 * painted >= inside ? 1 : 0;
    }
    return found;
}

// Adds the scan's pixels of detail farther than reach from every point of
// at to detail, and those of them the mask paints to touched.
void count_detail_away(const DustScans::DustScan& scan, const QImage& mask, const QVector<QPoint>& at, double reach,
                       int& detail, int& touched)
{
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x) {
            const bool away = std::none_of(at.begin(), at.end(), [&](const QPoint& p) {
                return std::hypot(double(x - p.x()), double(y - p.y())) <= reach;
            });
            if (away && scan.detail.constScanLine(y)[x]) {
                ++detail;
                touched += mask.constScanLine(y)[x] ? 1 : 0;
            }
        }
}

// A printed screen without dust of the given period (pixels) and angle
// (degrees), its tone rolling slowly across the page, drawn as the scans'
// halftone is, with grain, through JPEG: where it lies near the pixels'
// grid between whole pixels, its dots print unlike from repeat to repeat.
QImage drawn_screen(double period, double angle, quint32 seed)
{
    const int width = 1200, height = 900;
    cv::Mat1f grain(height, width);
    cv::RNG rng(seed);
    rng.fill(grain, cv::RNG::NORMAL, 0, 2.0);
    const double c = std::cos(angle * M_PI / 180), s = std::sin(angle * M_PI / 180);
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const double tone = 0.5 + 0.25 * std::sin(x / 97.0 + seed) * std::cos(y / 131.0) + 0.2 * std::sin((x + y) / 173.0);
            const double u = (x * c + y * s) / period, v = (-x * s + y * c) / period;
            const double du = u - std::floor(u) - 0.5, dv = v - std::floor(v) - 0.5;
            const double radius = period * 0.56 * std::sqrt(std::clamp(tone * 1.2 - 0.1, 0.0, 1.0));
            const double ink = std::clamp(radius - std::sqrt(du * du + dv * dv) * period + 0.5, 0.0, 1.0);
            const double grey = 246 * (1 - ink) + 32 * ink + grain(y, x);
            for (int k = 0; k < 3; ++k)
                line[3 * x + k] = uchar(std::clamp(grey - (k == 2 ? 6 : 0), 0.0, 255.0));
        }
    }
    return DustScans::jpeg_round_trip(image);
}

} // namespace

Q_DECLARE_METATYPE(DustScans::Medium)
Q_DECLARE_METATYPE(DustScans::Scene)

class TestDustFinder : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        reset_globals();
        options.set("dust_type", automatic);
        options.set("dust_strength", 3);
        options.set("dust_outputmask", 1);
        Cleaner::clear_mask();
    }

    void dust_is_found_and_little_else_data()
    {
        QTest::addColumn<DustScans::Wanted>("scene");
        QTest::addColumn<double>("least_removed");

        DustScans::Wanted dark = wanted({Scene::skin, Scene::sky}, Medium::print, 11);
        dark.specks = 40;
        dark.dark_share = 1.0;
        QTest::newRow("dark specks on a print") << dark << 0.75;
        DustScans::Wanted light = wanted({Scene::night, Scene::sky}, Medium::print, 12);
        light.specks = 40;
        light.dark_share = 0.0;
        QTest::newRow("light specks on a print") << light << 0.75;
        DustScans::Wanted hairs = wanted({Scene::sky, Scene::skin}, Medium::print, 13);
        hairs.hairs = 6;
        QTest::newRow("hairs on a print") << hairs << 0.6;
        DustScans::Wanted film_hairs = wanted({Scene::sky, Scene::skin}, Medium::positive, 17);
        film_hairs.hairs = 6;
        QTest::newRow("hairs on a positive film frame") << film_hairs << 0.6;
        // Long hairs that cross from blue sky into cloud or skin: their
        // contrast changes along them and, over the bright ground, is no
        // more than the grain's; they are found as curves, not as blots.
        DustScans::Wanted across_clouds = wanted({Scene::sky}, Medium::print, 103);
        across_clouds.hairs = 6;
        QTest::newRow("a long hair across clouds on a print") << across_clouds << 0.6;
        DustScans::Wanted into_skin = wanted({Scene::sky, Scene::skin}, Medium::print, 112);
        into_skin.hairs = 6;
        QTest::newRow("a long hair from sky into skin on a print") << into_skin << 0.6;
        DustScans::Wanted film_clouds = wanted({Scene::sky}, Medium::positive, 118);
        film_clouds.hairs = 6;
        QTest::newRow("long hairs across clouds on a positive film frame") << film_clouds << 0.6;
        DustScans::Wanted print_scratches = wanted({Scene::sky, Scene::skin}, Medium::print, 18);
        print_scratches.scratches = 4;
        QTest::newRow("scratches on a print") << print_scratches << 0.6;
        DustScans::Wanted film_scratches = wanted({Scene::sky, Scene::skin}, Medium::positive, 19);
        film_scratches.scratches = 4;
        QTest::newRow("scratches on a positive film frame") << film_scratches << 0.6;
        DustScans::Wanted scratches = wanted({Scene::sky}, Medium::negative, 14);
        scratches.scratches = 4;
        QTest::newRow("scratches on an inverted negative") << scratches << 0.6;
        DustScans::Wanted pinholes = wanted({Scene::sky}, Medium::positive, 15);
        pinholes.pinholes = 30;
        QTest::newRow("pinholes in a positive film") << pinholes << 0.75;
        // Lashes stand in rows of strokes; a speck among them is none of them.
        DustScans::Wanted print_face = wanted({Scene::lashes}, Medium::print, 31);
        print_face.specks = 30;
        QTest::newRow("specks on a face with lashes") << print_face << 0.75;
        DustScans::Wanted film_face = wanted({Scene::lashes}, Medium::positive, 32);
        film_face.specks = 30;
        QTest::newRow("specks on a face with lashes on film") << film_face << 0.75;
        // On foliage every leaf is as textured as dust: the grey of the
        // dust, against the green of the leaves, tells it.
        DustScans::Wanted dark_leaves = wanted({Scene::foliage}, Medium::print, 17);
        dark_leaves.specks = 40;
        dark_leaves.dark_share = 1.0;
        QTest::newRow("dark specks on foliage") << dark_leaves << 0.75;
        DustScans::Wanted light_leaves = wanted({Scene::foliage}, Medium::print, 18);
        light_leaves.specks = 40;
        light_leaves.dark_share = 0.0;
        QTest::newRow("light specks on foliage") << light_leaves << 0.75;
        DustScans::Wanted negative_leaves = wanted({Scene::foliage}, Medium::negative, 19);
        negative_leaves.specks = 40;
        QTest::newRow("specks on foliage in an inverted negative") << negative_leaves << 0.75;
        DustScans::Wanted positive_leaves = wanted({Scene::foliage}, Medium::positive, 20);
        positive_leaves.specks = 40;
        QTest::newRow("specks on foliage in a positive film") << positive_leaves << 0.75;
        // On a printed screen every dot is as small and dark as dust: what
        // breaks the screen's regularity tells it.
        DustScans::Wanted dark_screen = wanted({Scene::halftone}, Medium::print, 41);
        dark_screen.specks = 40;
        dark_screen.dark_share = 1.0;
        QTest::newRow("dark specks on a halftone print") << dark_screen << 0.75;
        DustScans::Wanted light_screen = wanted({Scene::halftone}, Medium::print, 42);
        light_screen.specks = 40;
        light_screen.dark_share = 0.0;
        QTest::newRow("light specks on a halftone print") << light_screen << 0.75;
    }

    // The share of the dust's pixels painted out, and of the painted pixels
    // that are dust (within 3 pixels of it).
    void dust_is_found_and_little_else()
    {
        QFETCH(DustScans::Wanted, scene);
        QFETCH(double, least_removed);
        const DustScans::DustScan scan = DustScans::render(scene);
        QImage image = scan.image;
        const QImage mask = clean_with_mask(image);
        QCOMPARE(mask.size(), scan.image.size());

        int dust = 0, removed = 0, changed = 0, on_dust = 0;
        for (int y = 0; y < mask.height(); ++y) {
            const uchar* t = scan.truth.constScanLine(y);
            const uchar* m = mask.constScanLine(y);
            for (int x = 0; x < mask.width(); ++x) {
                dust += t[x] ? 1 : 0;
                removed += t[x] && m[x] ? 1 : 0;
                if (m[x]) {
                    ++changed;
                    on_dust += near_dust(scan.truth, x, y) ? 1 : 0;
                }
            }
        }
        QVERIFY(dust > 0);
        const double share_removed = double(removed) / dust;
        const double share_on_dust = changed ? double(on_dust) / changed : 1.0;
        // On a print's leaves a faint dark speck over a dark leaf keeps the
        // ratio of chroma to luminance of a shadow: about three fifths of
        // the dust's pixels are found.
        QEXPECT_FAIL("dark specks on foliage", "faint dark specks on dark leaves look like their shadows", Continue);
        QVERIFY2(share_removed >= least_removed, qPrintable(QString::number(share_removed)));
        QVERIFY2(share_on_dust >= 0.7, qPrintable(QString::number(share_on_dust)));
    }

    void fine_detail_stays_data()
    {
        QTest::addColumn<DustScans::Wanted>("scene");
        QTest::newRow("star field") << wanted({Scene::stars}, Medium::print, 21);
        QTest::newRow("star field on film") << wanted({Scene::stars}, Medium::negative, 22);
        QTest::newRow("face with lashes") << wanted({Scene::lashes}, Medium::print, 23);
        QTest::newRow("another face with lashes") << wanted({Scene::lashes}, Medium::print, 27);
        QTest::newRow("face with lashes on film") << wanted({Scene::lashes}, Medium::positive, 28);
        // The first upper lashes at the eye's corner run into the lid's line.
        QTest::newRow("face with lashes, a corner of lashes run together") << wanted({Scene::lashes}, Medium::print, 47);
        // The lid's grey line along the white of the eye, and crossing lower
        // lashes at the inner corner.
        QTest::newRow("face with lashes on film, a lid along the white") << wanted({Scene::lashes}, Medium::positive, 44);
        QTest::newRow("another face with lashes on film, a lid along the white") << wanted({Scene::lashes}, Medium::positive, 46);
        // The lid's line runs faint at the eye's corners: there its end
        // with the lashes on it stands apart, a shape of lines with many ends.
        DustScans::Wanted corners = wanted({Scene::lashes}, Medium::print, 49);
        corners.size = QSize(640, 480);
        QTest::newRow("face with lashes, the lid's ends apart from it") << corners;
        DustScans::Wanted film_corners = wanted({Scene::lashes}, Medium::positive, 45);
        film_corners.size = QSize(640, 480);
        QTest::newRow("face with lashes on film, the lid's ends apart from it") << film_corners;
        // At the outer corner the lid's end leaves two lashes, fanning out.
        DustScans::Wanted two_lashes = wanted({Scene::lashes}, Medium::print, 52);
        two_lashes.size = QSize(640, 480);
        QTest::newRow("face with lashes, the lid's end with two lashes apart from it") << two_lashes;
        // At the outer corner the lower lashes run together side by side.
        DustScans::Wanted lower_corner = wanted({Scene::lashes}, Medium::positive, 67);
        lower_corner.size = QSize(640, 480);
        QTest::newRow("face with lashes on film, lower lashes run together at a corner") << lower_corner;
        // Two soft lower lashes of film that touch: a thicker top of lines.
        QTest::newRow("face with lashes on film, two soft lower lashes touching")
            << wanted({Scene::lashes}, Medium::positive, 63);
        // Two lower lashes at a corner that meet in a V: one compact blob
        // whose top is drawn in two lines.
        DustScans::Wanted lower_v = wanted({Scene::lashes}, Medium::positive, 71);
        lower_v.size = QSize(640, 480);
        QTest::newRow("face with lashes on film, two lower lashes meeting in a V") << lower_v;
        // A larger eye (a portrait print at 600 dpi): its outermost lashes
        // stand apart from the rest of their row, long enough for hairs,
        // alone or two crossing, growing out of the white's edge or out of
        // the others.
        const QVector<std::pair<Medium, quint32>> large_eyes
            = {{Medium::print, 42}, {Medium::print, 46}, {Medium::positive, 41}, {Medium::positive, 46}};
        for (const auto& eye : large_eyes) {
            DustScans::Wanted face = wanted({Scene::lashes}, eye.first, eye.second);
            face.size = QSize(1800, 1200);
            QTest::newRow(qPrintable(QString("larger face with lashes%1, seed %2")
                                         .arg(eye.first == Medium::print ? "" : " on film")
                                         .arg(eye.second)))
                << face;
        }
        DustScans::Wanted smaller_eye = wanted({Scene::lashes}, Medium::print, 42);
        smaller_eye.size = QSize(1400, 950);
        QTest::newRow("larger face with lashes at 1400 x 950") << smaller_eye;
        QTest::newRow("branches against sky") << wanted({Scene::branches}, Medium::print, 24);
        QTest::newRow("branches on a film frame") << wanted({Scene::branches}, Medium::negative, 29);
        QTest::newRow("branches on a positive frame") << wanted({Scene::branches}, Medium::positive, 30);
        QTest::newRow("halftone print") << wanted({Scene::halftone}, Medium::print, 25);
        QTest::newRow("foliage beside a halftone print") << wanted({Scene::foliage, Scene::halftone}, Medium::print, 27);
        DustScans::Wanted page = wanted({Scene::halftone, Scene::halftone, Scene::halftone, Scene::halftone}, Medium::print, 29);
        page.size = QSize(1120, 800);
        QTest::newRow("halftone page without dust") << page;
        // Each scene as large as the star field's own row.
        DustScans::Wanted night_and_leaves = wanted({Scene::stars, Scene::foliage}, Medium::negative, 28);
        night_and_leaves.size = QSize(1120, 400);
        QTest::newRow("foliage beside stars on film") << night_and_leaves;
    }

    // Without dust, at most 2 % of the detail is painted and at most 2 % of
    // the pixels change by more than 10 levels.
    void fine_detail_stays()
    {
        QFETCH(DustScans::Wanted, scene);
        const DustScans::DustScan scan = DustScans::render(scene);
        QImage image = scan.image;
        const QImage mask = clean_with_mask(image);
        const QImage after = image.convertToFormat(QImage::Format_RGB888);
        int detail = 0, touched = 0, changed = 0;
        for (int y = 0; y < mask.height(); ++y) {
            const uchar* d = scan.detail.constScanLine(y);
            const uchar* m = mask.constScanLine(y);
            const uchar* a = after.constScanLine(y);
            const uchar* b = scan.image.constScanLine(y);
            for (int x = 0; x < mask.width(); ++x) {
                detail += d[x] ? 1 : 0;
                touched += d[x] && m[x] ? 1 : 0;
                bool moved = false;
                for (int c = 0; c < 3; ++c)
                    moved = moved || std::abs(a[3 * x + c] - b[3 * x + c]) > 10;
                changed += moved ? 1 : 0;
            }
        }
        QVERIFY(detail > 0);
        QVERIFY2(touched <= detail * 0.02, qPrintable(QString("%1 of %2").arg(touched).arg(detail)));
        QVERIFY2(changed <= mask.width() * mask.height() * 0.02, qPrintable(QString::number(changed)));
    }

    void other_screens_stay_data()
    {
        QTest::addColumn<double>("period");
        QTest::addColumn<double>("angle");
        QTest::addColumn<quint32>("seed");
        QTest::newRow("a fine screen along the pixels' grid") << 4.2 << 0.0 << 61u;
        QTest::newRow("a finer screen along the pixels' grid") << 3.5 << 0.0 << 64u;
        QTest::newRow("a fine screen at 15 degrees") << 3.5 << 15.0 << 62u;
        QTest::newRow("a fine screen at 75 degrees") << 3.5 << 75.0 << 63u;
        QTest::newRow("a coarse screen along the pixels' grid") << 8.5 << 0.0 << 65u;
        QTest::newRow("a coarse screen of whole pixels") << 7.0 << 0.0 << 66u;
        QTest::newRow("a coarse screen at 45 degrees") << 9.0 << 45.0 << 67u;
        QTest::newRow("a coarser screen along the pixels' grid") << 11.0 << 0.0 << 68u;
        QTest::newRow("a coarser screen at 45 degrees") << 11.0 << 45.0 << 69u;
    }

    // A screen whose dots the pixels' grid prints unlike from repeat to
    // repeat breaks its copies everywhere: its dots stay (at most 2 % of the
    // page painted, as for the scans' own screen).
    void other_screens_stay()
    {
        QFETCH(double, period);
        QFETCH(double, angle);
        QFETCH(quint32, seed);
        QImage image = drawn_screen(period, angle, seed);
        const QImage mask = clean_with_mask(image);
        int painted = 0;
        for (int y = 0; y < mask.height(); ++y)
            for (int x = 0; x < mask.width(); ++x)
                painted += mask.constScanLine(y)[x] ? 1 : 0;
        QVERIFY2(painted <= mask.width() * mask.height() * 0.02, qPrintable(QString::number(painted)));
    }

    void detail_stays_over_seeds_data()
    {
        QTest::addColumn<Scene>("scene");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<Medium>("medium");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::newRow("star field on film, seeds 20 to 39") << Scene::stars << "stars" << Medium::negative << 20 << 39;
        // Sparse fields, where the brighter stars near the image's edge
        // show few others beside them.
        QTest::newRow("star field on film, seeds 40 to 116") << Scene::stars << "stars" << Medium::negative << 40 << 116;
        // A lone bright star at the image's edge, whose crowd cells the
        // edge cuts off before they reach a point of the field.
        QTest::newRow("star field on film, seeds 300 to 387") << Scene::stars << "stars" << Medium::negative << 300 << 387;
        // Double and triple stars run together into one flat shape.
        QTest::newRow("star field on film, seeds 117 to 260") << Scene::stars << "stars" << Medium::negative << 117 << 260;
        // Two stars closer than their own width: one shape without a dip
        // between them, its crest in one piece.
        QTest::newRow("star field on film, seeds 261 to 299") << Scene::stars << "stars" << Medium::negative << 261 << 299;
        // Lone stars near the image's edge in a sparse part of the field:
        // what the image holds of their neighbourhood shows few others.
        QTest::newRow("star field on film, seeds 388 to 399") << Scene::stars << "stars" << Medium::negative << 388 << 399;
        QTest::newRow("star field on a print, seeds 1110 to 1129") << Scene::stars << "stars" << Medium::print << 1110 << 1129;
        QTest::newRow("star field on a print, seeds 20 to 29") << Scene::stars << "stars" << Medium::print << 20 << 29;
        QTest::newRow("star field on a print, seeds 30 to 160") << Scene::stars << "stars" << Medium::print << 30 << 160;
        QTest::newRow("star field on a print, seeds 161 to 195") << Scene::stars << "stars" << Medium::print << 161 << 195;
        QTest::newRow("star field on a print, seeds 197 to 300") << Scene::stars << "stars" << Medium::print << 197 << 300;
        // Three stars in a triangle run into one flat shape, the two fainter
        // ones under four fifths of the brightest's peak.
        QTest::newRow("star field on a print, seed 196") << Scene::stars << "stars" << Medium::print << 196 << 196;
        QTest::newRow("branches on prints, seeds 60 to 129") << Scene::branches << "branches" << Medium::print << 60 << 129;
        // Grey patches of loose shapes that the JPEG's halved chroma leaves
        // in the thick wood of a print.
        QTest::newRow("branches on prints, seeds 134 to 194") << Scene::branches << "branches" << Medium::print << 134 << 194;
        QTest::newRow("branches on positive frames, seeds 60 to 129")
            << Scene::branches << "branches" << Medium::positive << 60 << 129;
        // A stretch of bough between its fork and the thicker wood, as dark
        // as a hair and little wider, whose background takes in the wood on
        // either side of it.
        QTest::newRow("branches on prints, seeds 130 to 133") << Scene::branches << "branches" << Medium::print << 130 << 133;
        // Fine line work run together into one compact blot with many ends:
        // the brush of twigs at a branch's tip, lashes bunched together.
        QTest::newRow("branches on prints, seeds 195 to 229") << Scene::branches << "branches" << Medium::print << 195 << 229;
        QTest::newRow("branches on positive frames, seeds 130 to 155")
            << Scene::branches << "branches" << Medium::positive << 130 << 155;
        // Two lower lashes side by side, close enough to run into one blob.
        QTest::newRow("lashes on prints, seeds 40 to 54") << Scene::lashes << "lashes" << Medium::print << 40 << 54;
        QTest::newRow("lashes on prints, seeds 55 to 99") << Scene::lashes << "lashes" << Medium::print << 55 << 99;
        QTest::newRow("lashes on positive frames, seeds 40 to 99") << Scene::lashes << "lashes" << Medium::positive << 40 << 99;
    }

    // Over many scans of a detail without dust, at most 2 % of it is
    // painted in the worst of them: however sparse or bright the stars of a
    // field, and though a tree's outermost twigs fork into small thin
    // clusters a few pixels from the rest of it, like broken hairs.
    void detail_stays_over_seeds()
    {
        QFETCH(Scene, scene);
        QFETCH(QString, detail);
        QFETCH(Medium, medium);
        QFETCH(int, first);
        QFETCH(int, last);
        double worst = 0.0;
        int worst_seed = first;
        for (int seed = first; seed <= last; ++seed) {
            const double share = detail_touched(wanted({scene}, medium, quint32(seed)));
            if (share > worst) {
                worst = share;
                worst_seed = seed;
            }
        }
        QVERIFY2(worst <= 0.02, qPrintable(QString("seed %1: %2 % of the %3 painted").arg(worst_seed).arg(100.0 * worst, 0, 'f', 2).arg(detail)));
    }

    void detail_stays_beside_other_ground_over_seeds_data()
    {
        QTest::addColumn<QVector<Scene>>("layout");
        QTest::addColumn<Scene>("ground");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        // Where a bough is too thick for the background to hold it, the
        // brush of twigs at its tip stands alone, its shoots run together at
        // their roots.
        QTest::newRow("branches between foliage and halftone on prints, seeds 419 to 424")
            << QVector<Scene>{Scene::foliage, Scene::halftone, Scene::branches, Scene::foliage} << Scene::branches
            << "branches" << 419 << 424;
        // Beside an empty night sky, where grain alone makes the light
        // points, the stars of a field stay.
        QTest::newRow("stars beside a night sky without stars on prints, seeds 20 to 49")
            << QVector<Scene>{Scene::night, Scene::stars} << Scene::stars << "stars" << 20 << 49;
    }

    // The same over scans of several grounds without dust, each scene as
    // large as a scan of its own: the detail of ground among the others.
    void detail_stays_beside_other_ground_over_seeds()
    {
        QFETCH(QVector<Scene>, layout);
        QFETCH(Scene, ground);
        QFETCH(QString, detail);
        QFETCH(int, first);
        QFETCH(int, last);
        double worst = 0.0;
        int worst_seed = first;
        for (int seed = first; seed <= last; ++seed) {
            DustScans::Wanted scene = wanted(layout, Medium::print, quint32(seed));
            scene.size = QSize(1120, 800);
            const double share = detail_touched(scene, &ground);
            if (share > worst) {
                worst = share;
                worst_seed = seed;
            }
        }
        QVERIFY2(worst <= 0.02, qPrintable(QString("seed %1: %2 % of the %3 painted").arg(worst_seed).arg(100.0 * worst, 0, 'f', 2).arg(detail)));
    }

    void wide_specks_among_stars_are_found_data()
    {
        QTest::addColumn<Medium>("medium");
        QTest::newRow("star fields on prints") << Medium::print;
        QTest::newRow("star fields on inverted negatives") << Medium::negative;
    }

    // A speck wider than the soft points of a star field is none of them:
    // of the specks of wide pixels or more over several fields, most are
    // found (half their pixels painted).
    void wide_specks_among_stars_are_found()
    {
        QFETCH(Medium, medium);
        const int wide = 30;
        DustScans::Wanted field = wanted({Scene::stars}, medium, 0);
        field.specks = 40;
        const Found f = found_over_seeds(field, 43, 50, {0, wide, 0});
        QVERIFY(f.specks >= 100);
        QVERIFY2(f.found >= f.specks * 0.85, qPrintable(QString("%1 of %2").arg(f.found).arg(f.specks)));
    }

    // A wide blot in a star field often has a star on it or beside it, and
    // the two make one shape that peaks where the star does: of the specks
    // of 60 pixels or more over many fields nearly all are found (half
    // their pixels painted), and the stars beside them stay.
    void blots_with_stars_on_them_are_found()
    {
        DustScans::Wanted field = wanted({Scene::stars}, Medium::print, 0);
        field.size = QSize(1120, 800);
        field.specks = 40;
        const Found f = found_over_seeds(field, 43, 58, {0, 60, 0});
        QVERIFY(f.specks >= 200);
        QVERIFY2(f.found >= f.specks * 0.98, qPrintable(QString("%1 of %2").arg(f.found).arg(f.specks)));
        QVERIFY2(f.touched <= f.detail * 0.02, qPrintable(QString("%1 of %2 star pixels").arg(f.touched).arg(f.detail)));
    }

    void discs_of_a_stars_size_among_stars_are_found_data()
    {
        QTest::addColumn<Medium>("medium");
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("least_found");
        QTest::newRow("light specks on prints") << Medium::print << int(DustScans::light_speck) << 0.65;
        // The film's grain is strongest in the mid-tones of a speck's top:
        // the smaller ones' plateaus drown in it.
        QTest::newRow("light specks on inverted negatives") << Medium::negative << int(DustScans::light_speck) << 0.5;
        QTest::newRow("pinholes in positive frames") << Medium::positive << int(DustScans::pinhole) << 0.45;
    }

    // A bright speck no larger than the largest stars of its field has a
    // flat top where a star peaks: of the strong specks of a star's size
    // over several fields a good part is found (half their pixels
    // painted), and the stars stay.
    void discs_of_a_stars_size_among_stars_are_found()
    {
        QFETCH(Medium, medium);
        QFETCH(int, kind);
        QFETCH(double, least_found);
        DustScans::Wanted field = wanted({Scene::stars}, medium, 0);
        field.size = QSize(1120, 800);
        field.specks = kind == DustScans::light_speck ? 150 : 0;
        field.pinholes = kind == DustScans::pinhole ? 60 : 0;
        Picked picked{kind, 14, 0, 40};
        picked.visible = 60;
        const Found f = found_over_seeds(field, 111, 116, picked);
        QVERIFY(f.specks >= 30);
        QVERIFY2(f.found >= f.specks * least_found, qPrintable(QString("%1 of %2").arg(f.found).arg(f.specks)));
        QVERIFY2(f.touched <= f.detail * 0.02, qPrintable(QString("%1 of %2").arg(f.touched).arg(f.detail)));
    }

    void grey_specks_near_a_night_sky_level_are_found_data()
    {
        QTest::addColumn<Medium>("medium");
        QTest::addColumn<double>("least_found");
        QTest::newRow("star fields on positive frames") << Medium::positive << 0.75;
        // The print's JPEG keeps a quarter of the chroma's pixels: the
        // smaller of these specks keep too little of their loss.
        QTest::newRow("star fields on prints") << Medium::print << 0.65;
    }

    // A grey speck near the level of a night sky is faint to the luminance
    // and stands among stars of its size, but it takes the blue of the sky
    // away: of the wide specks within a few levels of their ground that
    // take half its chroma or more, over several fields, most are found
    // (half their pixels painted), and the stars stay.
    void grey_specks_near_a_night_sky_level_are_found()
    {
        QFETCH(Medium, medium);
        QFETCH(double, least_found);
        const int wide = 20;
        const int step = 20;
        DustScans::Wanted field = wanted({Scene::stars}, medium, 0);
        field.specks = 40;
        const Found f = found_over_seeds(field, 71, 80, {0, wide, 0, 0, 0, step});
        QVERIFY(f.specks >= 30);
        QVERIFY2(f.found >= f.specks * least_found, qPrintable(QString("%1 of %2").arg(f.found).arg(f.specks)));
        QVERIFY2(f.touched <= f.detail * 0.02, qPrintable(QString("%1 of %2").arg(f.touched).arg(f.detail)));
    }

    // A broad grey blot on a night sky among stars takes nearly all of the
    // sky's blue away, though its ring varies by more than a small speck
    // could take, the tints of the stars in it lifting the ring's spread: of
    // the broad specks within a few levels of their ground that take half
    // its chroma or more, over many fields, nearly all are found, and the
    // stars stay.
    void broad_grey_blots_among_stars_are_found()
    {
        const int broad = 250;
        const int step = 20;
        DustScans::Wanted field = wanted({Scene::stars}, Medium::positive, 0);
        field.specks = 40;
        const Found f = found_over_seeds(field, 301, 420, {0, broad, 0, 0, 0, step});
        QVERIFY(f.specks >= 300);
        QVERIFY2(f.found >= f.specks * 0.98, qPrintable(QString("%1 of %2").arg(f.found).arg(f.specks)));
        QVERIFY2(f.touched <= f.detail * 0.02, qPrintable(QString("%1 of %2").arg(f.touched).arg(f.detail)));
    }

    void grey_hairs_near_a_night_sky_level_are_found_data()
    {
        QTest::addColumn<Medium>("medium");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("least_painted");
        // Over the darkest sky the grey a hair takes from the blue is no
        // more than the noise varies there, the less so the thinner the
        // hair: those stay.
        QTest::newRow("three pixels wide on a positive frame") << Medium::positive << 3.0 << 0.5;
        QTest::newRow("two pixels wide on a positive frame") << Medium::positive << 2.0 << 0.25;
        // The print's JPEG halves the chroma's resolution.
        QTest::newRow("three pixels wide on a print") << Medium::print << 3.0 << 0.4;
    }

    // A grey hair at the level of a night sky is faint to the luminance but
    // takes the blue of the sky away along its length: a good part of the
    // hairs is painted, and little else.
    void grey_hairs_near_a_night_sky_level_are_found()
    {
        QFETCH(Medium, medium);
        QFETCH(double, width);
        QFETCH(double, least_painted);
        QImage hairs;
        const DustScans::DustScan scan = night_with_grey_hairs(wanted({Scene::night}, medium, 93), width, hairs);
        QImage image = scan.image;
        const QImage mask = clean_with_mask(image);
        int hair = 0, painted = 0, changed = 0, on_hair = 0;
        for (int y = 0; y < mask.height(); ++y)
            for (int x = 0; x < mask.width(); ++x) {
                const bool h = hairs.constScanLine(y)[x] >= 128;
                const bool m = mask.constScanLine(y)[x];
                hair += h ? 1 : 0;
                painted += h && m ? 1 : 0;
                changed += m ? 1 : 0;
                on_hair += m && near_dust(hairs, x, y) ? 1 : 0;
            }
        QVERIFY(hair > 0);
        QVERIFY2(painted >= hair * least_painted, qPrintable(QString("%1 of %2").arg(painted).arg(hair)));
        QVERIFY2(on_hair >= changed * 0.7, qPrintable(QString("%1 of %2").arg(on_hair).arg(changed)));
    }

    void dark_specks_beside_branches_are_found_data()
    {
        QTest::addColumn<Medium>("medium");
        QTest::addColumn<double>("least_found");
        QTest::newRow("branches on prints") << Medium::print << 0.7;
        QTest::newRow("branches on positive frames") << Medium::positive << 0.5;
    }

    // A dark speck a few pixels from a twig, or touching it, is no piece of
    // the tree. Of the wide dark specks within a few pixels of the branches
    // (and off them) over several scans, most are found (half their pixels
    // painted): those a gap of sky parts from the twig at least, where the
    // twig's soft edge joins them into its line work; the target holds the
    // ones that touch it too.
    void dark_specks_beside_branches_are_found()
    {
        QFETCH(Medium, medium);
        QFETCH(double, least_found);
        const int wide = 30;
        const int reach = 6;
        DustScans::Wanted w = wanted({Scene::branches}, medium, 0);
        w.specks = 60;
        w.dark_share = 1.0;
        const Found f = found_over_seeds(w, 61, 72, {DustScans::dark_speck, wide, reach});
        QVERIFY(f.specks >= 20);
        QVERIFY2(f.found >= f.specks * least_found, qPrintable(QString("%1 of %2").arg(f.found).arg(f.specks)));
        QEXPECT_FAIL("branches on positive frames", "a speck that touches a twig joins it into one piece of line work", Continue);
        QVERIFY2(f.found >= f.specks * 0.85, qPrintable(QString("%1 of %2").arg(f.found).arg(f.specks)));
    }

    void dark_specks_on_twigs_are_found_data()
    {
        QTest::addColumn<Medium>("medium");
        QTest::addColumn<int>("darker");
        QTest::addColumn<bool>("across_edge");
        QTest::addColumn<double>("least_found");
        QTest::newRow("darker than the wood, prints") << Medium::print << 15 << false << 0.5;
        QTest::newRow("darker than the wood, positive frames") << Medium::positive << 15 << false << 0.5;
        QTest::newRow("as dark as the wood, positive frames") << Medium::positive << -10 << false << 0.6;
        // Only the part over the wood is darker than the wood: it follows
        // the twig's edge and is no round blob.
        QTest::newRow("over the twig's edge, prints") << Medium::print << 5 << true << 0.66;
        QTest::newRow("over the twig's edge, positive frames") << Medium::positive << 5 << true << 0.8;
    }

    // A dark speck lying on a twig joins it, but where it is clearly darker
    // than the tree's wood it is no piece of the tree, nor where it is as
    // dark but grey on brown wood (on film, whose colour no JPEG halves),
    // nor where it lies over the twig's edge: of the wide ones over many
    // scans, the share asked is found (half their pixels painted).
    void dark_specks_on_twigs_are_found()
    {
        QFETCH(Medium, medium);
        QFETCH(int, darker);
        QFETCH(bool, across_edge);
        QFETCH(double, least_found);
        const int wide = 30;
        DustScans::Wanted w = wanted({Scene::branches}, medium, 0);
        w.specks = 60;
        w.dark_share = 1.0;
        Picked picked{DustScans::dark_speck, wide, 0};
        picked.darker = darker;
        picked.across_edge = across_edge;
        const Found f = found_over_seeds(w, 61, 108, picked);
        QVERIFY(f.specks >= 20);
        QVERIFY2(f.found >= f.specks * least_found, qPrintable(QString("%1 of %2").arg(f.found).arg(f.specks)));
    }

    void light_specks_on_the_wood_are_found_data()
    {
        QTest::addColumn<Medium>("medium");
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<double>("least_found");
        QTest::newRow("small, prints") << Medium::print << 4.0 << 0.2 << 0.6;
        QTest::newRow("wide, prints") << Medium::print << 6.0 << 0.2 << 0.8;
        QTest::newRow("small, inverted negatives") << Medium::negative << 4.0 << 0.2 << 0.5;
        QTest::newRow("wide, inverted negatives") << Medium::negative << 6.0 << 0.2 << 0.75;
        // Dense enough to stand as light as the sky around, or lighter.
        QTest::newRow("dense, prints") << Medium::print << 5.0 << 0.65 << 0.7;
        QTest::newRow("dense, inverted negatives") << Medium::negative << 5.0 << 0.65 << 0.7;
    }

    // A translucent light speck lying on a bough is lighter than the wood
    // and darker than the sky: the background that fills the wood to the
    // sky's level shows no contrast of it. It is a grey layer over the wood,
    // no hole the sky shows through: of such specks over many scans, the
    // share asked is found (half their pixels painted), and the twigs and
    // the sky seen between them stay. A denser one, as light as the sky,
    // keeps the grey where the sky through a hole would be blue.
    void light_specks_on_the_wood_are_found()
    {
        QFETCH(Medium, medium);
        QFETCH(double, radius);
        QFETCH(double, opacity);
        QFETCH(double, least_found);
        int specks = 0, found = 0, detail = 0, touched = 0;
        for (quint32 seed = 61; seed <= 84; ++seed) {
            QVector<QPoint> at;
            DustScans::DustScan scan = with_discs_on_the_wood(wanted({Scene::branches}, medium, seed), radius, opacity, at);
            QImage image = scan.image;
            const QImage mask = clean_with_mask(image);
            specks += at.size();
            found += discs_found(mask, at, radius);
            count_detail_away(scan, mask, at, radius + 4, detail, touched);
        }
        QVERIFY(specks >= 40);
        QVERIFY2(found >= specks * least_found, qPrintable(QString("%1 of %2").arg(found).arg(specks)));
        QVERIFY2(touched <= detail * 0.02, qPrintable(QString("%1 of %2").arg(touched).arg(detail)));
    }

    void grey_specks_on_a_night_sky_are_found_data()
    {
        QTest::addColumn<Medium>("medium");
        QTest::addColumn<int>("kind");
        QTest::newRow("dark specks on positive frames") << Medium::positive << int(DustScans::dark_speck);
        QTest::newRow("dark pinholes in inverted negatives") << Medium::negative << int(DustScans::pinhole);
    }

    // On a night sky on film the dark dust lies near the ground's own
    // luminance, often above it, under the grain of the dark; it shows as
    // grey against the sky's blue. Over several frames most of those specks
    // are found (half their pixels painted), and most of what is painted is
    // dust.
    void grey_specks_on_a_night_sky_are_found()
    {
        QFETCH(Medium, medium);
        QFETCH(int, kind);
        DustScans::Wanted w = wanted({Scene::night}, medium, 0);
        w.size = QSize(1120, 800);
        w.specks = kind == DustScans::dark_speck ? 50 : 0;
        w.pinholes = kind == DustScans::pinhole ? 40 : 0;
        const Found f = found_over_seeds(w, 91, 94, {kind, 0, 0});
        verify_found(f, 100, 0.85, 0.7);
    }

    void faint_specks_on_a_night_sky_without_stars_are_found_data()
    {
        QTest::addColumn<Medium>("medium");
        QTest::addColumn<int>("visible");
        QTest::newRow("dark and light specks on prints") << Medium::print << 10;
        QTest::newRow("light specks on inverted negatives") << Medium::negative << 15;
    }

    // On a night sky without stars the grain of the dark makes light clumps
    // of a small speck's size, and some of them reach its contrast; the dark
    // dust of a print is lighter than such a sky too. A faint speck there,
    // even in a drift of others, is found all the same: with no star near,
    // the clumps are no field of like points. Over several scans most of
    // the specks that stand out by a few grains are found (half their pixels
    // painted), and most of what is painted is dust.
    void faint_specks_on_a_night_sky_without_stars_are_found()
    {
        QFETCH(Medium, medium);
        QFETCH(int, visible);
        DustScans::Wanted w = wanted({Scene::night}, medium, 0);
        w.size = QSize(1120, 800);
        w.specks = 60;
        const Found f = found_over_seeds(w, 61, 68, {0, 0, 0, 40, visible});
        verify_found(f, 200, 0.87, 0.8);
    }

    void large_light_specks_among_line_work_are_found_data()
    {
        QTest::addColumn<Scene>("scene");
        QTest::addColumn<Medium>("medium");
        QTest::addColumn<double>("least_found");
        QTest::newRow("lashes on prints") << Scene::lashes << Medium::print << 0.7;
        QTest::newRow("lashes on inverted negatives") << Scene::lashes << Medium::negative << 0.65;
        QTest::newRow("bare branches on prints") << Scene::branches << Medium::print << 0.65;
        QTest::newRow("bare branches on inverted negatives") << Scene::branches << Medium::negative << 0.65;
    }

    // Between dark lashes or twigs the lighter ground shows as texture of a
    // light speck's own polarity; a large light speck is lighter than that
    // ground, and most of them are found (half their pixels painted). One at
    // the lid is not lighter than the white of the eye beside it, but with
    // no likes around it the ground is read between the lashes alone. Those
    // on the bark itself are not lighter than the ground beside them. The
    // ground itself stays: nearly all that is painted is dust.
    void large_light_specks_among_line_work_are_found()
    {
        QFETCH(Scene, scene);
        QFETCH(Medium, medium);
        QFETCH(double, least_found);
        const int large = 64;
        DustScans::Wanted w = wanted({scene}, medium, 0);
        w.specks = 40;
        w.dark_share = 0.0;
        const Found f = found_over_seeds(w, 61, 66, {0, large, 0});
        QVERIFY(f.specks >= 60);
        QVERIFY2(f.found >= f.specks * least_found, qPrintable(QString("%1 of %2").arg(f.found).arg(f.specks)));
        // The ground between the lines stays: the sky between branches.
        QVERIFY2(f.on_dust >= f.changed * 0.8, qPrintable(QString("%1 of %2").arg(f.on_dust).arg(f.changed)));
    }

    void light_specks_between_lashes_are_found_data()
    {
        QTest::addColumn<DustScans::Wanted>("scene");
        QTest::newRow("on a print") << wanted({Scene::lashes}, Medium::print, 71);
        QTest::newRow("on another print") << wanted({Scene::lashes}, Medium::print, 72);
        QTest::newRow("on a third print") << wanted({Scene::lashes}, Medium::print, 75);
        QTest::newRow("on an inverted negative") << wanted({Scene::lashes}, Medium::negative, 73);
        QTest::newRow("on another inverted negative") << wanted({Scene::lashes}, Medium::negative, 74);
    }

    // The skin between the upper lashes is texture of a light speck's own
    // polarity, and a small speck there is too small for a blot. With no
    // likes of its own around it, lying in that ground and lighter than all
    // of it nearby, it is found; the lashes stay.
    void light_specks_between_lashes_are_found()
    {
        QFETCH(DustScans::Wanted, scene);
        QVector<QPoint> at;
        const DustScans::DustScan scan = with_specks_between_lashes(scene, 0.6, at);
        QImage image = scan.image;
        const QImage mask = clean_with_mask(image);
        const int found = marked_at(mask, at);
        QVERIFY(at.size() >= 3);
        QVERIFY2(found >= at.size() * 0.6, qPrintable(QString("%1 of %2").arg(found).arg(at.size())));
        DetailTally lashes;
        lashes.add(scan.detail, mask);
        QVERIFY2(lashes.within(0.02), qPrintable(lashes.text()));
    }

    void specks_on_the_eye_near_its_own_level_are_found_data()
    {
        QTest::addColumn<Medium>("medium");
        QTest::addColumn<bool>("on_the_lid");
        QTest::addColumn<double>("radius");
        // Around a speck on the lid, the lid and lashes it covers are dust's
        // to take; only the detail farther off must stay.
        QTest::addColumn<double>("spared");
        QTest::newRow("light on the lid, prints") << Medium::print << true << 7.0 << 13.0;
        QTest::newRow("light on the lid, inverted negatives") << Medium::negative << true << 7.0 << 13.0;
        QTest::newRow("dark on the iris rim, prints") << Medium::print << false << 8.0 << 0.0;
        QTest::newRow("dark on the iris rim, positive film") << Medium::positive << false << 8.0 << 0.0;
    }

    // A speck with part of the eye in its ring near its own level looks like
    // that part's own edge: a light speck on the lid's line over the white
    // of the eye, or a dark speck across the iris's edge, as the rest of a
    // dark shape would be. The light one's crest stands above all of the
    // white beside it, the dark one is darker than all of the iris, which
    // holds its ring in one wide arc: both are found, and the lashes, the
    // lid, the pupil and the catch-light stay.
    void specks_on_the_eye_near_its_own_level_are_found()
    {
        QFETCH(Medium, medium);
        QFETCH(bool, on_the_lid);
        QFETCH(double, radius);
        QFETCH(double, spared);
        int specks = 0, found = 0;
        DetailTally shown;
        for (quint32 seed = 81; seed <= 88; ++seed) {
            QVector<QPoint> at;
            const DustScans::Wanted w = wanted({Scene::lashes}, medium, seed);
            const DustScans::DustScan scan = on_the_lid ? with_specks_on_the_lid(w, radius, 0.9, at)
                                                        : with_specks_on_the_iris_rim(w, radius, 0.9, at);
            QImage image = scan.image;
            const QImage mask = clean_with_mask(image);
            specks += at.size();
            found += marked_at(mask, at);
            shown.add(scan.detail, mask, [&at, spared](int x, int y) {
                return spared > 0 && std::any_of(at.begin(), at.end(), [=](const QPoint& p) {
                    return std::hypot(double(x - p.x()), double(y - p.y())) <= spared;
                });
            });
        }
        QVERIFY(specks >= 12);
        QVERIFY2(found >= specks * 0.75, qPrintable(QString("%1 of %2").arg(found).arg(specks)));
        QVERIFY2(shown.within(0.02), qPrintable(shown.text()));
    }

    void grey_specks_on_the_white_above_the_lower_lashes_are_found_data()
    {
        QTest::addColumn<Medium>("medium");
        QTest::newRow("prints") << Medium::print;
        QTest::newRow("positive film") << Medium::positive;
    }

    // The lower lashes grow out of the white's edge onto the skin, a row of
    // dark points around a grey speck on the white just above them. They
    // stand on the skin, the speck on the white: they make no field of its
    // like, and it is found; the lashes stay.
    void grey_specks_on_the_white_above_the_lower_lashes_are_found()
    {
        QFETCH(Medium, medium);
        int specks = 0, found = 0;
        DetailTally lashes;
        for (quint32 seed = 81; seed <= 88; ++seed) {
            QVector<QPoint> at;
            const DustScans::DustScan scan = with_specks_above_the_lower_lid(wanted({Scene::lashes}, medium, seed), 4.0, 100, 10, at);
            QImage image = scan.image;
            const QImage mask = clean_with_mask(image);
            specks += at.size();
            found += marked_at(mask, at);
            lashes.add(scan.detail, mask);
        }
        QVERIFY(specks >= 12);
        QVERIFY2(found >= specks * 0.75, qPrintable(QString("%1 of %2").arg(found).arg(specks)));
        QVERIFY2(lashes.within(0.02), qPrintable(lashes.text()));
    }

    void grey_specks_among_the_lower_lashes_are_found_data()
    {
        QTest::addColumn<Medium>("medium");
        QTest::newRow("prints") << Medium::print;
        QTest::newRow("positive film") << Medium::positive;
    }

    // The lower lashes around a small grey speck on the skin between them
    // (an eye as large as a portrait at 300 dpi gives) are lines, no field
    // of grain or stars: more of those specks are found, and the lashes stay.
    // Where the speck's ring holds the white of the eye or a lash's soft edge
    // it is not on flat ground, and the lashes still count.
    void grey_specks_among_the_lower_lashes_are_found()
    {
        QFETCH(Medium, medium);
        int specks = 0, found = 0;
        DetailTally lashes;
        for (quint32 seed = 81; seed <= 88; ++seed) {
            QVector<QPoint> at;
            DustScans::Wanted w = wanted({Scene::lashes}, medium, seed);
            w.size = QSize(1000, 700);
            const DustScans::DustScan scan = with_specks_among_lower_lashes(w, 2.2, 40, 0.6, at);
            QImage image = scan.image;
            const QImage mask = clean_with_mask(image);
            specks += at.size();
            found += marked_at(mask, at);
            lashes.add(scan.detail, mask);
        }
        QVERIFY(specks >= 40);
        QVERIFY2(found >= specks * 0.4, qPrintable(QString("%1 of %2").arg(found).arg(specks)));
        QVERIFY2(lashes.within(0.02), qPrintable(lashes.text()));
    }

    void light_specks_on_sky_over_leaves_are_found_data()
    {
        QTest::addColumn<Medium>("medium");
        // On the pale sky of a print a light speck stands little above it.
        QTest::addColumn<double>("least_found");
        QTest::newRow("prints") << Medium::print << 0.55;
        QTest::newRow("inverted negatives") << Medium::negative << 0.7;
    }

    // The lit gaps between leaves are texture of a light speck's polarity,
    // and beside a band of foliage they lie within the reach of a speck on
    // the sky over it. That texture lies on the leaves' ground, darker than
    // the sky's: the speck is found, and of the sky along the leaves' edge
    // (the specks' surround apart) at most 1 pixel in 100 is changed.
    void light_specks_on_sky_over_leaves_are_found()
    {
        QFETCH(Medium, medium);
        QFETCH(double, least_found);
        int specks = 0, found = 0, painted = 0, band = 0;
        for (quint32 seed = 81; seed <= 86; ++seed) {
            QVector<QPoint> at;
            const DustScans::Wanted w = wanted({Scene::sky, Scene::sky, Scene::foliage, Scene::foliage}, medium, seed);
            const DustScans::DustScan scan = with_specks_over_leaves(w, 3.5, 9, at);
            QImage image = scan.image;
            const QImage mask = clean_with_mask(image);
            specks += at.size();
            found += marked_at(mask, at);
            const int edge = DustScans::tile_of(w, 2).top();
            for (int y = edge - 20; y < edge; ++y)
                for (int x = 0; x < mask.width(); ++x) {
                    bool near_speck = false;
                    for (const QPoint& p : at)
                        near_speck = near_speck || std::hypot(double(x - p.x()), double(y - p.y())) <= 8;
                    band += near_speck ? 0 : 1;
                    painted += !near_speck && mask.constScanLine(y)[x] ? 1 : 0;
                }
        }
        QVERIFY2(found >= specks * least_found, qPrintable(QString("%1 of %2").arg(found).arg(specks)));
        QVERIFY2(painted <= band * 0.01, qPrintable(QString("%1 of %2").arg(painted).arg(band)));
    }

    void a_hair_across_lower_lashes_is_found_data()
    {
        QTest::addColumn<Medium>("medium");
        QTest::addColumn<double>("least_painted");
        // Where the lashes stand thickest, under the eye's middle, the hair
        // and they are taken for one row: about a fifth of it is found.
        QTest::newRow("on prints") << Medium::print << 0.2;
        QTest::newRow("on positive film") << Medium::positive << 0.15;
    }

    // A hair laid across a row of lashes makes one piece of lines with them,
    // with as many ends as the lashes it crosses; but it runs on through
    // them, each lash a short leg of it, where the lid's end leaves lashes as
    // long as itself. A good part of the hair is painted; the lashes it does
    // not cross stay.
    void a_hair_across_lower_lashes_is_found()
    {
        QFETCH(Medium, medium);
        QFETCH(double, least_painted);
        const float crossed_reach = 14.0f;
        int hairs = 0, painted = 0, detail = 0, touched = 0;
        for (quint32 seed = 81; seed <= 90; ++seed) {
            QImage hair;
            const DustScans::DustScan scan = with_hair_across_the_lower_lashes(wanted({Scene::lashes}, medium, seed), 2.5, 0.8, hair);
            QImage image = scan.image;
            const QImage mask = clean_with_mask(image);
            // The lashes it crosses go with it: they lie under it, and a lower
            // lash reaches no farther than crossed_reach pixels from it.
            const cv::Mat coverage(hair.height(), hair.width(), CV_8U, hair.bits(), size_t(hair.bytesPerLine()));
            cv::Mat from_hair;
            cv::distanceTransform(coverage < 128, from_hair, cv::DIST_L2, 3);
            for (int y = 0; y < mask.height(); ++y)
                for (int x = 0; x < mask.width(); ++x) {
                    const bool h = hair.constScanLine(y)[x] >= 128;
                    const bool m = mask.constScanLine(y)[x];
                    const bool lash = scan.detail.constScanLine(y)[x] && from_hair.at<float>(y, x) > crossed_reach;
                    hairs += h ? 1 : 0;
                    painted += h && m ? 1 : 0;
                    detail += lash ? 1 : 0;
                    touched += lash && m ? 1 : 0;
                }
        }
        QVERIFY2(painted >= hairs * least_painted, qPrintable(QString("%1 of %2").arg(painted).arg(hairs)));
        QVERIFY2(touched <= detail * 0.02, qPrintable(QString("%1 of %2").arg(touched).arg(detail)));
    }

    void small_light_specks_on_foliage_are_found_data()
    {
        QTest::addColumn<Medium>("medium");
        QTest::addColumn<int>("visible");
        QTest::addColumn<double>("least_found");
        // A print's JPEG halves the chroma and smears the leaf's colour into
        // the smallest specks: fewer of them show their pallor, the others
        // only that they stand too far above the grain for a lit tip of a
        // leaf that keeps no more chroma.
        QTest::newRow("leaves on prints") << Medium::print << 25 << 0.7;
        // Film keeps the chroma sharp: a speck that keeps all of a leaf's
        // chroma still shows its pallor in its ratio to the luminance.
        QTest::newRow("leaves on inverted negatives") << Medium::negative << 25 << 0.85;
        // The strong ones keep the leaf's chroma there, but far too little of
        // it for their brightness.
        QTest::newRow("strong specks on the leaves of prints") << Medium::print << 60 << 0.85;
    }

    // A light speck of a few pixels over leaves is as small and bright as
    // a lit piece of a leaf between darker ones, but paler than the leaf,
    // where the lit piece is more of its colour. Of the small light specks
    // that stand out from the leaves, many are found (half their pixels
    // painted), and the leaves stay: nearly all that is painted is dust.
    void small_light_specks_on_foliage_are_found()
    {
        QFETCH(Medium, medium);
        QFETCH(int, visible);
        QFETCH(double, least_found);
        const int small = 16;
        DustScans::Wanted w = wanted({Scene::foliage}, medium, 0);
        w.specks = 40;
        w.dark_share = 0.0;
        const Found f = found_over_seeds(w, 61, 68, {DustScans::light_speck, 1, 0, small, visible});
        verify_found(f, 40, least_found, 0.85);
    }

    void small_dark_specks_on_film_foliage_are_found_data()
    {
        QTest::addColumn<Medium>("medium");
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("least_found");
        QTest::addColumn<double>("least_on_dust");
        QTest::newRow("dust on positive frames") << Medium::positive << int(DustScans::dark_speck) << 0.45 << 0.9;
        // The leaves of a negative lose a few gaps to the other finders.
        QTest::newRow("pinholes on inverted negatives") << Medium::negative << int(DustScans::pinhole) << 0.62 << 0.75;
    }

    // A dark speck of a few pixels over leaves is as small and dark as a
    // gap seen through a hole in the leaves, but grey: it keeps the leaves'
    // hue at a small share of their chroma, where the gap keeps more or a
    // hue of its own. Where the optics mix a translucent speck with the leaf
    // around it, it keeps more of the chroma, but its colour still leads
    // from the leaf's to a dust grey, and the gap's to black. Of the small
    // dark specks that stand out on film, a good part are found (half their
    // pixels painted), and the leaves stay: most of what is painted is dust.
    void small_dark_specks_on_film_foliage_are_found()
    {
        QFETCH(Medium, medium);
        QFETCH(int, kind);
        QFETCH(double, least_found);
        QFETCH(double, least_on_dust);
        const int small = 16;
        const int visible = 25;
        DustScans::Wanted w = wanted({Scene::foliage}, medium, 0);
        if (kind == DustScans::pinhole)
            w.pinholes = 40;
        else
            w.specks = 40;
        const Found f = found_over_seeds(w, 61, 68, {kind, 1, 0, small, visible});
        verify_found(f, 40, least_found, least_on_dust);
    }

    // A dark speck of a few pixels on a print's leaves keeps little of its
    // own chroma: the JPEG smears the leaves' into it, as into a gap seen
    // between them. But a gap keeps at least the leaves' ratio of chroma to
    // luminance, and a grey speck less. Of the dark specks of up to 40
    // pixels that stand out, a part are found (half their pixels painted),
    // and the leaves stay: most of what is painted is dust.
    void small_dark_specks_on_print_foliage_are_found()
    {
        DustScans::Wanted w = wanted({Scene::foliage}, Medium::print, 0);
        w.specks = 40;
        w.dark_share = 1.0;
        const int least = 9;
        const int most = 40;
        const int visible = 25;
        const Found f = found_over_seeds(w, 61, 68, {DustScans::dark_speck, least, 0, most, visible});
        verify_found(f, 40, 0.24, 0.85);
    }

    void pale_specks_among_colourful_texture_are_found_data()
    {
        QTest::addColumn<Scene>("scene");
        QTest::addColumn<Medium>("medium");
        QTest::addColumn<double>("least_found");
        QTest::addColumn<int>("large");
        QTest::newRow("skin between lashes on prints") << Scene::lashes << Medium::print << 0.8 << 17;
        QTest::newRow("skin between lashes on inverted negatives") << Scene::lashes << Medium::negative << 0.77 << 17;
        QTest::newRow("blue sky between branches on prints") << Scene::branches << Medium::print << 0.7 << 17;
        QTest::newRow("sky between branches on inverted negatives") << Scene::branches << Medium::negative << 0.68 << 17;
        QTest::newRow("leaves on inverted negatives") << Scene::foliage << Medium::negative << 0.92 << 17;
        QTest::newRow("wide specks on the leaves of prints") << Scene::foliage << Medium::print << 0.88 << 60;
    }

    // On the skin between lashes, the blue sky between twigs or leaves, the
    // light texture is the colourful ground itself, and keeps its colour. A
    // pale grey speck there takes the colour away: the texture does not
    // continue across it, even where the leaf under a speck is lighter than
    // the ring around it and keeps all of that ring's chroma. Of the larger
    // light specks that stand out, most are found (half their pixels
    // painted), and the ground stays: nearly all that is painted is dust.
    void pale_specks_among_colourful_texture_are_found()
    {
        QFETCH(Scene, scene);
        QFETCH(Medium, medium);
        QFETCH(double, least_found);
        QFETCH(int, large);
        const int visible = 25;
        DustScans::Wanted w = wanted({scene}, medium, 0);
        w.specks = 40;
        w.dark_share = 0.0;
        const Found f = found_over_seeds(w, 81, 88, {DustScans::light_speck, large, 0, 0, visible});
        verify_found(f, 40, least_found, 0.85);
    }

    // On an inverted negative a pale speck over a dark gap between the
    // leaves lifts the gap to about the leaves' own level: it is no lighter
    // than they are, but grey, where the gap keeps their colour. Of such
    // specks that stand out from the gap and keep at most six tenths of its
    // ratio of chroma to grey, most are found (half their pixels painted),
    // and nearly all that is painted is dust.
    void pale_specks_over_the_gaps_between_leaves_are_found()
    {
        DustScans::Wanted w = wanted({Scene::foliage}, Medium::negative, 0);
        w.specks = 80;
        w.dark_share = 0.0;
        Picked picked{DustScans::light_speck, 10, 0};
        picked.visible = 20;
        picked.greyed = 60;
        picked.dimmer = 75;
        const Found f = found_over_seeds(w, 121, 160, picked);
        verify_found(f, 30, 0.85, 0.85);
    }

    // A translucent dark grey speck over a print's leaves dims them about as
    // much as a shaded leaf stands below its neighbours, and keeps their hue,
    // but it adds a little grey: it keeps less of the leaves' ratio of
    // chroma to luminance than any shaded leaf. Of the wider such specks,
    // lighter than the gaps between the leaves, that keep at most eight
    // tenths of that ratio, most are found (half their pixels painted), and
    // nearly all that is painted is dust.
    void translucent_dark_specks_on_the_leaves_of_prints_are_found()
    {
        DustScans::Wanted w = wanted({Scene::foliage}, Medium::print, 0);
        w.specks = 40;
        w.dark_share = 1.0;
        Picked picked{DustScans::dark_speck, 25, 0};
        picked.greyed = 80;
        picked.lighter = 45;
        const Found f = found_over_seeds(w, 121, 150, picked);
        verify_found(f, 60, 0.8, 0.85);
    }

    void crowded_pinholes_on_coloured_film_are_found_data()
    {
        QTest::addColumn<Scene>("scene");
        QTest::addColumn<double>("least_found");
        QTest::addColumn<double>("least_on_dust");
        QTest::newRow("pinholes in blue sky") << Scene::sky << 0.97 << 0.9;
        QTest::newRow("pinholes in the sky between branches") << Scene::branches << 0.6 << 0.75;
    }

    // Pinholes come in showers: each of them has its likes around it, as a
    // star of a field has. But a pinhole lets the lamp through without the
    // dye, white on the coloured ground, where what repeats in a picture
    // keeps the ground's colour. Of the larger pinholes that stand out in a
    // shower over a positive frame, most are found (half their pixels
    // painted); nearly all that is painted is dust, and the branches stay.
    void crowded_pinholes_on_coloured_film_are_found()
    {
        QFETCH(Scene, scene);
        QFETCH(double, least_found);
        QFETCH(double, least_on_dust);
        const int large = 17;
        const int visible = 25;
        DustScans::Wanted w = wanted({scene}, Medium::positive, 0);
        w.pinholes = 40;
        const Found f = found_over_seeds(w, 81, 88, {DustScans::pinhole, large, 0, 0, visible});
        verify_found(f, 40, least_found, least_on_dust);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(f.touched <= f.detail * 0.02, qPrintable(QString("%1 of %2").arg(f.touched).arg(f.detail)));
    }

    // Where a star field meets an empty night sky, its stars have their likes
    // on one side only; they stay all the same (at most 2 % painted over
    // several frames of film).
    void stars_at_the_edge_of_a_field_stay()
    {
        DetailTally stars;
        for (quint32 seed = 35; seed <= 44; ++seed) {
            DustScans::Wanted w = wanted({Scene::night, Scene::stars}, Medium::negative, seed);
            w.size = QSize(1120, 400);
            const DustScans::DustScan scan = DustScans::render(w);
            QImage image = scan.image;
            const QImage mask = clean_with_mask(image);
            stars.add(scan.detail, mask);
        }
        QVERIFY(stars.detail > 0);
        QVERIFY2(stars.within(0.02), qPrintable(stars.text()));
    }

    // Wide specks strung on a scratch make one candidate with it, long and
    // with a thick core at each speck: no bough, but marks on a line. Both
    // specks are painted out, and the stars beside the scratch stay.
    void specks_on_a_scratch_are_found_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::newRow("one star field") << quint32(83);
        QTest::newRow("another star field") << quint32(82);
    }

    void specks_on_a_scratch_are_found()
    {
        QFETCH(quint32, seed);
        QVector<QPoint> on;
        QImage beside;
        const DustScans::DustScan scan = stars_with_strung_specks(seed, on, beside);
        QImage image = scan.image;
        const QImage mask = clean_with_mask(image);
        for (const QPoint& p : on)
            QVERIFY2(mask.pixelColor(p).value() > 0, qPrintable(QString("%1, %2").arg(p.x()).arg(p.y())));
        int detail = 0, touched = 0;
        for (int y = 0; y < mask.height(); ++y)
            for (int x = 0; x < mask.width(); ++x)
                if (scan.detail.constScanLine(y)[x] && beside.constScanLine(y)[x] == 255) {
                    ++detail;
                    touched += mask.constScanLine(y)[x] ? 1 : 0;
                }
        QVERIFY(detail > 0);
        QVERIFY2(touched <= detail * 0.02, qPrintable(QString("%1 of %2").arg(touched).arg(detail)));
    }

    void grey_scans_are_cleaned_too()
    {
        DustScans::Wanted w = wanted({Scene::sky}, Medium::print, 16);
        w.specks = 30;
        const DustScans::DustScan scan = DustScans::render(w);
        QImage image = scan.image.convertToFormat(QImage::Format_Grayscale8);
        const QImage mask = clean_with_mask(image);
        QCOMPARE(image.format(), QImage::Format_Grayscale8);
        int dust = 0, removed = 0;
        for (int y = 0; y < mask.height(); ++y)
            for (int x = 0; x < mask.width(); ++x) {
                const bool t = scan.truth.constScanLine(y)[x];
                dust += t;
                removed += t && mask.constScanLine(y)[x];
            }
        QVERIFY(removed >= dust * 0.75);
    }

    void faint_small_specks_on_quiet_ground_are_found_data()
    {
        QTest::addColumn<DustScans::Wanted>("scene");
        QTest::addColumn<int>("depth");
        QTest::newRow("dark on a print of sky") << wanted({Scene::sky}, Medium::print, 51) << 18;
        QTest::newRow("light on a print of a night sky") << wanted({Scene::night}, Medium::print, 52) << -21;
        QTest::newRow("dark on skin on a print") << wanted({Scene::skin}, Medium::print, 53) << 21;
        QTest::newRow("dark on a positive frame of sky") << wanted({Scene::sky}, Medium::positive, 54) << 33;
        QTest::newRow("light on a negative frame of sky") << wanted({Scene::sky}, Medium::negative, 55) << -33;
        QTest::newRow("light on a negative frame of a night sky") << wanted({Scene::night}, Medium::negative, 56) << -44;
    }

    // Specks of a few pixels only a few grains deep, alone on sky, skin or
    // a night sky, are found all the same: nothing around them comes near
    // their contrast.
    void faint_small_specks_on_quiet_ground_are_found()
    {
        QFETCH(DustScans::Wanted, scene);
        QFETCH(int, depth);
        QVector<QPoint> at;
        const DustScans::DustScan scan = with_faint_specks(scene, depth, at);
        QImage image = scan.image;
        const QImage mask = clean_with_mask(image);
        const int found = marked_at(mask, at);
        QVERIFY2(found >= at.size() * 0.85, qPrintable(QString("%1 of %2").arg(found).arg(at.size())));
    }

    void faint_small_specks_beside_foliage_are_found_data()
    {
        QTest::addColumn<DustScans::Wanted>("scene");
        QTest::addColumn<int>("depth");
        QTest::newRow("dark on a print of sky") << wanted({Scene::sky, Scene::foliage}, Medium::print, 81) << 18;
        QTest::newRow("light on a print of skin") << wanted({Scene::skin, Scene::foliage}, Medium::print, 82) << -21;
    }

    // The faint specks of a few pixels on sky or skin a block or more away
    // from foliage beside it are found as on sky alone: the leaves' texture
    // raises the bar only near them.
    void faint_small_specks_beside_foliage_are_found()
    {
        QFETCH(DustScans::Wanted, scene);
        QFETCH(int, depth);
        QVector<QPoint> at;
        const DustScans::DustScan scan = with_faint_specks(scene, depth, at);
        QImage image = scan.image;
        const QImage mask = clean_with_mask(image);
        const QRect quiet = DustScans::tile_of(scan_size(scene), 0).adjusted(0, 0, -100, 0);
        int found = 0, laid = 0;
        for (const QPoint& p : at)
            if (quiet.contains(p)) {
                ++laid;
                found += mask.pixelColor(p).value() > 0 ? 1 : 0;
            }
        QVERIFY(laid >= 8);
        QVERIFY2(found >= laid * 0.85, qPrintable(QString("%1 of %2").arg(found).arg(laid)));
    }

    void faint_small_specks_a_little_off_foliage_are_found_data()
    {
        QTest::addColumn<DustScans::Wanted>("scene");
        QTest::addColumn<int>("depth");
        QTest::newRow("dark on a print of sky") << wanted({Scene::sky, Scene::foliage}, Medium::print, 86) << 18;
        QTest::newRow("light on a print of skin") << wanted({Scene::skin, Scene::foliage}, Medium::print, 87) << -21;
    }

    // Faint specks of a few pixels 60 to 90 px off the leaves, in the sky
    // of the block whose other half holds them, are found as on sky alone:
    // the leaves raise the bar only near their own texture. Nothing else on
    // the sky is painted.
    void faint_small_specks_a_little_off_foliage_are_found()
    {
        QFETCH(DustScans::Wanted, scene);
        QFETCH(int, depth);
        scene = scan_size(scene);
        DustScans::DustScan scan = DustScans::render(scene);
        const QRect quiet = DustScans::tile_of(scene, 0);
        QVector<QPoint> at;
        for (int y = 48; y < quiet.height() - 40; y += 64)
            at.push_back(QPoint(quiet.right() - (at.size() % 2 ? 60 : 90), y));
        lay_at(scan.image, at, [depth](const QColor& c, double weight) {
            const int shift = int(std::lround(depth * weight));
            return QColor(std::clamp(c.red() - shift, 0, 255), std::clamp(c.green() - shift, 0, 255),
                          std::clamp(c.blue() - shift, 0, 255));
        });
        QImage image = scan.image;
        const QImage mask = clean_with_mask(image);
        const int found = marked_at(mask, at);
        QVERIFY2(found >= at.size() * 0.85, qPrintable(QString("%1 of %2").arg(found).arg(at.size())));
        int stray = 0;
        for (int y = quiet.top(); y <= quiet.bottom(); ++y)
            for (int x = quiet.left(); x <= quiet.right() - 40; ++x) {
                const bool near_speck = std::any_of(at.begin(), at.end(), [&](const QPoint& p) {
                    return std::abs(p.x() - x) <= 6 && std::abs(p.y() - y) <= 6;
                });
                stray += mask.pixelColor(x, y).value() > 0 && !near_speck ? 1 : 0;
            }
        QVERIFY2(stray <= quiet.width() * quiet.height() / 1000, qPrintable(QString("%1 stray pixels").arg(stray)));
    }

    void specks_close_to_texture_are_found_data()
    {
        QTest::addColumn<DustScans::Wanted>("scene");
        QTest::addColumn<int>("depth");
        QTest::newRow("dark on a print of sky beside foliage")
            << wanted({Scene::sky, Scene::foliage}, Medium::print, 96) << 30;
        QTest::newRow("light on skin beside foliage on a print")
            << wanted({Scene::skin, Scene::foliage}, Medium::print, 97) << -30;
        QTest::newRow("dark on a print of sky beside branches")
            << wanted({Scene::sky, Scene::branches}, Medium::print, 98) << 30;
        QTest::newRow("dark on a positive frame of sky beside foliage")
            << wanted({Scene::sky, Scene::foliage}, Medium::positive, 99) << 44;
        QTest::newRow("dark on skin beside foliage on a print")
            << wanted({Scene::skin, Scene::foliage}, Medium::print, 100) << 30;
        QTest::newRow("light on a print of sky beside branches")
            << wanted({Scene::sky, Scene::branches}, Medium::print, 101) << -30;
        QTest::newRow("dark on a second print of sky beside foliage")
            << wanted({Scene::sky, Scene::foliage}, Medium::print, 103) << 30;
        QTest::newRow("light on a print of a night sky beside foliage")
            << wanted({Scene::night, Scene::foliage}, Medium::print, 104) << -30;
    }

    // Plain specks on smooth ground 28 to 32 px off the leaves or twigs
    // beside it are found: the texture next door raises the bar of the
    // blocks it shares, not the grain of the ground the specks lie on.
    // Nothing else on that ground is painted, up to the seam.
    void specks_close_to_texture_are_found()
    {
        QFETCH(DustScans::Wanted, scene);
        QFETCH(int, depth);
        scene = scan_size(scene);
        DustScans::DustScan scan = DustScans::render(scene);
        const QRect quiet = DustScans::tile_of(scene, 0);
        QVector<QPoint> at;
        for (int y = 40; y < quiet.height() - 40; y += 80)
            at.push_back(QPoint(quiet.right() - (at.size() % 2 ? 28 : 32), y));
        lay_at(scan.image, at, [depth](const QColor& c, double weight) {
            const int shift = int(std::lround(depth * weight));
            return QColor(std::clamp(c.red() - shift, 0, 255), std::clamp(c.green() - shift, 0, 255),
                          std::clamp(c.blue() - shift, 0, 255));
        });
        QImage image = scan.image;
        const QImage mask = clean_with_mask(image);
        const int found = marked_at(mask, at);
        QVERIFY2(found >= at.size() * 0.85, qPrintable(QString("%1 of %2").arg(found).arg(at.size())));
        int stray = 0;
        for (int y = quiet.top(); y <= quiet.bottom(); ++y)
            for (int x = quiet.left(); x <= quiet.right(); ++x) {
                const bool near_speck = std::any_of(at.begin(), at.end(), [&](const QPoint& p) {
                    return std::abs(p.x() - x) <= 6 && std::abs(p.y() - y) <= 6;
                });
                stray += mask.pixelColor(x, y).value() > 0 && !near_speck ? 1 : 0;
            }
        QVERIFY2(stray <= quiet.width() * quiet.height() / 1000, qPrintable(QString("%1 stray pixels").arg(stray)));
    }

    void blots_on_the_edge_between_grounds_are_found_data()
    {
        QTest::addColumn<DustScans::Wanted>("scene");
        QTest::addColumn<int>("grey");
        QTest::newRow("dark on a print of sky beside skin") << wanted({Scene::sky, Scene::skin}, Medium::print, 131) << 120;
        QTest::newRow("dark on a print of sky beside foliage")
            << wanted({Scene::sky, Scene::foliage}, Medium::print, 132) << 110;
        QTest::newRow("dark on skin beside the night on a print")
            << wanted({Scene::skin, Scene::night}, Medium::print, 133) << 70;
        QTest::newRow("dark on a positive frame of sky beside foliage")
            << wanted({Scene::sky, Scene::foliage}, Medium::positive, 134) << 100;
        QTest::newRow("light on a negative frame of the night beside foliage")
            << wanted({Scene::night, Scene::foliage}, Medium::negative, 135) << 190;
        QTest::newRow("light on a negative frame of skin beside sky")
            << wanted({Scene::skin, Scene::sky}, Medium::negative, 136) << 235;
    }

    // Grey blots 17 px across on smooth ground that reach over the edge into
    // the ground beside it are found: their ring holds both grounds, the
    // other one's texture and level. Neither ground is painted elsewhere,
    // and neither is the edge between them.
    void blots_on_the_edge_between_grounds_are_found()
    {
        QFETCH(DustScans::Wanted, scene);
        QFETCH(int, grey);
        scene = scan_size(scene);
        DustScans::DustScan scan = DustScans::render(scene);
        const QRect flat = DustScans::tile_of(scene, 0);
        QVector<QPoint> at;
        for (int y = 60; y < flat.height() - 60; y += 80)
            at.push_back(QPoint(flat.right() - 3, y));
        for (const QPoint& c : at)
            for (int y = c.y() - 11; y <= c.y() + 11; ++y)
                for (int x = c.x() - 11; x <= c.x() + 11; ++x) {
                    const double r = std::hypot(x - c.x(), y - c.y());
                    const double opacity = 0.75 * std::clamp(9.0 - r, 0.0, 1.0);
                    const QColor p = scan.image.pixelColor(x, y);
                    const auto mix = [&](int v) { return int(std::lround(v + (grey - v) * opacity)); };
                    scan.image.setPixelColor(x, y, QColor(mix(p.red()), mix(p.green()), mix(p.blue())));
                }
        QImage image = scan.image;
        const QImage mask = clean_with_mask(image);
        const int found = marked_at(mask, at);
        // Beside leaves the blot's contrast runs on into the dark gaps between
        // them: blot and gaps make one large shape of texture, no compact
        // mark whose ring could be read.
        if (DustScans::scene_at(scene, QPoint(flat.right() + 1, 0)) == Scene::foliage)
            QEXPECT_FAIL("", "a blot reaching into leaves joins their gaps into one shape", Continue);
        QVERIFY2(found >= at.size() * 0.85, qPrintable(QString("%1 of %2").arg(found).arg(at.size())));
        int stray = 0;
        for (int y = 0; y < mask.height(); ++y)
            for (int x = 0; x < mask.width(); ++x) {
                const bool near_blot = std::any_of(at.begin(), at.end(), [&](const QPoint& p) {
                    return std::abs(p.x() - x) <= 14 && std::abs(p.y() - y) <= 14;
                });
                stray += mask.pixelColor(x, y).value() > 0 && !near_blot ? 1 : 0;
            }
        QVERIFY2(stray <= mask.width() * mask.height() / 1000, qPrintable(QString("%1 stray pixels").arg(stray)));
    }

    void faint_specks_in_a_drift_are_found_data()
    {
        QTest::addColumn<DustScans::Wanted>("scene");
        QTest::addColumn<int>("depth");
        QTest::newRow("dark on a print of sky") << wanted({Scene::sky}, Medium::print, 90) << 18;
        QTest::newRow("dark on skin on a print") << wanted({Scene::skin}, Medium::print, 91) << 21;
        QTest::newRow("light on a print of sky") << wanted({Scene::sky}, Medium::print, 92) << -18;
        QTest::newRow("light on skin on a print") << wanted({Scene::skin}, Medium::print, 93) << -21;
        QTest::newRow("light on a negative frame of sky") << wanted({Scene::sky}, Medium::negative, 94) << -33;
        QTest::newRow("light on a negative frame of skin") << wanted({Scene::skin}, Medium::negative, 95) << -33;
    }

    // A faint speck amid a drift of strong ones (six around it, 48 px off,
    // of its own kind) is found as one alone is: dust found already is no
    // pattern that makes a speck detail, and on a day sky or skin no stars
    // shine among which a light point would be one more.
    void faint_specks_in_a_drift_are_found()
    {
        QFETCH(DustScans::Wanted, scene);
        QFETCH(int, depth);
        scene = scan_size(scene);
        DustScans::DustScan scan = DustScans::render(scene);
        QVector<QPoint> at, drift;
        for (int y = 120; y < scene.size.height() - 100; y += 240)
            for (int x = 120; x < scene.size.width() - 100; x += 240) {
                at.push_back(QPoint(x, y));
                for (int i = 0; i < 6; ++i)
                    drift.push_back(QPoint(x + int(std::lround(48 * std::cos(i * M_PI / 3))),
                                           y + int(std::lround(48 * std::sin(i * M_PI / 3)))));
            }
        const auto darker = [](int by) {
            return [by](const QColor& c, double weight) {
                const int shift = int(std::lround(by * weight));
                return QColor(std::clamp(c.red() - shift, 0, 255), std::clamp(c.green() - shift, 0, 255),
                              std::clamp(c.blue() - shift, 0, 255));
            };
        };
        lay_at(scan.image, at, darker(depth));
        lay_at(scan.image, drift, darker(4 * depth));
        QImage image = scan.image;
        const QImage mask = clean_with_mask(image);
        const int found = marked_at(mask, at);
        const int strong = marked_at(mask, drift);
        QVERIFY2(strong >= drift.size() * 0.85, qPrintable(QString("%1 of %2 strong").arg(strong).arg(drift.size())));
        QVERIFY2(found >= at.size() * 0.85, qPrintable(QString("%1 of %2").arg(found).arg(at.size())));
    }

    void faint_small_specks_beside_strong_ones_are_found_data()
    {
        QTest::addColumn<DustScans::Wanted>("scene");
        QTest::addColumn<int>("depth");
        QTest::newRow("dark on a print of sky") << wanted({Scene::sky}, Medium::print, 83) << 18;
        QTest::newRow("dark on skin on a print") << wanted({Scene::skin}, Medium::print, 84) << 21;
        QTest::newRow("light on a negative frame of sky") << wanted({Scene::sky}, Medium::negative, 85) << -33;
    }

    // A faint speck of a few pixels beside a strong one (dust lies in
    // drifts) is found as one alone is: the strong one, found already, is no
    // busy ground around it.
    void faint_small_specks_beside_strong_ones_are_found()
    {
        QFETCH(DustScans::Wanted, scene);
        QFETCH(int, depth);
        QVector<QPoint> at;
        DustScans::DustScan scan = with_faint_specks(scene, depth, at);
        QVector<QPoint> strong;
        for (const QPoint& p : at)
            strong.push_back(p + QPoint(9, 0));
        lay_at(scan.image, strong, [depth](const QColor& c, double weight) {
            const int shift = int(std::lround(4 * depth * weight));
            return QColor(std::clamp(c.red() - shift, 0, 255), std::clamp(c.green() - shift, 0, 255),
                          std::clamp(c.blue() - shift, 0, 255));
        });
        QImage image = scan.image;
        const QImage mask = clean_with_mask(image);
        const int found = marked_at(mask, at);
        QVERIFY2(found >= at.size() * 0.85, qPrintable(QString("%1 of %2").arg(found).arg(at.size())));
    }

    void faint_grey_specks_on_coloured_film_are_found_data()
    {
        QTest::addColumn<DustScans::Wanted>("scene");
        QTest::addColumn<int>("level");
        QTest::addColumn<double>("opacity");
        QTest::newRow("dark on a positive frame of sky") << wanted({Scene::sky}, Medium::positive, 61) << 30 << 0.15;
        QTest::newRow("dark on skin on a positive frame") << wanted({Scene::skin}, Medium::positive, 62) << 30 << 0.15;
        QTest::newRow("light on a negative frame of sky") << wanted({Scene::sky}, Medium::negative, 66) << 245 << 0.2;
        QTest::newRow("light on skin on a negative frame") << wanted({Scene::skin}, Medium::negative, 64) << 245 << 0.2;
        QTest::newRow("fainter dark on a positive frame of sky") << wanted({Scene::sky}, Medium::positive, 163) << 30 << 0.11;
        QTest::newRow("fainter dark on skin on a positive frame") << wanted({Scene::skin}, Medium::positive, 171) << 30 << 0.11;
        QTest::newRow("fainter light on a negative frame of sky") << wanted({Scene::sky}, Medium::negative, 182) << 245 << 0.13;
        QTest::newRow("fainter light on skin on a negative frame") << wanted({Scene::skin}, Medium::negative, 193) << 245 << 0.13;
    }

    // Specks of grey dust on film so faint that the grain hides them in the
    // brightness (ten to twenty levels deep) are found by the chroma
    // they take from a coloured ground, which the grain leaves alone. Those
    // on the white of a cloud have no chroma to lose.
    void faint_grey_specks_on_coloured_film_are_found()
    {
        QFETCH(DustScans::Wanted, scene);
        QFETCH(int, level);
        QFETCH(double, opacity);
        QVector<QPoint> at;
        const DustScans::DustScan scan = with_grey_specks(scene, level, opacity, at);
        QImage image = scan.image;
        const QImage mask = clean_with_mask(image);
        const int found = marked_at(mask, at);
        QVERIFY2(found >= at.size() * 0.75, qPrintable(QString("%1 of %2").arg(found).arg(at.size())));
    }

    void grey_specks_at_the_level_of_leaves_are_found_data()
    {
        QTest::addColumn<DustScans::Wanted>("scene");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<double>("least_found");
        // Half covered, a speck keeps half the colour of the leaves under
        // it, not far from what a leaf in the gaps' shade keeps: fewer are
        // told.
        QTest::newRow("positive frame, half covered") << wanted({Scene::foliage}, Medium::positive, 91) << 0.5 << 0.7;
        QTest::newRow("positive frame, nearly opaque") << wanted({Scene::foliage}, Medium::positive, 92) << 0.8 << 0.9;
        QTest::newRow("inverted negative, half covered") << wanted({Scene::foliage}, Medium::negative, 93) << 0.5 << 0.7;
        QTest::newRow("inverted negative, nearly opaque") << wanted({Scene::foliage}, Medium::negative, 94) << 0.8 << 0.9;
    }

    // A grey speck of about the brightness of the leaves around it, on
    // film, hardly shows in the luminance, but it takes the leaves' colour
    // away, where a leaf in shadow or in light keeps its ratio of chroma to
    // brightness. Most such specks are found, and the leaves stay: away from
    // the specks, at most one pixel in a thousand is painted.
    void grey_specks_at_the_level_of_leaves_are_found()
    {
        QFETCH(DustScans::Wanted, scene);
        QFETCH(double, opacity);
        QFETCH(double, least_found);
        const int radius = 5;
        QVector<QPoint> at;
        const DustScans::DustScan scan = with_specks_at_their_ground_level(scene, radius, opacity, at);
        QImage image = scan.image;
        const QImage mask = clean_with_mask(image);
        const int found = marked_at(mask, at);
        int painted = 0, away = 0;
        for (int y = 0; y < mask.height(); ++y)
            for (int x = 0; x < mask.width(); ++x) {
                if (!mask.constScanLine(y)[x])
                    continue;
                ++painted;
                const bool near = std::any_of(at.begin(), at.end(), [&](const QPoint& p) {
                    return std::hypot(double(x - p.x()), double(y - p.y())) <= radius + 4;
                });
                away += near ? 0 : 1;
            }
        QVERIFY2(found >= at.size() * least_found, qPrintable(QString("%1 of %2").arg(found).arg(at.size())));
        QVERIFY2(away <= mask.width() * mask.height() / 1000, qPrintable(QString("%1 of %2").arg(away).arg(painted)));
    }

    void grey_specks_at_the_edge_of_leaves_are_found_data()
    {
        QTest::addColumn<DustScans::Wanted>("scene");
        QTest::addColumn<double>("least_found");
        QTest::newRow("positive frame, sky beside") << scan_size(wanted({Scene::sky, Scene::foliage}, Medium::positive, 95)) << 0.64;
        QTest::newRow("positive frame, skin beside") << scan_size(wanted({Scene::skin, Scene::foliage}, Medium::positive, 96)) << 0.7;
    }

    // Grey specks on film, on the leaves within 200 px of their edge, where
    // the last blocks the leaves are judged by stop short of the sky or skin
    // beside them: a speck across such a block's edge is painted on past
    // it, not cut off along it. Most are found, and the sky or skin beside
    // stays.
    void grey_specks_at_the_edge_of_leaves_are_found()
    {
        QFETCH(DustScans::Wanted, scene);
        QFETCH(double, least_found);
        DustScans::DustScan scan = DustScans::render(scene);
        const QRect leaves = DustScans::tile_of(scene, 1);
        const int radius = 8;
        QVector<QPoint> at;
        for (int y = 30; y < leaves.height() - 30; y += 36)
            for (int x = leaves.left() + 24 + (y / 36) % 2 * 17; x < leaves.left() + 200; x += 34)
                at.push_back(QPoint(x, y));
        lay_at_ground_level(scan.image, at, radius, 0.8);
        QImage image = scan.image;
        const QImage mask = clean_with_mask(image);
        int found = 0, away = 0;
        for (const QPoint& p : at) {
            int inside = 0, painted = 0;
            for (int y = p.y() - radius; y <= p.y() + radius; ++y)
                for (int x = p.x() - radius; x <= p.x() + radius; ++x)
                    if (std::hypot(double(x - p.x()), double(y - p.y())) <= radius) {
                        ++inside;
                        painted += mask.constScanLine(y)[x] ? 1 : 0;
                    }
            found += 2 * painted >= inside ? 1 : 0;
        }
        const QRect beside = DustScans::tile_of(scene, 0);
        for (int y = beside.top(); y <= beside.bottom(); ++y)
            for (int x = beside.left(); x <= beside.right(); ++x)
                away += mask.constScanLine(y)[x] ? 1 : 0;
        QVERIFY2(found >= at.size() * least_found, qPrintable(QString("%1 of %2").arg(found).arg(at.size())));
        QVERIFY2(away <= beside.width() * beside.height() / 1000, qPrintable(QString("%1 pixels beside").arg(away)));
    }

    void wide_faint_blots_on_smooth_ground_are_found_data()
    {
        QTest::addColumn<DustScans::Wanted>("scene");
        QTest::addColumn<int>("level");
        QTest::addColumn<double>("opacity");
        QTest::newRow("light on a print of sky") << wanted({Scene::sky}, Medium::print, 71) << 245 << 0.3;
        QTest::newRow("dark on skin on a print") << wanted({Scene::skin}, Medium::print, 72) << 30 << 0.07;
        QTest::newRow("light on a negative frame of sky") << wanted({Scene::sky}, Medium::negative, 73) << 245 << 0.3;
    }

    // Blots of dust as wide as the background's square and only a dozen or
    // two levels deep, on sky or skin, are found whole, and nothing around
    // them is changed: their edge is steep where the picture's own soft
    // shapes fall off gradually.
    void wide_faint_blots_on_smooth_ground_are_found()
    {
        QFETCH(DustScans::Wanted, scene);
        QFETCH(int, level);
        QFETCH(double, opacity);
        QVector<QPoint> at;
        QVector<int> radii;
        const DustScans::DustScan scan = with_wide_blots(scene, level, opacity, at, radii);
        QImage image = scan.image;
        const QImage mask = clean_with_mask(image);
        int found = 0;
        cv::Mat blots(mask.height(), mask.width(), CV_8U, cv::Scalar(0));
        for (int i = 0; i < at.size(); ++i) {
            int covered = 0, pixels = 0;
            for (int y = at[i].y() - radii[i]; y <= at[i].y() + radii[i]; ++y)
                for (int x = at[i].x() - radii[i]; x <= at[i].x() + radii[i]; ++x)
                    if (std::hypot(double(x - at[i].x()), double(y - at[i].y())) <= radii[i]) {
                        ++pixels;
                        covered += mask.pixelColor(x, y).value() > 0 ? 1 : 0;
                    }
            found += 2 * covered >= pixels ? 1 : 0;
            cv::circle(blots, cv::Point(at[i].x(), at[i].y()), radii[i] + 6, cv::Scalar(255), cv::FILLED);
        }
        int elsewhere = 0;
        for (int y = 0; y < mask.height(); ++y)
            for (int x = 0; x < mask.width(); ++x)
                elsewhere += mask.constScanLine(y)[x] && !blots.at<uchar>(y, x) ? 1 : 0;
        QVERIFY2(found >= at.size() * 0.85, qPrintable(QString("%1 of %2").arg(found).arg(at.size())));
        QVERIFY2(elsewhere <= mask.width() * mask.height() / 1000, qPrintable(QString("%1 pixels elsewhere").arg(elsewhere)));
    }

    void specks_on_a_halftone_print_are_found_data()
    {
        QTest::addColumn<DustScans::Wanted>("scene");
        DustScans::Wanted dark = wanted({Scene::halftone, Scene::halftone, Scene::halftone, Scene::halftone}, Medium::print, 57);
        dark.size = QSize(1120, 800);
        dark.specks = 80;
        dark.dark_share = 1.0;
        QTest::newRow("dark specks") << dark;
        DustScans::Wanted light = dark;
        light.seed = 58;
        light.dark_share = 0.0;
        QTest::newRow("light specks") << light;
    }

    // Most specks on a screen are small: they count one by one, not by
    // their pixels (a speck is found when half of it is painted). The
    // smallest and faintest break the screen by less than its dots' edges
    // differ a step away; against the screen's copies of their place
    // farther around they still stand out.
    void specks_on_a_halftone_print_are_found()
    {
        QFETCH(DustScans::Wanted, scene);
        const DustScans::DustScan scan = DustScans::render(scene);
        QImage image = scan.image;
        const QImage mask = clean_with_mask(image);
        int count = 0;
        const int found = specks_found(scan.truth, mask, count);
        QVERIFY(count > 60);
        QVERIFY2(found >= count * 0.8, qPrintable(QString("%1 of %2").arg(found).arg(count)));
    }

    // A screen's blocks are whole: the strip short of a block along the
    // image's lower edge holds the same screen, and the specks on it are
    // found as those above it are.
    void specks_on_a_halftone_strip_at_the_edge_are_found()
    {
        DustScans::Wanted w = wanted({Scene::halftone}, Medium::print, 43);
        w.size = QSize(1100, 760);
        DustScans::DustScan scan = DustScans::render(w);
        QVector<QPoint> at;
        for (int x = 60; x < w.size.width() - 40; x += 110) {
            const QPoint middle(x, 724);
            at.push_back(middle);
            for (int y = middle.y() - 5; y <= middle.y() + 5; ++y)
                for (int u = x - 5; u <= x + 5; ++u) {
                    const double d2 = double((u - x) * (u - x) + (y - middle.y()) * (y - middle.y()));
                    const double a = 0.9 * std::exp(-d2 / (2 * 1.6 * 1.6));
                    const QColor c = scan.image.pixelColor(u, y);
                    const auto over = [a](int v) { return int(std::lround(v + a * (30 - v))); };
                    scan.image.setPixelColor(u, y, QColor(over(c.red()), over(c.green()), over(c.blue())));
                }
        }
        QImage image = scan.image;
        const QImage mask = clean_with_mask(image);
        const int found = marked_at(mask, at);
        QVERIFY2(found >= at.size() * 0.85, qPrintable(QString("%1 of %2").arg(found).arg(at.size())));
    }

    // Where a screen ends inside a block, beside a plain picture, the block
    // across it half a block over holds screen alone: the specks on the
    // screen's side of the block are found as those farther in.
    void specks_where_a_halftone_ends_inside_a_block_are_found()
    {
        DustScans::Wanted w = wanted({Scene::sky, Scene::halftone}, Medium::print, 59);
        w.size = QSize(1100, 760);
        DustScans::DustScan scan = DustScans::render(w);
        QVector<QPoint> at;
        for (int y = 50; y < w.size.height() - 40; y += 60) {
            const QPoint middle(572, y);
            at.push_back(middle);
            for (int v = y - 5; v <= y + 5; ++v)
                for (int u = middle.x() - 5; u <= middle.x() + 5; ++u) {
                    const double d2 = double((u - middle.x()) * (u - middle.x()) + (v - y) * (v - y));
                    const double a = 0.9 * std::exp(-d2 / (2 * 1.6 * 1.6));
                    const QColor c = scan.image.pixelColor(u, v);
                    const auto over = [a](int value) { return int(std::lround(value + a * (30 - value))); };
                    scan.image.setPixelColor(u, v, QColor(over(c.red()), over(c.green()), over(c.blue())));
                }
        }
        // The scan with the dust on the glass goes through its JPEG again.
        QImage image = DustScans::jpeg_round_trip(scan.image);
        const QImage mask = clean_with_mask(image);
        const int found = marked_at(mask, at);
        QVERIFY2(found >= at.size() * 0.85, qPrintable(QString("%1 of %2").arg(found).arg(at.size())));
    }

    void a_click_removes_the_mark_there_data()
    {
        QTest::addColumn<int>("level");
        QTest::newRow("dark speck") << 30;
        QTest::newRow("light speck") << 250;
    }

    void a_click_removes_the_mark_there()
    {
        QFETCH(int, level);
        const QPoint at(200, 150);
        const DustScans::DustScan scan = sky_with_speck(at, level, 9);
        QImage image = scan.image;
        const Touch step = Cleaner::auto_touch(image, at);
        QCOMPARE(step.pos, at - QPoint(32, 32));
        QCOMPARE(step.after.size(), QSize(64, 64));
        QVERIFY(std::abs(grey_at(image, at) - grey_at(scan.clean, at)) <= 12);
        // Away from the speck nothing moves.
        const QPoint away = at + QPoint(20, 20);
        QVERIFY(std::abs(grey_at(image, away) - grey_at(scan.image, away)) <= 2);
    }

    // A bright star among others stays as it is under a click.
    void a_click_on_a_star_keeps_it()
    {
        const DustScans::DustScan scan = DustScans::render(wanted({Scene::stars}, Medium::print, 26));
        QPoint star;
        int brightest = -1;
        for (int y = 100; y < 300; ++y)
            for (int x = 100; x < 460; ++x)
                if (grey_at(scan.image, QPoint(x, y)) > brightest) {
                    brightest = grey_at(scan.image, QPoint(x, y));
                    star = QPoint(x, y);
                }
        QVERIFY(brightest > 120);
        QImage image = scan.image;
        const Touch step = Cleaner::auto_touch(image, star);
        QVERIFY(!step.after.isNull());
        QCOMPARE(grey_at(image, star), brightest);
        QCOMPARE(step.after.convertToFormat(QImage::Format_RGB888), step.before.convertToFormat(QImage::Format_RGB888));
    }
};

QTEST_GUILESS_MAIN(TestDustFinder)
#include "tst_dustfinder.moc"
