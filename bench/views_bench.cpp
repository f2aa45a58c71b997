// Figures of the file table and the crop canvas on 50-megapixel scans: how
// long a selected row takes to show its picture next to one plain decode of
// the same file, how long the GUI thread is kept from its timers meanwhile,
// the memory of stepping quickly through rows, and the session file of a
// long list.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QKeyEvent>
#include <QTimer>

#include "bench/benchfolder.h"
#include "app/canvas.h"
#include "app/imageloader.h"
#include "app/table.h"
#include "tests/fixtures/scans.h"
#include "foundation/options.h"

namespace {

constexpr int repetitions = 5;
constexpr int stepped_rows = 20;
constexpr int session_rows = 10000;
// A held arrow key repeats about thirty times a second.
constexpr int key_repeat_ms = 33;

// Bytes the program holds on the heap; large picture buffers are mapped
// blocks of their own, which the count includes.
double heap_bytes()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks) + double(info.hblkhd);
}

// The most heap held while it runs, sampled every millisecond from a thread
// of its own (the resident-set high-water mark is not reliable everywhere).
class PeakMeter {
public:
    void start()
    {
        malloc_trim(0);
        baseline = heap_bytes();
        peak = baseline;
        running = true;
        sampler = std::thread([this] {
            while (running) {
                const double now = heap_bytes();
                if (now > peak)
                    peak = now;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    // The peak above the heap held when it started.
    double stop()
    {
        running = false;
        sampler.join();
        return peak - baseline;
    }

private:
    std::thread sampler;
    std::atomic<bool> running{false};
    std::atomic<double> peak{0};
    double baseline = 0;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The canvas of the main window, telling when a picture has been painted.
class WatchedCanvas : public Canvas {
public:
    using Canvas::Canvas;
    bool painted = false;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        Canvas::paintEvent(event);
        if (!get_image().isNull() && !is_loading())
            painted = true;
    }
};

// Longest gap between the ticks of a 10 ms timer while it runs.
class StallMeter {
public:
    StallMeter()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            longest = std::max(longest, clock.restart());
        });
    }
    void start()
    {
        longest = 0;
        clock.start();
        timer.start(10);
    }
    qint64 stop()
    {
        timer.stop();
        return std::max(longest, clock.elapsed());
    }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 longest = 0;
};

struct Bench {
    BenchFolder dir;
    Table table;
    WatchedCanvas canvas;
    QString scan;

    Bench()
    {
        table.setup();
        wgt_table = &table;
        wgt_canvas = &canvas;
        canvas.resize(1200, 800);
        canvas.show();
        // What the main window does when the selection changes.
        QObject::connect(&table, &QTableWidget::itemSelectionChanged, [this] {
            canvas.reset();
            const int row = table.current_row();
            if (row < 0)
                return;
            canvas.load(table.source(row), false);
            canvas.fit();
        });
    }

    void wait_until_shown(int timeout_ms = 60000)
    {
        QElapsedTimer waited;
        waited.start();
        while ((!canvas.painted || canvas.is_loading()) && waited.elapsed() < timeout_ms) {
            canvas.viewport()->update();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }

    void deselect()
    {
        table.select_none();
        QCoreApplication::processEvents();
        canvas.painted = false;
    }
};

void print_row(const char* name, double value, const char* unit, const char* reference,
               double reference_value, double target, int& missed)
{
    const double ratio = reference_value > 0 ? value / reference_value : 0;
    const bool miss = target > 0 && ratio > target;
    missed += miss;
    std::printf("%-44s %10.1f %-4s %-30s %10.1f %7.2f %s%.2f\n", name, value, unit, reference,
                reference_value, ratio, miss ? "MISS " : "<=", target);
}

} // namespace

int main(int argc, char** argv)
{
    BenchFolder::prepare_platform();
    QApplication app(argc, argv);
    Bench bench;

    std::printf("Making a %d x %d JPEG scan...\n", Scans::width, Scans::height);
    bench.scan = bench.dir.filePath("scan.jpg");
    if (!Scans::photo_on_bed(true).save(bench.scan, "jpeg", 90))
        return 1;
    for (int i = 0; i <= stepped_rows; ++i) {
        // Rows of their own files, sharing the bytes of one scan.
        const QString name = bench.dir.filePath(QString("scan%1.jpg").arg(i));
        QFile::link(bench.scan, name);
        bench.table.new_row(name, bench.table.get_id(), "");
    }
    const double image_bytes = double(Scans::width) * Scans::height * 4;
    int missed = 0;

    // Selecting one row until its picture is painted, beside a plain decode.
    std::vector<double> decode_ms, shown_ms, stall_ms;
    StallMeter stall;
    for (int i = 0; i < repetitions; ++i) {
        QElapsedTimer clock;
        clock.start();
        QImageReader reader(bench.scan);
        const QImage plain = reader.read();
        decode_ms.push_back(clock.elapsed());

        bench.deselect();
        stall.start();
        clock.restart();
        bench.table.select_row(i % 2);
        bench.wait_until_shown();
        shown_ms.push_back(clock.elapsed());
        stall_ms.push_back(stall.stop());
    }

    // Stepping through rows as fast as the key repeats.
    bench.deselect();
    PeakMeter memory;
    memory.start();
    const int decodes_before = ImageLoader::decodes_begun();
    bench.table.select_row(0);
    for (int step = 1; step <= stepped_rows; ++step) {
        QElapsedTimer held;
        held.start();
        QCoreApplication::postEvent(&bench.table, new QKeyEvent(QEvent::KeyPress, Qt::Key_Down,
                                                                Qt::NoModifier, QString(), true));
        while (held.elapsed() < key_repeat_ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    bench.canvas.painted = false;
    bench.wait_until_shown();
    const double peak_bytes = memory.stop();
    const bool last_shown = bench.table.current_row() == stepped_rows &&
                            bench.canvas.get_image_size() == QSize(Scans::width, Scans::height);
    const int decodes = ImageLoader::decodes_begun() - decodes_before;

    // The session file of a long list.
    bench.deselect();
    Table long_list;
    QDir().mkpath(bench.dir.filePath("list"));
    for (int i = 0; i < session_rows; ++i) {
        const QString file = bench.dir.filePath(QString("list/scan %1.jpg").arg(i, 5, 10, QChar('0')));
        QFile(file).open(QIODevice::WriteOnly);
        const int row = long_list.new_row(file, QString::asprintf("%08X", i + 1), "120;80;4000;3000");
        long_list.set_crop_state(row, 1 + i % 2);
        long_list.set_negated(row, i % 7 == 0);
    }
    long_list.select_rows({7, 70, 700});
    const QString session = bench.dir.filePath("session.dat");
    std::vector<double> save_ms, load_ms;
    for (int i = 0; i < repetitions; ++i) {
        QElapsedTimer clock;
        clock.start();
        long_list.save_session(session);
        save_ms.push_back(clock.elapsed());
        Table loaded;
        clock.restart();
        loaded.load_session(session);
        load_ms.push_back(clock.elapsed());
        if (loaded.row_count() != session_rows)
            return 1;
    }
    // A scattered selection: every second row.
    long_list.select_none();
    QVector<int> every_second;
    for (int row = 0; row < session_rows; row += 2)
        every_second.append(row);
    long_list.select_rows(every_second);
    std::vector<double> scattered_ms;
    for (int i = 0; i < repetitions; ++i) {
        QElapsedTimer clock;
        clock.start();
        long_list.save_session(session);
        scattered_ms.push_back(clock.elapsed());
    }
    Table scattered;
    scattered.load_session(session);
    if (scattered.selected_count() != session_rows / 2)
        return 1;

    std::printf("\n%-44s %15s %-30s %10s %7s %s\n", "figure", "median", "reference", "ref", "ratio",
                "target");
    print_row("row selected until its picture is painted", median(shown_ms), "ms",
              "plain QImageReader decode", median(decode_ms), 1.3, missed);
    print_row("longest GUI stall meanwhile (10 ms ticks)", median(stall_ms), "ms", "target",
              150, 1.0, missed);
    print_row("peak memory stepping 20 rows", peak_bytes / (1024.0 * 1024.0), "MiB",
              "one decoded image (MiB)", image_bytes / (1024.0 * 1024.0), 4.0, missed);
    print_row("session.dat of 10,000 rows: save", median(save_ms), "ms", "target", 500, 1.0, missed);
    print_row("session.dat of 10,000 rows: load", median(load_ms), "ms", "target", 500, 1.0, missed);
    print_row("session.dat save, every 2nd row selected", median(scattered_ms), "ms", "target", 500,
              1.0, missed);
    std::printf("\nStepping: %d of %d requests decoded; the last row's picture %s.\n", decodes,
                stepped_rows + 1, last_shown ? "shown" : "NOT shown");
    missed += !last_shown;
    std::printf("%d figure(s) miss their target.\n", missed);
    wgt_table = nullptr;
    wgt_canvas = nullptr;
    return 0;
}
