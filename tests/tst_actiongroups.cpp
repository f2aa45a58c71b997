#include <memory>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include "app/globals.h"
#include "window/mainwindow.h"
#include "app/table.h"
#include "engine/xform.h"
#include "foundation/logqueue.h"
#include "foundation/options.h"
#include "tests/fixtures/loglines.h"
#include "tests/fixtures/window/mainwindowstart.h"
#include "tests/fixtures/modalanswer.h"
#include "tests/fixtures/resetglobals.h"
#include "tests/fixtures/scans.h"

namespace {

void press_button(QWidget* dialog, const char* name)
{
    dialog->findChild<QAbstractButton*>(name)->click();
}

// Adds the toolbox's template in the given row to the editor's actions and
// answers its prompt: answer goes into the prompt's input, then OK.
void add_template(QWidget* editor, int row, const QString& answer)
{
    ModalAnswer::next([answer](QWidget* prompt) {
        if (auto* real = prompt->findChild<QDoubleSpinBox*>())
            real->setValue(answer.toDouble());
        if (auto* list = prompt->findChild<QComboBox*>())
            list->setCurrentText(answer);
        if (auto* text = prompt->findChild<QLineEdit*>())
            text->setText(answer);
        for (QPushButton* b : prompt->findChildren<QPushButton*>()) {
            if (b->text() == "OK")
                b->click();
        }
    });
    editor->findChild<QListWidget*>("lst_toolbox")->setCurrentRow(row);
    press_button(editor, "btn_add");
}

} // namespace

// An action group from the picker and its editor to the rows it runs on.
class TestActionGroups : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void a_stored_group_runs_on_every_selected_row();

private:
    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
};

void TestActionGroups::init()
{
    prepare_start(dir.path(), {"scans"});
    start_main_window(window);
}

void TestActionGroups::cleanup()
{
    window.reset();
}

void TestActionGroups::a_stored_group_runs_on_every_selected_row()
{
    // Two scans of different sizes, so that each row's result is its own.
    const QList<QSize> sizes{{400, 300}, {260, 180}};
    QList<QFileInfo> files;
    QList<QImage> scans;
    for (int i = 0; i < sizes.size(); ++i) {
        QImage scan = Scans::bed(sizes[i], 235, 3, quint32(i + 1));
        Scans::picture(scan, QRect(20, 30, sizes[i].width() / 2, sizes[i].height() / 3), 20, 180);
        scans << scan;
        files << QFileInfo(Scans::save(scan, dir.filePath("scans"), QString("scan%1").arg(i)));
    }
    window->add_files(files, "hide");
    QCOMPARE(wgt_table->row_count(), 2);

    // Group 3 built in the editor, as a user builds it, and made active.
    ModalAnswer::next([](QWidget* picker) {
        picker->findChild<QSpinBox*>("spn_groupindex")->setValue(3);
        ModalAnswer::next([](QWidget* editor) {
            editor->findChild<QLineEdit*>("txt_name")->setText("Turn and note");
            // "Rotate ...", "Flip ..." and "Log ..." with their answers.
            add_template(editor, 6, "90");
            add_template(editor, 8, "vertical");
            add_template(editor, 22, "%N was turned");
            press_button(editor, "btn_ok");
        });
        press_button(picker, "btn_groupedit");
        press_button(picker, "btn_ok");
    });
    window->on_btn_editgroups_clicked();
    const QString group = "name Turn and note\nrotate 90\nflip vertical\nlog %N was turned";
    QCOMPARE(options.sval("group_action3"), group);
    QSettings stored(dir.filePath("settings.ini"), QSettings::IniFormat);
    QCOMPARE(stored.value("group_index").toInt(), 3);
    QCOMPARE(stored.value("group_action3").toString(), group);

    // Alt+3 runs it on both selected rows.
    wgt_table->select_all();
    QApplication::setActiveWindow(window.get());
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    take_log();
    QWidget* focused = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
    QTest::keyClick(focused, Qt::Key_3, Qt::AltModifier);
    // As a user lets go of the key: the modifier state follows the last event.
    QTest::keyRelease(focused, Qt::Key_Alt, Qt::NoModifier);
    const QStringList log = take_log();
    QVERIFY2(log.contains("Action group 3 (Turn and note) started."), qPrintable(log.join('\n')));
    for (int row = 0; row < 2; ++row) {
        QImage expected = scans[row];
        QVERIFY(Xform::rotate(expected, 90));
        expected = expected.mirrored(false, true);
        const QImage result(wgt_table->target(row));
        QCOMPARE(result.size(), QSize(sizes[row].height(), sizes[row].width()));
        QCOMPARE(result.convertToFormat(QImage::Format_RGB32),
                 expected.convertToFormat(QImage::Format_RGB32));
        QVERIFY2(log.contains(wgt_table->source(row) + " was turned"), qPrintable(log.join('\n')));
    }
    // The sources stay as they were.
    for (int row = 0; row < 2; ++row)
        QCOMPARE(QImage(files[row].filePath()).size(), sizes[row]);
}

QTEST_MAIN(TestActionGroups)
#include "tst_actiongroups.moc"
