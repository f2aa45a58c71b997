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
#include <QStandardPaths>
#include <QTemporaryDir>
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

struct Reading {
    double tilt = std::nan("");
    double iou = 0;
    int fill = 0;
};

Reading read(const QImage& picture, const Scans::FlatbedScan& scan, QSizeF photo)
{
    Reading r;
    r.tilt = Scans::marks_tilt(picture, Scans::pure_mark);
    if (std::isnan(r.tilt))
        return r;
    r.iou = Scans::photo_iou(picture, scan, photo);
    r.fill = Scans::fill_pixels(picture);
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
