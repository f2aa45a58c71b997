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

#include "dialogs/dropdialog.h"
#include "dialogs/filterdialog.h"
#include "foundation/options.h"

namespace {

constexpr int RUNS = 5;

double median_ms(const std::function<void()>& setup, const std::function<void()>& run)
{
    std::vector<double> times;
    for (int i = 0; i < RUNS; ++i) {
        setup();
        QElapsedTimer clock;
        clock.start();
        run();
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[RUNS / 2];
}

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
        const bool miss = row.target > 0 && ratio > row.target;
        missed += miss;
        char target[32] = "";
        if (row.target > 0)
            std::snprintf(target, sizeof target, "%s%.1f", miss ? "MISS " : "<=", row.target);
        std::printf("%-40s %10.1f %-36s %10.1f %8.2f %8s\n", row.figure.c_str(), row.ms,
                    row.reference.c_str(), row.reference_ms, ratio, target);
    }
    std::printf("\n%d figure(s) miss their target.\n", missed);
}

QList<QFileInfo> batch_of(int count)
{
    QList<QFileInfo> files;
    files.reserve(count);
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
    const auto fresh = [&] {
        delete dialog;
        dialog = nullptr;
        files = batch;
    };
    const double open_ms = median_ms(fresh, [&] {
        dialog = new DropDialog(files);
        dialog->show();
        QApplication::processEvents();
    });
    rows.push_back({"review: open over 10,000 files", open_ms, "budget 1 s", 1000.0, 1.0});

    const double reduce_ms = median_ms(
        [&] {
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
    fresh();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    options.initialize();

    review_figures();
    print_rows();
    return 0;
}
