/*
 * Drives the action group picker through its own child widgets and then looks in three places: the
 * preview text, the options in memory and the settings file on disk. init() gives each run a fresh
 * file path and nine known groups, so a file found afterwards was written during that test. Modal
 * windows block their opener, so a test queues its answer with ModalAnswer::next before the call
 * that opens the window, and an answer that opens a second window queues that one's answer first.
 */
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include "dialogs/actionviewdialog.h"
#include "foundation/options.h"
#include "foundation/utility.h"
#include "tests/fixtures/modalanswer.h"
#include "tests/fixtures/resetglobals.h"
#include "tests/scriptedprompts.h"

namespace {

// Option key of a group, counted from 1: n = 7 gives "group_action7". The same key is looked up in
// memory and in the settings file.
QString group_key(int n)
{
    return QString("group_action%1").arg(n);
}

// findChild returns null when no child has this type and object name, so the name has to match the
// dialog's.
QSpinBox* spinner(QWidget* picker)
{
    return picker->findChild<QSpinBox*>("spn_groupindex");
}

QString preview(QWidget* picker)
{
    return picker->findChild<QPlainTextEdit*>("txt_group")->toPlainText();
}

// click() runs the connected slots before it returns. When the button opens a modal window, this
// call comes back only after that window has been answered and closed.
void press(QWidget* picker, const char* name)
{
    picker->findChild<QPushButton*>(name)->click();
}

} // namespace

// Each test makes its own picker, so what one picker leaves behind is visible only through the
// options and the settings file.
class TestActionViewDialog : public QObject {
    Q_OBJECT

private:
    // Shared by all tests and removed with the object, so files of earlier runs are still there
    // while later ones run.
    QTemporaryDir folder;
    QString settings_path;
    // Counts the init() calls to give each run an unused file name in the shared folder.
    int runs = 0;

    // What the settings file holds under a key, the empty text when absent.
    QString in_file(const QString& key)
    {
        // Only reads, so the temporary QSettings does not create the file and a later
        // file_exists() still tells whether the dialog wrote it.
        return QSettings(settings_path, QSettings::IniFormat).value(key).toString();
    }

    bool file_exists() { return QFile::exists(settings_path); }

private slots:
    // Runs before each test function and each data row. The file named here does not exist yet, so
    // loading it leaves the values set just before in place; the tests count on "name Group 4" and
    // on index 5 being there.
    void init()
    {
        reset_globals();
        settings_path = folder.filePath(QString("settings%1.ini").arg(++runs));
        for (int n = 1; n <= 9; ++n)
            options.set(group_key(n), QString("name Group %1\nfill").arg(n));
        // No test moves the spinner to 5 and the picker opens at 1, so an unwanted store of the
        // active group shows as a changed number.
        options.set("group_index", 5);
        // Remembers the settings file without writing it.
        options.load(settings_path);
    }

    void opens_at_group_one_and_ok_makes_it_active()
    {
        options.set(group_key(1), "name First\nerror Rotate 90\n");
        ActionViewDialog picker(nullptr);
        QCOMPARE(picker.windowTitle(), QString("Action Groups"));
        // The picker starts at group 1 even though the active group is 5.
        QCOMPARE(spinner(&picker)->value(), 1);
        // Shown exactly as stored, name line and "error " lines included.
        QCOMPARE(preview(&picker), QString("name First\nerror Rotate 90\n"));
        ModalAnswer::next([](QWidget* modal) { press(modal, "btn_ok"); });
        QCOMPARE(picker.exec(), int(QDialog::Accepted));
        QCOMPARE(options["group_index"], 1);
        // OK writes the file at once, with the groups as well as the index.
        QCOMPARE(in_file("group_index"), QString("1"));
        QCOMPARE(in_file(group_key(1)), QString("name First\nerror Rotate 90\n"));
    }

    void cancel_stores_nothing()
    {
        ActionViewDialog picker(nullptr);
        ModalAnswer::next([](QWidget* modal) {
            // Moved off the start value, so that a Cancel which stored the spinner's number would
            // leave 3 in place of 5.
            spinner(modal)->setValue(3);
            press(modal, "btn_cancel");
        });
        QCOMPARE(picker.exec(), int(QDialog::Rejected));
        QCOMPARE(options["group_index"], 5);
        QVERIFY(!file_exists());
    }

    void the_spinner_wraps_and_refreshes_the_preview()
    {
        // An empty group 9 makes the step down from 1 visible in the preview too: its text must
        // vanish and not stay at group 1's.
        options.set(group_key(9), QString());
        ActionViewDialog picker(nullptr);
        spinner(&picker)->stepDown();
        QCOMPARE(spinner(&picker)->value(), 9);
        QCOMPARE(preview(&picker), QString());
        spinner(&picker)->stepUp();
        QCOMPARE(spinner(&picker)->value(), 1);
        QCOMPARE(preview(&picker), QString("name Group 1\nfill"));
        spinner(&picker)->setValue(4);
        QCOMPARE(preview(&picker), QString("name Group 4\nfill"));
    }

    // The button that answers the question, and whether the groups are then cleared. Only Yes
    // clears; No and Cancel must behave alike.
    void reset_all_asks_first_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("cleared");
        QTest::newRow("yes") << int(QMessageBox::Yes) << true;
        QTest::newRow("no") << int(QMessageBox::No) << false;
        QTest::newRow("cancel") << int(QMessageBox::Cancel) << false;
    }

    void reset_all_asks_first()
    {
        QFETCH(int, button);
        QFETCH(bool, cleared);
        ActionViewDialog picker(nullptr);
        bool open_after = false;
        QString question;
        QString title;
        QMessageBox::StandardButton default_button = QMessageBox::NoButton;
        // Two windows are nested here. The outer answer queues the one for the message box and
        // then presses the reset button, which returns only when the box is closed; that is why
        // open_after can be read on the following line.
        ModalAnswer::next([&](QWidget* modal) {
            ModalAnswer::next([&](QWidget* box_widget) {
                auto* box = qobject_cast<QMessageBox*>(box_widget);
                question = box->text();
                title = box->windowTitle();
                default_button = box->standardButton(box->defaultButton());
                box->button(QMessageBox::StandardButton(button))->click();
            });
            press(modal, "btn_reset");
            open_after = modal->isVisible();
            // After Yes the picker has closed itself. After No or Cancel it is still open and
            // needs this press, or exec() would not return.
            if (open_after)
                press(modal, "btn_cancel");
        });
        // Both ways end as Rejected: clearing closes the picker without accepting it.
        QCOMPARE(picker.exec(), int(QDialog::Rejected));
        QCOMPARE(question, QString("Do you really want to clear all action groups?"));
        QCOMPARE(title, QString("Confirmation"));
        QCOMPARE(default_button, QMessageBox::Cancel);
        QCOMPARE(open_after, !cleared);
        for (int n = 1; n <= 9; ++n) {
            QCOMPARE(options.sval(group_key(n)).isEmpty(), cleared);
            // Holds in each case: after Yes the groups are empty, and otherwise there is no file.
            // The file_exists() check below tells the two apart.
            QCOMPARE(in_file(group_key(n)), QString());
        }
        QCOMPARE(file_exists(), cleared);
        // Clearing the groups leaves the active index alone, and Yes writes that same 5 to the
        // file.
        QCOMPARE(options["group_index"], 5);
        if (cleared)
            QCOMPARE(in_file("group_index"), QString("5"));
    }

    void edit_refreshes_the_preview_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("shown");
        QTest::newRow("ok") << "btn_ok" << "name Renamed\nfill";
        QTest::newRow("cancel") << "btn_cancel" << "name Group 2\nfill";
    }

    // The picker is never executed here; pressing its edit button is enough, since the editor runs
    // its own modal loop inside that press. The same expected text serves for the preview and the
    // option, as both must follow the editor's OK and ignore its Cancel.
    void edit_refreshes_the_preview()
    {
        QFETCH(QString, button);
        QFETCH(QString, shown);
        ActionViewDialog picker(nullptr);
        spinner(&picker)->setValue(2);
        QWidget* editor_parent = nullptr;
        ModalAnswer::next([&](QWidget* editor) {
            editor_parent = editor->parentWidget();
            editor->findChild<QLineEdit*>("txt_name")->setText("Renamed");
            press(editor, qPrintable(button));
        });
        press(&picker, "btn_groupedit");
        QCOMPARE(editor_parent, &picker);
        QCOMPARE(preview(&picker), shown);
        QCOMPARE(options.sval(group_key(2)), shown);
        // Even the editor's OK changes the options in memory only.
        QVERIFY(!file_exists());
    }

    void import_stores_in_memory_only()
    {
        const QString path = folder.filePath("group.txt");
        {
            // The block closes the file, which flushes it to disk before the picker reads it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The bytes hold a UTF-8 byte order mark, CRLF line ends, an indented line and a final
            // line break. The import drops them all: "name Imported\nexport" is left.
            file.write("\xEF\xBB\xBFname Imported\r\n  export\r\n");
        }
        // Answers the file prompt with the path and records what was asked, so no real file dialog
        // opens.
        ScriptedPrompts prompts;
        prompts.answer = path;
        ActionViewDialog picker(nullptr);
        spinner(&picker)->setValue(7);
        ModalAnswer::next([](QWidget* modal) {
            press(modal, "btn_groupimport");
            press(modal, "btn_cancel");
        });
        // Cancel does not take the import back. Group 7 keeps the new text in memory, while the
        // index and the file stay untouched.
        QCOMPARE(picker.exec(), int(QDialog::Rejected));
        QCOMPARE(prompts.asked, QStringList{"open: Select File To Import"});
        QCOMPARE(options.sval(group_key(7)), QString("name Imported\nexport"));
        QCOMPARE(options["group_index"], 5);
        QVERIFY(!file_exists());
    }

    void the_hint_names_the_platforms_keys()
    {
        ActionViewDialog picker(nullptr);
        const QString hint = picker.findChild<QLabel*>("lbl_group")->text();
        const QString tip = spinner(&picker)->toolTip();
        QCOMPARE(tip, QString("Press Alt+<b>N</b> to run <b>N</b>th group."));
        // The surrounding markup is part of the search, so the first and last shortcut must also
        // stand in bold.
        QVERIFY(hint.contains("font-weight:600;\">Alt+1</span>"));
        QVERIFY(hint.contains("font-weight:600;\">Alt+9</span>"));
        QVERIFY(hint.contains("as shortcuts for running action groups."));
        // Expects the Alt names, so this check is for builds other than macOS; the macOS wording
        // is tested through mac_shortcut_names below.
        QVERIFY(!hint.contains("Opt+"));
        // The renaming the macOS build applies to the hint; it leaves its
        // argument as it was.
        const QString before = hint;
        const QString renamed = mac_shortcut_names(hint);
        QCOMPARE(hint, before);
        QVERIFY(renamed.contains("font-weight:600;\">Opt+1</span>"));
        QVERIFY(renamed.contains("font-weight:600;\">Opt+9</span>"));
        QVERIFY(!renamed.contains("Alt+"));
        // Both modifiers are renamed in one text, while the bare upper-case CTRL stays as it is.
        QCOMPARE(mac_shortcut_names("Ctrl+Alt+1, CTRL"), QString("Cmd+Opt+1, CTRL"));
    }

    void the_window_has_only_a_close_button()
    {
        ActionViewDialog picker(nullptr);
        const Qt::WindowFlags flags = picker.windowFlags();
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(flags & Qt::WindowSystemMenuHint);
        QVERIFY(!(flags & Qt::WindowContextHelpButtonHint));
        // This flag joins the minimize and maximize hints, so the test fails if either one is set.
        QVERIFY(!(flags & Qt::WindowMinMaxButtonsHint));
        QCOMPARE(picker.size(), QSize(383, 605));
        QVERIFY(spinner(&picker)->wrapping());
    }
};

// Supplies main() with the application object that widgets need. The .moc include has to follow,
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestActionViewDialog)
#include "tst_actionviewdialog.moc"
