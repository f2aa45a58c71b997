/*
 * Drives a complete main window through its slots, key presses, drops and dialogs, then checks the
 * rows, selection, settings, log and session file that result. A fresh window is built before each
 * test and destroyed after it, while one temporary folder with its images and workspace lasts for
 * the whole run. Because a slot that opens a modal dialog blocks until that dialog closes, tests
 * queue the answer first and call the slot second. Tests about restarts destroy the window and
 * build another over the same settings and session file. The tests about large files compare byte
 * counts from the kernel before and after a load.
 */
#include <sys/stat.h>

#include <memory>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QInputDialog>
#include <QMessageBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include "app/canvas.h"
#include "app/globals.h"
#include "window/mainwindow.h"
#include "executor/executordialog.h"
#include "app/table.h"
#include "foundation/logqueue.h"
#include "widgets/logwindow.h"
#include "foundation/options.h"
#include "foundation/utility.h"
#include "quickedit/quickeditwidget.h"
#include "tests/filesizelimit.h"
#include "tests/fixtures/loglines.h"
#include "tests/fixtures/window/mainwindowstart.h"
#include "tests/fixtures/modalanswer.h"
#include "tests/fixtures/titlebar.h"

namespace {

// Separators come out as "-", so a single list comparison checks the texts, their order and their
// grouping.
QStringList action_texts(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts.append(action->isSeparator() ? "-" : action->text());
    return texts;
}

// Works on its own copy, so the caller's list keeps its order. Tests use it to compare selections
// as sets, whatever order the table reports them in.
QList<int> sorted(QList<int> rows)
{
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Answers the next modal dialog; shown tells whether one came.
std::shared_ptr<bool> answer_next(std::function<void(QWidget*)> answer, int timeout_ms = 5000)
{
    // Shared between the caller and the queued answer, because the answer runs later, inside the
    // dialog's event loop, when this function has already returned.
    auto shown = std::make_shared<bool>(false);
    ModalAnswer::next([shown, answer](QWidget* modal) {
        *shown = true;
        answer(modal);
    }, timeout_ms);
    return shown;
}

// Types text into the next input dialog and confirms it; notes what it asked.
struct InputAnswer {
    QString title, label, initial;
    bool whole_title = false;
};

// The returned record is filled only once the dialog has come up, so it has to be read after the
// slot that opens the dialog. If another kind of modal comes, the record stays empty and the
// callers' comparisons fail.
std::shared_ptr<InputAnswer> type_next(const QString& text)
{
    auto seen = std::make_shared<InputAnswer>();
    ModalAnswer::next([seen, text](QWidget* modal) {
        auto* input = qobject_cast<QInputDialog*>(modal);
        if (!input)
            return;
        seen->title = input->windowTitle();
        seen->label = input->labelText();
        // Must be read before setTextValue() below overwrites the pattern the dialog started with.
        seen->initial = input->textValue();
        seen->whole_title = TitleBar::shows_whole_title(input);
        input->setTextValue(text);
        input->accept();
    });
    return seen;
}

// Chooses path in the next file dialog, as a user typing it into the name
// field does; notes the dialog's selected filter.
std::shared_ptr<QString> choose_next(const QString& path)
{
    // Filled when the dialog comes up; until then, or when the modal is no file dialog, it stays
    // empty.
    auto filter = std::make_shared<QString>();
    ModalAnswer::next([filter, path](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog)
            return;
        *filter = dialog->selectedNameFilter();
        // This is the object name Qt gives the name field of its own widget-based file dialog. A
        // native dialog has no such child, and then nothing is typed or accepted here.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (!name)
            return;
        name->setText(path);
        // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call is
        // virtual, so QFileDialog's own version still runs and takes up the typed name.
        static_cast<QDialog*>(dialog)->accept();
    });
    return filter;
}

// The bytes this process has read from files and pipes so far, as the kernel
// counts them; -1 where it does not.
qint64 bytes_read_so_far()
{
    // The count covers bytes handed over by read calls, whether they came from the disk or from
    // the cache, so a file read before still counts. Reading this file adds a few bytes itself,
    // which the callers' margin of 1 MiB covers.
    QFile io("/proc/self/io");
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        // For a line such as "rchar: 4096", mid(6) leaves " 4096" and trimmed() leaves the digits
        // alone.
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, so moving a declaration changes
// which tests come before which. A slot named like a test with "_data" added fills the table from
// which that test is run, once per row.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the tests; when a check in it fails, Qt Test runs none of them.
    void initTestCase();
    // Runs before every test and again before every data row, so rows of a table do not share a
    // window.
    void init();
    // Runs after every test and data row, also when the test ended early at a failed check.
    void cleanup();

    void form_has_its_object_names();
    void small_font_of_a_font_sized_in_pixels();
    void menus();
    void count_label_data();
    void count_label();
    void selection_after_adding_data();
    void selection_after_adding();
    void intake_refusals();
    void addition_without_row_ids_adds_nothing();
    void drop_files_and_folders();
    void drop_web_links_adds_nothing();
    void pasted_list_is_always_reviewed();
    void pasted_list_without_paths();
    void filter_data();
    void filter();
    void filter_cancelled_keeps_selection();
    void include_keeps_selection();
    void invert_and_toggle();
    void display_follows_selection();
    void negated_display_per_row();
    void color_menu();
    void removal_deletes_only_what_the_removed_rows_own();
    void dropped_rows_keep_their_working_copies_data();
    void dropped_rows_keep_their_working_copies();
    void external_folder_missing();
    void external_folder_without_time_test();
    void external_folder_with_time_test();
    void session_survives_restart();
    void open_event_before_the_session_is_read_keeps_the_list();
    void loaded_list_becomes_the_session();
    void unsaved_list_is_told_at_close();
    void batch_end_shows_its_results_data();
    void batch_end_shows_its_results();
    void batch_end_saves_the_session_data();
    void batch_end_saves_the_session();
    void refused_list_is_read_no_further_than_its_first_line_data();
    void refused_list_is_read_no_further_than_its_first_line();
    void notes_chosen_as_a_list_change_nothing_data();
    void notes_chosen_as_a_list_change_nothing();
    void list_of_no_rows_changes_nothing_data();
    void list_of_no_rows_changes_nothing();
    void visible_items();
    void log_button_toggles();
    void save_prompt_data();
    void save_prompt();
    void folder_prompt_remembers_parent();
    // Last: the run it starts leaves the log window as any run does.
    void split_key_runs_over_selected_rows();
    void count_follows_rows_a_run_inserts();

private:
    // Takes a name relative to the temporary folder and returns the full path. A failed write only
    // prints a warning, and the path is returned all the same.
    QString make_image(const QString& name, const char* format = "PNG");
    // Adds files of the temporary folder by name; files that do not exist yet are made first.
    void add(const QStringList& names);
    QStringList warnings();
    // Bytes Load File List reads of a small file that is no list: what the
    // file dialog itself reads; -1 when that file cannot be written.
    qint64 bytes_read_by_the_dialog();
    // Returns null when no widget has that name. Most callers cast the result and use it at once,
    // so a renamed widget ends the run there instead of failing a check.
    QWidget* child(const char* name) const;

    // Lives as long as the test object and is deleted with it. Images, workspace files and row ids
    // of one test are still there in the next, which is why several tests use folders or names of
    // their own.
    QTemporaryDir dir;
    // Tests that play a restart reset this and build a new window; cleanup() destroys whichever
    // one is left.
    std::unique_ptr<MainWindow> window;
};

void TestMainWindow::initTestCase()
{
    QVERIFY(dir.isValid());
    // Made once, since init() points the workspace option at this folder for every test.
    QVERIFY(QDir().mkpath(dir.filePath("workspace")));
}

void TestMainWindow::init()
{
    // No answer of an earlier test is left to take this test's dialogs.
    ModalAnswer::drop_pending();
    // Removed before the options are loaded, so that folders, colors or a window size stored by an
    // earlier test do not carry over.
    QFile::remove(dir.filePath("settings.ini"));
    options.initialize();
    options.load(dir.filePath("settings.ini"));
    // Set before the window is built, because rows get their ids and working copies from the
    // workspace.
    options.set("workspace_folder", dir.filePath("workspace"));
    // Points the program at a session file inside the temporary folder. It is removed next, so the
    // new window starts with an empty list.
    SESSION_FILENAME = dir.filePath("session.dat");
    QFile::remove(SESSION_FILENAME);
    // A single entry with no file path after it, so the window is given nothing to open at its
    // start.
    app_args = QStringList{"quorvane"};
    QApplication::clipboard()->clear();
    start_main_window(window);
}

// Destroying the window has to leave these four global pointers null. The next init() builds
// another window, and a pointer still set would refer to a destroyed object.
void TestMainWindow::cleanup()
{
    window.reset();
    QVERIFY(!wnd_main && !wgt_table && !wgt_canvas && !wnd_edit);
}

// Writes a plain single-colored picture, replacing a file of the same name.
QString TestMainWindow::make_image(const QString& name, const char* format)
{
    const QString path = dir.filePath(name);
    // The name may contain folders: "drop/sub/inner.png" gets "drop/sub" made first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Other tests count on this size: the canvas must report 40 x 30, and the crop expected after
    // a rotation is worked out from the height of 30.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(QColor(30, 90, 160));
    // The format is passed explicitly, so the suffix of the name has no say in it. A file called
    // "README" or "photo_1.jpg" holds PNG data unless the caller asks for another format.
    if (!picture.save(path, format))
        qWarning("cannot write %s", qPrintable(path));
    return path;
}

void TestMainWindow::add(const QStringList& names)
{
    // An existing file is taken as it is, which lets a test prepare one with special content or
    // let go of it and add it again. QFileInfo gets full paths, so the current folder does not
    // matter.
    QList<QFileInfo> files;
    for (const QString& name : names)
        files.append(QFileInfo(QFileInfo::exists(dir.filePath(name)) ? dir.filePath(name)
                                                                     : make_image(name)));
    window->add_files(files, "hide");
}

// Runs the load twice with the same small file and measures only the second run. The result is the
// baseline the large-file tests subtract, so that reads by the dialog are not blamed on the list
// reader.
qint64 TestMainWindow::bytes_read_by_the_dialog()
{
    const QString small = dir.filePath("small.bin");
    {
        QFile file(small);
        // A first line that is no version line and nothing after it, so the load itself has only
        // these few bytes to read.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write("no list\n") <= 0)
            return -1;
    }
    // Once first, so that what the first open of the dialog loads is not
    // counted.
    choose_next(small);
    window->slot_load_list();
    choose_next(small);
    // Taken after the answer is queued and directly before the slot, so that only the dialog and
    // the load fall between the two counts.
    const qint64 before = bytes_read_so_far();
    window->slot_load_list();
    return bytes_read_so_far() - before;
}

QStringList TestMainWindow::warnings()
{
    return take_log();
}

QWidget* TestMainWindow::child(const char* name) const
{
    return window->findChild<QWidget*>(name);
}

// Pins the form's object names, tips, shortcuts and starting state. The names matter beyond looks,
// since the other tests find their widgets by them.
void TestMainWindow::form_has_its_object_names()
{
    const char* names[] = {
        "centralWidget", "spl", "frm_left", "frm_toolbar", "btn_menu", "label_7",
        "btn_toggleselect", "btn_add", "btn_remove", "btn_acquire", "lbl_list", "label", "tbl",
        "frm_right", "btn_options", "btn_editgroups", "btn_log", "btn_help", "btn_hints",
        "btn_about", "frm_info", "btn_pick", "lbl_pos", "label_6", "btn_focustoimage",
        "btn_zoomin", "lbl_zoom", "btn_zoomout", "btn_focustocrop", "label_5", "lbl_size",
        "frm_canvas", "canvas", "tab", "tab_copy", "tab_original", "lbl_note", "btn_original"};
    // The name is also the failure message, so the report says which widget is gone.
    for (const char* name : names)
        QVERIFY2(child(name), name);
    // A layout is no QWidget, so child() cannot find it and it is looked up by its own type.
    QVERIFY(window->findChild<QLayout*>("infobar"));
    QCOMPARE(window->objectName(), QString("MainWindow"));
    QCOMPARE(window->windowTitle(), QString("Quorvane"));
    // This is the size without a stored geometry, as init() has removed the settings file. The
    // restart test covers the stored size.
    QCOMPARE(window->size(), QSize(960, 575));
    QVERIFY(window->acceptDrops());

    const struct {
        const char* name;
        const char* tip;
    } tips[] = {
        {"btn_menu", "Change Selection"},
        {"btn_toggleselect", "Select All / Select None"},
        {"btn_add", "Add Files To List"},
        {"btn_remove", "Remove Files From List"},
        {"btn_acquire", "Get Files From External Source Folder ( F3 )"},
        {"btn_options", "Options"},
        {"btn_editgroups", "Action Groups"},
        {"btn_log", "Show/Hide Log Window"},
        {"btn_help", "Tutorial Pages"},
        {"btn_hints", "Usability Tips"},
        {"btn_about", "About Quorvane"},
        {"btn_original", "Display options"},
        {"btn_focustoimage", "Focus To Image"},
        {"btn_zoomin", "Zoom In"},
        {"btn_zoomout", "Zoom Out"},
        {"btn_focustocrop", "Focus To Crop ( F2 )"},
    };
    for (const auto& entry : tips)
        QCOMPARE(child(entry.name)->toolTip(), QString(entry.tip));
    auto* acquire = static_cast<QToolButton*>(child("btn_acquire"));
    QCOMPARE(acquire->shortcut(), QKeySequence("F3"));
    // With auto-repeat, holding the button down keeps zooming.
    QVERIFY(static_cast<QToolButton*>(child("btn_zoomin"))->autoRepeat());

    // Five columns, two of them hidden: the id in column 0 and the export name in column 4. Rows
    // still carry both, so the visible columns cannot be taken for the column numbers.
    auto* table = static_cast<Table*>(child("tbl"));
    QCOMPARE(table->columnCount(), 5);
    QCOMPARE(table->horizontalHeaderItem(0)->toolTip(), QString("Id"));
    QCOMPARE(table->horizontalHeaderItem(1)->toolTip(), QString("Crop"));
    QCOMPARE(table->horizontalHeaderItem(2)->text(), QString("File Name"));
    QCOMPARE(table->horizontalHeaderItem(3)->text(), QString("Full Path"));
    QCOMPARE(table->horizontalHeaderItem(4)->text(), QString("Export Name (!!! keep)"));
    QVERIFY(table->isColumnHidden(0) && table->isColumnHidden(4));

    auto* tab = static_cast<QTabWidget*>(child("tab"));
    QCOMPARE(tab->count(), 2);
    QCOMPARE(tab->widget(0), child("tab_copy"));
    QCOMPARE(tab->widget(1), child("tab_original"));
    QCOMPARE(tab->tabToolTip(0), QString("Press F1 to toggle tab"));
    QCOMPARE(tab->tabToolTip(1), QString("Double click here to toggle negated display"));
    QCOMPARE(tab->tabPosition(), QTabWidget::East);
    // The display options button sits on the tab bar itself, on the second tab, and is not part of
    // either page.
    QCOMPARE(tab->tabBar()->tabButton(1, QTabBar::RightSide), child("btn_original"));
    QCOMPARE(window->get_active_tab(), 0);
    QCOMPARE(static_cast<QLabel*>(child("lbl_note"))->text(),
             QString("Select a file to enable actions and image display."));
    // With no row selected the note takes the place of the canvas; the two are not shown together.
    QVERIFY(!child("frm_canvas")->isVisible());
    QVERIFY(child("lbl_note")->isVisible());
    // This comparison holds for a font sized in points. The test below covers one sized in pixels,
    // where pointSize() returns -1.
    QCOMPARE(window->get_small_font().pointSize(), window->font().pointSize() - 2);
}

// A font sized in pixels has no point size, so the two steps have to come off the pixel size: 15
// gives 13. The family must stay the same.
void TestMainWindow::small_font_of_a_font_sized_in_pixels()
{
    // The window from init() was built with the old font, so it goes first and a new one is built
    // after the change.
    window.reset();
    const QFont saved = QApplication::font();
    QFont pixels = saved;
    pixels.setPixelSize(15);
    QApplication::setFont(pixels);
    window = std::make_unique<MainWindow>();
    const QFont small = window->get_small_font();
    // Put back before the comparisons, because a failing QCOMPARE returns at once and would leave
    // later tests with the changed font.
    QApplication::setFont(saved);
    QCOMPARE(small.pixelSize(), 13);
    QCOMPARE(small.family(), pixels.family());
    QCOMPARE(child("lbl_size")->font().pixelSize(), 13);
}

// Ctrl+Shift+P splits the selected rows' scans, as the File menu's entry does.
void TestMainWindow::split_key_runs_over_selected_rows()
{
    // Collects the title and command text of each run the observer reports, so the test can tell
    // that no run happened as well as which one did.
    QList<QPair<QString, QString>> sent;
    ExecutorDialog::set_observer(
        [&sent](const QString& title, const QString& text) { sent.append({title, text}); });
    // Nothing selected: nothing runs.
    wgt_table->select_none();
    // With nothing selected the key must not even start an empty run, so the observer hears
    // nothing.
    QTest::keyClick(window.get(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(sent.isEmpty());
    add({"split_a.png", "split_b.png"});
    wgt_table->select_none();
    // Only the second of two rows is selected; the other one must not cause a second run.
    wgt_table->select_rows({1});
    QTest::keyClick(window.get(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    // Taken away before the checks. The observer refers to the local list, and a failed check
    // would return with the observer still set.
    ExecutorDialog::set_observer(nullptr);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().second, QString("split_photos auto"));
    // The plain image is no scan of several prints: no row was added.
    QCOMPARE(wgt_table->row_count(), 2);
    // Nothing of this test stays in the workspace for the next.
    wgt_table->remove({0, 1});
}

// The prints of a split scan are rows inserted below the selected one, with
// no change of selection: the count still shows them.
void TestMainWindow::count_follows_rows_a_run_inserts()
{
    // One file added to an empty list is selected already; selecting the row again makes the
    // starting point plain.
    add({"counted.png"});
    wgt_table->select_rows({0});
    QCOMPARE(static_cast<QLabel*>(child("lbl_list"))->text(), QString(" 1 of 1 file "));
    // The new row uses the same source as row 0, which adding files would refuse as already
    // listed. Rows inserted by a run are not held to that rule, and the selection stays at one row
    // while the total grows to two.
    wgt_table->insert_row(1, wgt_table->source(0), "900001", QString());
    QCOMPARE(static_cast<QLabel*>(child("lbl_list"))->text(), QString(" 1 of 2 files "));
    wgt_table->remove({0, 1});
}

// Checks the menus by text and position. Other code here picks entries by index, so a new entry in
// the middle shifts those as well.
void TestMainWindow::menus()
{
    const QMenu* menu = static_cast<QToolButton*>(child("btn_menu"))->menu();
    QVERIFY(menu);
    QCOMPARE(action_texts(menu),
             QStringList({"File", "Select", "-", "Options...", "Action Groups...",
                          "Show/hide Log Window...", "Help...", "Usability Tips...", "About..."}));
    const QMenu* file = menu->actions().at(0)->menu();
    QCOMPARE(action_texts(file),
             QStringList({"Add Files...", "Traverse and Add Files From a Folder...",
                          "Add Files From List In Clipboard",
                          "Get Files From External Source Folder", "Remove Files From List",
                          "Split Into Photos", "-", "Load File List...", "Export File List..."}));
    QCOMPARE(file->actions().at(0)->shortcut(), QKeySequence("Ctrl+O"));
    QCOMPARE(file->actions().at(1)->shortcut(), QKeySequence("Ctrl+Shift+O"));
    // Entry 5 is "Split Into Photos"; its key is the one pressed in
    // split_key_runs_over_selected_rows().
    QCOMPARE(file->actions().at(5)->shortcut(), QKeySequence("Ctrl+Shift+P"));
    QCOMPARE(action_texts(menu->actions().at(1)->menu()),
             QStringList({"Select All", "Select None", "Invert Selection", "Select By Filter...",
                          "-", "Include 'No Crops'", "Include 'User Crops'",
                          "Include 'Auto Crops'"}));
    // The add button offers the very same three actions.
    const QMenu* add = static_cast<QToolButton*>(child("btn_add"))->menu();
    // Compares the action pointers and not the texts. Were these copies, each shortcut would exist
    // twice and Qt would treat the key as ambiguous.
    QCOMPARE(add->actions(), file->actions().mid(0, 3));
    QCOMPARE(action_texts(static_cast<QToolButton*>(child("btn_original"))->menu()),
             QStringList({"Original", "Negated original"}));

    const QList<QAction*> bar = window->menuBar()->actions();
    QCOMPARE(bar.size(), 1);
    QCOMPARE(bar.first()->text(), QString("Quorvane"));
    const QList<QAction*> program = bar.first()->menu()->actions();
    QCOMPARE(program.size(), 2);
    // On macOS Qt uses the role to move an entry to its usual place in the application menu,
    // whatever its text is.
    QCOMPARE(program.at(0)->menuRole(), QAction::AboutRole);
    QCOMPARE(program.at(1)->menuRole(), QAction::PreferencesRole);
    QVERIFY(program.at(0)->shortcut().isEmpty() && program.at(1)->shortcut().isEmpty());
}

// The noun follows the total and not the selected count: 1 of 1 gives "file", 0 of 2 gives
// "files". An empty list shows no text at all, not "0 of 0".
void TestMainWindow::count_label_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("text");
    QTest::newRow("3 of 12") << 12 << 3 << " 3 of 12 files ";
    QTest::newRow("1 of 1") << 1 << 1 << " 1 of 1 file ";
    QTest::newRow("0 of 2") << 2 << 0 << " 0 of 2 files ";
    QTest::newRow("empty") << 0 << 0 << "";
}

void TestMainWindow::count_label()
{
    QFETCH(int, rows);
    QFETCH(int, selected);
    QFETCH(QString, text);
    QStringList names;
    for (int i = 0; i < rows; ++i)
        names.append(QString("count_%1.png").arg(i));
    // For the empty case this adds no files, and the label must still end up without text.
    add(names);
    // Adding a single file can select it, so the selection is cleared before the wanted rows are
    // chosen.
    wgt_table->select_none();
    QVector<int> chosen;
    // Takes every second row: three selected of twelve are rows 0, 2 and 4. This needs at least 2
    // * selected - 1 rows, which the table's cases provide.
    for (int i = 0; i < selected; ++i)
        chosen.append(i * 2);
    wgt_table->select_rows(chosen);
    QCOMPARE(static_cast<QLabel*>(child("lbl_list"))->text(), text);
}

// A single added file becomes the only selected row when none or one was selected before, and the
// old selection is dropped. With three selected, or when several files are added, the selection
// stays as it was. New rows go to the end, so beside three rows the added one is row 3.
void TestMainWindow::selection_after_adding_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QVector<int>>("selected");
    QTest::addColumn<int>("added");
    QTest::addColumn<QList<int>>("expected");
    QTest::newRow("one into an empty list") << 0 << QVector<int>{} << 1 << QList<int>{0};
    QTest::newRow("one beside one selected") << 3 << QVector<int>{1} << 1 << QList<int>{3};
    QTest::newRow("one beside none selected") << 2 << QVector<int>{} << 1 << QList<int>{2};
    QTest::newRow("one beside three selected")
        << 4 << QVector<int>{0, 1, 3} << 1 << QList<int>{0, 1, 3};
    QTest::newRow("several") << 2 << QVector<int>{0} << 3 << QList<int>{0};
    QTest::newRow("several into an empty list") << 0 << QVector<int>{} << 3 << QList<int>{};
}

void TestMainWindow::selection_after_adding()
{
    QFETCH(int, rows);
    QFETCH(QVector<int>, selected);
    QFETCH(int, added);
    QFETCH(QList<int>, expected);
    QStringList first, second;
    for (int i = 0; i < rows; ++i)
        first.append(QString("before_%1.png").arg(i));
    for (int i = 0; i < added; ++i)
        second.append(QString("after_%1.png").arg(i));
    add(first);
    // Cleared because adding the first files may have selected one already.
    wgt_table->select_none();
    wgt_table->select_rows(selected);
    add(second);
    QCOMPARE(wgt_table->row_count(), rows + added);
    // The table's order of selected rows is not part of the rule, so the rows are sorted before
    // comparing.
    QCOMPARE(sorted(wgt_table->selected_rows()), expected);
    // The one shown row is on the canvas.
    QCOMPARE(child("frm_canvas")->isVisible(), expected.size() == 1);
}

// A workspace that gives no row ids (here its count is a folder) refuses
// the whole addition: no row without an id of its own, which could take
// over another list's working copy.
void TestMainWindow::addition_without_row_ids_adds_nothing()
{
    // A folder of this name cannot be read or written as a file, so taking an id fails for
    // certain, whatever rights the test runs with.
    const QString counter = dir.filePath("workspace/id_counter");
    // The count the earlier tests raised is put back after.
    const QString kept = counter + ".kept";
    QFile::remove(kept);
    // When this test runs alone there may be no count yet, and then there is nothing to set aside.
    QVERIFY(!QFileInfo::exists(counter) || QFile::rename(counter, kept));
    QVERIFY(QDir().mkpath(counter));
    add({"first.png", "second.png"});
    // Taken before the count is put back, and the checks follow only after that, so a failure
    // among them does not leave the folder in place for later tests.
    const QStringList lines = warnings();
    QVERIFY(QDir().rmdir(counter));
    QVERIFY(!QFileInfo::exists(kept) || QFile::rename(kept, counter));
    QCOMPARE(wgt_table->row_count(), 0);
    QVERIFY2(lines.contains("The count of row ids " + counter
                            + " is not a regular file. No file is added."),
             qPrintable(lines.join('\n')));
    // The same two files are accepted now. The refused addition must not have left them behind as
    // already listed.
    add({"first.png", "second.png"});
    QCOMPARE(wgt_table->row_count(), 2);
}

// Seven entries go in and two rows come out: the good image and the disguised one. The rest are
// refused with a line in the log, and they do not stop the entries after them.
void TestMainWindow::intake_refusals()
{
    const QString good = make_image("good.png");
    // The content decides and not the suffix. This PNG named .txt is listed, while the words named
    // .jpg below are refused.
    const QString disguised = make_image("really_a_png.txt", "PNG");
    QFile text(dir.filePath("notes.jpg"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("just words, no picture");
    text.close();
    // A session line separates its fields with "|", so a name containing one could not be read
    // back from it.
    const QString barred = make_image("bar|red.png");
    const QString pipe = dir.filePath("pipe.png");
    QFile::remove(pipe);
    // A plain open of a pipe for reading waits until somebody writes to it, and nobody does here.
    // The addition has to recognize the pipe without waiting on it, or the test hangs.
    QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    // The good image appears twice in the same call, so repeats have to be found among the new
    // files too and not only against rows listed earlier.
    QList<QFileInfo> files{QFileInfo(good), QFileInfo(good), QFileInfo(text.fileName()),
                           QFileInfo(disguised), QFileInfo(barred), QFileInfo(pipe),
                           QFileInfo(dir.filePath("workspace"))};
    window->add_files(files, "option");
    QCOMPARE(wgt_table->row_count(), 2);
    QCOMPARE(wgt_table->source(0), QDir::toNativeSeparators(good));
    QCOMPARE(wgt_table->source(1), QDir::toNativeSeparators(disguised));
    QCOMPARE(wgt_table->crop_state(0), QString("0"));
    const QStringList lines = warnings();
    QVERIFY(lines.contains("File " + good + " is already listed."));
    QVERIFY(lines.contains("File " + text.fileName() + " is not a supported image file."));
    QVERIFY(lines.contains("File " + pipe + " is not a supported image file."));
    QVERIFY(lines.contains("File " + dir.filePath("workspace") + " is not a supported image file."));
    QVERIFY(lines.contains("File " + barred + " cannot be listed."));

    // An already listed file alone still rewrites the session file.
    QFile::remove(SESSION_FILENAME);
    QList<QFileInfo> again{QFileInfo(good)};
    window->add_files(again, "hide");
    QCOMPARE(wgt_table->row_count(), 2);
    QVERIFY(QFile::exists(SESSION_FILENAME));
    QFile::remove(pipe);
}

// A dropped folder is searched with its subfolders, but hidden files are left out. The folder
// yields top.png and sub/inner.png, the single file repeats the second, and the web link is no
// local file, so two rows remain.
void TestMainWindow::drop_files_and_folders()
{
    make_image("drop/top.png");
    make_image("drop/sub/inner.png");
    make_image("drop/.hidden.png");
    const QString single = make_image("drop/sub/inner.png");
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(dir.filePath("drop")), QUrl::fromLocalFile(single),
                   QUrl("https://photos.example/x.jpg")});

    // The events are built by hand and sent straight to the window, so no real drag with the mouse
    // takes place. The events do not own the data; the test deletes it at the end.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);

    QCOMPARE(wgt_table->row_count(), 2);
    // The folder's own files come before those of its subfolder, in the order the rows show.
    QCOMPARE(wgt_table->source(0), QDir::toNativeSeparators(dir.filePath("drop/top.png")));
    QCOMPARE(wgt_table->source(1), QDir::toNativeSeparators(single));
    QVERIFY(warnings().contains("File " + single + " is already listed."));
    delete data;
}

// Plain text is turned away when the drag enters. Links are addresses as well, so here the drop
// itself is sent, and it must add nothing because none of them is local.
void TestMainWindow::drop_web_links_adds_nothing()
{
    auto* text_only = new QMimeData;
    text_only->setText("hello");
    QDragEnterEvent plain(QPoint(5, 5), Qt::CopyAction, text_only, Qt::LeftButton,
                          Qt::NoModifier);
    // Set explicitly, so that the check below shows only what the window did with the event.
    plain.setAccepted(false);
    QApplication::sendEvent(window.get(), &plain);
    QVERIFY(!plain.isAccepted());

    auto* links = new QMimeData;
    links->setUrls({QUrl("https://photos.example/a.jpg"), QUrl("ftp://scans.example/b.png")});
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, links, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    QCOMPARE(wgt_table->row_count(), 0);
    delete text_only;
    delete links;
}

// Pastes the same text twice, once cancelling the review and once accepting it. Blank lines,
// blanks around a path, repeats and missing files are all in the text.
void TestMainWindow::pasted_list_is_always_reviewed()
{
    const QString a = make_image("paste/a.png");
    const QString b = make_image("paste/b.png");
    QApplication::clipboard()->setText(a + "\r\n\r\n  " + b + "  \r\n" + a + "\r\n " + a
                                       + "\r\n" + dir.filePath("paste/missing.png") + "\r\n");
    // Queued before the slot is called, as the slot does not return until the review dialog is
    // closed.
    auto cancelled = answer_next([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
    // The session file's bytes before the paste, or an empty array when it cannot be opened.
    // Cancelling must leave them exactly the same.
    const QByteArray before = [this] {
        QFile f(SESSION_FILENAME);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    window->slot_add_list();
    QVERIFY(*cancelled);
    QCOMPARE(wgt_table->row_count(), 0);
    QFile session(SESSION_FILENAME);
    QVERIFY(session.open(QIODevice::ReadOnly));
    QCOMPARE(session.readAll(), before);
    session.close();

    // Even with this option at 0 the review has to come for a pasted list, which the reviewed flag
    // confirms.
    options.set("display_filter", 0);
    auto reviewed = answer_next([](QWidget* modal) { static_cast<QDialog*>(modal)->accept(); });
    window->slot_add_list();
    QVERIFY(*reviewed);
    // Of five lines that are not blank, the missing file and the exact repeat of a fall away
    // before rows are made, and " a" is refused on adding. That leaves a and b.
    QCOMPARE(wgt_table->row_count(), 2);
    QCOMPARE(wgt_table->source(0), QDir::toNativeSeparators(a));
    QCOMPARE(wgt_table->source(1), QDir::toNativeSeparators(b));
    // " a" differs from "a" only by a blank: it comes through and is refused.
    QCOMPARE(warnings().count("File " + a + " is already listed."), 1);
}

// Lines of blanks and a path that does not exist leave nothing to review, so a message box comes
// instead of the review dialog.
void TestMainWindow::pasted_list_without_paths()
{
    QApplication::clipboard()->setText("\n  \r\n" + dir.filePath("nowhere.png"));
    ModalAnswer::press_next(QMessageBox::Ok);
    window->slot_add_list();
    QCOMPARE(ModalAnswer::last_text(), QString("No valid file names could be found in clipboard text!"));
    QCOMPARE(wgt_table->row_count(), 0);
}

// The pattern has to match the whole name and ignores case. "photo" alone therefore matches
// nothing, "*.jpg" leaves out notes.jpg.bak, "*.*" leaves out README for want of a dot, and
// "[rs]*" takes both scan.png and README.
void TestMainWindow::filter_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QList<int>>("expected");
    // Rows: photo_1.jpg, Photo_2.JPG, scan.png, README, notes.jpg.bak
    QTest::newRow("upper-case extension") << "*.JPG" << QList<int>{0, 1};
    QTest::newRow("start of a name only") << "photo" << QList<int>{};
    QTest::newRow("initial pattern") << "*.*" << QList<int>{0, 1, 2, 4};
    QTest::newRow("one character") << "photo_?.jpg" << QList<int>{0, 1};
    QTest::newRow("set") << "[rs]*" << QList<int>{2, 3};
    QTest::newRow("whole name") << "*.jpg" << QList<int>{0, 1};
    QTest::newRow("nothing") << "*.gif" << QList<int>{};
}

void TestMainWindow::filter()
{
    QFETCH(QString, pattern);
    QFETCH(QList<int>, expected);
    make_image("README", "PNG");
    make_image("notes.jpg.bak", "PNG");
    add({"photo_1.jpg", "Photo_2.JPG", "scan.png", "README", "notes.jpg.bak"});
    QCOMPARE(wgt_table->row_count(), 5);
    // One row is selected beforehand to show that the filter replaces the selection. For "*.gif"
    // even this row must be gone afterwards.
    wgt_table->select_row(2);
    auto seen = type_next(pattern);
    window->slot_select_filter();
    QCOMPARE(seen->title, QString("Enter String"));
    QCOMPARE(seen->label, QString("File Name Filter"));
    QCOMPARE(seen->initial, QString("*.*"));
    // The title must fit into the title bar without being cut off.
    QVERIFY(seen->whole_title);
    QCOMPARE(sorted(wgt_table->selected_rows()), expected);
}

// Cancelling is not the same as a pattern that matches nothing: the latter clears the selection,
// this keeps it.
void TestMainWindow::filter_cancelled_keeps_selection()
{
    add({"f1.png", "f2.png", "f3.png"});
    wgt_table->select_rows({0, 2});
    answer_next([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
    window->slot_select_filter();
    QCOMPARE(sorted(wgt_table->selected_rows()), (QList<int>{0, 2}));
}

// The three include entries add rows to the selection and do not replace it. Starting from rows 0
// and 2, each call brings in the rows of one crop state.
void TestMainWindow::include_keeps_selection()
{
    add({"i0.png", "i1.png", "i2.png", "i3.png", "i4.png", "i5.png"});
    // The last argument is the crop state: 1 is picked up by the auto entry, 2 by the user entry.
    // Rows 0, 2 and 5 have no crop.
    wgt_table->set_rect(1, "1;1;10;10", 1);
    wgt_table->set_rect(3, "2;2;10;10", 1);
    wgt_table->set_rect(4, "3;3;10;10", 2);
    wgt_table->select_none();
    wgt_table->select_rows({0, 2});
    window->slot_select_auto();
    QCOMPARE(sorted(wgt_table->selected_rows()), (QList<int>{0, 1, 2, 3}));
    window->slot_select_specified();
    QCOMPARE(sorted(wgt_table->selected_rows()), (QList<int>{0, 1, 2, 3, 4}));
    // Rows 0 and 2 are selected already, so only row 5 is new and the count reaches all six.
    window->slot_select_empty();
    QCOMPARE(wgt_table->selected_count(), 6);
    QCOMPARE(static_cast<QLabel*>(child("lbl_list"))->text(), QString(" 6 of 6 files "));
}

void TestMainWindow::invert_and_toggle()
{
    // With an empty list there is nothing to select, and the button must cope with that.
    window->on_btn_toggleselect_clicked();
    QCOMPARE(wgt_table->selected_count(), 0);
    add({"t0.png", "t1.png", "t2.png", "t3.png", "t4.png"});
    wgt_table->select_none();
    wgt_table->select_rows({0, 2});
    // Inverting 0 and 2 among five rows gives 1, 3 and 4.
    window->slot_select_invert();
    QCOMPARE(sorted(wgt_table->selected_rows()), (QList<int>{1, 3, 4}));
    // With some rows selected the button first clears the selection; only from an empty selection
    // does it select all rows. Three selected rows therefore become none, then five.
    window->on_btn_toggleselect_clicked();
    QCOMPARE(wgt_table->selected_count(), 0);
    window->on_btn_toggleselect_clicked();
    QCOMPARE(wgt_table->selected_count(), 5);
    window->slot_select_none();
    QCOMPARE(wgt_table->selected_count(), 0);
    window->slot_select_all();
    QCOMPARE(wgt_table->selected_count(), 5);
}

// Covers the switch between note and canvas, and an extra tab that must not outlive the selection
// it belongs to.
void TestMainWindow::display_follows_selection()
{
    add({"d0.png", "d1.png"});
    auto* tab = static_cast<QTabWidget*>(child("tab"));
    // QPointer turns null when the widget is deleted, which tells a deleted page from one merely
    // taken off the tabs.
    QPointer<QWidget> mask = new QWidget;
    tab->addTab(mask, "Mask");
    // Two rows are selected, so there is no single image to show and the note appears, as with
    // none selected.
    wgt_table->select_all();
    QVERIFY(!child("frm_canvas")->isVisible());
    QVERIFY(!child("frm_info")->isVisible());
    QVERIFY(child("lbl_note")->isVisible());
    // The mask page goes with its tab at the selection change.
    QCOMPARE(tab->count(), 2);
    QVERIFY(mask.isNull());

    wgt_table->select_row(1);
    QVERIFY(child("frm_canvas")->isVisible());
    QVERIFY(!child("lbl_note")->isVisible());
    // The image is loaded in the background, so the size is polled for instead of being read once.
    QTRY_COMPARE(wgt_canvas->get_image_size(), QSize(40, 30));
}

// The negated display belongs to the row and not to the window: the tab's text changes with the
// selection and comes back when the row is selected again.
void TestMainWindow::negated_display_per_row()
{
    add({"n0.png", "n1.png"});
    auto* tab = static_cast<QTabWidget*>(child("tab"));
    wgt_table->select_row(0);
    // A double click on the first tab must change nothing; only the one at index 1 toggles.
    window->on_tab_tabBarDoubleClicked(0);
    QCOMPARE(tab->tabText(1), QString("Original"));
    window->on_tab_tabBarDoubleClicked(1);
    QCOMPARE(tab->tabText(1), QString("Negated original"));
    QVERIFY(wgt_table->is_negated(0));
    wgt_table->select_row(1);
    QCOMPARE(tab->tabText(1), QString("Original"));
    QVERIFY(!wgt_table->is_negated(1));
    wgt_table->select_row(0);
    QCOMPARE(tab->tabText(1), QString("Negated original"));

    // The menu entries set a state, the first plain and the second negated, and act on the
    // selected row. The double click instead flips whatever is there.
    const QList<QAction*> choices =
        static_cast<QToolButton*>(child("btn_original"))->menu()->actions();
    choices.at(0)->trigger();
    QCOMPARE(tab->tabText(1), QString("Original"));
    QVERIFY(!wgt_table->is_negated(0));
    choices.at(1)->trigger();
    QVERIFY(wgt_table->is_negated(0));
}

// Covers the menu of the pick button, whose entries store the picked color in other options or
// copy its code.
void TestMainWindow::color_menu()
{
    auto* pick = static_cast<QToolButton*>(child("btn_pick"));
    // Set before the menu is about to show, as the icon checked below has to carry the color
    // picked last.
    options.set("general_pickcolor", "#12ab34");
    QMenu* menu = pick->menu();
    QVERIFY(menu);
    // Plays two openings of the menu. Entries appended at each opening would stand twice in the
    // list compared below.
    for (int round = 0; round < 2; ++round)
        QMetaObject::invokeMethod(menu, "aboutToShow");
    QCOMPARE(action_texts(menu),
             QStringList({"Copy Code of Picked Color", "Set As Fill Color", "Set As Caption Color",
                          "Set As Frame Outer Color", "Set As Frame Middle Color",
                          "Set As Frame Inner Color", "-", "Change Display Format..."}));
    // Looks at a pixel in the middle of the 16 x 16 icon, away from a possible border.
    QCOMPARE(menu->actions().at(1)->icon().pixmap(16, 16).toImage().pixelColor(8, 8),
             QColor("#12ab34"));

    const struct {
        int entry;
        const char* key;
    } targets[] = {{1, "general_fillcolor"}, {2, "caption_color"}, {3, "frame_outer_color"},
                   {4, "frame_middle_color"}, {5, "frame_inner_color"}};
    for (const auto& target : targets) {
        // Set to black first, so an earlier value cannot pass for the result of the entry.
        options.set(target.key, "#000000");
        menu->actions().at(target.entry)->trigger();
        QCOMPARE(options.sval(target.key), QString("#12ab34"));
    }
    pick->setText("#12AB34");
    // The button's text differs from the stored color in its case. The clipboard must get the text
    // as shown, not the option's value.
    menu->actions().at(0)->trigger();
    QCOMPARE(QApplication::clipboard()->text(), QString("#12AB34"));
}

// Removing rows, down to the last, deletes what those rows own and nothing
// else of the workspace: the files of other lists that share it stay.
void TestMainWindow::removal_deletes_only_what_the_removed_rows_own()
{
    const QString workspace = dir.filePath("workspace");
    QVERIFY(QDir().mkpath(workspace + "/clipboard"));
    QImage pasted(20, 10, QImage::Format_RGB32);
    pasted.fill(Qt::red);
    // This file lies inside the workspace and is listed as a source. Such a pasted image belongs
    // to its row and is deleted with it, unlike the sources outside the workspace.
    const QString pasted_row = workspace + "/clipboard/clipboard_007.png";
    QVERIFY(pasted.save(pasted_row));
    add({"r0.png", "r1.png", "r2.png"});
    QList<QFileInfo> files{QFileInfo(pasted_row)};
    window->add_files(files, "hide");
    QCOMPARE(wgt_table->row_count(), 4);
    QStringList copies;
    // Opening for writing creates an empty file at each working copy's path, so there is something
    // to delete. copies keeps the row numbers from before the removals.
    for (int row = 0; row < 4; ++row) {
        copies.append(wgt_table->target(row));
        QFile copy(copies.last());
        QVERIFY(copy.open(QIODevice::WriteOnly));
    }
    // Files of the program's own names that no row here owns: another
    // list's working copy and pasted image, besides files of other names.
    const QStringList others = {"000000FF", "clipboard/clipboard_008.png", "IMG_0001.jpg",
                                ".hidden", "123456789", "clipboard/mine.png"};
    for (const QString& name : others) {
        QFile other(workspace + "/" + name);
        QVERIFY(other.open(QIODevice::WriteOnly));
    }

    wgt_table->select_row(1);
    window->on_btn_remove_clicked();
    QCOMPARE(wgt_table->row_count(), 3);
    QVERIFY(!QFile::exists(copies.at(1)));
    QVERIFY(QFile::exists(copies.at(0)) && QFile::exists(copies.at(3)));

    // The pasted image goes with its row.
    wgt_table->select_row(2);
    // Removing row 1 moved the pasted image up from row 3 to row 2. copies still has its path at
    // index 3.
    window->on_btn_remove_clicked();
    QCOMPARE(wgt_table->row_count(), 2);
    QVERIFY(!QFile::exists(copies.at(3)));
    QVERIFY(!QFile::exists(pasted_row));
    QVERIFY(QFile::exists(copies.at(0)));

    wgt_table->select_all();
    window->on_btn_remove_clicked();
    QCOMPARE(wgt_table->row_count(), 0);
    for (const QString& copy : copies)
        QVERIFY2(!QFile::exists(copy), qPrintable(copy));
    for (const QString& name : others)
        QVERIFY2(QFile::exists(workspace + "/" + name), qPrintable(name));
    // An added image outside the workspace is the user's own file and stays when its row is
    // removed.
    QVERIFY(QFile::exists(dir.filePath("r0.png")));
    QVERIFY(QDir(workspace + "/clipboard").exists());
    // The focus goes back to the table after a removal, so the keyboard goes on working in the
    // list.
    QCOMPARE(window->focusWidget(), child("tbl"));
    // The workspace folder is shared with later tests, so these files are taken out again.
    for (const QString& name : others)
        QFile::remove(workspace + "/" + name);
}

// A row whose source is on a drive that is not mounted is left out at the
// start and kept aside; its id and working copy are still its own when rows
// are added afterwards.
void TestMainWindow::dropped_rows_keep_their_working_copies_data()
{
    // The ids were handed out by this program, or stored by one from before
    // ids were counted in the workspace.
    QTest::addColumn<bool>("counted");
    // Whether row 5, the one left out, already has a working copy on disk. Without one, only the
    // stored id shows that its number is taken.
    QTest::addColumn<bool>("copy");
    QTest::newRow("handed out, working copy written") << true << true;
    QTest::newRow("handed out, no working copy yet") << true << false;
    QTest::newRow("stored before ids were counted") << false << true;
}

void TestMainWindow::dropped_rows_keep_their_working_copies()
{
    QFETCH(bool, counted);
    QFETCH(bool, copy);
    const QString tag = QTest::currentDataTag();
    // Each case gets a new workspace, so neither a count of ids nor working copies of the case
    // before are in it.
    const QString workspace = dir.filePath("workspace of " + tag);
    QVERIFY(QDir().mkpath(workspace));
    options.set("workspace_folder", workspace);
    const QString folder = "dropped " + tag;
    QStringList names;
    for (int i = 1; i <= 5; ++i)
        names << folder + QString("/row%1.png").arg(i);
    // The fifth image, index 4 in names and ids, is the one that goes missing.
    const QString unmounted = dir.filePath(folder + "/row5.png");

    QStringList ids;
    if (counted) {
        add(names);
        QCOMPARE(wgt_table->row_count(), 5);
        // A working copy's file name is the row's id, so the id can be read from the path.
        for (int row = 0; row < 5; ++row)
            ids << QFileInfo(wgt_table->target(row)).fileName();
        QVERIFY(wgt_table->save_session(SESSION_FILENAME));
    } else {
        // Written by hand as a version line and five rows such as
        // "0|0||/path/row1.png|00000001|0|". Nothing hands out these ids here, so the new
        // workspace holds no count that covers them.
        QByteArray text = "V1.00\n";
        for (int i = 1; i <= 5; ++i) {
            ids << QString::asprintf("%08X", i);
            text += "0|0||" + QDir::toNativeSeparators(make_image(names.at(i - 1))).toUtf8()
                    + "|" + ids.last().toLatin1() + "|0|\n";
        }
        QFile session(SESSION_FILENAME);
        QVERIFY(session.open(QIODevice::WriteOnly) && session.write(text) == text.size());
    }
    for (int i = 0; i < 5; ++i) {
        if (i == 4 && !copy)
            continue;
        QFile working(workspace + "/" + ids.at(i));
        QVERIFY(working.open(QIODevice::WriteOnly));
        // Each working copy names its own id, so a copy overwritten by another row shows up when
        // it is read back.
        working.write(("edits of " + ids.at(i)).toLatin1());
    }
    // Renaming the source looks to the program like a drive that is not mounted: the path in the
    // session no longer exists.
    QVERIFY(QFile::rename(unmounted, unmounted + ".away"));

    QVERIFY(wgt_table->load_session(SESSION_FILENAME));
    QCOMPARE(wgt_table->row_count(), 4);
    add({folder + "/later1.png", folder + "/later2.png"});
    QCOMPARE(wgt_table->row_count(), 6);
    // Four rows were loaded, so the two added ones are rows 4 and 5.
    const QStringList later = {QFileInfo(wgt_table->target(4)).fileName(),
                               QFileInfo(wgt_table->target(5)).fileName()};
    // A new row with the missing row's id would show and overwrite that row's edits once its drive
    // is back.
    QVERIFY2(!later.contains(ids.at(4)), qPrintable(later.join(' ') + " took " + ids.at(4)));
    for (int i = 0; i < 5; ++i) {
        QFile working(workspace + "/" + ids.at(i));
        // The missing row never had a working copy, and the new rows must not have made one under
        // its id.
        if (i == 4 && !copy) {
            QVERIFY(!working.exists());
            continue;
        }
        QVERIFY2(working.open(QIODevice::ReadOnly), qPrintable(ids.at(i)));
        QCOMPARE(working.readAll(), ("edits of " + ids.at(i)).toLatin1());
    }
}

void TestMainWindow::external_folder_missing()
{
    options.set("general_externalfolder", dir.filePath("no_such_folder"));
    // The time of the last fetch must not move when the folder is missing. Files put there in the
    // meantime would otherwise count as old at the next press.
    const QString before = options.sval("general_externaltime");
    ModalAnswer::press_next(QMessageBox::Ok);
    window->on_btn_acquire_clicked();
    QCOMPARE(ModalAnswer::last_text(),
             "The external source folder does not exist:\n\n" + dir.filePath("no_such_folder")
                 + "\n\nYou may want to change 'Options | General | External Source Folder'.");
    QCOMPARE(options.sval("general_externaltime"), before);
    QCOMPARE(wgt_table->row_count(), 0);
}

void TestMainWindow::external_folder_without_time_test()
{
    make_image("external/a.png");
    make_image("external/deeper/b.jpg", "JPEG");
    QFile text(dir.filePath("external/readme.txt"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("no image");
    text.close();
    options.set("general_externalfolder", dir.filePath("external"));
    options.set("general_externalcheck", 0);
    // Lies far in the future. With the time test off it must not hold back either image.
    options.set("general_externaltime", "29991231235959");
    // One second earlier than now, as a margin for stamps that count whole seconds.
    const QString started = time_stamp(QDateTime::currentDateTime().addSecs(-1));

    window->on_btn_acquire_clicked();
    QCOMPARE(wgt_table->row_count(), 2);
    const QString stored = options.sval("general_externaltime");
    // Comparing the stamps as text gives their order in time, because they have a fixed width and
    // run from the year down to the second.
    QVERIFY(stored >= started && stored <= time_stamp(QDateTime::currentDateTime()));
    // Read through a separate QSettings on the same path as well, so the check does not rest on
    // the program's own options object alone.
    QCOMPARE(QSettings(dir.filePath("settings.ini"), QSettings::IniFormat)
                 .value("general_externaltime")
                 .toString(),
             stored);

    // A second press meets the same files again. Unlike files added by hand, those already listed
    // bring no message, and neither does the text file.
    window->on_btn_acquire_clicked();
    QCOMPARE(wgt_table->row_count(), 2);
    // Files the acquire leaves out are left out silently.
    QVERIFY(warnings().isEmpty());
}

void TestMainWindow::external_folder_with_time_test()
{
    make_image("timed/first.png");
    options.set("general_externalfolder", dir.filePath("timed"));
    options.set("general_externalcheck", 1);
    // An early time, so the first press takes whatever is in the folder.
    options.set("general_externaltime", "19700101000000");
    window->on_btn_acquire_clicked();
    QCOMPARE(wgt_table->row_count(), 1);

    // Written right after the press, within the same second: taken next time.
    const QString fresh = make_image("timed/fresh.png");
    // A file stamped with the same second as the last press counts as new. Requiring a strictly
    // later time would lose it for good.
    window->on_btn_acquire_clicked();
    QCOMPARE(wgt_table->row_count(), 2);
    QCOMPARE(wgt_table->source(1), QDir::toNativeSeparators(fresh));

    // A file older than the last press is not taken, even when not listed.
    make_image("timed/older.png");
    // Puts the last press an hour ahead instead of changing the file's time, which makes the new
    // file the older of the two.
    options.set("general_externaltime", time_stamp(QDateTime::currentDateTime().addSecs(3600)));
    window->on_btn_acquire_clicked();
    QCOMPARE(wgt_table->row_count(), 2);
}

void TestMainWindow::session_survives_restart()
{
    add({"s0.png", "s1.png", "s2.png"});
    wgt_table->set_rect(1, "1;2;12;9", 2);
    wgt_table->set_negated(2, 1);
    wgt_table->select_row(1);
    window->resize(1000, 600);
    // The close and the destruction come one after the other as at the end of the program, and
    // only then are the stored settings looked at.
    window->close();
    window.reset();

    QSettings saved(dir.filePath("settings.ini"), QSettings::IniFormat);
    QVERIFY(!saved.value("window_geometry").toByteArray().isEmpty());
    QVERIFY(!saved.value("window_state").toByteArray().isEmpty());

    window = std::make_unique<MainWindow>();
    window->show();
    // The session is read after the window has shown, once the event loop runs, so the rows are
    // waited for.
    QTRY_COMPARE(wgt_table->row_count(), 3);
    // The selection comes back as well as the rows, with row 1 selected as before the close.
    QCOMPARE(wgt_table->selected_rows(), QList<int>{1});
    QCOMPARE(wgt_table->rect(1), QString("1;2;12;9"));
    QCOMPARE(wgt_table->crop_state(1), QString("2"));
    QVERIFY(wgt_table->is_negated(2));
    QCOMPARE(wgt_table->source(0), QDir::toNativeSeparators(dir.filePath("s0.png")));
    QCOMPARE(window->size(), QSize(1000, 600));
}

// A second start's paths can arrive the moment the window shows, before it
// has read its session: they join the list instead of replacing it.
void TestMainWindow::open_event_before_the_session_is_read_keeps_the_list()
{
    add({"kept0.png", "kept1.png"});
    window->close();
    window.reset();

    window = std::make_unique<MainWindow>();
    window->show();
    // Called before the event loop gets to run, so the session has not been read at this point.
    window->open_event(make_image("handed.png"));
    QTRY_COMPARE(wgt_table->row_count(), 3);
    // The stored rows keep the front and the handed file follows as row 2. It is selected, like a
    // single file added by hand.
    QCOMPARE(wgt_table->source(0), QDir::toNativeSeparators(dir.filePath("kept0.png")));
    QCOMPARE(wgt_table->source(2), QDir::toNativeSeparators(dir.filePath("handed.png")));
    QCOMPARE(wgt_table->selected_rows(), QList<int>{2});
    QVERIFY(wgt_table->save_session(SESSION_FILENAME));
    QFile session(SESSION_FILENAME);
    QVERIFY(session.open(QIODevice::ReadOnly));
    // Four line ends: the version line and three rows.
    QCOMPARE(session.readAll().count('\n'), 4);
}

void TestMainWindow::loaded_list_becomes_the_session()
{
    add({"l0.png", "l1.png"});
    const QString list = dir.filePath("lists/two.txt");
    QDir().mkpath(dir.filePath("lists"));
    wgt_table->save_session(list);
    wgt_table->select_all();
    window->on_btn_remove_clicked();
    // Writes the emptied list to the session file, so the rows found there later can only come
    // from the loaded list.
    window->slot_periodic();
    QCOMPARE(wgt_table->row_count(), 0);

    choose_next(list);
    window->slot_load_list();
    QCOMPARE(wgt_table->row_count(), 2);
    QCOMPARE(options.sval("last_open_folder"), dir.filePath("lists"));
    QFile session(SESSION_FILENAME);
    QVERIFY(session.open(QIODevice::ReadOnly));
    // The version line and two rows. No periodic save is run after the load, so the load must have
    // written the session itself.
    QCOMPARE(session.readAll().count('\n'), 3);
}

// The session file lost rows at start and cannot be copied (files may grow
// to 32 KiB only, as on a disk nearly full): it stays as read, and closing
// the window says that this run's list was not saved, and where.
void TestMainWindow::unsaved_list_is_told_at_close()
{
    // The window from init() goes first, so that the session file can be replaced before another
    // window reads it.
    window.reset();
    // Backups an earlier test left are no business of this one.
    for (const QString& name : QDir(dir.path()).entryList({"session.dat.bak*"}, QDir::Files))
        QVERIFY(QFile::remove(dir.filePath(name)));
    // Its image does not exist, so the row is lost at the start and the program wants a backup
    // before it replaces the file.
    const QByteArray row = "0|0||" + dir.filePath("unmounted/u.png").toUtf8() + "|00000001|0|\n";
    QByteArray as_read = "V1.00\n";
    // Grows the file past 64 KiB, twice the limit set below, so a full copy cannot be written.
    while (as_read.size() < 64 * 1024)
        as_read += row;
    {
        QFile session(SESSION_FILENAME);
        QVERIFY(session.open(QIODevice::WriteOnly));
        QCOMPARE(session.write(as_read), qint64(as_read.size()));
    }
    // Set only now, since it would also have stopped the 64 KiB file above. It has to stay in
    // scope until the window is closed.
    const FileSizeLimit nearly_full(32 * 1024);
    window = std::make_unique<MainWindow>();
    window->show();
    // Lines are gathered over the polls, so the message is found even when it arrives split from
    // others or in a later poll.
    QStringList log;
    QTRY_VERIFY((log += take_log()).join('\n').contains("no backup of it can be written"));
    add({"u1.png"});
    QCOMPARE(wgt_table->row_count(), 1);

    // Queued before close(), which shows the message and waits for it to be confirmed.
    ModalAnswer::press_next(QMessageBox::Ok);
    window->close();
    const QString text = ModalAnswer::last_text();
    QVERIFY2(text.contains("This run's file list was not saved.") && text.contains(dir.path()),
             qPrintable(text));

    QFile session(SESSION_FILENAME);
    QVERIFY(session.open(QIODevice::ReadOnly));
    // The file must be the same byte for byte: these rows are the only record of the lost ones.
    QCOMPARE(session.readAll(), as_read);
    // A backup cut off at the limit must not be left behind, as it could be taken for a complete
    // one.
    QVERIFY(!QFile::exists(SESSION_FILENAME + ".bak"));
}

// The two cases mirror each other: each starts in the state the other ends in, so both directions
// of the panel's update are seen.
void TestMainWindow::batch_end_shows_its_results_data()
{
    QTest::addColumn<QString>("crop");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("cropped");
    QTest::newRow("Add Crop") << "" << "btn_addcrop" << true;
    QTest::newRow("Remove Crop") << "2;2;20;20" << "btn_removecrop" << false;
}

// After a batch the panel offers the tools for the row's new crop, and the
// working copy's tab is shown.
void TestMainWindow::batch_end_shows_its_results()
{
    QFETCH(QString, crop);
    QFETCH(QString, button);
    QFETCH(bool, cropped);
    add({"b0.png"});
    // An empty crop goes with state 0, a given one with state 2, the state of a user's crop.
    wgt_table->set_rect(0, crop, crop.isEmpty() ? 0 : 2);
    // Selected anew after the crop is set, so the panel's tools are worked out from that crop.
    wgt_table->select_none();
    wgt_table->select_row(0);
    QTRY_VERIFY(!wgt_canvas->is_loading());
    auto* tab = static_cast<QTabWidget*>(child("tab"));
    // Switches to the original's tab, so that index 0 at the end can only come from the batch.
    tab->setCurrentIndex(1);
    auto* pressed = window->findChild<QAbstractButton*>(button);
    QVERIFY(pressed && pressed->isEnabled());

    // The checks follow at once, without waiting: a batch of one row is over when the click
    // returns.
    pressed->click();
    QCOMPARE(wgt_table->rect(0).isEmpty(), !cropped);
    QCOMPARE(child("btn_removecrop")->isEnabled(), cropped);
    QCOMPARE(child("btn_addcrop")->isEnabled(), !cropped);
    QCOMPARE(child("spn_w")->isEnabled(), cropped);
    QCOMPARE(tab->currentIndex(), 0);
}

// One row and several rows take different paths through the run, and both must save the session.
void TestMainWindow::batch_end_saves_the_session_data()
{
    QTest::addColumn<int>("rows");
    QTest::newRow("one row, run at once") << 1;
    QTest::newRow("three rows, on a worker") << 3;
}

// The session file holds a batch's crops as soon as the batch is over, not
// a minute later: after "rotate 90" the old crops no longer fit the turned
// working copies.
void TestMainWindow::batch_end_saves_the_session()
{
    QFETCH(int, rows);
    QStringList names;
    for (int row = 0; row < rows; ++row)
        names << QString("r%1.png").arg(row);
    add(names);
    for (int row = 0; row < rows; ++row)
        wgt_table->set_rect(row, "1;2;30;20", 2);
    // Saves the old crops first. The values found after the batch are then known to have been
    // written at its end.
    window->slot_periodic();
    wgt_table->select_all();

    // Building the dialog object runs the whole batch, and the object is gone at the end of the
    // statement. When the next line runs, the session file must already be written.
    ExecutorDialog("Rotating", "rotate 90");
    QFile session(SESSION_FILENAME);
    QVERIFY(session.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = session.readAll().split('\n');
    // The version line, one line for each row, and an empty piece after the last line end: three
    // rows give 5 pieces.
    QCOMPARE(lines.size(), rows + 2);
    for (int row = 0; row < rows; ++row) {
        QVERIFY(QFile::exists(wgt_table->target(row)));
        // A quarter turn clockwise of the 40 x 30 image takes the crop at x 1, y 2, sized 30 x 20,
        // to x = 30 - 2 - 20 = 8 and y = 1, with width and height swapped to 20 x 30.
        QCOMPARE(wgt_table->rect(row), QString("8;1;20;30"));
        QCOMPARE(QString::fromUtf8(lines[row + 1].split('|').value(2)), wgt_table->rect(row));
    }
}

void TestMainWindow::refused_list_is_read_no_further_than_its_first_line_data()
{
    // The start of a large file that is no list; zero bytes follow, without
    // a line end.
    QTest::addColumn<QByteArray>("start");
    // The start is empty here, so the file is 256 MiB of zero bytes and its first line never ends.
    QTest::newRow("zero bytes") << QByteArray();
    QTest::newRow("a row, no version line") << QByteArray("0|0||/x.png|00000001|0|\n");
    QTest::newRow("a version line without end") << QByteArray("V1.00");
}

// Choosing a large file that is no list neither keeps it in memory nor
// holds the window while it is read: reading ends with its first line.
void TestMainWindow::refused_list_is_read_no_further_than_its_first_line()
{
    QFETCH(QByteArray, start);
    if (bytes_read_so_far() < 0)
        QSKIP("The system does not count the bytes a process reads.");
    add({"l0.png"});
    const QString big = dir.filePath("big.bin");
    {
        QFile file(big);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(start), qint64(start.size()));
        // Sparse: no disk is used for the rest.
        QVERIFY(file.resize(qint64(256) << 20));
    }
    // Measured before the large file is chosen, in the same window, so both loads go through the
    // same dialog.
    const qint64 dialog = bytes_read_by_the_dialog();
    QVERIFY(dialog >= 0);

    choose_next(big);
    const qint64 before = bytes_read_so_far();
    window->slot_load_list();
    const qint64 read = bytes_read_so_far() - before;
    // Allows 1 MiB above what the dialog reads by itself. Reading the 256 MiB file through would
    // exceed that by far.
    QVERIFY2(read < dialog + (qint64(1) << 20),
             qPrintable(QString("%1 bytes read, the dialog alone %2").arg(read).arg(dialog)));
    // The refused file leaves the one listed row alone.
    QCOMPARE(wgt_table->row_count(), 1);
}

void TestMainWindow::notes_chosen_as_a_list_change_nothing_data()
{
    // Notes whose first line passes for a version line; size > 0 makes the
    // file that large with zero bytes after the notes, without a line end.
    QTest::addColumn<int>("lines");
    QTest::addColumn<qint64>("size");
    QTest::newRow("100 lines") << 100 << qint64(0);
    QTest::newRow("100 lines in 256 MiB") << 100 << (qint64(256) << 20);
    // A line has about 44 bytes, so 100000 of them make some 4 MiB. The load has to give up within
    // the first 1 MiB and cannot wait for the last of the notes.
    QTest::newRow("4 MiB of lines in 256 MiB") << 100000 << (qint64(256) << 20);
}

// A file of notes chosen as a list leaves the list and the session file as
// they were, says why, and is read only as far as its first lines.
void TestMainWindow::notes_chosen_as_a_list_change_nothing()
{
    QFETCH(int, lines);
    QFETCH(qint64, size);
    if (bytes_read_so_far() < 0)
        QSKIP("The system does not count the bytes a process reads.");
    add({"n0.png"});
    const QString notes = dir.filePath("notes.txt");
    {
        QFile file(notes);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Makes the first line one that is not refused outright, so the lines below it have to
        // give the file away.
        QByteArray text = "Vacation notes\n";
        for (int i = 1; i <= lines; ++i)
            text += "Day " + QByteArray::number(i) + ": the beach, the old town, a boat.\n";
        QCOMPARE(file.write(text), qint64(text.size()));
        if (size > 0)
            QVERIFY(file.resize(size));
    }
    const qint64 dialog = bytes_read_by_the_dialog();
    QVERIFY(dialog >= 0);
    // Removed after the baseline loads. If the refused load wrote the session, the file would be
    // there again.
    QVERIFY(QFile::remove(SESSION_FILENAME));
    // Discards the messages of the baseline loads, so the line looked for below comes from this
    // load.
    take_log();

    choose_next(notes);
    const qint64 before = bytes_read_so_far();
    window->slot_load_list();
    const qint64 read = bytes_read_so_far() - before;
    QVERIFY2(read < dialog + (qint64(1) << 20),
             qPrintable(QString("%1 bytes read, the dialog alone %2").arg(read).arg(dialog)));
    QCOMPARE(wgt_table->row_count(), 1);
    QCOMPARE(wgt_table->source(0), QDir::toNativeSeparators(dir.filePath("n0.png")));
    QVERIFY(!QFile::exists(SESSION_FILENAME));
    const QStringList log = warnings();
    QVERIFY2(log.contains(notes + " is not a file list."), qPrintable(log.join('\n')));
}

// Covers the three kinds of line end, LF, CR LF and a bare CR, as well as none. Blank lines after
// the first must not count as rows.
void TestMainWindow::list_of_no_rows_changes_nothing_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("one line") << QByteArray("Vacation plans");
    QTest::newRow("one line and its line end") << QByteArray("Vacation plans\n");
    QTest::newRow("one line and blank lines") << QByteArray("Vacation plans\n\n\n");
    QTest::newRow("one line and blank lines, CR") << QByteArray("Vacation plans\r\r");
    QTest::newRow("the version line alone") << QByteArray("V1.00\r\n");
}

// A chosen file that yields no row would throw the list away: the list and
// the session file stay as they were, and the log says why.
void TestMainWindow::list_of_no_rows_changes_nothing()
{
    QFETCH(QByteArray, content);
    add({"p0.png", "p1.png"});
    const QString plans = dir.filePath("plans.txt");
    {
        QFile file(plans);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(content), qint64(content.size()));
    }
    // With the file gone, its absence at the end shows that nothing was saved.
    QVERIFY(QFile::remove(SESSION_FILENAME));
    take_log();

    choose_next(plans);
    window->slot_load_list();
    QCOMPARE(wgt_table->row_count(), 2);
    QCOMPARE(wgt_table->source(1), QDir::toNativeSeparators(dir.filePath("p1.png")));
    QVERIFY(!QFile::exists(SESSION_FILENAME));
    const QStringList log = warnings();
    QVERIFY2(log.contains(plans + " holds no rows."), qPrintable(log.join('\n')));
}

// The window takes up these options only when set_visible_items() is called, so each change is
// followed by a call. Column 3 holds the full path.
void TestMainWindow::visible_items()
{
    auto* table = static_cast<Table*>(child("tbl"));
    options.set("display_fullpath", 0);
    options.set("display_scrollbars", 0);
    window->set_visible_items();
    QVERIFY(table->isColumnHidden(3));
    QCOMPARE(wgt_canvas->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(wgt_canvas->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    options.set("display_fullpath", 1);
    options.set("display_scrollbars", 1);
    window->set_visible_items();
    QVERIFY(!table->isColumnHidden(3));
    QCOMPARE(wgt_canvas->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
}

void TestMainWindow::log_button_toggles()
{
    // The log window is a global that the button shows and hides but does not own here. The test
    // makes it and deletes it.
    wnd_log = new LogWindow;
    window->on_btn_log_clicked();
    QVERIFY(wnd_log->isVisible());
    window->on_btn_log_clicked();
    QVERIFY(!wnd_log->isVisible());
    delete wnd_log;
    // Nulled because cleanup() and the tests after this one still run, and the pointer would refer
    // to a deleted window.
    wnd_log = nullptr;
}

// A missing suffix is filled in, in lower case even when "PNG" is asked for. A suffix that was
// typed stays, even one that does not fit: "picture.tif" is not changed. With "*" nothing is
// added.
void TestMainWindow::save_prompt_data()
{
    QTest::addColumn<QString>("ext");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("result");
    QTest::newRow("PNG without extension") << "PNG" << "picture" << "*.png" << "picture.png";
    QTest::newRow("PNG with extension") << "png" << "picture.tif" << "*.png" << "picture.tif";
    QTest::newRow("any") << "*" << "picture" << "" << "picture";
}

void TestMainWindow::save_prompt()
{
    QFETCH(QString, ext);
    QFETCH(QString, typed);
    QFETCH(QString, filter);
    QFETCH(QString, result);
    QDir().mkpath(dir.filePath("saves"));
    // The filter is noted while the prompt runs, so it can be read only after the next call has
    // returned.
    auto shown_filter = choose_next(dir.filePath("saves/" + typed));
    const QString name = window->prompt_for_saveas("Save As", ext);
    // An empty filter in the table stands for no expectation, not for a dialog without a filter.
    if (!filter.isEmpty())
        QCOMPARE(*shown_filter, filter);
    QCOMPARE(name, dir.filePath("saves/" + result));
    QCOMPARE(options.sval("last_open_folder"), dir.filePath("saves"));
}

void TestMainWindow::folder_prompt_remembers_parent()
{
    QDir().mkpath(dir.filePath("albums/summer"));
    choose_next(dir.filePath("albums/summer"));
    const QString folder = window->prompt_for_folder("Select Source Folder");
    QCOMPARE(folder, dir.filePath("albums/summer"));
    // Stores the parent and not the chosen folder, so the next prompt can start where its
    // neighbors are listed.
    QCOMPARE(options.sval("last_open_folder"), dir.filePath("albums"));

    // A cancelled prompt returns an empty name and must not touch the remembered folder.
    answer_next([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
    QVERIFY(window->prompt_for_open("Load Session From File").isEmpty());
    QCOMPARE(options.sval("last_open_folder"), dir.filePath("albums"));
}

// Provides a main() that creates the QApplication and runs the slots. The .moc file is included
// below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
