/*
 * Drives the action group editor through its own widgets and compares the list rows, the edited
 * text and the group stored in options with what is expected. Modal windows block their caller, so
 * a test first queues an answer with ModalAnswer::next, then makes the call that opens the window,
 * and afterwards reads what the answer recorded. The file choosers of import and export are
 * answered by a ScriptedPrompts object instead. State shared between tests is limited to the
 * global options, which init resets before each test row, and one temporary folder.
 */
#include <functional>
#include <memory>

#include <sys/stat.h>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QToolButton>
#include <QtTest>

#include "dialogs/actiondialog.h"
#include "foundation/options.h"
#include "tests/fixtures/modalanswer.h"
#include "tests/fixtures/resetglobals.h"
#include "tests/scriptedprompts.h"

namespace {

// The options entry behind a dialog constructed with the number 4. The tests use the two together,
// so the number and this key have to change together.
const QString group_key = "group_action4";

// What a parameter prompt showed. A prompt armed for one step answers only
// while that step runs (live), so a prompt that never opened cannot answer
// the next step's.
struct Prompt {
    bool live = true;
    bool seen = false;
    QString title;
    QString text;
    QStringList labels;
};

// Arms an answer for a parameter prompt: set, when not null, is put into its
// first input widget, then OK or Cancel is pressed.
std::shared_ptr<Prompt> answer_prompt(bool ok, const QString& set = QString())
{
    // Shared ownership lets the queued handler and the test hold the same record: the test can
    // clear live and read the results, and a handler still queued after the test has ended does
    // not refer to a dead object.
    auto prompt = std::make_shared<Prompt>();
    ModalAnswer::next([prompt, ok, set](QWidget* modal) {
        // A handler that is no longer live leaves before it records or presses anything, so seen
        // stays false for the step it was armed for.
        if (!prompt->live)
            return;
        prompt->seen = true;
        prompt->title = modal->windowTitle();
        // Captions are kept in the order findChildren returns them, and the tests compare the
        // whole list, so a reordered prompt shows up as a failure. Labels holding only "<hr>" are
        // separators and are left out.
        for (QLabel* label : modal->findChildren<QLabel*>()) {
            if (label->text() != "<hr>")
                prompt->labels.append(label->text());
        }
        // Null and empty differ here: QString() leaves the prompt as it opened, while "" would be
        // entered as an empty value.
        if (!set.isNull()) {
            // The order of these branches matters. A spin box contains a line edit of its own, so
            // looking for QLineEdit first would find that inner editor instead of the spin box.
            if (auto* combo = modal->findChild<QComboBox*>())
                combo->setCurrentIndex(combo->findText(set));
            else if (auto* real = modal->findChild<QDoubleSpinBox*>())
                real->setValue(set.toDouble());
            else if (auto* edit = modal->findChild<QLineEdit*>())
                edit->setText(set);
        }
        // Buttons are matched by their exact visible text, so a changed or translated caption
        // would leave the prompt unanswered. The handler returns right after the click because the
        // prompt is finished then.
        for (QPushButton* b : modal->findChildren<QPushButton*>()) {
            if (b->text() == (ok ? "OK" : "Cancel")) {
                b->click();
                return;
            }
        }
    });
    return prompt;
}

// Arms an answer for a message box: notes its text and presses OK.
std::shared_ptr<Prompt> answer_box()
{
    auto box_seen = std::make_shared<Prompt>();
    ModalAnswer::next([box_seen](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // A modal window of another kind is left untouched and unrecorded, so seen means that a
        // message box really appeared.
        if (!box_seen->live || box == nullptr)
            return;
        box_seen->seen = true;
        box_seen->title = box->windowTitle();
        box_seen->text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    return box_seen;
}

// Reads the rows from the widget itself, found by its object name, and so checks what the user
// would see rather than some inner copy.
QStringList actions_of(const ActionDialog& dialog)
{
    QStringList rows;
    const auto* list = dialog.findChild<QListWidget*>("lst_actions");
    for (int row = 0; row < list->count(); ++row)
        rows.append(list->item(row)->text());
    return rows;
}

QByteArray read_bytes(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// The file is closed, and so flushed, when the local QFile goes out of scope; an import started
// after this call sees all the bytes. QVERIFY returns from this helper only: a failed open marks
// the test as failed, but the caller goes on.
void write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

} // namespace

// Qt Test runs each private slot as a test and pairs a slot with the one of the same name plus
// "_data", which supplies its rows. Both names must therefore change together. Functions outside
// the slots section are helpers and are not run by themselves.
class TestActionDialog : public QObject {
    Q_OBJECT

private:
    // One folder serves the whole run and is removed with the test object. Files stay between
    // rows, so a test either overwrites its file or checks whether it is already there.
    QTemporaryDir folder;

    QListWidget* toolbox(ActionDialog& d) { return d.findChild<QListWidget*>("lst_toolbox"); }
    QListWidget* actions(ActionDialog& d) { return d.findChild<QListWidget*>("lst_actions"); }
    QLineEdit* name(ActionDialog& d) { return d.findChild<QLineEdit*>("txt_name"); }
    // Finds tool buttons only. OK and Cancel are QPushButtons and have to be looked up as such.
    void click(ActionDialog& d, const char* button) { d.findChild<QToolButton*>(button)->click(); }

    // A dialog showing these actions, added without any prompt.
    void show_actions(ActionDialog& dialog, const QStringList& lines)
    {
        for (const QString& line : lines)
            actions(dialog)->addItem(line);
    }

    // Runs the prompt of one line and gives the line afterwards.
    QString edit_line(const QString& line, std::shared_ptr<Prompt> prompt)
    {
        // The line goes straight into the list without passing through fill or an import, so odd
        // lines such as "rotate  45" reach edit_parameters unchanged. The caller must have armed
        // the prompt already, because edit_parameters returns only after its prompt was answered.
        ActionDialog dialog(nullptr, 4);
        show_actions(dialog, {line});
        dialog.edit_parameters(actions(dialog)->item(0));
        prompt->live = false;
        return actions(dialog)->item(0)->text();
    }

private slots:
    void init()
    {
        reset_globals();
        // Set after the reset, so that each row starts from an empty group whatever the row before
        // it stored.
        options.set(group_key, QString());
    }

    void fill_and_content_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("content");
        // With neither a name nor rows the content is empty; "name unnamed" is written only once
        // there is something to name.
        QTest::newRow("empty group") << "" << "" << QStringList() << "";
        QTest::newRow("unnamed group")
            << "name unnamed\ndetect_crop dark\nexport" << "unnamed"
            << QStringList{"detect_crop dark", "export"} << "name unnamed\ndetect_crop dark\nexport";
        QTest::newRow("name alone") << "name Holiday" << "Holiday" << QStringList() << "name Holiday";
        // A missing name leaves the name field empty, yet the content says "name unnamed". The row
        // above differs: there the stored word "unnamed" is shown in the field.
        QTest::newRow("no name line")
            << "rotate 90\nexport" << "" << QStringList{"rotate 90", "export"}
            << "name unnamed\nrotate 90\nexport";
        // Lines are trimmed before the name is cut off. "  name  My group \r" becomes "name  My
        // group", and what follows "name " is " My group" with one leading blank, which the
        // content writes back.
        QTest::newRow("blanks, empty lines and carriage returns")
            << "  name  My group \r\n\r\n  export  \r\n\n fill\r" << " My group"
            << QStringList{"export", "fill"} << "name  My group\nexport\nfill";
        // "Name X" is taken as an action. It also shows that filling keeps unknown lines as they
        // are, while an import puts "error " in front of them.
        QTest::newRow("name prefix is case-sensitive")
            << "Name X\nfill" << "" << QStringList{"Name X", "fill"} << "name unnamed\nName X\nfill";
    }

    void fill_and_content()
    {
        QFETCH(QString, stored);
        QFETCH(QString, name);
        QFETCH(QStringList, rows);
        QFETCH(QString, content);
        options.set(group_key, stored);
        ActionDialog dialog(nullptr, 4);
        dialog.fill();
        // The fetched variable hides the helper of the same name, hence this->.
        QCOMPARE(this->name(dialog)->text(), name);
        QCOMPARE(actions_of(dialog), rows);
        QCOMPARE(dialog.get_content(), content);
    }

    // The three dialogs run in sequence on one stored group, and each block depends on what the
    // one before it left. OK with an emptied name stores "name unnamed", Cancel after clearing
    // keeps that, and OK after clearing stores an empty group.
    void ok_stores_the_group_and_cancel_stores_nothing()
    {
        options.set(group_key, "name A\nexport");
        {
            ActionDialog dialog(nullptr, 4);
            // Starts at -2 because -1 is the expected answer for "no current row"; if the handler
            // did not run, the comparison fails instead of passing by chance.
            int toolbox_row = -2;
            int action_row = -2;
            QString focused;
            // The handler writes to locals by reference, so it has to run inside execute, while
            // they exist.
            ModalAnswer::next([&](QWidget* modal) {
                toolbox_row = modal->findChild<QListWidget*>("lst_toolbox")->currentRow();
                action_row = modal->findChild<QListWidget*>("lst_actions")->currentRow();
                focused = modal->focusWidget() ? modal->focusWidget()->objectName() : QString();
                modal->findChild<QLineEdit*>("txt_name")->setText("");
                modal->findChild<QPushButton*>("btn_ok")->click();
            });
            QVERIFY(dialog.execute());
            // Opening the editor selects no row by itself.
            QCOMPARE(toolbox_row, -1);
            QCOMPARE(action_row, -1);
            QCOMPARE(focused, QString("txt_name"));
            QCOMPARE(dialog.windowTitle(), QString("Action Group Editor"));
        }
        QCOMPARE(options.sval(group_key), QString("name unnamed\nexport"));
        {
            ActionDialog dialog(nullptr, 4);
            ModalAnswer::next([](QWidget* modal) {
                modal->findChild<QToolButton*>("btn_clear")->click();
                modal->findChild<QPushButton*>("btn_cancel")->click();
            });
            QVERIFY(!dialog.execute());
        }
        QCOMPARE(options.sval(group_key), QString("name unnamed\nexport"));
        {
            ActionDialog dialog(nullptr, 4);
            ModalAnswer::next([](QWidget* modal) {
                modal->findChild<QToolButton*>("btn_clear")->click();
                modal->findChild<QPushButton*>("btn_ok")->click();
            });
            QVERIFY(dialog.execute());
        }
        QCOMPARE(options.sval(group_key), QString());
        // A cleared group remains as a set but empty value; the entry is not removed from the
        // options.
        QVERIFY(options.val(group_key).isValid());
    }

    // Traced through the import: blanks around "rotate 90" go, the empty line is dropped, and of
    // the two names the last one wins and moves to the front. "Detect_crop" is no known verb
    // because of its capital, so its line is kept with "error " before it.
    void imports_the_five_line_example()
    {
        const QString path = folder.filePath("five.txt");
        write_bytes(path, "   rotate 90\n\nname A\nDetect_crop dark\nname B\n");
        ScriptedPrompts prompts;
        prompts.answer = path;
        ActionDialog dialog(nullptr, 4);
        // This row is in the dialog but not in the stored group, so it must be gone after the
        // import.
        show_actions(dialog, {"fill"});
        dialog.on_btn_import_clicked();
        QCOMPARE(prompts.asked, QStringList{"open: Select File To Import"});
        QCOMPARE(options.sval(group_key), QString("name B\nrotate 90\nerror Detect_crop dark"));
        // The dialog shows the stored group, not its earlier rows.
        QCOMPARE(name(dialog)->text(), QString("B"));
        QCOMPARE(actions_of(dialog), (QStringList{"rotate 90", "error Detect_crop dark"}));
    }

    void import_reads_utf8_or_the_encoding_of_the_mark_data()
    {
        QTest::addColumn<QByteArray>("codec");
        QTest::addColumn<bool>("mark");
        QTest::newRow("UTF-8 without mark") << QByteArray("UTF-8") << false;
        QTest::newRow("UTF-8 with mark") << QByteArray("UTF-8") << true;
        QTest::newRow("UTF-16LE with mark") << QByteArray("UTF-16LE") << true;
        QTest::newRow("UTF-16BE with mark") << QByteArray("UTF-16BE") << true;
        QTest::newRow("UTF-32LE with mark") << QByteArray("UTF-32LE") << true;
    }

    void import_reads_utf8_or_the_encoding_of_the_mark()
    {
        QFETCH(QByteArray, codec);
        QFETCH(bool, mark);
        const QString text = QString::fromUtf8("name Fotos für Oma €\r\nlog Grüße %N\r\n");
        QTextCodec* encoder = QTextCodec::codecForName(codec);
        // The mark is added as a character and encoded together with the text; in UTF-8 it becomes
        // the bytes EF BB BF. If the import left it in the text, it would stand before "name" and
        // the first line would no longer be read as the name.
        const QByteArray bytes = encoder->fromUnicode((mark ? QString(QChar(0xFEFF)) : QString()) + text);
        const QString path = folder.filePath("encoded.txt");
        write_bytes(path, bytes);
        ScriptedPrompts prompts;
        prompts.answer = path;
        ActionDialog dialog(nullptr, 4);
        dialog.on_btn_import_clicked();
        QCOMPARE(options.sval(group_key), QString::fromUtf8("name Fotos für Oma €\nlog Grüße %N"));
    }

    void import_takes_every_kind_of_line_end_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("LF") << QByteArray("name Scans\nrotate 90\n\nfill\n");
        QTest::newRow("CR LF") << QByteArray("name Scans\r\nrotate 90\r\n\r\nfill\r\n");
        QTest::newRow("CR") << QByteArray("name Scans\rrotate 90\r\rfill\r");
        // Here a lone CR ends the first line, CR LF the second, the following LF makes an empty
        // line that is dropped, and the last line ends with the file. The result equals that of
        // the uniform rows.
        QTest::newRow("mixed, no end at the end") << QByteArray("name Scans\rrotate 90\r\n\nfill");
    }

    void import_takes_every_kind_of_line_end()
    {
        QFETCH(QByteArray, bytes);
        const QString path = folder.filePath("line_ends.txt");
        write_bytes(path, bytes);
        ScriptedPrompts prompts;
        prompts.answer = path;
        ActionDialog dialog(nullptr, 4);
        dialog.on_btn_import_clicked();
        QCOMPARE(options.sval(group_key), QString("name Scans\nrotate 90\nfill"));
        QCOMPARE(name(dialog)->text(), QString("Scans"));
        QCOMPARE(actions_of(dialog), (QStringList{"rotate 90", "fill"}));
    }

    void import_refuses_what_is_no_text_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("stored");
        const QString kept = "name Kept\nexport";
        // The explicit length keeps the zero bytes in the array; without it the text would end at
        // the first NUL. The same holds for the next row, whose 12 bytes end with the NUL.
        QTest::newRow("binary file") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << true << kept;
        QTest::newRow("NUL in a text") << QByteArray("name A\nfill\0\n", 12) << true << kept;
        QTest::newRow("escape character") << QByteArray("name A\n\x1b[31mfill\n") << true << kept;
        // One byte over the limit is refused although every byte is a plain letter, so size alone
        // is enough to refuse a file.
        QTest::newRow("over 1 MiB") << QByteArray(1024 * 1024 + 1, 'x') << true << kept;
        // The limit itself is allowed: 5 bytes of "fill\n" and 1048571 blanks make exactly
        // 1048576. The line of blanks trims to nothing. The stored group has no name line, since
        // an import does not add "name unnamed".
        QTest::newRow("exactly 1 MiB")
            << QByteArray("fill\n").append(QByteArray(1024 * 1024 - 5, ' ')) << false << "fill";
        QTest::newRow("tabs and carriage returns")
            << QByteArray("name A\r\nlog a\tb\r\n") << false << "name A\nlog a\tb";
    }

    void import_refuses_what_is_no_text()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, refused);
        QFETCH(QString, stored);
        options.set(group_key, "name Kept\nexport");
        const QString path = folder.filePath("import.bin");
        write_bytes(path, bytes);
        ScriptedPrompts prompts;
        prompts.answer = path;
        ActionDialog dialog(nullptr, 4);
        // Armed for accepted files as well, so that an unexpected warning is noticed. Clearing
        // live after the import keeps an unused answer from serving a later window.
        auto warning = answer_box();
        dialog.on_btn_import_clicked();
        warning->live = false;
        QCOMPARE(warning->seen, refused);
        if (refused)
            QVERIFY(warning->text.contains(path));
        QCOMPARE(options.sval(group_key), stored);
    }

    void import_without_a_file_changes_nothing_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("cancelled") << "";
        QTest::newRow("missing file") << "missing.txt";
        QTest::newRow("folder") << ".";
        QTest::newRow("named pipe") << "pipe";
    }

    void import_without_a_file_changes_nothing()
    {
        QFETCH(QString, answer);
        options.set(group_key, "name Kept");
        // Opening a pipe for reading would wait for a writer for ever.
        if (answer == "pipe" && !QFile::exists(folder.filePath(answer)))
            QCOMPARE(mkfifo(qPrintable(folder.filePath(answer)), 0600), 0);
        ScriptedPrompts prompts;
        // A cancelled chooser is an empty path. Passing it through filePath would give the folder
        // itself and repeat the "folder" row.
        prompts.answer = answer.isEmpty() ? answer : folder.filePath(answer);
        ActionDialog dialog(nullptr, 4);
        // The stored group has a name but no actions, so a dialog wrongly refilled from it would
        // lose this row.
        show_actions(dialog, {"fill"});
        dialog.on_btn_import_clicked();
        QCOMPARE(options.sval(group_key), QString("name Kept"));
        QCOMPARE(actions_of(dialog), QStringList{"fill"});
    }

    void export_writes_exactly_the_content_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("named group")
            << QString::fromUtf8("Fotos für Oma") << QStringList{"detect_crop dark", "export"}
            << QString::fromUtf8("name Fotos für Oma\ndetect_crop dark\nexport").toUtf8();
        QTest::newRow("unnamed") << "" << QStringList{"fill"} << QByteArray("name unnamed\nfill");
        QTest::newRow("empty dialog") << "" << QStringList() << QByteArray();
    }

    void export_writes_exactly_the_content()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, rows);
        QFETCH(QByteArray, expected);
        const QString path = folder.filePath("export.txt");
        // The file starts out longer than any expected export, so bytes left over from the old
        // content would make the comparison fail.
        write_bytes(path, QByteArray(4096, 'z'));
        ScriptedPrompts prompts;
        prompts.answer = path;
        ActionDialog dialog(nullptr, 4);
        this->name(dialog)->setText(name);
        show_actions(dialog, rows);
        dialog.on_btn_export_clicked();
        QCOMPARE(prompts.asked, QStringList{"saveas: Select File To Export *"});
        QCOMPARE(read_bytes(path), expected);
        // What is exported imports as the same group.
        prompts.answer = path;
        dialog.on_btn_import_clicked();
        // The round trip holds for the empty dialog too: an empty file imports as an empty group,
        // not as a failure.
        QCOMPARE(options.sval(group_key), QString::fromUtf8(expected));
    }

    void toolbox_templates_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("added");
        // This list and the one below run in parallel by index. A new template needs an entry at
        // the same place in both, and the count of 24 in toolbox_templates has to follow.
        const QStringList captions{
            "Auto Detect Crop ...", "Fixed Crop", "Trim Crop", "Reshape Crop", "Adjust Crop ...",
            "Apply Crop", "Rotate ...", "Resize", "Flip ...", "Untilt", "Convert ...", "Frame",
            "Caption", "Fill", "Recolor - Negate", "Recolor - White Balance ...",
            "Recolor - Saturation/Brightness/Contrast ...", "Recolor - Shadows/Highlights ...",
            "Recolor - Normalize", "Clean Dust Spots", "Export", "Restore", "Log ...", "Split Into Photos"};
        // Each template after its prompt was accepted unchanged.
        const QStringList added{
            "detect_crop dark", "fixed_crop", "trim_crop", "reshape_crop",
            "adjust_crop all_sides_in", "apply_crop", "rotate 90", "resize", "flip horizontal",
            "untilt", "convert jpeg", "frame", "caption", "fill", "recolor negate",
            "recolor balance 255 255 255", "recolor tone 0 0 0", "recolor recovery 0 0 2 4",
            "recolor normalize", "clean", "export", "restore", "log message", "split_photos auto"};
        for (int row = 0; row < captions.size(); ++row)
            QTest::newRow(qPrintable(captions[row])) << row << captions[row] << added[row];
    }

    void toolbox_templates()
    {
        QFETCH(int, row);
        QFETCH(QString, caption);
        QFETCH(QString, added);
        ActionDialog dialog(nullptr, 4);
        QCOMPARE(toolbox(dialog)->count(), 24);
        const QListWidgetItem* entry = toolbox(dialog)->item(row);
        QCOMPARE(entry->text(), caption);
        QVERIFY(!entry->icon().isNull());
        show_actions(dialog, {"first", "second"});
        actions(dialog)->setCurrentRow(0);
        toolbox(dialog)->setCurrentRow(row);
        // Armed for every template; for those without a prompt nothing answers, and seen staying
        // false is the result being checked.
        auto prompt = answer_prompt(true);
        click(dialog, "btn_add");
        prompt->live = false;
        // Captions ending in " ..." are the templates with a prompt.
        QCOMPARE(prompt->seen, caption.endsWith(" ..."));
        // Added at the end, whatever action was current, and made current.
        QCOMPARE(actions_of(dialog), (QStringList{"first", "second", added}));
        QCOMPARE(actions(dialog)->currentRow(), 2);
    }

    void add_without_a_toolbox_entry_does_nothing()
    {
        ActionDialog dialog(nullptr, 4);
        click(dialog, "btn_add");
        QCOMPARE(actions(dialog)->count(), 0);
        // Row 22 is the "Log ..." template, whose tool tip explains the placeholder usable in the
        // message.
        QCOMPARE(toolbox(dialog)->item(22)->toolTip(), QString("%N : file name"));
    }

    // Moves at either end change nothing, and the current row follows the moved action. From a, b,
    // c the first action goes down twice to give b, c, a, then up once to give b, a, c; since "a"
    // is still current, the remove button takes that one out.
    void actions_are_reordered_and_removed()
    {
        ActionDialog dialog(nullptr, 4);
        show_actions(dialog, {"a", "b", "c"});
        actions(dialog)->setCurrentRow(0);
        click(dialog, "btn_moveup");
        QCOMPARE(actions_of(dialog), (QStringList{"a", "b", "c"}));
        click(dialog, "btn_movedown");
        click(dialog, "btn_movedown");
        QCOMPARE(actions_of(dialog), (QStringList{"b", "c", "a"}));
        QCOMPARE(actions(dialog)->currentRow(), 2);
        click(dialog, "btn_movedown");
        QCOMPARE(actions_of(dialog), (QStringList{"b", "c", "a"}));
        click(dialog, "btn_moveup");
        QCOMPARE(actions_of(dialog), (QStringList{"b", "a", "c"}));
        QCOMPARE(actions(dialog)->currentItem()->text(), QString("a"));
        click(dialog, "btn_remove");
        QCOMPARE(actions_of(dialog), (QStringList{"b", "c"}));
        name(dialog)->setText("N");
        click(dialog, "btn_clear");
        QCOMPARE(actions(dialog)->count(), 0);
        // Clearing empties the name as well. Had "N" remained, the content would be "name N", as a
        // name alone is still content.
        QCOMPARE(dialog.get_content(), QString());
    }

    // An empty title means that no prompt may open. On OK the parameters are rewritten in normal
    // form even if nothing was changed, so "90.0" becomes "90"; on Cancel the line stays exactly
    // as it was.
    void prompts_fit_the_verb_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("set");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("labels");
        const QString edit = "Edit Parameter";
        const QString none; // no prompt opens
        const QStringList angle{"Rotation Angle"};
        QTest::newRow("rotate 90.0 unchanged") << "rotate 90.0" << true << QString() << "rotate 90" << edit << angle;
        QTest::newRow("rotate clamped") << "rotate 1000" << true << QString() << "rotate 360" << edit << angle;
        QTest::newRow("rotate new angle") << "rotate 5" << true << "-12.5" << "rotate -12.5" << edit << angle;
        // Text that is no finite number is read as 0, which also covers "nan" and "-inf" in the
        // next rows.
        QTest::newRow("rotate no number") << "rotate abc" << true << QString() << "rotate 0" << edit << angle;
        QTest::newRow("rotate not finite") << "rotate nan" << true << QString() << "rotate 0" << edit << angle;
        QTest::newRow("rotate infinite") << "rotate -inf" << true << QString() << "rotate 0" << edit << angle;
        // The value rounds to zero and is written without a minus sign.
        QTest::newRow("rotate negative zero") << "rotate -0.001" << true << QString() << "rotate 0" << edit << angle;
        // Words are separated by single blanks, so the second blank creates an empty first
        // parameter. That one is replaced by 7, and 45 is kept as a later word.
        QTest::newRow("rotate empty word") << "rotate  45" << true << "7" << "rotate 7 45" << edit << angle;
        QTest::newRow("rotate cancelled") << "rotate 90.0" << false << "7" << "rotate 90.0" << edit << angle;
        // A missing parameter is added on OK, here as 0, while the next row shows that Cancel adds
        // nothing.
        QTest::newRow("rotate short") << "rotate" << true << QString() << "rotate 0" << edit << angle;
        QTest::newRow("rotate short cancelled") << "rotate" << false << QString() << "rotate" << edit << angle;
        QTest::newRow("detect_crop keeps later words")
            << "detect_crop dark extra" << true << "light" << "detect_crop light extra" << edit
            << QStringList{"Auto Detect Crop"};
        // A parameter that is none of the choices becomes an empty word on OK, so the line ends in
        // a blank.
        QTest::newRow("adjust_crop not a choice")
            << "adjust_crop -h;-v;h;v" << true << QString() << "adjust_crop " << edit
            << QStringList{"Adjust Crop"};
        QTest::newRow("adjust_crop not a choice cancelled")
            << "adjust_crop -h;-v;h;v" << false << QString() << "adjust_crop -h;-v;h;v" << edit
            << QStringList{"Adjust Crop"};
        QTest::newRow("flip") << "flip horizontal" << true << "vertical" << "flip vertical" << edit
                              << QStringList{"Flip Direction"};
        QTest::newRow("convert short") << "convert" << true << "png" << "convert png" << edit
                                       << QStringList{"Convert To"};
        // Each colour part is held within 0 to 255: 300 becomes 255, -5 becomes 0, and "x" is read
        // as 0.
        QTest::newRow("balance clamped")
            << "recolor balance 300 -5 x" << true << QString() << "recolor balance 255 0 0"
            << "White Balance Reference Color" << QStringList{"Red", "Green", "Blue"};
        QTest::newRow("balance short")
            << "recolor balance" << true << QString() << "recolor balance 0 0 0"
            << "White Balance Reference Color" << QStringList{"Red", "Green", "Blue"};
        QTest::newRow("balance short cancelled")
            << "recolor balance" << false << QString() << "recolor balance"
            << "White Balance Reference Color" << QStringList{"Red", "Green", "Blue"};
        QTest::newRow("tone keeps later words")
            << "recolor tone 5 -6 7 extra" << true << QString() << "recolor tone 5 -6 7 extra"
            << "Color Tone Parameters" << QStringList{"Saturation", "Brightness", "Contrast"};
        // Shadows and highlights may be 0, but strength is raised to at least 1 and block size to
        // at least 2.
        QTest::newRow("recovery zero strength and block")
            << "recolor recovery 0 0 0 0" << true << QString() << "recolor recovery 0 0 1 2"
            << "Recovery Parameters" << QStringList{"Shadows", "Highlights", "Strength", "Block Size"};
        QTest::newRow("recovery cancelled")
            << "recolor recovery 0 0 0 0" << false << QString() << "recolor recovery 0 0 0 0"
            << "Recovery Parameters" << QStringList{"Shadows", "Highlights", "Strength", "Block Size"};
        QTest::newRow("log alone") << "log" << true << QString() << "log " << edit << QStringList{"Log Message"};
        QTest::newRow("log alone cancelled") << "log" << false << QString() << "log" << edit << QStringList{"Log Message"};
        // The message is everything after "log " and is not split into words, so the double and
        // the trailing blank survive.
        QTest::newRow("log message whole")
            << "log two  words " << true << QString() << "log two  words " << edit << QStringList{"Log Message"};
        QTest::newRow("log new message")
            << "log old" << true << "%N done" << "log %N done" << edit << QStringList{"Log Message"};
        // The prompts for recolor depend on its second word; without one, or with "negate", there
        // is nothing to edit.
        QTest::newRow("recolor alone") << "recolor" << true << QString() << "recolor" << none << QStringList();
        QTest::newRow("recolor negate") << "recolor negate" << true << QString() << "recolor negate" << none << QStringList();
        QTest::newRow("fixed_crop") << "fixed_crop" << true << QString() << "fixed_crop" << none << QStringList();
        QTest::newRow("error line") << "error Rotate 90" << true << QString() << "error Rotate 90" << none << QStringList();
        QTest::newRow("verb in other case") << "Rotate 90" << true << QString() << "Rotate 90" << none << QStringList();
    }

    void prompts_fit_the_verb()
    {
        QFETCH(QString, line);
        QFETCH(bool, ok);
        QFETCH(QString, set);
        QFETCH(QString, expected);
        QFETCH(QString, title);
        QFETCH(QStringList, labels);
        // Armed before edit_line, which opens the prompt and then ends the answer's life, so a row
        // without a prompt cannot affect the next one.
        auto prompt = answer_prompt(ok, set);
        QCOMPARE(edit_line(line, prompt), expected);
        QCOMPARE(prompt->seen, !title.isEmpty());
        QCOMPARE(prompt->title, title);
        QCOMPARE(prompt->labels, labels);
    }

    void activating_an_action_opens_its_prompt()
    {
        ActionDialog dialog(nullptr, 4);
        show_actions(dialog, {"fill", "rotate 1.25"});
        actions(dialog)->setCurrentRow(1);
        auto prompt = answer_prompt(true, "3");
        // The signal is sent directly, because whether a click or a double click activates an item
        // depends on the platform style.
        emit actions(dialog)->itemActivated(actions(dialog)->item(1));
        prompt->live = false;
        QCOMPARE(actions_of(dialog), (QStringList{"fill", "rotate 3"}));
    }

    void enter_on_a_list_keeps_the_editor_open_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("key");
        QTest::addColumn<QStringList>("rows");
        const QStringList added{"rotate 90", "fixed_crop"};
        const QStringList edited{"rotate 5"};
        QTest::newRow("toolbox, Return") << "lst_toolbox" << 1 << int(Qt::Key_Return) << added;
        QTest::newRow("toolbox, Enter") << "lst_toolbox" << 1 << int(Qt::Key_Enter) << added;
        QTest::newRow("actions, Return") << "lst_actions" << 0 << int(Qt::Key_Return) << edited;
        QTest::newRow("actions, Enter") << "lst_actions" << 0 << int(Qt::Key_Enter) << edited;
    }

    // Enter does what a double click does on the list and nothing more: the
    // editor stays open and the group is stored only by OK.
    void enter_on_a_list_keeps_the_editor_open()
    {
        QFETCH(QString, list);
        QFETCH(int, row);
        QFETCH(int, key);
        QFETCH(QStringList, rows);
        options.set(group_key, "name A\nrotate 90");
        ActionDialog dialog(nullptr, 4);
        bool open_after_enter = false;
        bool prompted = false;
        QStringList rows_after_enter;
        // This handler runs inside execute, while the editor is open. The prompt's answer is armed
        // in here because the key press opens a second modal window on top of the editor.
        ModalAnswer::next([&](QWidget* modal) {
            auto* entries = modal->findChild<QListWidget*>(list);
            entries->setFocus();
            entries->setCurrentRow(row);
            // Only an action's prompt opens; the template "Fixed Crop" has none.
            auto prompt = answer_prompt(true, "5");
            QTest::keyClick(entries, Qt::Key(key));
            prompt->live = false;
            prompted = prompt->seen;
            // Noted before Cancel is pressed, since afterwards the editor is closed in any case.
            open_after_enter = modal->isVisible();
            rows_after_enter = actions_of(dialog);
            modal->findChild<QPushButton*>("btn_cancel")->click();
        });
        QVERIFY(!dialog.execute());
        // On the toolbox rows no prompt used the inner answer, so it is discarded before the next
        // row starts.
        ModalAnswer::drop_pending();
        QVERIFY(open_after_enter);
        QCOMPARE(prompted, list == "lst_actions");
        QCOMPARE(rows_after_enter, rows);
        QCOMPARE(options.sval(group_key), QString("name A\nrotate 90"));
    }

    void validate_is_the_engines_normalisation()
    {
        // The name moves to the front, "export" is trimmed, the empty line goes, and the unknown
        // "foo" is marked with "error ". Input of blanks alone, as in the next check, gives an
        // empty text with no name line.
        QCOMPARE(ActionDialog::validate(" export \r\n\nname X\nfoo"), QString("name X\nexport\nerror foo"));
        QCOMPARE(ActionDialog::validate(" \n \r\n"), QString());
    }
};

// Supplies main with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestActionDialog)
#include "tst_actiondialog.moc"
