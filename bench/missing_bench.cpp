// Figures of a long list whose sources are all missing (a drive not mounted):
// session.dat of 100,000 such rows read at start, the GUI thread's longest
// stall from then until the log shows every warning, and the close of the
// window. Every figure is the GUI thread's own time, which the user waits.
#include <algorithm>
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include "bench/benchfolder.h"
#include "app/globals.h"
#include "app/table.h"
#include "foundation/options.h"
#include "widgets/logwindow.h"
#include "window/mainwindow.h"

namespace {

constexpr int rows_in_list = 100000;
// The start reads the whole list on the window's thread; every other figure
// is one turn of its event loop.
constexpr double start_target_ms = 500;
constexpr double turn_target_ms = 100;

void write_list(const QString& path, const QString& missing_folder)
{
    QByteArray text = "V1.00\n";
    for (int i = 0; i < rows_in_list; ++i)
        text += "0|1|120;80;4000;3000|"
                + QFile::encodeName(missing_folder
                                    + QString("/scan %1.jpg").arg(i, 6, 10, QChar('0')))
                + "|" + QByteArray::number(i + 1, 16).toUpper().rightJustified(8, '0') + "|0|\n";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        std::printf("cannot write %s\n", qPrintable(path));
}

// The longest the event loop took to come round once while it ran until the
// log had taken every line in and then for settle_ms more.
double longest_stall_ms(int settle_ms, int lines)
{
    const QTextEdit* log = wnd_log->findChild<QTextEdit*>("txt");
    double longest = 0;
    QElapsedTimer settled;
    settled.start();
    while (settled.elapsed() < settle_ms) {
        QElapsedTimer round;
        round.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        longest = std::max(longest, double(round.nsecsElapsed()) / 1e6);
        if (log->document()->blockCount() < lines)
            settled.restart();
    }
    return longest;
}

void print_row(const char* name, double value, double target_ms, int& missed)
{
    const bool miss = value > target_ms;
    missed += miss;
    std::printf("%-52s %10.1f ms  %s%.0f\n", name, value, miss ? "MISS > " : "<= ", target_ms);
}

// A start of the main window on the list; the time session.dat took.
double timed_start(std::unique_ptr<MainWindow>& window, const QString& folder)
{
    QFile::remove(SESSION_FILENAME + ".bak");
    write_list(SESSION_FILENAME, folder + "/unmounted");
    window = std::make_unique<MainWindow>();
    window->show();
    QCoreApplication::processEvents();
    QElapsedTimer clock;
    clock.start();
    window->slot_polished();
    return double(clock.nsecsElapsed()) / 1e6;
}

double timed_close(std::unique_ptr<MainWindow>& window)
{
    QElapsedTimer clock;
    clock.start();
    window->close();
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    window.reset();
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    BenchFolder::prepare_platform();
    QApplication app(argc, argv);
    const BenchFolder dir;
    wnd_log = new LogWindow;
    app_args = QStringList{QCoreApplication::applicationFilePath()};

    std::unique_ptr<MainWindow> window;
    const double start_ms = timed_start(window, dir.path());
    const int rows = wgt_table->row_count();
    const double stall_ms = longest_stall_ms(1000, rows_in_list);
    const int logged = wnd_log->findChild<QTextEdit*>("txt")->document()->blockCount();
    const double close_ms = timed_close(window);
    // Closed at once, before the log has shown the warnings.
    timed_start(window, dir.path());
    const double early_close_ms = timed_close(window);

    int missed = 0;
    std::printf("\n%-52s %13s  %s\n", "figure (100,000 rows, every source missing)", "GUI thread",
                "target");
    print_row("start: session.dat read", start_ms, start_target_ms, missed);
    print_row("longest GUI stall until the log shows every warning", stall_ms, turn_target_ms,
              missed);
    print_row("close of the window, the log shown", close_ms, turn_target_ms, missed);
    print_row("close of the window at once after the start", early_close_ms, turn_target_ms,
              missed);
    std::printf("\nRows loaded: %d; lines in the log: %d.\n", rows, logged);
    std::printf("%d figure(s) miss their target.\n", missed);
    return 0;
}
