/*
 * Adds scans to a live main window, edits the first few through ExecutorDialog, restores them from
 * the keyboard, and compares files, crops and message boxes with the state before. The answer to
 * the question is arranged through ModalAnswer before the key is pressed, because a modal box
 * holds up the test until it is closed. Digests taken beforehand tell an untouched working copy
 * from one that was deleted and made again.
 */
#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

#include "app/globals.h"
#include "app/table.h"
#include "executor/executordialog.h"
#include "foundation/options.h"
#include "quickedit/quickeditwidget.h"
#include "tests/fixtures/filedigest.h"
#include "tests/fixtures/loglines.h"
#include "tests/fixtures/modalanswer.h"
#include "tests/fixtures/window/mainwindowstart.h"
#include "window/mainwindow.h"

namespace {

// Counts the message boxes shown while it lives.
class BoxCount : public QObject {
public:
    // A filter on the application sees the events of all widgets in this thread, so a box can be
    // counted without a pointer to it.
    BoxCount() { qApp->installEventFilter(this); }
    ~BoxCount() override { qApp->removeEventFilter(this); }
    int shown = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QMessageBox*>(watched))
            ++shown;
        // Returning false passes the event on, so the boxes behave as they would uncounted.
        return false;
    }
};

// Serves both as the argument of set_crop and as the text the table must report for a cropped row.
const QString processed_crop = "5;5;40;30";

} // namespace

// Restore From Original deletes the working copies of the selected rows
// and every edit with them: the real window asks first, once a batch.
class TestRestoreAsks : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void ctrl_z_asks_before_edits_are_lost_data();
    void ctrl_z_asks_before_edits_are_lost();
    void rows_without_a_working_copy_restore_unasked();
    void an_action_group_asks_once_data();
    void an_action_group_asks_once();

private:
    // Lists count scans; the first processed of them are turned and cropped.
    void add_rows(int count, int processed);
    void press_ctrl_z();
    // The digests of the rows' working copies, empty where a row has none.
    QList<QByteArray> working_copies() const;

    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
};

void TestRestoreAsks::init()
{
    prepare_start(dir.path(), {"scans"});
    start_main_window(window);
}

void TestRestoreAsks::cleanup()
{
    // Runs after each data row as well, so the next init() starts with a new window in the same
    // folder.
    window.reset();
}

void TestRestoreAsks::add_rows(int count, int processed)
{
    add_bed_scans(*window, dir.filePath("scans"), {200, 150}, count);
    // A failed check inside a helper returns from that helper alone, so the failure has to be
    // asked for here before working on rows that may not exist.
    if (QTest::currentTestFailed())
        return;
    QVector<int> rows;
    for (int row = 0; row < processed; ++row)
        rows << row;
    // Clears what adding the rows may have left selected, so that just the first ones are
    // processed.
    wgt_table->select_none();
    wgt_table->select_rows(rows);
    if (!rows.isEmpty())
        ExecutorDialog("Processing", "rotate 90\nset_crop " + processed_crop);
    // Proves the starting point: a working copy exists for the processed rows and for no others.
    // Without it, a restore that deleted nothing could pass.
    for (int row = 0; row < count; ++row)
        QCOMPARE(QFileInfo::exists(wgt_table->target(row)), row < processed);
}

void TestRestoreAsks::press_ctrl_z()
{
    auto* button = wnd_edit->findChild<QAbstractButton*>("btn_restore");
    QVERIFY(button && button->isEnabled());
    // The spy has to exist before the key is sent, or a quick click could be missed.
    QSignalSpy clicked(button, &QAbstractButton::clicked);
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    wgt_table->setFocus();
    QTest::keyClick(wgt_table, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyRelease(wgt_table, Qt::Key_Control, Qt::NoModifier);
    // The button's key clicks it a moment later; the click runs the batch.
    QTRY_COMPARE_WITH_TIMEOUT(clicked.count(), 1, 20000);
}

QList<QByteArray> TestRestoreAsks::working_copies() const
{
    QList<QByteArray> digests;
    // List positions equal row numbers, which lets the tests compare before[row] directly.
    for (int row = 0; row < wgt_table->row_count(); ++row)
        digests << file_digest(wgt_table->target(row));
    return digests;
}

void TestRestoreAsks::ctrl_z_asks_before_edits_are_lost_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("processed");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("question");
    const QString ten = "Restore 10 files from their originals? Their edits will be lost.";
    QTest::newRow("10 processed rows, No") << 10 << 10 << false << ten;
    QTest::newRow("10 processed rows, Yes") << 10 << 10 << true << ten;
    // The question counts the rows that have a working copy, not the selection: all 4 are
    // selected, but it says 2.
    QTest::newRow("2 of 4 processed, Yes")
        << 4 << 2 << true << "Restore 2 files from their originals? Their edits will be lost.";
    // One file needs the singular wording throughout.
    QTest::newRow("1 of 3 processed, No")
        << 3 << 1 << false << "Restore 1 file from its original? Its edits will be lost.";
}

void TestRestoreAsks::ctrl_z_asks_before_edits_are_lost()
{
    QFETCH(int, rows);
    QFETCH(int, processed);
    QFETCH(bool, yes);
    QFETCH(QString, question);
    add_rows(rows, processed);
    wgt_table->select_all();
    const QList<QByteArray> before = working_copies();
    // Created after the rows are set up, so a box shown during the setup is not counted.
    const BoxCount boxes;
    ModalAnswer::press_next(yes ? QMessageBox::Yes : QMessageBox::No);
    press_ctrl_z();
    QCOMPARE(boxes.shown, 1);
    QCOMPARE(ModalAnswer::last_text(), question);
    for (int row = 0; row < rows; ++row) {
        // In the case of 1 of 3 processed and No, row 0 keeps its copy and crop, while rows 1 and
        // 2 had neither to begin with.
        const bool kept = !yes && row < processed;
        QCOMPARE(QFileInfo::exists(wgt_table->target(row)), kept);
        if (kept)
            QCOMPARE(file_digest(wgt_table->target(row)), before[row]);
        // A Yes must also empty the crop in the table, not just delete the file.
        QCOMPARE(wgt_table->rect(row), kept ? processed_crop : QString());
    }
}

void TestRestoreAsks::rows_without_a_working_copy_restore_unasked()
{
    add_rows(3, 0);
    wgt_table->select_all();
    ExecutorDialog("Setting Crop", "set_crop " + processed_crop);
    // Makes sure there is a crop to lose; otherwise the empty crops checked at the end would prove
    // nothing.
    QCOMPARE(wgt_table->rect(2), processed_crop);
    const BoxCount boxes;
    // No answer is arranged because no box may appear, although the crops are lost.
    press_ctrl_z();
    QCOMPARE(boxes.shown, 0);
    for (int row = 0; row < 3; ++row)
        QCOMPARE(wgt_table->rect(row), QString());
}

void TestRestoreAsks::an_action_group_asks_once_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("No") << false;
    QTest::newRow("Yes") << true;
}

void TestRestoreAsks::an_action_group_asks_once()
{
    QFETCH(bool, yes);
    add_rows(10, 10);
    // The same number 3 appears in the index, the option name and the Alt+3 pressed below, so a
    // change to one needs the others.
    options.set("group_index", 3);
    // One command per line: the name shows up in the log's start message, and %N becomes the
    // source of the row.
    options.set("group_action3", "name Start over\nrestore\nlog %N restored");
    wgt_table->select_all();
    const QList<QByteArray> before = working_copies();
    const BoxCount boxes;
    // The result is dropped on purpose, so that the log taken after the key press is free of lines
    // from the setup.
    take_log();
    ModalAnswer::press_next(yes ? QMessageBox::Yes : QMessageBox::No);
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    wgt_table->setFocus();
    QTest::keyClick(wgt_table, Qt::Key_3, Qt::AltModifier);
    QTest::keyRelease(wgt_table, Qt::Key_Alt, Qt::NoModifier);
    // Checked without waiting, unlike the button's key: the whole group must have run by the time
    // the key events return.
    QCOMPARE(boxes.shown, 1);
    QCOMPARE(ModalAnswer::last_text(),
             QString("Restore 10 files from their originals? Their edits will be lost."));
    const QStringList log = take_log();
    // A No stops the group before it starts: neither this line nor the log command behind the
    // restore leaves a trace.
    QCOMPARE(log.contains("Action group 3 (Start over) started."), yes);
    for (int row = 0; row < 10; ++row) {
        QCOMPARE(QFileInfo::exists(wgt_table->target(row)), !yes);
        if (!yes)
            QCOMPARE(file_digest(wgt_table->target(row)), before[row]);
        QCOMPARE(log.contains(wgt_table->source(row) + " restored"), yes);
    }
}

QTEST_MAIN(TestRestoreAsks)
#include "tst_restoreasks.moc"
