// Figures of the batch roads on 50-megapixel scans: the executor against
// the same crop jobs run directly, the export naming over a long list, and
// the export dialog against the export writer called directly. Each batch
// also reports the longest stall of the GUI thread while it ran.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include "app/exportwriter.h"
#include "app/table.h"
#include "tests/fixtures/scans.h"
#include "dialogs/executorbridge.h"
#include "dialogs/exportdialog.h"
#include "engine/cropper.h"
#include "engine/dispatcher.h"
#include "executor/executordialog.h"
#include "executor/executorhost.h"
#include "engine/workerthreads.h"
#include "foundation/options.h"
#include "foundation/timeout.h"

namespace {

constexpr int default_batch_rows = 20;
constexpr int naming_rows = 10000;

// The longest gap between the ticks of a 10 ms timer on the GUI thread.
class StallWatch {
public:
    StallWatch()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            longest = std::max(longest, clock.restart());
        });
        clock.start();
        timer.start(10);
    }
    qint64 longest_ms() const { return longest; }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 longest = 0;
};

struct Figure {
    std::string name;
    double ms;
    std::string reference;
    double reference_ms;
    double target; // ratio target, or for plain figures a limit in ms
};

std::vector<Figure> figures;

void print_figures()
{
    std::printf("\n%-36s %10s %-28s %10s %8s %10s\n", "figure", "ms", "reference", "ref ms",
                "ratio", "target");
    int missed = 0;
    for (const Figure& f : figures) {
        char ratio[32] = "", target[32] = "";
        if (f.reference_ms > 0) {
            const double r = f.ms / f.reference_ms;
            std::snprintf(ratio, sizeof ratio, "%.3f", r);
            std::snprintf(target, sizeof target, "%s%.2f", r <= f.target ? "<=" : "MISS ", f.target);
            missed += r > f.target;
        } else {
            std::snprintf(target, sizeof target, "%s%.0f ms", f.ms <= f.target ? "<=" : "MISS ",
                          f.target);
            missed += f.ms > f.target;
        }
        std::printf("%-36s %10.1f %-28s %10.1f %8s %10s\n", f.name.c_str(), f.ms,
                    f.reference.c_str(), f.reference_ms, ratio, target);
    }
    std::printf("\n%d figure(s) miss their target.\n", missed);
}

void clear_folder(const QString& folder)
{
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
}

// The jobs run one after another on this thread, each made, run and
// dropped as a loop of direct calls would.
double run_direct(Table& table, const QStringList& lines)
{
    double total = 0;
    for (int row = 0; row < table.row_count(); ++row) {
        QString crop = table.rect(row);
        for (const QString& line : lines) {
            QElapsedTimer clock;
            clock.start();
            {
                Cropper job;
                job.source = table.source(row);
                job.target = table.target(row);
                job.crop = crop;
                job.row = row;
                job.action = line;
                sentineltimer.start(options["general_timeout"]);
                _process(&job);
                crop = job.crop;
            }
            total += double(clock.nsecsElapsed()) / 1e6;
        }
    }
    return total;
}

// Each side runs this often, alternating, and the fastest run counts: the
// figures compare the work done, not the machine's moods.
constexpr int rounds = 3;
// An export row takes about 0.35 s and varies by a third of that on a
// loaded machine, while the dialog adds only its 10 ms pace a row: a few
// more rounds keep the figure to the work done.
constexpr int export_rounds = 5;

void executor_batch(Table& table, const QString& workspace)
{
    const QStringList lines{"detect_crop light", "apply_crop"};
    double direct = 1e300, batch = 1e300;
    qint64 stall = 0;
    for (int round = 0; round < rounds; ++round) {
        clear_folder(workspace);
        direct = std::min(direct, run_direct(table, lines));
        clear_folder(workspace);
        for (int row = 0; row < table.row_count(); ++row)
            table.set_rect(row, QString(), 0);

        table.select_all();
        StallWatch stalls;
        QElapsedTimer clock;
        clock.start();
        ExecutorDialog("Bench", lines.join('\n'));
        batch = std::min(batch, double(clock.nsecsElapsed()) / 1e6);
        stall = std::max(stall, stalls.longest_ms());
    }
    figures.push_back({"executor batch, 20 rows x 2 lines", batch, "the same _process calls", direct,
                       1.05});
    figures.push_back({"executor GUI stall", double(stall), "", 0, 100});
}

void executor_cancel(Table& table, const QString& dusty)
{
    // A batch of dust cleaning, whose inpainting polls the deadline.
    for (int row = 0; row < table.row_count(); ++row)
        QFile::remove(table.target(row));
    Table cleaning;
    cleaning.setup();
    for (int row = 0; row < 3; ++row)
        cleaning.new_row(dusty, cleaning.get_id(), QString());
    cleaning.select_all();
    wgt_table = &cleaning;

    // Cancel is pressed once the inpainting publishes its steps; the first
    // poll after it overwrites the mark left in operation_info.
    constexpr int mark = -123456;
    bool cancelled = false;
    QElapsedTimer since_poll;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const int steps = operation_info[0].load();
        if (!cancelled && steps >= 1) {
            if (QWidget* modal = QApplication::activeModalWidget())
                if (auto* cancel = modal->findChild<QPushButton*>("btn_cancel")) {
                    operation_info[0].store(mark);
                    cancel->click();
                    cancelled = true;
                }
        } else if (cancelled && !since_poll.isValid() && steps != mark) {
            since_poll.start();
            watch.stop();
        }
    });
    watch.start(1);
    ExecutorDialog("Bench", "clean");
    const double latency = since_poll.isValid() ? double(since_poll.nsecsElapsed()) / 1e6 : -1;
    figures.push_back({"executor close after Cancel's poll", latency, "", 0, 1000});
    for (int row = 0; row < cleaning.row_count(); ++row)
        QFile::remove(cleaning.target(row));
    wgt_table = &table;
}

double export_direct(Table& table, const QList<int>& rows)
{
    double total = 0;
    for (int row : rows) {
        const QString work = QFile::exists(table.target(row)) ? table.target(row) : table.source(row);
        QElapsedTimer clock;
        clock.start();
        ExportWriter::export_image(table.exportname(row), work, table.source(row));
        total += double(clock.nsecsElapsed()) / 1e6;
    }
    return total;
}

double export_dialog(const QList<int>& rows, qint64& stall)
{
    ExportDialog dialog(nullptr, rows);
    dialog.show();
    auto* button = dialog.findChild<QPushButton*>("btn_export");
    StallWatch stalls;
    QElapsedTimer clock;
    clock.start();
    button->click();
    // Waits in an event loop as the dialog's own exec does: processEvents
    // with a time limit never waits for events, so looping over it would
    // keep this thread busy beside the export's worker.
    QEventLoop loop;
    QTimer ended;
    QObject::connect(&ended, &QTimer::timeout, [&] {
        if (button->text() == "Export")
            loop.quit();
    });
    ended.start(5);
    loop.exec();
    stall = std::max(stall, stalls.longest_ms());
    return double(clock.nsecsElapsed()) / 1e6;
}

void export_batch(Table& table, const QString& out)
{
    QList<int> rows;
    for (int row = 0; row < table.row_count(); ++row)
        rows << row;
    ExportDialog names(nullptr, rows);
    names.make_filenames();

    double direct = 1e300, batch = 1e300;
    qint64 stall = 0;
    // The side that runs second writes while the first one's files are
    // still being written back: each side goes first every other round.
    for (int round = 0; round < export_rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            clear_folder(out);
            if ((round + side) % 2 == 0)
                direct = std::min(direct, export_direct(table, rows));
            else
                batch = std::min(batch, export_dialog(rows, stall));
        }
    }
    figures.push_back({"export dialog, 20 rows as JPEG", batch, "export_image calls", direct, 1.1});
    figures.push_back({"export dialog GUI stall", double(stall), "", 0, 100});
}

// One side of the export figure alone, once, for a profiler to compare:
// the working copies come from direct calls, so nothing else of the
// program runs on worker threads.
void export_one_side(Table& table, const QString& out, bool through_dialog)
{
    run_direct(table, {"detect_crop light", "apply_crop"});
    QList<int> rows;
    for (int row = 0; row < table.row_count(); ++row)
        rows << row;
    ExportDialog names(nullptr, rows);
    names.make_filenames();
    clear_folder(out);
    qint64 stall = 0;
    rusage before {}, after {};
    getrusage(RUSAGE_SELF, &before);
    const double ms = through_dialog ? export_dialog(rows, stall) : export_direct(table, rows);
    getrusage(RUSAGE_SELF, &after);
    const auto cpu_ms = [](const rusage& r) {
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3
            + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
    };
    const auto system_ms = [](const rusage& r) {
        return r.ru_stime.tv_sec * 1e3 + r.ru_stime.tv_usec / 1e3;
    };
    std::printf("%s, %d rows: wall %.1f ms, CPU of all threads %.1f ms (system %.1f ms), "
                "%ld minor page faults\n",
                through_dialog ? "export dialog" : "export_image calls", int(rows.size()), ms,
                cpu_ms(after) - cpu_ms(before), system_ms(after) - system_ms(before),
                after.ru_minflt - before.ru_minflt);
}

void naming(const QString& folder)
{
    // Tiny sources in 100 folders, each read for its format.
    QImage tiny(4, 4, QImage::Format_RGB32);
    tiny.fill(Qt::gray);
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        tiny.save(&buffer, "jpeg");
    }
    Table table;
    table.setup();
    QList<int> rows;
    for (int i = 0; i < naming_rows; ++i) {
        const QString path = QString("%1/f%2/scan%3.jpg").arg(folder).arg(i % 100).arg(i);
        if (i < 100)
            QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        rows << table.new_row(path, table.get_id(), QString());
    }
    Table* before = wgt_table;
    wgt_table = &table;
    ExportDialog dialog(nullptr, rows);
    QElapsedTimer clock;
    clock.start();
    dialog.make_filenames();
    figures.push_back({"make_filenames, 10000 rows", double(clock.nsecsElapsed()) / 1e6, "", 0, 500});
    wgt_table = before;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    // As the program's start does: the worker threads and their few heaps.
    WorkerThreads::start_all();
    QTemporaryDir dir;
    const QString workspace = dir.filePath("work");
    options.initialize();
    options.set("workspace_folder", workspace);
    options.set("export_folder", dir.filePath("out"));

    std::printf("Making the scans ...\n");
    std::fflush(stdout);
    const QString scan = dir.filePath("scan.jpg");
    Scans::photo_on_bed(true).save(scan, "jpeg", 95);
    const QString dusty = dir.filePath("dusty.png");
    Scans::dusty_photo(1000, nullptr).save(dusty, "png", 90);

    // Arguments pick figures: executor, export, cancel, naming; none runs all.
    // export-direct and export-dialog run one side of the export figure once,
    // for a profiler; rows=N sets the rows of the batches.
    QStringList args = app.arguments().mid(1);
    int batch_rows = default_batch_rows;
    for (const QString& arg : args.filter(QRegularExpression("^rows=\\d+$"))) {
        batch_rows = arg.mid(5).toInt();
        args.removeAll(arg);
    }
    const auto wanted = [&](const char* name) { return args.isEmpty() || args.contains(name); };

    Table table;
    table.setup();
    wgt_table = &table;
    for (int i = 0; i < batch_rows; ++i) {
        const QString source = dir.filePath(QString("scans/scan%1.jpg").arg(i));
        QDir().mkpath(QFileInfo(source).absolutePath());
        QFile::copy(scan, source);
        table.new_row(source, table.get_id(), QString());
    }
    // The main window's bridge, here without views, panel or window.
    ExecutorBridge host;
    ExecutorHost::install(&host);

    if (args.contains("export-direct") || args.contains("export-dialog")) {
        export_one_side(table, dir.filePath("out"), args.contains("export-dialog"));
        return 0;
    }
    if (wanted("executor") || wanted("export")) {
        std::printf("Executor batch ...\n");
        std::fflush(stdout);
        executor_batch(table, workspace);
    }
    if (wanted("export")) {
        std::printf("Export batch ...\n");
        std::fflush(stdout);
        export_batch(table, dir.filePath("out"));
    }
    if (wanted("cancel")) {
        std::printf("Executor cancel ...\n");
        std::fflush(stdout);
        executor_cancel(table, dusty);
    }
    if (wanted("naming")) {
        std::printf("Export naming ...\n");
        std::fflush(stdout);
        naming(dir.filePath("many"));
    }

    print_figures();
    (void)argc;
    return 0;
}
