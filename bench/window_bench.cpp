// Figures of the main window's file intake on a folder of 10,000 small image
// files: adding the folder beside the least the intake must do (walking the
// folder and asking the image reader for each file's format), removing all
// its rows, and selecting rows by a name filter. Then the start with 2,000
// files named on the command line beside the start with their folder.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include "bench/benchfolder.h"
#include "window/fileintake.h"
#include "app/globals.h"
#include "window/mainwindow.h"
#include "app/table.h"
#include "foundation/options.h"

namespace {

constexpr int repetitions = 3;
constexpr int files_in_folder = 10000;
constexpr int files_on_command_line = 2000;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void print_row(const char* name, double value, const char* reference, double reference_value,
               double target, int& missed)
{
    const double ratio = reference_value > 0 ? value / reference_value : 0;
    const bool miss = target > 0 && ratio > target;
    missed += miss;
    std::printf("%-44s %10.1f ms %-36s %10.1f %7.2f %s%.2f\n", name, value, reference,
                reference_value, ratio, miss ? "MISS " : "<=", target);
}

// A folder of small images, a hundred to a subfolder, as a scanner's
// output folder holds them.
void make_folder(const QString& root, int count)
{
    QImage picture(32, 24, QImage::Format_RGB32);
    picture.fill(QColor(90, 120, 150));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    for (int i = 0; i < count; ++i) {
        const QString folder = root + QString("/batch %1").arg(i / 100, 3, 10, QChar('0'));
        if (i % 100 == 0)
            QDir().mkpath(folder);
        QFile file(folder + QString("/scan %1.png").arg(i, 5, 10, QChar('0')));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
}

// The walk and one format probe per file: what any intake of the folder does.
double walk_and_probe(const QString& root)
{
    QElapsedTimer clock;
    clock.start();
    QList<QFileInfo> files;
    collect_files(files, QDir(root));
    int images = 0;
    for (const QFileInfo& file : qAsConst(files))
        images += !QImageReader(file.absoluteFilePath()).format().isEmpty();
    const double ms = double(clock.elapsed());
    if (images != files_in_folder)
        std::printf("the walk found %d images of %d\n", images, files_in_folder);
    return ms;
}

// A start of the main window with these arguments after the program's own
// path: the session is loaded, the named files and folders are added and
// the last row is selected. Returns the time of that step and the rows.
double timed_start(const QStringList& arguments, int& rows)
{
    QFile::remove(SESSION_FILENAME);
    app_args = QStringList{QCoreApplication::applicationFilePath()};
    auto window = std::make_unique<MainWindow>();
    window->show();
    // The window's own end of start-up runs 100 ms after it is built, here
    // without arguments; the timed one follows it.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 250)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    app_args << arguments;
    QElapsedTimer clock;
    clock.start();
    window->slot_polished();
    const double ms = double(clock.elapsed());
    rows = wgt_table->row_count();
    app_args = QStringList{QCoreApplication::applicationFilePath()};
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    BenchFolder::prepare_platform();
    QApplication app(argc, argv);
    const BenchFolder dir;

    std::printf("Making %d image files...\n", files_in_folder);
    const QString root = dir.filePath("scans");
    make_folder(root, files_in_folder);
    walk_and_probe(root); // Warms the file system's caches for both sides.

    std::vector<double> reference_ms, intake_ms, remove_ms, filter_ms;
    int rows_added = 0, rows_filtered = 0;
    for (int i = 0; i < repetitions; ++i) {
        reference_ms.push_back(walk_and_probe(root));

        auto window = std::make_unique<MainWindow>();
        window->show();
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        window->open_paths({root});
        intake_ms.push_back(double(clock.elapsed()));
        rows_added = wgt_table->row_count();

        clock.restart();
        window->select_by_name("scan 0*7.png");
        filter_ms.push_back(double(clock.elapsed()));
        rows_filtered = wgt_table->selected_count();

        wgt_table->select_all();
        clock.restart();
        window->on_btn_remove_clicked();
        remove_ms.push_back(double(clock.elapsed()));
        if (wgt_table->row_count() != 0)
            std::printf("rows left after removal: %d\n", wgt_table->row_count());
    }

    // The same 2,000 files named one by one on the command line, or as
    // their folder.
    const QString start_root = dir.filePath("start");
    make_folder(start_root, files_on_command_line);
    QList<QFileInfo> start_files;
    collect_files(start_files, QDir(start_root));
    QStringList paths;
    for (const QFileInfo& file : qAsConst(start_files))
        paths << file.absoluteFilePath();
    std::vector<double> paths_ms, folder_ms;
    int rows_by_paths = 0, rows_by_folder = 0;
    for (int i = 0; i < repetitions; ++i) {
        folder_ms.push_back(timed_start({start_root}, rows_by_folder));
        paths_ms.push_back(timed_start(paths, rows_by_paths));
    }

    int missed = 0;
    std::printf("\n%-44s %13s %-36s %10s %7s %s\n", "figure", "median", "reference", "ref",
                "ratio", "target");
    print_row("add a folder of 10,000 images", median(intake_ms),
              "walk + one format probe a file", median(reference_ms), 2.0, missed);
    print_row("remove 10,000 selected rows", median(remove_ms), "target", 1000, 1.0, missed);
    print_row("name filter over 10,000 rows", median(filter_ms), "target", 200, 1.0, missed);
    print_row("start with 2,000 paths on the command line", median(paths_ms),
              "start with their folder", median(folder_ms), 2.0, missed);
    std::printf("\nRows added: %d of %d; rows the filter selected: %d of %d.\n", rows_added,
                files_in_folder, rows_filtered, files_in_folder / 10);
    std::printf("Rows of the start: %d by paths, %d by their folder, of %d.\n", rows_by_paths,
                rows_by_folder, files_on_command_line);
    missed += rows_added != files_in_folder || rows_filtered != files_in_folder / 10;
    missed += rows_by_paths != files_on_command_line || rows_by_folder != files_on_command_line;
    std::printf("%d figure(s) miss their target.\n", missed);
    return 0;
}
