// Lists a drawn scan of three prints in a fresh data folder, saves the list
// and splits the row through the executor, as the program does; at the named
// point of the split it prints the point's name and waits to be killed.
//   splitkillchild DATA_FOLDER POINT
// POINT: "written" (the job wrote its pictures, no row added yet) or "saved"
// (the saved list names the new rows, their pictures not yet moved in) or
// "placed" (the first new row has its picture, the next one waits).
#include <cstdio>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "app/globals.h"
#include "app/table.h"
#include "executor/executordialog.h"
#include "executor/executorhost.h"
#include "foundation/options.h"
#include "tests/fixtures/host/fakehost.h"
#include "tests/fixtures/resetglobals.h"
#include "tests/fixtures/scans.h"

namespace {

[[noreturn]] void announce_and_wait(const QString& point)
{
    std::printf("%s\n", qPrintable(point));
    std::fflush(stdout);
    for (;;)
        pause();
}

class StoppingHost : public FakeHost {
public:
    explicit StoppingHost(const QString& point) : point(point) {}

    int insert_print_rows(int row, const QStringList& pictures) override
    {
        if (point == "written")
            announce_and_wait(point);
        return FakeHost::insert_print_rows(row, pictures);
    }

protected:
    void print_rows_saved() override
    {
        if (point == "saved")
            announce_and_wait(point);
    }

    void first_print_placed() override
    {
        if (point == "placed")
            announce_and_wait(point);
    }

private:
    QString point;
};

QByteArray three_prints()
{
    Scans::Prints p;
    p.bed_mm = QSizeF(200, 150);
    p.dpi = 150;
    p.seed = 1;
    p.prints = Scans::laid_prints(3, 3, {QSizeF(60, 45)}, {1.0, -2.0, 0.5}, 8, p.bed_mm);
    return Scans::prints_scan(p).file;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: splitkillchild DATA_FOLDER POINT\n");
        return 2;
    }
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    reset_globals();
    const QDir data(QString::fromLocal8Bit(argv[1]));
    if (!data.mkpath("work"))
        return 3;
    options.set("workspace_folder", data.filePath("work"));
    SESSION_FILENAME = data.filePath("session.dat");

    const QString scan = data.filePath("scan.jpg");
    const QByteArray bytes = three_prints();
    QFile file(scan);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return 4;
    file.close();

    Table table;
    table.setup();
    wgt_table = &table;
    if (table.add_row(scan) < 0 || !table.save_session(SESSION_FILENAME))
        return 5;
    StoppingHost host(QString::fromLocal8Bit(argv[2]));
    ExecutorHost::install(&host);
    table.select_all();
    ExecutorDialog("Splitting", "split_photos auto");
    // The point was never reached.
    std::printf("finished\n");
    std::fflush(stdout);
    return 6;
}
