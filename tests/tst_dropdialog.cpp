/*
 * Drives the dialog that reviews a batch of files through its child widgets, which the helpers
 * look up by object name, so renaming one in the dialog breaks the tests here. Most tests hand the
 * dialog a list that it edits in place, then compare that list with the table's cells and the info
 * line. The filter patterns, the last window size and position and the options outlive a dialog,
 * so init() resets shared state before each test. Where a modal window opens, its answer is queued
 * first, because the call that opens it returns only once it is closed.
 */
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "dialogs/dropdialog.h"
#include "dialogs/filterdialog.h"
#include "foundation/options.h"
#include "tests/fixtures/modalanswer.h"
#include "tests/reviewsetup.h"

namespace {

QStringList paths(const QList<QFileInfo>& list)
{
    QStringList out;
    for (const QFileInfo& file : list)
        out.append(file.absoluteFilePath());
    return out;
}

QTableWidget* table(QDialog& dialog)
{
    return dialog.findChild<QTableWidget*>("tbl");
}

// QTableWidget sorts by moving its items, so counting rows upwards gives the cells in the order
// shown, not the order they were filled in.
QStringList column(QDialog& dialog, int c)
{
    QStringList out;
    for (int row = 0; row < table(dialog)->rowCount(); ++row)
        out.append(table(dialog)->item(row, c)->text());
    return out;
}

void click(QDialog& dialog, const char* name)
{
    // The lookup by QAbstractButton finds tool buttons and push buttons alike. click() runs the
    // connected slots before it returns, so results can be compared on the next line.
    dialog.findChild<QAbstractButton*>(name)->click();
}

QString info(QDialog& dialog)
{
    return dialog.findChild<QLabel*>("lbl")->text();
}

QString info_text(int listed, int passing)
{
    // The first arg() fills %1 and the second %2: 4 and 3 give "4 files are listed" and "reduce to
    // 3 files", with the numbers in bold.
    return QString("<b>%1</b> files are listed. Filter will reduce to <b>%2</b> files.")
        .arg(listed)
        .arg(passing);
}

void select_rows(QDialog& dialog, const QList<int>& rows)
{
    QTableWidget* tbl = table(dialog);
    // The Select flag below only adds rows, so an earlier selection has to go first. Selecting
    // through the model also leaves the current cell where it was.
    tbl->clearSelection();
    for (int row : rows)
        tbl->selectionModel()->select(tbl->model()->index(row, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

} // namespace

// The review of a batch of files before it enters the file table.
class TestDropDialog : public QObject {
    Q_OBJECT

private:
    // Three of the four pass the patterns the tests start with: a.txt does not, while d.TIF does
    // despite its capitals. The names are out of order and one folder differs, so list order, name
    // order and path order can be told apart.
    const QStringList batch = {"/scans/b.jpg", "/scans/a.txt", "/other/c.png", "/scans/d.TIF"};

private slots:
    void init()
    {
        reset_review();
        // Without this, a size kept from an earlier test would replace the 480 x 528 that a first
        // opening is expected to have.
        DropDialog::user_size = QSize();
        DropDialog::user_pos = QPoint();
    }

    void the_table_shows_the_batch_in_list_order()
    {
        QList<QFileInfo> files = infos(batch);
        DropDialog dialog(files);
        QCOMPARE(column(dialog, 0), QStringList({"b.jpg", "a.txt", "c.png", "d.TIF"}));
        QCOMPARE(column(dialog, 1), batch);
        QCOMPARE(table(dialog)->verticalHeader()->defaultSectionSize(), 24);
        QCOMPARE(info(dialog), info_text(4, 3));
        QCOMPARE(dialog.windowTitle(), QString("Files List"));
    }

    void an_empty_batch_shows_two_zeros()
    {
        QList<QFileInfo> files;
        DropDialog dialog(files);
        QCOMPARE(table(dialog)->rowCount(), 0);
        QCOMPARE(info(dialog), info_text(0, 0));
    }

    void sorting_by_a_header_keeps_each_row_together_across_a_refill()
    {
        QList<QFileInfo> files = infos(batch);
        DropDialog dialog(files);
        table(dialog)->sortByColumn(0, Qt::AscendingOrder);
        QCOMPARE(column(dialog, 0), QStringList({"a.txt", "b.jpg", "c.png", "d.TIF"}));
        click(dialog, "btn_reduce");
        QCOMPARE(column(dialog, 0), QStringList({"b.jpg", "c.png", "d.TIF"}));
        // While sorting is on, QTableWidget may move a row as soon as a cell in the sorted column
        // is set, and the path would then land in another row. Comparing the second column as well
        // catches that.
        QCOMPARE(column(dialog, 1), QStringList({"/scans/b.jpg", "/other/c.png", "/scans/d.TIF"}));
    }

    void delete_removes_the_selected_entries_from_the_callers_list()
    {
        QList<QFileInfo> files = infos(batch);
        DropDialog dialog(files);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        table(dialog)->setFocus();
        // These are a.txt and d.TIF. The two entries left both pass the patterns, hence 2 and 2 in
        // the info line.
        select_rows(dialog, {1, 3});
        QTest::keyClick(table(dialog), Qt::Key_Delete);
        QCOMPARE(paths(files), QStringList({"/scans/b.jpg", "/other/c.png"}));
        QCOMPARE(column(dialog, 1), paths(files));
        QCOMPARE(info(dialog), info_text(2, 2));
        // The row now standing where the first removed one stood is selected.
        QCOMPARE(table(dialog)->currentRow(), 1);
        QCOMPARE(table(dialog)->currentColumn(), 1);
        QCOMPARE(table(dialog)->selectionModel()->selectedRows().size(), 1);
    }

    void removing_the_last_rows_selects_the_new_last_row()
    {
        QList<QFileInfo> files = infos(batch);
        DropDialog dialog(files);
        // Nothing moves up into row 2 when the tail goes, so the selection has to fall back to row
        // 1, the last one left.
        select_rows(dialog, {2, 3});
        click(dialog, "btn_remove");
        QCOMPARE(files.size(), 2);
        QCOMPARE(table(dialog)->currentRow(), 1);
    }

    void backspace_removes_nothing()
    {
        QList<QFileInfo> files = infos(batch);
        DropDialog dialog(files);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // A selected row gives the key something it could remove; it is then sent to the table and
        // to the dialog itself, as either might handle it.
        select_rows(dialog, {0});
        QTest::keyClick(table(dialog), Qt::Key_Backspace);
        QTest::keyClick(&dialog, Qt::Key_Backspace);
        QCOMPARE(paths(files), batch);
    }

    void remove_without_selection_takes_the_shown_order()
    {
        QList<QFileInfo> files = infos(batch);
        DropDialog dialog(files);
        table(dialog)->sortByColumn(0, Qt::DescendingOrder);
        // With nothing selected the button drops no entry but rewrites the caller's list in the
        // table's order, here descending by name: d, c, b, a.
        table(dialog)->clearSelection();
        click(dialog, "btn_remove");
        QCOMPARE(paths(files), QStringList({"/scans/d.TIF", "/other/c.png", "/scans/b.jpg", "/scans/a.txt"}));
    }

    void remove_touches_no_file_on_disk()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("keep.jpg");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.close();
        QList<QFileInfo> files = infos({path});
        DropDialog dialog(files);
        select_rows(dialog, {0});
        click(dialog, "btn_remove");
        QVERIFY(files.isEmpty());
        QVERIFY(QFile::exists(path));
        // A new QFileInfo reads the size afresh, so the one byte written above is still on disk.
        QCOMPARE(QFileInfo(path).size(), qint64(1));
    }

    void reduce_then_restore_gives_the_batch_back_as_it_came()
    {
        QList<QFileInfo> files = infos(batch);
        DropDialog dialog(files);
        click(dialog, "btn_reduce");
        QCOMPARE(paths(files), QStringList({"/scans/b.jpg", "/other/c.png", "/scans/d.TIF"}));
        QCOMPARE(table(dialog)->rowCount(), 3);
        select_rows(dialog, {0});
        click(dialog, "btn_remove");
        QCOMPARE(files.size(), 2);
        // The list has gone from 4 entries to 3 by the filter and to 2 by hand. Restore undoes
        // both, in the original order, so the dialog must keep the batch apart from the list it
        // edits.
        click(dialog, "btn_restore");
        QCOMPARE(paths(files), batch);
        QCOMPARE(column(dialog, 1), batch);
    }

    void patterns_matching_nothing_reduce_to_an_empty_list()
    {
        // Set before the dialog is built, since its first info line already counts with these
        // patterns.
        FilterDialog::includes = "*.gif";
        QList<QFileInfo> files = infos(batch);
        DropDialog dialog(files);
        QCOMPARE(info(dialog), info_text(4, 0));
        click(dialog, "btn_reduce");
        QVERIFY(files.isEmpty());
        QCOMPARE(info(dialog), info_text(0, 0));
    }

    void changing_the_patterns_only_changes_the_info_line()
    {
        QList<QFileInfo> files = infos(batch);
        DropDialog dialog(files);
        // The click on btn_filter below blocks in the filter dialog, so the answer has to be
        // waiting beforehand.
        ModalAnswer::next([](QWidget* modal) {
            modal->findChild<QPushButton*>("btn_all")->click();
            modal->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok)->click();
        });
        click(dialog, "btn_filter");
        QCOMPARE(FilterDialog::includes, QString("*"));
        QCOMPARE(info(dialog), info_text(4, 4));
        // New patterns alter only the forecast; the entries stay until btn_reduce is clicked.
        QCOMPARE(paths(files), batch);
    }

    void ok_with_the_box_ticked_turns_the_review_off_data()
    {
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<int>("stored");
        // Only the tick together with OK stores 0; either one alone leaves the 1 set at the start
        // of the test.
        QTest::newRow("ticked, OK") << true << true << 0;
        QTest::newRow("not ticked, OK") << false << true << 1;
        QTest::newRow("ticked, Cancel") << true << false << 1;
    }

    void ok_with_the_box_ticked_turns_the_review_off()
    {
        QFETCH(bool, ticked);
        QFETCH(bool, accept);
        QFETCH(int, stored);
        options.set("display_filter", 1);
        QList<QFileInfo> files;
        DropDialog dialog(files);
        QVERIFY(!dialog.findChild<QCheckBox*>("chk_dontshow")->isChecked());
        dialog.findChild<QCheckBox*>("chk_dontshow")->setChecked(ticked);
        ModalAnswer::click_next(accept ? "OK" : "Cancel");
        QCOMPARE(dialog.exec(), int(accept ? QDialog::Accepted : QDialog::Rejected));
        QCOMPARE(options["display_filter"], stored);
    }

    void cancel_leaves_the_edited_list_and_reports_rejected()
    {
        QList<QFileInfo> files = infos(batch);
        DropDialog dialog(files);
        ModalAnswer::next([](QWidget* modal) {
            modal->findChild<QToolButton*>("btn_reduce")->click();
            modal->findChild<QPushButton*>("btn_cancel")->click();
        });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        // Cancel does not undo the reduction: a.txt stays out of the caller's list, and only the
        // return value tells the caller that the review was rejected.
        QCOMPARE(files.size(), 3);
    }

    void a_later_opening_takes_the_last_size_and_position()
    {
        QList<QFileInfo> files = infos(batch);
        {
            DropDialog first(files);
            QCOMPARE(first.size(), QSize(480, 528));
            first.show();
            QVERIFY(QTest::qWaitForWindowExposed(&first));
            first.resize(600, 400);
            first.move(40, 60);
            first.hide();
        }
        QCOMPARE(DropDialog::user_size, QSize(600, 400));
        DropDialog second(files);
        QCOMPARE(second.size(), QSize(600, 400));
        // Compared with the stored position rather than with (40, 60), because a window manager
        // may place the window elsewhere than asked.
        QCOMPARE(second.pos(), DropDialog::user_pos);
    }
};

// Widgets need a QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(TestDropDialog)
#include "tst_dropdialog.moc"
