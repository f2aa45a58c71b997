// Figures of hand retouching on a 50-megapixel scan: one click retouch, one
// undo and one redo, each against what showing a changed copy of the whole
// image costs (a deep copy and PictureView::set_image), and the memory that
// 1,000 steps of history add against the bytes of their patches. Each time
// is the median wall time of five runs.
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QStandardPaths>

#include "engine/cleaner.h"
#include "engine/touch.h"
#include "foundation/options.h"
#include "quickedit/touchview.h"
#include "quickedit/undoer.h"
#include "tests/fixtures/scans.h"

#include "bench/plaintimer.h"

namespace {

using PlainTimer::median_ms;

// Resident bytes of the process, after giving freed heap back.
double resident_bytes()
{
    malloc_trim(0);
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// A left click with the keys held, at image pixel p, as the user makes it.
void click(TouchView& view, QPoint p, Qt::KeyboardModifiers keys)
{
    const QPoint pos = view.mapFromScene(QPointF(p));
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, pos, view.viewport()->mapToGlobal(pos), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, keys);
        QApplication::sendEvent(view.viewport(), &event);
    }
}

// Points spread over the photo, one per run.
QPoint spot(int i)
{
    const QRect r = Scans::photo_rect().adjusted(200, 200, -200, -200);
    return QPoint(r.left() + (i * 2311) % r.width(), r.top() + (i * 1777) % r.height());
}

double patch_bytes(const Touch& step)
{
    return double(step.before.sizeInBytes() + step.after.sizeInBytes());
}

struct Row {
    std::string figure;
    double value;
    std::string reference;
    double reference_value;
    double target;
};

void print_rows(const std::vector<Row>& rows)
{
    std::printf("\n%-44s %12s %-34s %12s %7s %8s\n", "figure", "value", "reference", "ref. value",
                "ratio", "target");
    int missed = 0;
    for (const Row& row : rows) {
        char ratio[32] = "";
        char target[32] = "";
        char reference[32] = "";
        if (row.reference_value > 0) {
            std::snprintf(ratio, sizeof ratio, "%.2f", row.value / row.reference_value);
            std::snprintf(reference, sizeof reference, "%.1f", row.reference_value);
        }
        const bool miss = row.target > 0 && row.value / row.reference_value > row.target;
        missed += miss;
        if (row.target > 0)
            std::snprintf(target, sizeof target, "%s%.1f", miss ? "MISS " : "<=", row.target);
        std::printf("%-44s %12.2f %-34s %12s %7s %8s\n", row.figure.c_str(), row.value,
                    row.reference.c_str(), reference, ratio, target);
    }
    std::printf("\n%d figure(s) miss their target.\n", missed);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    options.initialize();
    options.set("dust_type", 2);
    std::vector<Row> rows;

    TouchView view;
    view.resize(1400, 900);
    {
        const QImage scan = Scans::dusty_photo(1000, nullptr);
        view.set_original(scan);
        view.set_image(scan.copy());
    }
    view.fit();
    view.brush = 32;

    const double show_ms = median_ms([] {}, [&] {
        const QImage copy = view.get_image().copy();
        view.set_image(copy);
    });
    const std::string reference = "copy + PictureView::set_image";

    int next = 0;
    const double circular_ms =
        median_ms([] {}, [&] { click(view, spot(next++), Qt::ShiftModifier); });
    const double magic_ms = median_ms([] {}, [&] { click(view, spot(next++), Qt::AltModifier); });
    // The dialog's view starts on the pixels of the caller's copy: the first
    // touch makes the view's own.
    QImage callers;
    const double first_ms = median_ms([&] { callers = view.get_image(); },
                                      [&] { click(view, spot(next++), Qt::ShiftModifier); });
    callers = QImage();
    const double undo_ms = median_ms([&] { click(view, spot(next++), Qt::ShiftModifier); },
                                     [&] { undoer.undo(); });
    const double redo_ms = median_ms(
        [&] {
            click(view, spot(next++), Qt::ShiftModifier);
            undoer.undo();
        },
        [&] { undoer.redo(); });
    rows.push_back({"copy and show of the whole image, ms", show_ms, "", 0, 0});
    rows.push_back({"circular touch (size 32), ms", circular_ms, reference, show_ms, 1.3});
    rows.push_back({"magic touch, ms", magic_ms, reference, show_ms, 1.3});
    rows.push_back({"first touch, on the caller's pixels, ms", first_ms, reference, show_ms, 1.3});
    rows.push_back({"undo, ms", undo_ms, reference, show_ms, 1.3});
    rows.push_back({"redo, ms", redo_ms, reference, show_ms, 1.3});

    // Memory of the history alone: the image and its picture are in place
    // (and the image unshared) before the count starts.
    undoer.reset();
    const double before = resident_bytes();
    double patches = 0;
    for (int i = 0; i < 1000; ++i) {
        const QPoint p = spot(next++);
        const Touch step = i % 2 == 0 ? Cleaner::manual_touch(view.get_image(), p, 32)
                                      : Cleaner::auto_touch(view.get_image(), p);
        patches += patch_bytes(step);
        undoer.store(step);
    }
    const double added = resident_bytes() - before;
    rows.push_back({"history of 1,000 steps, MiB", added / 1048576.0, "their patches, MiB",
                    patches / 1048576.0, 2.0});
    print_rows(rows);
    return 0;
}
