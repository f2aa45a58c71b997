// Correct Tilt on sixteen tilted photos that no test tunes against: drawn as
// scans off real glass (lamp, noise, blur, JPEG), each cropped by Dark or
// Light Margins with Slide Mode off and then with the default Slide Mode
// on, applied, and untilted. Prints per photo how far it lay turned before
// and after, the cut's pixels of fill and its IoU with the drawn photo, and
// how many came out level, how many worse, and the fill pixels in all.

#include <cmath>
#include <cstdio>

#include <QCoreApplication>
#include <QFile>
#include <QPolygonF>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTransform>
#include <QtMath>

#include "engine/commandtext.h"
#include "engine/cropper.h"
#include "engine/dispatcher.h"
#include "foundation/options.h"
#include "tests/fixtures/resetglobals.h"
#include "tests/fixtures/scans.h"

namespace {

using Scans::Flatbed;

// Levelled: within this many degrees of level, as the tests count it.
const double level_enough = 0.3;
// Worse: further from level than before by more than the marks' reading.
const double reading = 0.05;
// Marks stay pure after JPEG's chroma halving where the photo's reds do not.
const int pure_mark = 60;

Flatbed held_out(int i)
{
    static const double degrees[16] = {0.8, -1.2, 2.5, -3.3, 4.5, -5.0, 1.7, -2.2,
                                       3.1, -0.9, 5.5, -4.2, 2.8, -1.8, 3.6, -2.6};
    static const QSize photos[4] = {{1800, 1200}, {1200, 1800}, {1500, 1050}, {2000, 1400}};
    static const Flatbed::Content contents[3] = {Flatbed::Content::landscape, Flatbed::Content::pale_sky,
                                                 Flatbed::Content::sunset};
    Flatbed f;
    f.scan = QSize(2480, 3508);
    f.photo = photos[i % 4];
    f.degrees = degrees[i];
    f.dark_bed = i % 2 == 1;
    f.content = contents[i % 3];
    f.border = i % 5 == 2 ? 50 : 0;
    f.at = QPointF(0.45 + 0.03 * (i % 4), 0.35 + 0.05 * (i % 5));
    f.seed = quint32(201 + i);
    return f;
}

QPointF mark_centre(const QImage& image, int channel)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    double sum = 0, sx = 0, sy = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* p = rgb.constScanLine(y);
        for (int x = 0; x < rgb.width(); ++x, p += 3) {
            const int others = std::max(p[(channel + 1) % 3], p[(channel + 2) % 3]);
            const int weight = p[channel] - others - 60;
            if (weight <= 0 || others >= pure_mark)
                continue;
            sum += weight;
            sx += weight * (x + 0.5);
            sy += weight * (y + 0.5);
        }
    }
    return sum > 0 ? QPointF(sx / sum, sy / sum) : QPointF(-1e9, -1e9);
}

struct Reading {
    double tilt = std::nan("");
    double iou = 0;
    int fill = 0;
};

double area(const QPolygonF& polygon)
{
    double twice = 0;
    for (int i = 0; i < polygon.size(); ++i) {
        const QPointF& a = polygon[i];
        const QPointF& b = polygon[(i + 1) % polygon.size()];
        twice += a.x() * b.y() - b.x() * a.y();
    }
    return std::abs(twice) / 2;
}

Reading read(const QImage& picture, const Scans::FlatbedScan& scan, QSizeF photo)
{
    Reading r;
    const QPointF red = mark_centre(picture, 0);
    const QPointF blue = mark_centre(picture, 2);
    if (red.x() < -1e8 || blue.x() < -1e8)
        return r;
    const QPointF now = blue - red;
    const QPointF flat = scan.blue - scan.red;
    r.tilt = qRadiansToDegrees(std::atan2(now.y(), now.x()));
    const double turn = r.tilt - qRadiansToDegrees(std::atan2(flat.y(), flat.x()));
    const QTransform place =
        QTransform().translate(red.x(), red.y()).rotate(turn).translate(-scan.red.x() - 0.5, -scan.red.y() - 0.5);
    QPolygonF corners = place.map(QPolygonF(QRectF(QPointF(0, 0), photo)));
    corners.removeLast();
    const QPolygonF frame(QRectF(QPointF(0, 0), QSizeF(picture.size())));
    const double common = area(corners.intersected(frame));
    r.iou = common / (area(corners) + picture.width() * double(picture.height()) - common);
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    for (int y = 0; y < rgb.height(); ++y) {
        const uchar* p = rgb.constScanLine(y);
        for (int x = 0; x < rgb.width(); ++x, p += 3)
            r.fill += p[1] - std::max(p[0], p[2]) > 60;
    }
    return r;
}

bool run(Cropper& job, const QString& line)
{
    job.action = CommandText::validate(line);
    return _process(&job) == &job;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    int levelled[2] = {0, 0};
    int worse[2] = {0, 0};
    int fill[2] = {0, 0};
    double least_iou[2] = {1, 1};
    std::printf("photo  degrees bed    | slide off: before  after  IoU    fill | slide on: before  after  IoU    fill\n");
    for (int i = 0; i < 16; ++i) {
        const Flatbed f = held_out(i);
        const Scans::FlatbedScan made = Scans::flatbed_scan(f);
        std::printf("%5d  %7.1f %-6s |", i + 1, f.degrees, f.dark_bed ? "dark" : "light");
        for (int slide = 0; slide < 2; ++slide) {
            reset_globals();
            options.set("general_fillcolor", "#00ff00");
            options.set("auto_slide", slide);
            QFile::remove(dir.filePath("work"));
            QFile file(dir.filePath("scan." + made.suffix));
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(made.file) != made.file.size())
                return 1;
            file.close();
            Cropper job;
            job.source = file.fileName();
            job.target = dir.filePath("work");
            if (!run(job, f.dark_bed ? "detect_crop dark" : "detect_crop light") || !run(job, "apply_crop"))
                return 1;
            const Reading before = read(QImage(job.target), made, f.photo);
            if (!run(job, "untilt"))
                return 1;
            const Reading after = read(QImage(job.target), made, f.photo);
            const bool level = std::abs(after.tilt) <= level_enough;
            const bool lost = std::isnan(after.tilt) || std::abs(after.tilt) > std::abs(before.tilt) + reading;
            levelled[slide] += level;
            worse[slide] += lost;
            fill[slide] += after.fill;
            least_iou[slide] = std::min(least_iou[slide], after.iou);
            std::printf("  %16.2f %6.2f %6.3f %4d%s |", before.tilt, after.tilt, after.iou, after.fill,
                        lost ? " worse" : "");
        }
        std::printf("\n");
    }
    for (int slide = 0; slide < 2; ++slide)
        std::printf("Slide Mode %s: %d of 16 levelled, %d worse, %d fill pixels, least IoU %.3f\n",
                    slide ? "on " : "off", levelled[slide], worse[slide], fill[slide], least_iou[slide]);
    return 0;
}
