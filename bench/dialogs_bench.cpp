// Figures of the dialogs on large inputs: the review of a batch of 10,000
// files, and (where the views are built) the colour previews on a
// 50-megapixel image. Each figure is the median wall time of five runs,
// printed beside its budget or its reference and the ratio between them.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>

#include <QCheckBox>
#include <QSlider>

#include "app/canvas.h"
#include "dialogs/balancedialog.h"
#include "dialogs/dropdialog.h"
#include "dialogs/filterdialog.h"
#include "dialogs/tonedialog.h"
#include "engine/xform.h"
#include "foundation/options.h"

#include "bench/plaintimer.h"

namespace {

using PlainTimer::median_ms;

// One printed line. The reference time is what the ratio divides by and target is the highest
// ratio that passes; a 0 in either leaves its column blank.
struct Row {
    std::string figure;
    double ms;
    std::string reference;
    double reference_ms;
    double target;
};

std::vector<Row> rows;

void print_rows()
{
    std::printf("\n%-40s %10s %-36s %10s %8s %8s\n", "figure", "median ms", "reference",
                "ref. ms", "ratio", "target");
    int missed = 0;
    for (const Row& row : rows) {
        const double ratio = row.reference_ms > 0 ? row.ms / row.reference_ms : 0;
        char ratio_text[32] = "";
        if (row.reference_ms > 0)
            std::snprintf(ratio_text, sizeof ratio_text, "%.2f", ratio);
        // A row without a target cannot miss. With a target of 1.3, 150 ms against 120 ms gives
        // 1.25 and passes, while 160 ms gives 1.33 and is a miss.
        const bool miss = row.target > 0 && ratio > row.target;
        missed += miss;
        char target[32] = "";
        if (row.target > 0)
            std::snprintf(target, sizeof target, "%s%.1f", miss ? "MISS " : "<=", row.target);
        char reference_ms[32] = "";
        if (row.reference_ms > 0)
            std::snprintf(reference_ms, sizeof reference_ms, "%.1f", row.reference_ms);
        std::printf("%-40s %10.1f %-36s %10s %8s %8s\n", row.figure.c_str(), row.ms,
                    row.reference.c_str(), reference_ms, ratio_text, target);
    }
    std::printf("\n%d figure(s) miss their target.\n", missed);
}

QList<QFileInfo> batch_of(int count)
{
    QList<QFileInfo> files;
    files.reserve(count);
    // Every tenth name is a .txt, so the batch mixes two kinds of file: i = 40 gives
    // roll3/scan_00040.txt, and 10,000 names hold 1,000 texts.
    for (int i = 0; i < count; ++i)
        files.append(QFileInfo(QString("/home/scans/roll%1/scan_%2.%3")
                                   .arg(i % 37)
                                   .arg(i, 5, 10, QChar('0'))
                                   .arg(i % 10 == 0 ? "txt" : "jpg")));
    return files;
}

void review_figures()
{
    const QList<QFileInfo> batch = batch_of(10000);
    QList<QFileInfo> files;
    DropDialog* dialog = nullptr;
    // The untimed setup of a run: it closes the last run's dialog and refills the list, so each
    // run starts from the whole batch whatever the last one left.
    const auto fresh = [&] {
        delete dialog;
        dialog = nullptr;
        files = batch;
    };
    const double open_ms = median_ms(fresh, [&] {
        dialog = new DropDialog(files);
        dialog->show();
        // Handles the events that show() queued inside the timed part, so the figure covers more
        // than the constructor.
        QApplication::processEvents();
    });
    rows.push_back({"review: open over 10,000 files", open_ms, "budget 1 s", 1000.0, 1.0});

    const double reduce_ms = median_ms(
        [&] {
            // The setup also opens the dialog here, which leaves the click and the events it
            // causes as the only timed work.
            fresh();
            dialog = new DropDialog(files);
            dialog->show();
            QApplication::processEvents();
        },
        [&] {
            dialog->findChild<QAbstractButton*>("btn_reduce")->click();
            QApplication::processEvents();
        });
    rows.push_back({"review: Reduce over 10,000 files", reduce_ms, "budget 0.3 s", 300.0, 1.0});
    // Deletes the dialog of the last run, which no further setup would do.
    fresh();
}

// A 50-megapixel scan-like image: smooth gradients with some texture.
QImage large_scan()
{
    // 8660 x 5774 is 50,002,840 pixels. The products below stay far inside an int: red runs from
    // 40 to 219 across, green from 30 to 219 down.
    const int w = 8660, h = 5774;
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        uchar* p = image.scanLine(y);
        for (int x = 0; x < w; ++x, p += 3) {
            p[0] = uchar(40 + x * 180 / w);
            p[1] = uchar(30 + y * 190 / h);
            p[2] = uchar((x ^ y) & 0x7f);
        }
    }
    return image;
}

void preview_figures()
{
    Canvas canvas;
    wgt_canvas = &canvas;
    const QImage scan = large_scan();
    canvas.set_image(scan);
    QImage result;

    // The plain calls work in place on a copy made beforehand, untimed.
    const double tone_ms = median_ms([&] { result = scan.copy(); },
                                     [&] { Xform::tone(result, -30, 10, 20); });
    // The result still holds the toned image of the last run above, so this times showing a
    // finished picture, the second half of the preview's reference.
    const double show_ms = median_ms([] {}, [&] { canvas.set_image(result); });
    {
        ToneDialog dialog;
        // Previews are timed one at a time, not through the timer.
        dialog.findChild<QCheckBox*>("chk_preview")->click();
        // The same three values as in the plain Xform::tone call; change both together or the
        // ratio compares different work.
        dialog.findChild<QSlider*>("sld_saturate")->setValue(-30);
        dialog.findChild<QSlider*>("sld_bright")->setValue(10);
        dialog.findChild<QSlider*>("sld_contrast")->setValue(20);
        // A direct connection runs the slot before invokeMethod returns, so its whole time is
        // measured. The slot is looked up by name at run time, so a rename must be repeated here.
        const double preview_ms = median_ms(
            [] {}, [&] { QMetaObject::invokeMethod(&dialog, "slot_preview", Qt::DirectConnection); });
        rows.push_back({"Xform::tone, 50 MP", tone_ms, "", 0, 0});
        rows.push_back({"PictureView::set_image, 50 MP", show_ms, "", 0, 0});
        rows.push_back({"tone preview, 50 MP", preview_ms, "Xform::tone + set_image", tone_ms + show_ms,
                        1.3});
    }

    const QColor white(230, 240, 200);
    const double balance_ms = median_ms([&] { result = scan.copy(); },
                                        [&] { Xform::balance(result, white.rgb()); });
    {
        // Set before the dialog is built and its button clicked, so that the option already holds
        // the colour given to the plain Xform::balance call.
        options.set("general_pickcolor", white.name());
        BalanceDialog dialog;
        dialog.findChild<QAbstractButton*>("btn_defaults")->click();
        const double preview_ms = median_ms(
            [] {}, [&] { QMetaObject::invokeMethod(&dialog, "slot_preview", Qt::DirectConnection); });
        rows.push_back({"Xform::balance, 50 MP", balance_ms, "", 0, 0});
        rows.push_back({"balance preview, 50 MP", preview_ms, "Xform::balance + set_image",
                        balance_ms + show_ms, 1.3});
    }
    // The canvas is a local, so the global pointer must not outlive it. The dialogs are gone by
    // now, each closed by its own block.
    wgt_canvas = nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt reads the platform when the application object is made, so this has to come first.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Before the options are initialised, so that standard paths asked for from there on are those
    // of tests.
    QStandardPaths::setTestModeEnabled(true);
    options.initialize();

    review_figures();
    preview_figures();
    print_rows();
    return 0;
}
