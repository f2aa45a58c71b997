#include <atomic>
#include <thread>
#include <functional>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTime>
#include <QtConcurrent>
#include <QtTest>

#include "app/table.h"
#include "engine/appservices.h"
#include "executor/executordialog.h"
#include "executor/executorhost.h"
#include "foundation/logqueue.h"
#include "foundation/options.h"
#include "foundation/timeout.h"
#include "foundation/utility.h"
#include "tests/fixtures/host/fakehost.h"
#include "tests/fixtures/loglines.h"
#include "tests/fixtures/modalanswer.h"
#include "tests/fixtures/resetglobals.h"
#include "tests/fixtures/scans.h"

namespace {

// Counts the executor dialogs that were shown.
class ShowSpy : public QObject {
public:
    int shown = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<ExecutorDialog*>(watched))
            ++shown;
        return false;
    }
};

// An export that stands for a long job: it runs until the test releases it.
struct Gate {
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    std::atomic<int> calls{0};
    // The one call (counted from 1) that waits for the release, the others
    // passing at once; 0 for every call.
    int held_call = 0;

    AppServices::ExportFunction function()
    {
        return [this](const QString&, const QString&, const QString&, const ListedFiles&) {
            const int call = ++calls;
            if (held_call != 0 && call != held_call)
                return true;
            entered = true;
            QElapsedTimer guard;
            guard.start();
            while (!release && guard.elapsed() < 20000)
                QThread::msleep(2);
            return true;
        };
    }
};

// Holds the global pool's only thread, so that the job queued next waits
// until the hold is released: puts a Cancel before or after a job's work
// without depending on timing.
class PoolHold {
public:
    void hold()
    {
        QtConcurrent::run([this] { released.tryAcquire(1, 20000); });
    }
    void release() { released.release(); }

private:
    QSemaphore released;
};

// Runs f with the executor dialog once it is shown modally.
void while_shown(std::function<void(ExecutorDialog*)> f)
{
    ModalAnswer::next([f](QWidget* modal) { f(qobject_cast<ExecutorDialog*>(modal)); });
}

template <typename T>
T* child(QWidget* dialog, const char* name)
{
    return dialog ? dialog->findChild<T*>(name) : nullptr;
}

} // namespace

// The executor runs command text on the selected rows of a real file table
// through the recording host, with real crop jobs on generated scans.
class TestExecutorDialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void one_row_detects_on_gui_thread_without_dialog();
    void where_jobs_run_data();
    void where_jobs_run();
    void clean_always_shows_dialog();
    void rows_by_lines_run_in_row_major_order();
    void crop_edited_by_earlier_line_is_reread();
    void views_after_job_data();
    void views_after_job();
    void queue_from_text_data();
    void queue_from_text();
    void conversion_renames_later_export();
    void changed_export_name_is_kept_clear_data();
    void changed_export_name_is_kept_clear();
    void cancel_during_job_data();
    void cancel_during_job();
    void cancelled_row_is_unchanged_or_whole_data();
    void cancelled_row_is_unchanged_or_whole();
    void cancel_logs_the_rows_left_part_way_data();
    void cancel_logs_the_rows_left_part_way();
    void alert_keeps_summary_open();
    void destroyed_dialog_waits_for_running_job();

private:
    void add_rows(int count);
    int state_of(int row) const { return table->crop_state(row).toInt(); }

    QTemporaryDir dir;
    Table* table = nullptr;
    FakeHost host;
    ShowSpy spy;
    Gate* gate = nullptr;
};

void TestExecutorDialog::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkpath(dir.filePath("work")));
    qApp->installEventFilter(&spy);
}

void TestExecutorDialog::init()
{
    reset_globals();
    alerting = false;
    options.set("workspace_folder", dir.filePath("work"));
    // Every row is named into one export folder.
    options.set("export_pathtype", 2);
    options.set("export_folder", dir.filePath("out"));
    table = new Table;
    table->setup();
    wgt_table = table;
    host.clear();
    ExecutorHost::install(&host);
    spy.shown = 0;
    gate = new Gate;
}

void TestExecutorDialog::cleanup()
{
    ExecutorHost::install(nullptr);
    wgt_table = nullptr;
    delete table;
    table = nullptr;
    AppServices::set_export_function({});
    delete gate;
    gate = nullptr;
    for (const QString& name : QDir(dir.filePath("work")).entryList(QDir::Files))
        QFile::remove(dir.filePath("work/" + name));
}

// Rows of a photo on a light bed, each with its own source and working copy.
void TestExecutorDialog::add_rows(int count)
{
    QImage scan = Scans::bed({400, 300}, 235, 3);
    Scans::picture(scan, QRect(80, 60, 200, 150), 20, 180);
    for (int i = 0; i < count; ++i) {
        const int index = table->row_count();
        const QString source = Scans::save(scan, dir.path(), QString("scan%1").arg(index));
        table->new_row(source, QString("%1").arg(index + 1, 8, 16, QChar('0')), "");
    }
    table->select_all();
}

void TestExecutorDialog::one_row_detects_on_gui_thread_without_dialog()
{
    add_rows(1);
    ExecutorDialog("Detecting", "detect_crop light");
    QCOMPARE(spy.shown, 0);
    QCOMPARE(table->rect(0), QString("79;59;202;152"));
    QCOMPARE(state_of(0), 1);
    QCOMPARE(host.calls_starting("show_crop"), QStringList{"show_crop 79;59;202;152"});
    // A crop verb changes no picture: the view is neither replaced nor reloaded.
    QVERIFY(host.calls_starting("show_image").isEmpty());
    QVERIFY(host.calls_starting("reload").isEmpty());
    // Names are made before any job and the panel is refreshed afterwards.
    QCOMPARE(host.calls_starting("names"), QStringList{"names 0"});
    QVERIFY(host.calls.indexOf("names 0") < host.calls.indexOf("results 0 79;59;202;152 1"));
    QCOMPARE(host.calls.first(), QString("batch_starting"));
    QCOMPARE(host.calls.last(), QString("batch_ended"));
}

void TestExecutorDialog::where_jobs_run_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("on_gui_thread");

    QTest::newRow("one row, one line") << 1 << "export" << true;
    QTest::newRow("two rows") << 2 << "export" << false;
    QTest::newRow("two lines") << 1 << "export\nexport" << false;
}

// One job runs at once on the GUI thread under the wait cursor; more run on
// a worker thread behind the shown dialog.
void TestExecutorDialog::where_jobs_run()
{
    QFETCH(int, rows);
    QFETCH(QString, text);
    QFETCH(bool, on_gui_thread);

    add_rows(rows);
    QList<bool> gui_thread;
    QList<bool> wait_cursor;
    AppServices::set_export_function([&](const QString&, const QString&, const QString&,
                                         const ListedFiles&) {
        const bool gui = QThread::currentThread() == qApp->thread();
        gui_thread << gui;
        wait_cursor << (gui && QApplication::overrideCursor()
                        && QApplication::overrideCursor()->shape() == Qt::WaitCursor);
        return true;
    });
    ExecutorDialog("Running", text);

    const int jobs = text.count('\n') + 1;
    QCOMPARE(gui_thread.size(), rows * jobs);
    QCOMPARE(spy.shown, on_gui_thread ? 0 : 1);
    QVERIFY(!gui_thread.contains(!on_gui_thread));
    QCOMPARE(wait_cursor.first(), on_gui_thread);
    QVERIFY(QApplication::overrideCursor() == nullptr);
}

void TestExecutorDialog::clean_always_shows_dialog()
{
    add_rows(1);
    ExecutorDialog("Cleaning", "clean");
    QCOMPARE(spy.shown, 1);
    QVERIFY(QFile::exists(table->target(0)));
    QCOMPARE(host.calls_starting("show_image"), QStringList{"show_image 400x300"});
}

void TestExecutorDialog::rows_by_lines_run_in_row_major_order()
{
    add_rows(2);
    ExecutorDialog("Logging", "log a %N\nlog b %N\nlog c %N");
    const QString s0 = table->source(0);
    const QString s1 = table->source(1);
    QCOMPARE(take_log(), (QStringList{"a " + s0, "b " + s0, "c " + s0, "a " + s1, "b " + s1,
                                      "c " + s1}));
    // Several rows: the views are left alone.
    QVERIFY(host.calls_starting("show_").isEmpty());
    QVERIFY(host.calls_starting("reload").isEmpty());
}

void TestExecutorDialog::crop_edited_by_earlier_line_is_reread()
{
    add_rows(1);
    ExecutorDialog("Cropping", "set_crop 10;20;30;40\nadjust_crop -1;-1;1;1");
    QCOMPARE(table->rect(0), QString("9;19;32;42"));
    QCOMPARE(state_of(0), 2);
}

void TestExecutorDialog::views_after_job_data()
{
    QTest::addColumn<QString>("crop");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("views");
    QTest::addColumn<int>("state");

    QTest::newRow("a saved image is shown")
        << "79;59;202;152" << "apply_crop" << QStringList{"show_crop 0;0;202;152", "show_image 202x152"}
        << 1;
    QTest::newRow("nothing saved reloads")
        << "10;10;50;50" << "restore" << QStringList{"show_crop ", "reload"} << 0;
    QTest::newRow("an empty line reloads")
        << "10;10;50;50" << "" << QStringList{"show_crop 10;10;50;50", "reload"} << 1;
    QTest::newRow("removed crop")
        << "10;10;50;50" << "remove_crop" << QStringList{"show_crop "} << 0;
}

void TestExecutorDialog::views_after_job()
{
    QFETCH(QString, crop);
    QFETCH(QString, text);
    QFETCH(QStringList, views);
    QFETCH(int, state);

    add_rows(1);
    table->set_rect(0, crop, 1);
    ExecutorDialog("Running", text);
    QStringList shown = host.calls_starting("show_");
    shown << host.calls_starting("reload");
    QCOMPARE(shown, views);
    QCOMPARE(state_of(0), state);
}

void TestExecutorDialog::queue_from_text_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("jobs");
    QTest::addColumn<QStringList>("log");

    QTest::newRow("empty text: one empty line per row") << "" << 2 << QStringList();
    QTest::newRow("name line alone queues nothing")
        << "name Solo" << 0 << QStringList{"Action group 4 (Solo) started."};
    QTest::newRow("name line dropped")
        << "log x\nname Pair" << 2 << QStringList{"Action group 4 (Pair) started.", "x", "x"};
    QTest::newRow("unknown verb") << "crop 1" << 2 << QStringList{"error crop 1", "error crop 1"};
}

void TestExecutorDialog::queue_from_text()
{
    QFETCH(QString, text);
    QFETCH(int, jobs);
    QFETCH(QStringList, log);

    add_rows(2);
    options.set("group_index", 4);
    ExecutorDialog("Running", text);
    QCOMPARE(host.calls_starting("results").size(), jobs);
    QCOMPARE(take_log(), log);
}

void TestExecutorDialog::conversion_renames_later_export()
{
    add_rows(1);
    QStringList written;
    AppServices::set_export_function([&](const QString& dst, const QString& work, const QString&,
                                         const ListedFiles&) {
        written << dst << QString::fromLatin1(QImageReader::imageFormat(work));
        return true;
    });
    ExecutorDialog("Converting", "convert bmp\nexport");
    QCOMPARE(written, (QStringList{dir.filePath("out/scan0.bmp"), "bmp"}));
    QCOMPARE(table->exportname(0), dir.filePath("out/scan0.bmp"));
}

void TestExecutorDialog::changed_export_name_is_kept_clear_data()
{
    // Sources under a folder "d" and "L", a link to "d"; the first row may
    // start with a JPEG working copy. Each text ends with "export".
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<bool>("jpeg_copy");
    QTest::addColumn<int>("pathtype");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");
    const int suffix = 0;
    const int over = 3;
    QTest::newRow("convert: the name of a listed source")
        << QStringList{"d/x.jpg", "d/x_cropped.png"} << false << suffix << "convert png"
        << QStringList{"d/x_cropped - 1.png", "d/x_cropped_cropped.png"};
    QTest::newRow("convert: a listed source through a link")
        << QStringList{"d/x.jpg", "L/x_cropped.png"} << false << suffix << "convert png"
        << QStringList{"d/x_cropped - 1.png", "L/x_cropped_cropped.png"};
    QTest::newRow("convert: another row's name")
        << QStringList{"d/a.jpg", "d/a.png"} << false << suffix << "convert png"
        << QStringList{"d/a_cropped - 1.png", "d/a_cropped.png"};
    QTest::newRow("restore: the name of a listed source")
        << QStringList{"d/x.png", "d/x_cropped.png"} << true << suffix << "restore"
        << QStringList{"d/x_cropped - 1.png", "d/x_cropped_cropped.png"};
    QTest::newRow("over the original: convert reaches another row's source")
        << QStringList{"d/x.jpg", "d/x.png"} << false << over << "convert png"
        << QStringList{"d/x - 1.png", "d/x.png"};
    QTest::newRow("over the original: restore comes back to the row's own source")
        << QStringList{"d/x.png"} << false << over << "convert jpeg\nrestore"
        << QStringList{"d/x.png"};
}

// convert and restore change a row's export name after the names were made:
// the name written back is numbered further where it would reach a listed
// source or another row's name, and the row's "export" writes under it.
void TestExecutorDialog::changed_export_name_is_kept_clear()
{
    QFETCH(QStringList, sources);
    QFETCH(bool, jpeg_copy);
    QFETCH(int, pathtype);
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    QTemporaryDir files;
    QVERIFY(QDir().mkpath(files.filePath("d")));
    QVERIFY(QFile::link(files.filePath("d"), files.filePath("L")));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkYellow);
    for (const QString& source : sources) {
        QVERIFY(picture.save(files.filePath(source)));
        const QString id = QString("%1").arg(table->row_count() + 1, 8, 16, QChar('0'));
        table->new_row(files.filePath(source), id, "");
    }
    if (jpeg_copy)
        QVERIFY(picture.save(table->target(0), "jpeg"));
    table->select_all();
    // A restore of a row with a working copy asks first.
    if (jpeg_copy && text.contains("restore"))
        ModalAnswer::press_next(QMessageBox::Yes);
    options.set("export_pathtype", pathtype);
    options.set("export_suffix", "_cropped");
    // Each export is handed every listed source, for the writer's check.
    QStringList written;
    int handed_all = 0;
    AppServices::set_export_function(
        [&](const QString& dst, const QString&, const QString&, const ListedFiles& listed) {
            written << dst;
            bool all = listed.size() == table->row_count();
            for (int row = 0; row < table->row_count(); ++row)
                all = all && listed.find(table->source(row)) != nullptr;
            handed_all += all ? 1 : 0;
            return true;
        });

    ExecutorDialog("Running", text + "\nexport");
    QStringList expected;
    for (const QString& name : names)
        expected << files.filePath(name);
    QStringList stored;
    for (int row = 0; row < table->row_count(); ++row)
        stored << table->exportname(row);
    QCOMPARE(stored, expected);
    QCOMPARE(written, expected);
    QCOMPARE(handed_all, written.size());
}

void TestExecutorDialog::cancel_during_job_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel button") << "button";
    QTest::newRow("Escape") << "escape";
    QTest::newRow("close button") << "close";
}

// Cancel, Escape and close during job 2 of 6: the dialog stays until the
// job returns, nothing of it is written back and the later jobs never run.
void TestExecutorDialog::cancel_during_job()
{
    QFETCH(QString, how);
    add_rows(2);
    AppServices::set_export_function(gate->function());

    QString progress;
    bool open_while_running = false;
    bool forced = false;
    bool waited = false;
    while_shown([&](ExecutorDialog* dialog) {
        waited = QTest::qWaitFor([&] { return gate->entered.load(); }, 10000);
        progress = child<QLabel>(dialog, "lbl_progress")->text();
        if (how == "button")
            child<QPushButton>(dialog, "btn_cancel")->click();
        else if (how == "escape")
            QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Escape);
        else
            dialog->close();
        QTest::qWait(50);
        open_while_running = dialog->isVisible();
        forced = sentineltimer.forced();
        gate->release = true;
    });
    ExecutorDialog("Running", "set_crop 1;1;20;20\nexport\nset_crop 2;2;30;30");

    QVERIFY(waited);
    QVERIFY(progress.startsWith("2 / 6  -  0:00:0"));
    QVERIFY(open_while_running);
    QVERIFY(forced);
    QCOMPARE(gate->calls.load(), 1);
    // Only job 1 was written back; the forced deadline stays until the next run.
    QCOMPARE(host.calls_starting("results"), QStringList{"results 0 1;1;20;20 2"});
    QCOMPARE(table->rect(0), QString("1;1;20;20"));
    QCOMPARE(table->rect(1), QString());
    QVERIFY(host.calls_starting("results 1").isEmpty());
    QVERIFY(sentineltimer.forced());
}

void TestExecutorDialog::cancelled_row_is_unchanged_or_whole_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("after_save");
    QTest::addColumn<QString>("how");
    // Rows whose job ran to its end: row 1 always, row 2 when the Cancel came
    // after its save. Restore deletes the working copy whatever Cancel says.
    QTest::addColumn<int>("changed_rows");

    QTest::newRow("rotate, Cancel before the save") << "rotate 90" << false << "button" << 1;
    QTest::newRow("rotate, Cancel after the save") << "rotate 90" << true << "button" << 2;
    QTest::newRow("rotate, Escape before the save") << "rotate 90" << false << "escape" << 1;
    QTest::newRow("rotate, Escape after the save") << "rotate 90" << true << "escape" << 2;
    QTest::newRow("restore, Cancel before it") << "restore" << false << "button" << 2;
    QTest::newRow("restore, Cancel after it") << "restore" << true << "button" << 2;
    // A format change is written whatever Cancel says, and then renames the
    // row's export name with it.
    QTest::newRow("convert, Cancel before it") << "convert bmp" << false << "button" << 2;
    QTest::newRow("convert, Cancel after it") << "convert bmp" << true << "button" << 2;
}

// Eight rows with crops, Cancel at "2 / 8" before or after row 2's job has
// written its working copy: every row is either as it was or fully changed,
// its working copy and its crop agreeing.
void TestExecutorDialog::cancelled_row_is_unchanged_or_whole()
{
    QFETCH(QString, command);
    QFETCH(bool, after_save);
    QFETCH(QString, how);
    QFETCH(int, changed_rows);

    const QString crop = "79;59;202;152";
    const QString turned = "89;79;152;202";
    const QSize turned_size(300, 400);
    const bool restoring = command == "restore";
    const bool converting = command.startsWith("convert");
    add_rows(8);
    for (int row = 0; row < table->row_count(); ++row) {
        table->set_rect(row, restoring ? turned : crop, 2);
        // Restore starts from rows already turned.
        if (restoring)
            QVERIFY(QImage(turned_size, QImage::Format_RGB32).save(table->target(row), "jpeg"));
    }

    QThreadPool* pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    PoolHold first, second;
    first.hold();
    bool reached = false;
    bool done = true;
    const std::function<void(ExecutorDialog*)> cancel = [&](ExecutorDialog* dialog) {
        // Job 1 waits behind the first hold; job 2 will wait behind the second.
        second.hold();
        first.release();
        auto* progress = child<QLabel>(dialog, "lbl_progress");
        reached = QTest::qWaitFor([&] { return progress->text().startsWith("2 / 8"); }, 10000);
        if (after_save) {
            second.release();
            // Job 2 runs to its end while its result waits in the event queue.
            done = pool->waitForDone(20000);
        }
        if (how == "button")
            child<QPushButton>(dialog, "btn_cancel")->click();
        else
            QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Escape);
        if (!after_save)
            second.release();
    };
    // Restoring rows with working copies is agreed to first.
    if (restoring)
        ModalAnswer::next([&](QWidget* question) {
            while_shown(cancel);
            qobject_cast<QMessageBox*>(question)->button(QMessageBox::Yes)->click();
        });
    else
        while_shown(cancel);
    ExecutorDialog("Rotating", command);
    pool->waitForDone(20000);
    pool->setMaxThreadCount(threads);

    QVERIFY(reached);
    QVERIFY(done);
    for (int i = 0; i < table->row_count(); ++i) {
        const bool copy = QFile::exists(table->target(i));
        const QSize size = QImageReader(table->target(i)).size();
        const bool changed = i < changed_rows;
        if (converting) {
            QVERIFY2(copy == changed, qPrintable(QString("row %1").arg(i)));
            QCOMPARE(table->rect(i), crop);
            QCOMPARE(QFileInfo(table->exportname(i)).suffix(), QString(changed ? "bmp" : "png"));
            if (copy)
                QCOMPARE(QImageReader(table->target(i)).format(), QByteArray("bmp"));
        } else if (restoring) {
            QVERIFY2(copy != changed, qPrintable(QString("row %1").arg(i)));
            QCOMPARE(table->rect(i), changed ? QString() : turned);
            QCOMPARE(state_of(i), changed ? 0 : 2);
            if (copy)
                QCOMPARE(size, turned_size);
        } else {
            QVERIFY2(copy == changed, qPrintable(QString("row %1").arg(i)));
            QCOMPARE(table->rect(i), changed ? turned : crop);
            if (copy)
                QCOMPARE(size, turned_size);
        }
    }
}

void TestExecutorDialog::cancel_logs_the_rows_left_part_way_data()
{
    // Two lines over six rows, cancelled during row 1's export.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("log");
    QTest::newRow("during a row's second line")
        << "rotate 90\nexport"
        << QStringList{"Cancelled: 1 file left part-way, 4 files not started.",
                       "Left part-way (1 of 2 lines done): scan1.png"};
    QTest::newRow("during a row's first line")
        << "export\nrotate 90"
        << QStringList{"Cancelled: 0 files left part-way, 5 files not started."};
}

// A row whose lines ran in part looks finished in the table: the log says
// which rows a Cancel left part-way and how many it left untouched.
void TestExecutorDialog::cancel_logs_the_rows_left_part_way()
{
    QFETCH(QString, text);
    QFETCH(QStringList, log);
    add_rows(6);
    // Row 1's export runs until the test releases it.
    gate->held_call = 2;
    AppServices::set_export_function(gate->function());
    bool reached = false;
    while_shown([&](ExecutorDialog* dialog) {
        reached = QTest::qWaitFor([&] { return gate->entered.load(); }, 10000);
        child<QPushButton>(dialog, "btn_cancel")->click();
        gate->release = true;
    });
    take_log();
    ExecutorDialog("Running", text);
    QVERIFY(reached);
    QCOMPARE(gate->calls.load(), 2);
    QStringList expected;
    for (const QString& line : log)
        expected << QString(line).replace("scan1.png", table->source(1));
    QStringList cancelled;
    for (const QString& line : take_log())
        if (line.startsWith("Cancelled") || line.startsWith("Left part-way"))
            cancelled << line;
    QCOMPARE(cancelled, expected);
}

// With the alert on, the end shows a summary and waits for Close; the box's
// state is kept for the next batch.
void TestExecutorDialog::alert_keeps_summary_open()
{
    add_rows(2);
    AppServices::set_export_function(gate->function());

    QStringList summary;
    int bar = -1;
    bool open_at_end = false;
    bool waited = false;
    while_shown([&](ExecutorDialog* dialog) {
        child<QCheckBox>(dialog, "chk_alert")->click();
        gate->release = true;
        auto* cancel = child<QPushButton>(dialog, "btn_cancel");
        waited = QTest::qWaitFor([&] { return cancel->text() == "Close"; }, 10000);
        QTest::qWait(20);
        open_at_end = dialog->isVisible();
        summary << child<QLabel>(dialog, "lbl_file")->text()
                << child<QLabel>(dialog, "lbl_command")->text()
                << child<QLabel>(dialog, "lbl_progress")->text();
        bar = child<QProgressBar>(dialog, "bar")->value();
        cancel->click();
    });
    QElapsedTimer batch;
    batch.start();
    ExecutorDialog("Running", "export\nlog two\nlog three");
    const qint64 longest = batch.elapsed();

    QVERIFY(waited);
    QVERIFY(open_at_end);
    QCOMPARE(summary.size(), 3);
    QVERIFY(summary[0].startsWith("Completed: "));
    // The batch's own time, in whole seconds: none on an idle machine.
    QVERIFY2(summary[1].startsWith("Duration: "), qPrintable(summary[1]));
    const QTime duration = QTime::fromString(summary[1].mid(10), "h:mm:ss");
    QVERIFY2(duration.isValid(), qPrintable(summary[1]));
    QVERIFY(QTime(0, 0).msecsTo(duration) <= longest);
    QCOMPARE(summary[2], QString());
    QCOMPARE(bar, 100);
    QVERIFY(alerting);

    bool checked = false;
    while_shown([&](ExecutorDialog* dialog) {
        checked = child<QCheckBox>(dialog, "chk_alert")->isChecked();
        child<QPushButton>(dialog, "btn_cancel")->click();
    });
    ExecutorDialog("Running again", "log again");
    QVERIFY(checked);
}

// However a dialog goes away, a job still running finishes first and sees
// the cancel.
void TestExecutorDialog::destroyed_dialog_waits_for_running_job()
{
    add_rows(2);
    AppServices::set_export_function(gate->function());
    bool waited = false;
    // The job is let go only once the dialog, going, has asked it to stop:
    // let go any earlier, it could end before the dialog looks. Should the
    // ask never come, it is let go after a while and the check below fails.
    std::thread releaser;
    while_shown([&](ExecutorDialog* dialog) {
        waited = QTest::qWaitFor([&] { return gate->entered.load(); }, 10000);
        releaser = std::thread([&] {
            QElapsedTimer clock;
            clock.start();
            while (!sentineltimer.forced() && clock.elapsed() < 20000)
                QThread::msleep(1);
            gate->release = true;
        });
        // Another caller ends the modal loop directly.
        dialog->done(QDialog::Rejected);
    });
    {
        ExecutorDialog("Running", "export\nlog after");
        QVERIFY(waited);
        QCOMPARE(gate->calls.load(), 1);
    }
    if (releaser.joinable())
        releaser.join();
    QVERIFY(sentineltimer.forced());
    QVERIFY(!take_log().contains("after"));
}

QTEST_MAIN(TestExecutorDialog)
#include "tst_executordialog.moc"
