#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "app/globals.h"
#include "app/table.h"
#include "engine/appservices.h"
#include "executor/executordialog.h"
#include "executor/executorhost.h"
#include "foundation/options.h"
#include "tests/fixtures/filedigest.h"
#include "tests/fixtures/host/fakehost.h"
#include "tests/fixtures/loglines.h"
#include "tests/fixtures/modalanswer.h"
#include "tests/fixtures/resetglobals.h"
#include "tests/fixtures/scans.h"

namespace {

// An export that waits at each call until the test lets it go on, noting
// the name it writes.
struct Stepper {
    QSemaphore entered;
    QSemaphore go;
    QStringList names;
    QMutex lock;

    AppServices::ExportFunction function()
    {
        return [this](const QString& dst, const QString&, const QString&, const ListedFiles&) {
            {
                QMutexLocker hold(&lock);
                names << dst;
            }
            entered.release();
            go.tryAcquire(1, 20000);
            return true;
        };
    }
};

template <typename T>
T* child(QWidget* dialog, const char* name)
{
    return dialog ? dialog->findChild<T*>(name) : nullptr;
}

// A small scan of count prints of 60 x 45 mm on a light lid, at 150 dpi.
QByteArray prints_file(int count, quint32 seed)
{
    Scans::Prints p;
    p.bed_mm = QSizeF(200, 150);
    p.dpi = 150;
    p.seed = seed;
    p.prints = Scans::laid_prints(count, 3, {QSizeF(60, 45)}, {1.0, -2.0, 0.5}, 8, p.bed_mm);
    return Scans::prints_scan(p).file;
}

} // namespace

// The rows a split gives in the file table, through the executor over a real
// table with real jobs on drawn scans of several prints.
class TestSplitRows : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rows_in_order_with_later_lines_and_progress();
    void row_already_split_is_left_alone();
    void no_photos_leaves_the_row();
    void cancel_after_split_keeps_rows_whole();
    void restore_brings_scan_back_into_that_row_only();
    void export_names_by_place_across_two_runs();
    void session_keeps_split_rows_and_drops_unplaced_prints();
    void one_print_alone_as_crop_and_untilt_give_it();
    void no_id_to_be_had_keeps_what_was_made();
    void killed_mid_split_then_start_shows_whole_rows_data();
    void killed_mid_split_then_start_shows_whole_rows();

private:
    QString add_scan(const QString& name, const QByteArray& bytes);
    QStringList workspace_files() const;

    QTemporaryDir dir;
    Table* table = nullptr;
    FakeHost host;
};

void TestSplitRows::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkpath(dir.filePath("work")));
}

void TestSplitRows::init()
{
    reset_globals();
    options.set("workspace_folder", dir.filePath("work"));
    options.set("export_pathtype", 2);
    options.set("export_folder", dir.filePath("out"));
    table = new Table;
    table->setup();
    wgt_table = table;
    host.clear();
    ExecutorHost::install(&host);
    take_log();
}

void TestSplitRows::cleanup()
{
    ExecutorHost::install(nullptr);
    AppServices::set_export_function({});
    wgt_table = nullptr;
    delete table;
    table = nullptr;
    for (const QString& name : QDir(dir.filePath("work")).entryList(QDir::Files))
        QFile::remove(dir.filePath("work/" + name));
}

QString TestSplitRows::add_scan(const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name + ".jpg");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    file.close();
    return table->add_row(path) >= 0 ? path : QString();
}

QStringList TestSplitRows::workspace_files() const
{
    return QDir(dir.filePath("work")).entryList(QDir::Files, QDir::Name);
}

void TestSplitRows::rows_in_order_with_later_lines_and_progress()
{
    const QString a = add_scan("a", prints_file(3, 1));
    const QString c = add_scan("c", prints_file(1, 2));
    const QString b = add_scan("b", prints_file(2, 3));
    QVERIFY(!a.isEmpty() && !b.isEmpty() && !c.isEmpty());
    table->set_negated(0, 1);
    const QByteArray a_digest = file_digest(a);
    // Only a and b are split; c stays out of the run.
    table->select_none();
    table->select_rows({0, 2});
    Stepper stepper;
    AppServices::set_export_function(stepper.function());
    QStringList progress;
    ModalAnswer::next([&](QWidget* modal) {
        auto* label = child<QLabel>(modal, "lbl_progress");
        for (int i = 0; i < 5; ++i) {
            if (!QTest::qWaitFor([&] { return stepper.entered.tryAcquire(); }, 20000))
                break;
            progress << label->text().section("  -  ", 0, 0);
            stepper.go.release();
        }
    });
    ExecutorDialog("Splitting", "split_photos auto\nflip horizontal\nexport");

    // The added rows' jobs join the count as they are added.
    QCOMPARE(progress, (QStringList{"3 / 10", "5 / 10", "7 / 10", "10 / 12", "12 / 12"}));
    QCOMPARE(table->row_count(), 6);
    const QStringList sources{a, a, a, c, b, b};
    QSet<QString> ids;
    for (int row = 0; row < 6; ++row) {
        QCOMPARE(table->source(row), sources[row]);
        ids.insert(table->item(row, Table::ColId)->text());
        QCOMPARE(table->rect(row), QString());
        QCOMPARE(table->crop_state(row), QString("0"));
    }
    QCOMPARE(ids.size(), 6);
    // New ids above the ones there were, from the workspace's counter.
    QVERIFY(Table::parse_id(table->item(1, Table::ColId)->text()) > 3);
    QVERIFY(table->is_negated(1) && table->is_negated(2));
    QVERIFY(!table->is_negated(4) && !table->is_negated(5));
    // Every print row has its picture, flipped by the later line (the flip
    // and the cut were both written, so each is a print's size).
    for (int row : {0, 1, 2, 4, 5}) {
        const QImage picture(table->target(row));
        QVERIFY2(!picture.isNull(), qPrintable(table->target(row)));
        QVERIFY(qAbs(picture.width() - 354) <= 6 && qAbs(picture.height() - 266) <= 6);
    }
    QVERIFY(!QFile::exists(table->target(3)));
    QCOMPARE(stepper.names.size(), 5);
    QCOMPARE(file_digest(a), a_digest);
    const QStringList log = take_log();
    QVERIFY(log.contains("Found 3 photos in " + a));
    QVERIFY(log.contains("Found 2 photos in " + b));
    // Nothing waits beside the working copies.
    for (const QString& name : workspace_files())
        QVERIFY2(!name.contains("-print"), qPrintable(name));
}

void TestSplitRows::row_already_split_is_left_alone()
{
    const QString a = add_scan("a", prints_file(2, 1));
    table->select_all();
    ExecutorDialog("Splitting", "split_photos auto");
    QCOMPARE(table->row_count(), 2);
    const QByteArray first = file_digest(table->target(0));
    take_log();
    table->select_none();
    table->select_rows({0});
    ExecutorDialog("Splitting", "split_photos");
    QCOMPARE(table->row_count(), 2);
    QCOMPARE(file_digest(table->target(0)), first);
    QVERIFY(take_log().contains(a + " is already split into photos."));
}

void TestSplitRows::no_photos_leaves_the_row()
{
    Scans::Prints empty;
    empty.bed_mm = QSizeF(200, 150);
    empty.dpi = 150;
    const QString path = add_scan("empty", Scans::prints_scan(empty).file);
    table->select_all();
    ExecutorDialog("Splitting", "split_photos auto");
    QCOMPARE(table->row_count(), 1);
    QVERIFY(!QFile::exists(table->target(0)));
    QVERIFY(take_log().contains("No photos found in " + path));
}

void TestSplitRows::cancel_after_split_keeps_rows_whole()
{
    const QString a = add_scan("a", prints_file(3, 1));
    const QString b = add_scan("b", prints_file(2, 3));
    table->select_all();
    Stepper stepper;
    AppServices::set_export_function(stepper.function());
    ModalAnswer::next([&](QWidget* modal) {
        // Cancel while the first print's export runs.
        if (QTest::qWaitFor([&] { return stepper.entered.tryAcquire(); }, 20000))
            child<QPushButton>(modal, "btn_cancel")->click();
        stepper.go.release(10);
    });
    ExecutorDialog("Splitting", "split_photos auto\nexport");
    // The split rows are all there, each with its print; b was not reached.
    QCOMPARE(table->row_count(), 4);
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(table->source(row), a);
        QVERIFY(!QImage(table->target(row)).isNull());
    }
    QCOMPARE(table->source(3), b);
    QVERIFY(!QFile::exists(table->target(3)));
    for (const QString& name : workspace_files())
        QVERIFY2(!name.contains("-print"), qPrintable(name));
}

void TestSplitRows::restore_brings_scan_back_into_that_row_only()
{
    const QString a = add_scan("a", prints_file(3, 1));
    table->select_all();
    ExecutorDialog("Splitting", "split_photos auto");
    QCOMPARE(table->row_count(), 3);
    const QByteArray first = file_digest(table->target(0));
    const QByteArray third = file_digest(table->target(2));
    table->select_none();
    table->select_rows({1});
    ModalAnswer::press_next(QMessageBox::Yes);
    ExecutorDialog("Restoring", "restore");
    QCOMPARE(table->working_image_path(1), a);
    QCOMPARE(QImage(table->working_image_path(1)).size(), QImage(a).size());
    QCOMPARE(file_digest(table->target(0)), first);
    QCOMPARE(file_digest(table->target(2)), third);
    QCOMPARE(table->row_count(), 3);
}

void TestSplitRows::export_names_by_place_across_two_runs()
{
    const QString a = add_scan("p", prints_file(3, 1));
    table->select_all();
    ExecutorDialog("Splitting", "split_photos auto");
    QCOMPARE(table->row_count(), 3);
    const QString out = dir.filePath("out");
    // Print 3 exported alone today, print 2 alone tomorrow: each keeps the
    // name of its place among the scan's rows.
    table->select_none();
    table->select_rows({2});
    ExecutorDialog("Naming", "log x");
    QCOMPARE(table->exportname(2), out + "/p - 2.jpg");
    table->select_none();
    table->select_rows({1});
    ExecutorDialog("Naming", "log x");
    QCOMPARE(table->exportname(1), out + "/p - 1.jpg");
    table->select_none();
    table->select_rows({0, 1, 2});
    ExecutorDialog("Naming", "log x");
    QCOMPARE(table->exportname(0), out + "/p.jpg");
    QCOMPARE(table->exportname(1), out + "/p - 1.jpg");
    QCOMPARE(table->exportname(2), out + "/p - 2.jpg");
}

void TestSplitRows::session_keeps_split_rows_and_drops_unplaced_prints()
{
    add_scan("a", prints_file(2, 1));
    add_scan("b", prints_file(1, 2));
    table->select_none();
    table->select_rows({0});
    ExecutorDialog("Splitting", "split_photos auto");
    QCOMPARE(table->row_count(), 3);
    table->set_negated(1, 1);
    const QString session = dir.filePath("session.dat");
    QVERIFY(table->save_session(session));
    // What a run ended by a kill leaves: prints waiting beside a listed
    // row's working copy, and beside another list's.
    const QString own = table->target(2) + "-print2";
    const QString other = dir.filePath("work/7FFFFFF0-print2");
    for (const QString& path : {own, other}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    Table again;
    again.setup();
    QVERIFY(again.load_session(session));
    QCOMPARE(again.row_count(), 3);
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(again.source(row), table->source(row));
        QCOMPARE(again.target(row), table->target(row));
        QCOMPARE(again.is_negated(row), table->is_negated(row));
    }
    QVERIFY(!QFile::exists(own));
    QVERIFY(QFile::exists(other));
    QFile::remove(other);
}

// One print on the lid is the picture the crop, its apply and Correct Tilt
// give, within 2 px.
void TestSplitRows::one_print_alone_as_crop_and_untilt_give_it()
{
    Scans::Prints p;
    p.prints = {Scans::Print()};
    p.prints[0].degrees = 2.0;
    const QByteArray bytes = Scans::prints_scan(p).file;
    add_scan("alone", bytes);
    add_scan("alone_too", bytes);
    table->select_none();
    table->select_rows({0});
    ExecutorDialog("Splitting", "split_photos auto");
    table->select_none();
    table->select_rows({1});
    ExecutorDialog("Cropping", "detect_crop light\napply_crop\nuntilt");
    QCOMPARE(table->row_count(), 2);
    const QImage split(table->target(0));
    const QImage cropped(table->target(1));
    QVERIFY(!split.isNull() && !cropped.isNull());
    // Each side within 2 px: Correct Tilt's cut keeps the anti-aliased
    // edge that the split leaves out.
    const int dx = cropped.width() - split.width();
    const int dy = cropped.height() - split.height();
    QVERIFY2(qAbs(dx) <= 4 && qAbs(dy) <= 4, qPrintable(QString("%1 x %2").arg(dx).arg(dy)));
    // The same picture, centre on centre.
    double difference = 0;
    int n = 0;
    for (int y = split.height() / 10; y < split.height() * 9 / 10; y += 7)
        for (int x = split.width() / 10; x < split.width() * 9 / 10; x += 7, ++n)
            difference += qAbs(qGray(split.pixel(x, y)) - qGray(cropped.pixel(x + dx / 2, y + dy / 2)));
    QVERIFY2(difference / n < 6, qPrintable(QString::number(difference / n)));
}

// The workspace's count unusable (a folder where the file belongs): the split
// keeps its first print in the row, adds no row, warns as an addition does
// and leaves no picture waiting.
void TestSplitRows::no_id_to_be_had_keeps_what_was_made()
{
    add_scan("a", prints_file(3, 1));
    const QString counter = dir.filePath("work/id_counter");
    QFile::remove(counter);
    QVERIFY(QDir().mkdir(counter));
    table->select_all();
    take_log();
    ExecutorDialog("Splitting", "split_photos auto");
    QDir().rmdir(counter);
    QCOMPARE(table->row_count(), 1);
    QVERIFY(!QImage(table->target(0)).isNull());
    QVERIFY(!take_log().filter("id_counter").isEmpty());
    for (const QString& name : workspace_files())
        QVERIFY2(!name.contains("-print"), qPrintable(name));
}

void TestSplitRows::killed_mid_split_then_start_shows_whole_rows_data()
{
    QTest::addColumn<QString>("point");
    QTest::addColumn<int>("rows");
    // The job wrote its pictures but no row took them: the row keeps its
    // first print, the others are gone.
    QTest::newRow("pictures written") << "written" << 1;
    // The saved list names the new rows, their pictures still waiting.
    QTest::newRow("rows saved") << "saved" << 3;
    // One new row has its picture, the other's still waits.
    QTest::newRow("first print placed") << "placed" << 3;
}

// A split killed at a point it names, then a start that reads the saved list:
// each row shows a whole picture (its scan or its print), each new row its
// own print, and the workspace holds no picture that no row names.
void TestSplitRows::killed_mid_split_then_start_shows_whole_rows()
{
    QFETCH(QString, point);
    QFETCH(int, rows);
    QTemporaryDir data;
    QVERIFY(data.isValid());
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(SPLIT_KILL_CHILD, {data.path(), point});
    QVERIFY(child.waitForStarted(60000));
    QByteArray said;
    while (!said.contains('\n') && child.waitForReadyRead(300000))
        said += child.readAllStandardOutput();
    QCOMPARE(QString::fromLatin1(said).trimmed(), point);
    child.kill();
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    const QString work = data.filePath("work");
    options.set("workspace_folder", work);
    const QString scan = data.filePath("scan.jpg");
    const QSize scan_size = QImage(scan).size();
    QVERIFY(!scan_size.isEmpty());
    QVERIFY(table->load_session(data.filePath("session.dat")));
    QCOMPARE(table->row_count(), rows);
    QSet<QString> named;
    QSet<QByteArray> pictures;
    for (int row = 0; row < rows; ++row) {
        QCOMPARE(table->source(row), scan);
        const QString shown = table->working_image_path(row);
        const QImage picture(shown);
        QVERIFY2(!picture.isNull(), qPrintable(shown));
        const bool print = qAbs(picture.width() - 354) <= 6 && qAbs(picture.height() - 266) <= 6;
        // Only the split row has a scan to fall back on; a new row has its print.
        const bool old_scan = row == 0 && shown == scan && picture.size() == scan_size;
        QVERIFY2(print || old_scan, qPrintable(QString("row %1: %2 x %3").arg(row)
                                                   .arg(picture.width()).arg(picture.height())));
        pictures.insert(file_digest(shown));
        named.insert(QFileInfo(table->target(row)).fileName());
    }
    QCOMPARE(pictures.size(), rows);
    for (const QString& name : QDir(work).entryList(QDir::Files | QDir::Hidden | QDir::System))
        QVERIFY2(name == "id_counter" || named.contains(name), qPrintable(name));
    table->setRowCount(0);
}

QTEST_MAIN(TestSplitRows)
#include "tst_splitrows.moc"
