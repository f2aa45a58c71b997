/*
 * Drives the options dialog as a user would and checks what ends up in the global options and in a
 * settings.ini inside a temporary folder. Each test puts values into the options, builds the
 * dialog, works its child widgets by object name, presses OK, Cancel or another button, and then
 * compares. Qt Test runs init() and cleanup() around every test and every data row, so each run
 * starts from reset globals, a freshly saved settings file and an empty folder prompt. Message
 * boxes and other modal dialogs are answered by a callback that has to be queued before the click
 * that opens them.
 */
#include <memory>

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "app/mainwindowinterface.h"
#include "app/table.h"
#include "foundation/logqueue.h"
#include "foundation/options.h"
#include "foundation/utility.h"
#include "widgets/widgetvalue.h"
#include "options/optionbindings.h"
#include "options/optionsdialog.h"
#include "options/richspin.h"
#include "tests/fixtures/modalanswer.h"
#include "tests/fixtures/pathshown.h"
#include "tests/fixtures/resetglobals.h"
#include "tests/fixtures/windowstandin.h"

namespace {

// The main window as the options dialog sees it: a folder prompt that
// answers from the test.
class FolderHost : public WindowStandIn {
public:
    // Returned by every prompt until a test changes it. An empty string plays the part of a
    // cancelled prompt.
    QString folder_answer;
    // Lets a test tell a prompt that was cancelled from one that was not opened at all.
    int folders_asked = 0;

    QString prompt_for_folder(const QString&) override
    {
        ++folders_asked;
        return folder_answer;
    }
};

// Finds a descendant by object name and type, at any depth. A name that exists on a widget of
// another type counts as missing. Most callers use the result unchecked, so the warning is what
// names the culprit before a null pointer is followed.
template <class T>
T* child(QWidget* parent, const QString& name)
{
    T* found = parent->findChild<T*>(name);
    if (!found)
        qWarning("no widget %s", qPrintable(name));
    return found;
}

// The widget that holds a bound value: a unit spin box's inner spin box.
QWidget* holder(QWidget* dialog, const char* name)
{
    QWidget* widget = child<QWidget>(dialog, name);
    if (auto* rich = qobject_cast<RichSpin*>(widget))
        return rich->spin();
    return widget;
}

// Names the kind of editor behind a binding, so that every_key_is_bound_and_written() can count
// them. Anything unlisted becomes "other", which that test's expected map lacks, so a new kind of
// widget makes the comparison fail until it is added here.
QString kind_of(const QWidget* widget)
{
    if (qobject_cast<const RichSpin*>(widget))
        return "unit spin box";
    if (qobject_cast<const QSpinBox*>(widget))
        return "spin box";
    if (qobject_cast<const QDoubleSpinBox*>(widget))
        return "double spin box";
    if (qobject_cast<const QSlider*>(widget))
        return "slider";
    // QFontComboBox derives from QComboBox, so it has to be tested first. The other way round the
    // font box would be counted as a plain combo box, giving 19 and 0 instead of 18 and 1.
    if (qobject_cast<const QFontComboBox*>(widget))
        return "font combo box";
    if (qobject_cast<const QComboBox*>(widget))
        return "combo box";
    if (qobject_cast<const QCheckBox*>(widget))
        return "check box";
    if (qobject_cast<const QPushButton*>(widget))
        return "colour button";
    if (qobject_cast<const QLineEdit*>(widget))
        return "line edit";
    return "other";
}

// Identifies a page by the object name of the stack's current widget, because the stack's index
// need not equal the list row: the list has separator rows too.
QString current_page(QWidget* dialog)
{
    return child<QStackedWidget>(dialog, "stk")->currentWidget()->objectName();
}

// The button's handlers run inside this call, so it does not return while a modal box they opened
// is waiting. A disabled button ignores the click, but a hidden one or one on another page still
// reacts.
void click(QWidget* dialog, const QString& name)
{
    child<QAbstractButton>(dialog, name)->click();
}

} // namespace

// Qt Test calls the private slots as tests, except init() and cleanup(). A slot whose name ends in
// _data fills the table for the test of the same name, which then runs once per row.
class TestOptionsDialog : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void single_page_offers_only_its_row_data();
    void single_page_offers_only_its_row();
    void stored_page_opens_data();
    void stored_page_opens();
    void list_row_shows_its_page();
    void every_key_is_bound_and_written();
    void stored_values_come_back_as_shown_data();
    void stored_values_come_back_as_shown();
    void cancel_writes_nothing();
    void metadata_warning_comes_once();
    void set_defaults_keeps_the_groups_data();
    void set_defaults_keeps_the_groups();
    void set_defaults_needs_a_yes();
    void new_files_only_is_saved_at_once();
    void visibility_rules_data();
    void visibility_rules();
    void hidden_widgets_are_written();
    void specified_size_releases_limit_and_adjust();
    void trim_default_sets_the_coordinates();
    void memorized_crops_are_listed();
    void frame_sample_shows_the_bands();
    void colour_buttons_pick_from_white_data();
    void colour_buttons_pick_from_white();
    void page_buttons_open_their_dialogs_data();
    void page_buttons_open_their_dialogs();
    void folder_buttons_fill_their_fields();
    void tab_order_follows_the_page();
    void workspace_needs_an_empty_list();
    void path_fields_show_the_start_of_their_path_data();
    void path_fields_show_the_start_of_their_path();
    void workspace_write_test_data();
    void workspace_write_test();

private:
    // Usable only after init() has made the folder. The tests open this file with a QSettings of
    // their own to see what was really saved, apart from the options in memory.
    QString settings_path() const { return folder->path() + "/settings.ini"; }
    int add_row();

    // Stays alive after cleanup() and is replaced by the next init(), which deletes the previous
    // directory with everything the test left in it.
    std::unique_ptr<QTemporaryDir> folder;
    // Owned here, while the view globals are given the plain pointer. It has to outlive their use
    // of it.
    std::unique_ptr<Table> table;
    // Shared by all tests of the run, so init() has to clear its answer and its counter.
    FolderHost host;
};

// Runs before every test and every data row. The order matters: the globals are reset first, so
// that the workspace folder set afterwards survives, and the options are saved before a test
// changes them, so the file holds the starting values.
void TestOptionsDialog::init()
{
    reset_globals();
    folder = std::make_unique<QTemporaryDir>();
    QVERIFY(folder->isValid());
    // Keeps the workspace inside the temporary folder, so that a test run does not touch a real
    // one.
    options.set("workspace_folder", folder->path() + "/workspace");
    // Several tests rely on this early save: values they later set in memory are not in the file,
    // so a value found there shows whether the dialog saved.
    options.save(settings_path());
    table = std::make_unique<Table>();
    table->setup();
    set_view_globals(table.get());
    host.folder_answer.clear();
    host.folders_asked = 0;
    main_window_interface = &host;
}

// Runs after a failed test as well. The globals let go of the table before it is destroyed, or
// they would be left pointing at freed memory.
void TestOptionsDialog::cleanup()
{
    clear_view_globals();
    table.reset();
}

// Puts one entry in the file list. The image itself is not created, as the tests that call this
// only need the list not to be empty.
int TestOptionsDialog::add_row()
{
    return table->new_row(folder->path() + "/scan.png", table->get_id(), "");
}

// The page number is a list row, and separators count as rows: Fixed Crop is 4 because row 3 is a
// separator, and Dust Cleaner is 15, the last of 16.
void TestOptionsDialog::single_page_offers_only_its_row_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("title");

    QTest::newRow("Fill") << 0 << "pg_general" << "Options - General";
    QTest::newRow("Fixed Crop") << 4 << "pg_fixed" << "Options - Fixed Crop";
    QTest::newRow("Auto Detect Crop") << 9 << "pg_auto" << "Options - Auto Detect Crop";
    QTest::newRow("Dust Cleaner") << 15 << "pg_clean" << "Options - Dust Cleaner";
}

void TestOptionsDialog::single_page_offers_only_its_row()
{
    QFETCH(int, page);
    QFETCH(QString, shown);
    QFETCH(QString, title);

    // Page 2 is not among the tested pages, so a dialog that followed the stored page instead of
    // its argument would fail every row.
    options.set("last_page", 2);
    OptionsDialog dialog(page, nullptr);
    auto* list = child<QListWidget>(&dialog, "lst");
    QCOMPARE(list->count(), 16);
    for (int row = 0; row < list->count(); ++row) {
        // Exact flags are compared: the requested row can be selected, and the other fifteen,
        // separators included, have no flags at all and cannot be chosen.
        const Qt::ItemFlags expected =
            row == page ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
        QCOMPARE(list->item(row)->flags(), expected);
    }
    QCOMPARE(list->currentRow(), page);
    QCOMPARE(current_page(&dialog), shown);
    QCOMPARE(dialog.windowTitle(), title);
    // Masks out the help, minimise and maximise hints and expects nothing left, so the title bar
    // offers none of these buttons.
    QCOMPARE(dialog.windowFlags() & (Qt::WindowContextHelpButtonHint | Qt::WindowMinMaxButtonsHint),
             Qt::WindowFlags());

    // Cancelled, the page stays the one shown next time.
    dialog.reject();
    QCOMPARE(options["last_page"], page);
}

// The stored value is a QVariant so that a row can also hold text. Each value is wrapped
// explicitly because Qt Test insists that the streamed type is the column's type.
void TestOptionsDialog::stored_page_opens_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("shown");

    QTest::newRow("Display") << QVariant(1) << 1 << "pg_display";
    QTest::newRow("Integration") << QVariant(2) << 2 << "page";
    // A separator can come back as the current row. It shows the page of the entry below it: row 3
    // gives the page of row 4, and row 10 that of row 11.
    QTest::newRow("first separator") << QVariant(3) << 3 << "pg_fixed";
    QTest::newRow("Memorized Crops") << QVariant(5) << 5 << "pg_memorized";
    QTest::newRow("second separator") << QVariant(10) << 10 << "pg_resize";
    QTest::newRow("Frame") << QVariant(13) << 13 << "pg_frame";
    QTest::newRow("Dust Cleaner") << QVariant(15) << 15 << "pg_clean";
    // Values that are no row of the list, whether too large, negative or not numeric, fall back to
    // row 0 and the general page.
    QTest::newRow("beyond the list") << QVariant(99) << 0 << "pg_general";
    QTest::newRow("negative") << QVariant(-4) << 0 << "pg_general";
    QTest::newRow("not a number") << QVariant("x") << 0 << "pg_general";
}

void TestOptionsDialog::stored_page_opens()
{
    QFETCH(QVariant, stored);
    QFETCH(int, row);
    QFETCH(QString, shown);

    options.set("last_page", stored);
    // A page of -1 asks for the full dialog, which opens at the stored page. A page number from 0
    // up limits it to that one row.
    OptionsDialog dialog(-1, nullptr);
    QCOMPARE(child<QListWidget>(&dialog, "lst")->currentRow(), row);
    QCOMPARE(current_page(&dialog), shown);
}

void TestOptionsDialog::list_row_shows_its_page()
{
    OptionsDialog dialog(-1, nullptr);
    auto* list = child<QListWidget>(&dialog, "lst");
    // Expected page for each list row, in order. The empty names at 3 and 10 stand for the
    // separators, and "page" is the object name of the Integration page.
    const QStringList pages = {"pg_general", "pg_display",  "page",       "",
                               "pg_fixed",   "pg_memorized", "pg_adjust", "pg_trim",
                               "pg_reshape", "pg_auto",      "",          "pg_resize",
                               "pg_recolor", "pg_frame",     "pg_caption", "pg_clean"};
    for (int row = 0; row < pages.size(); ++row) {
        if (pages[row].isEmpty()) {
            // A separator is an ordinary list item without flags, made low by its 8 by 8 size
            // hint.
            QCOMPARE(list->item(row)->flags(), Qt::NoItemFlags);
            QCOMPARE(list->item(row)->sizeHint(), QSize(8, 8));
            continue;
        }
        list->setCurrentRow(row);
        QCOMPARE(current_page(&dialog), pages[row]);
        QCOMPARE(dialog.windowTitle(), "Options - " + list->item(row)->text());
    }
    // OK stores the row shown.
    list->setCurrentRow(12);
    click(&dialog, "btn_ok");
    QCOMPARE(options["last_page"], 12);
}

void TestOptionsDialog::every_key_is_bound_and_written()
{
    // Every bound key starts as a text no widget can hold, so a key that OK
    // did not write keeps it.
    const QString garbage = "not a stored value";
    // The page key gets the same text. It cannot be read as a row, so the dialog opens at row 0
    // and OK stores 0, which is checked further down.
    options.set("last_page", garbage);
    for (const OptionBinding& binding : option_bindings())
        options.set(binding.key, garbage);

    OptionsDialog dialog(-1, nullptr);
    QMap<QString, int> kinds;
    QSet<QString> keys;
    for (const OptionBinding& binding : option_bindings()) {
        QWidget* widget = child<QWidget>(&dialog, binding.widget);
        QVERIFY2(widget, binding.widget);
        ++kinds[kind_of(widget)];
        keys.insert(binding.key);
    }
    // The set drops repeated keys, while the kinds counted below add up to 94 as well
    // (20+19+18+18+6+6+5+1+1). The two checks together show that no key is bound twice.
    QCOMPARE(keys.size(), 94);
    // A text field holds any text: edit each so that its write shows.
    for (QLineEdit* field : dialog.findChildren<QLineEdit*>()) {
        // The search also returns the editors built into spin boxes and the font box. The prefix
        // leaves these alone, so only the dialog's own text fields are changed.
        if (field->objectName().startsWith("txt_"))
            field->setText("edited " + field->objectName());
    }
    // These numbers follow the binding table: adding, removing or changing the widget of a binding
    // means changing them and the key count above.
    const QMap<QString, int> expected = {
        {"unit spin box", 20}, {"spin box", 19},       {"check box", 18},
        {"combo box", 18},     {"double spin box", 6}, {"line edit", 6},
        {"colour button", 5},  {"font combo box", 1},  {"slider", 1}};
    QCOMPARE(kinds, expected);

    click(&dialog, "btn_ok");
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(options["last_page"], 0);
    for (const OptionBinding& binding : option_bindings()) {
        // The dialog object outlives its own closing, so its widgets can still be read. Each
        // stored value has to equal what its widget holds, and holder() steps into a unit spin box
        // to reach the inner box.
        const QVariant stored = options.val(binding.key);
        QVERIFY2(stored.toString() != garbage, binding.key);
        QCOMPARE(stored, widget_value(holder(&dialog, binding.widget)));
    }
    // And the settings file has them.
    QSettings file(settings_path(), QSettings::IniFormat);
    QCOMPARE(file.value("caption_text").toString(), QString("edited txt_captiontext"));
    // The unreadable text ended as 2, the same value the "timeout below" row gets for a stored 1.
    QCOMPARE(file.value("general_timeout").toInt(), 2);
}

// Each row stores a value, opens the dialog, presses OK and gives the text expected afterwards.
// Out-of-range values move to the nearest limit instead of being refused: a timeout of 1 becomes
// 2, and "5000", stored as text, becomes 3600.
void TestOptionsDialog::stored_values_come_back_as_shown_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("written");

    QTest::newRow("timeout below") << "general_timeout" << QVariant(1) << "2";
    QTest::newRow("timeout above") << "general_timeout" << QVariant("5000") << "3600";
    QTest::newRow("JPEG quality above") << "general_jpegquality" << QVariant(150) << "100";
    // The limit is applied to the number and the unit is kept: "0 %" rises to "1 %", and "60 %"
    // for the automatic depth falls to "49 %".
    QTest::newRow("width percent below") << "crop_width" << QVariant("0 %") << "1 %";
    QTest::newRow("depth percent above") << "auto_depth" << QVariant("60 %") << "49 %";
    QTest::newRow("resize width pixels") << "resize_width" << QVariant("250 px") << "250 px";
    QTest::newRow("resize width added") << "resize_width" << QVariant("-20 px+") << "-20 px+";
    // A unit that the box does not offer has to survive the round trip unchanged, so that merely
    // pressing OK does not alter the setting.
    QTest::newRow("unit not offered") << "adjust_horizontalstep" << QVariant("10 px+")
                                      << "10 px+";
    QTest::newRow("transparency default") << "caption_transparency" << QVariant(255) << "100";
    // The box holds two decimals, so the third is lost as soon as the dialog has been confirmed
    // once.
    QTest::newRow("black point decimals") << "color_black" << QVariant("0.123") << "0.12";
    QTest::newRow("touch size above") << "dust_touchsize" << QVariant(200) << "100";
    QTest::newRow("strength above") << "dust_strength" << QVariant(9) << "6";
    // The two aspect settings have different upper limits: 150 becomes 99.99 for the fixed crop
    // and 100 for the reshape.
    QTest::newRow("fixed aspect above") << "crop_waspect" << QVariant(150.0) << "99.99";
    QTest::newRow("reshape aspect above") << "reshape_waspect" << QVariant(150.0) << "100";
    // A check box stores only 0 or 1. Other non-zero values, such as 2 or the text "3", count as
    // ticked and come back as 1.
    QTest::newRow("check value 2") << "display_filter" << QVariant(2) << "1";
    QTest::newRow("check value text 3") << "auto_slide" << QVariant("3") << "1";
    // Colours are written back in lower case, whatever the case they were stored in.
    QTest::newRow("fill colour") << "general_fillcolor" << QVariant("#FFffFF") << "#ffffff";
    QTest::newRow("caption colour") << "caption_color" << QVariant("#AbCdEf") << "#abcdef";
    QTest::newRow("font") << "caption_fontname" << QVariant("Liberation Serif")
                          << "Liberation Serif";
}

// Nothing is edited between opening and OK, so a difference between the stored and the written
// text comes from the widget alone. Memory and file are both checked, since OK has to update the
// two together.
void TestOptionsDialog::stored_values_come_back_as_shown()
{
    QFETCH(QString, key);
    QFETCH(QVariant, stored);
    QFETCH(QString, written);

    options.set(key, stored);
    OptionsDialog dialog(-1, nullptr);
    click(&dialog, "btn_ok");
    QCOMPARE(options.sval(key), written);
    QCOMPARE(QSettings(settings_path(), QSettings::IniFormat).value(key).toString(), written);
}

void TestOptionsDialog::cancel_writes_nothing()
{
    // Set in memory only; the file still has the timeout of 60 saved by init(). The three numbers
    // tell the cases apart: 45 is the value to keep, 90 the cancelled edit, 60 the untouched file.
    options.set("general_timeout", 45);
    options.set("crop_x", "3 px");
    OptionsDialog dialog(-1, nullptr);
    child<QSpinBox>(&dialog, "spn_timeout")->setValue(90);
    child<RichSpin>(&dialog, "spn_cropx")->set_text("12 px");
    child<QComboBox>(&dialog, "cmb_zoomtype")->setCurrentIndex(0);
    click(&dialog, "btn_cancel");
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(options["general_timeout"], 45);
    QCOMPARE(options.sval("crop_x"), QString("3 px"));
    // The test did not set this option, so 2 is its value after the reset, and the index 0 picked
    // in the dialog has been dropped.
    QCOMPARE(options["general_zoomtype"], 2);
    QCOMPARE(QSettings(settings_path(), QSettings::IniFormat).value("general_timeout").toInt(), 60);
}

// Three dialogs in a row: the first warns and records that it did, the second finds the record and
// stays silent, and the third has copying switched off and does not reach the warning.
void TestOptionsDialog::metadata_warning_comes_once()
{
    options.set("metadata_copy", 1);
    options.set("metadata_confirm", 0);
    QString warned;
    // Queued before the click, because the click does not return until the box is closed.
    ModalAnswer::next([&warned](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        warned = box->text();
        box->accept();
    });
    OptionsDialog first(-1, nullptr);
    click(&first, "btn_ok");
    QVERIFY(warned.contains("Metadata handling is experimental!"));
    // The check box's tool tip and the warning carry the same text, so a change to one has to be
    // made to the other.
    QCOMPARE(warned, child<QCheckBox>(&first, "chk_metadatacopy")->toolTip());
    QCOMPARE(options["metadata_confirm"], 1);
    QCOMPARE(QSettings(settings_path(), QSettings::IniFormat).value("metadata_confirm").toInt(), 1);

    bool asked_again = false;
    // This callback should not run. Should a box come after all, it is accepted, so that the test
    // fails on the flag instead of hanging.
    ModalAnswer::next([&asked_again](QWidget* modal) {
        asked_again = true;
        qobject_cast<QDialog*>(modal)->accept();
    }, 300);
    OptionsDialog second(-1, nullptr);
    click(&second, "btn_ok");
    // Waits longer than the 300 given above before reading the flag. The callback refers to a
    // local variable, so it must not be left to run after the test has ended.
    QTest::qWait(350);
    QVERIFY(!asked_again);

    // Copying off asks nothing either.
    options.set("metadata_confirm", 0);
    OptionsDialog third(-1, nullptr);
    child<QCheckBox>(&third, "chk_metadatacopy")->setChecked(false);
    click(&third, "btn_ok");
    QCOMPARE(options["metadata_confirm"], 0);
}

// Whether files are listed decides the fate of the workspace folder: with files it is kept, with
// an empty list it goes back to its default.
void TestOptionsDialog::set_defaults_keeps_the_groups_data()
{
    QTest::addColumn<bool>("rows");
    QTest::newRow("empty list") << false;
    QTest::newRow("files listed") << true;
}

void TestOptionsDialog::set_defaults_keeps_the_groups()
{
    QFETCH(bool, rows);

    // This name also ends in "workspace", just like the default, so the ending alone cannot prove
    // a reset. That is why the empty-list case compares the whole path as well.
    const QString workspace = folder->path() + "/my workspace";
    options.set("workspace_folder", workspace);
    options.set("group_action3", "rotate 90");
    options.set("group_index", 5);
    options.set("confirm_eula", 0);
    options.set("metadata_confirm", 1);
    options.set("crop_x", "5 px");
    options.set("general_shortcuts", "launch#Ctrl+K#");
    options.set("export_xcopy", 1);
    options.set("last_open_folder", "/somewhere");
    options.set("crop_4", "1;2;3;4");
    if (rows)
        add_row();
    // Throws away messages from the setup, so that the log read at the end has only what the reset
    // wrote.
    LogQueue::take_pending();

    QStringList answered;
    // Two boxes follow one another: the question, then the notice. The answer to the second is
    // queued from within the first, before Yes is pressed, because the notice may open as soon as
    // the question closes.
    ModalAnswer::next([&answered](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        answered << box->windowTitle() + ": " + box->text();
        ModalAnswer::next([&answered](QWidget* info) {
            auto* second = qobject_cast<QMessageBox*>(info);
            answered << second->windowTitle() + ": " + second->text();
            second->accept();
        });
        box->button(QMessageBox::Yes)->click();
    });
    OptionsDialog dialog(-1, nullptr);
    // The dialog is shown so that isVisible() can prove it closed. A QDialog's result is Rejected
    // from the start, so the result alone would prove nothing.
    dialog.show();
    click(&dialog, "btn_reset");
    QTRY_COMPARE(answered.size(), 2);
    QCOMPARE(answered[0], QString("Confirmation: Do you really want to reset all options to "
                                  "default values?\n\n(Action groups will be preserved.)"));
    QCOMPARE(answered[1], QString("Information: Your options have been reset."));
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QVERIFY(!dialog.isVisible());

    // Action groups, the export setting and the last opened folder are kept. The group index, both
    // confirmation marks, the crop values, the memorized slot and the shortcuts go back to their
    // defaults.
    QCOMPARE(options.sval("group_action3"), QString("rotate 90"));
    QCOMPARE(options["group_index"], 1);
    QCOMPARE(options["confirm_eula"], 1);
    QCOMPARE(options["metadata_confirm"], 0);
    QCOMPARE(options.sval("crop_x"), QString("0 px"));
    QCOMPARE(options.sval("crop_4"), QString());
    QCOMPARE(options.sval("general_shortcuts"), QString());
    QCOMPARE(options["export_xcopy"], 1);
    QCOMPARE(options.sval("last_open_folder"), QString("/somewhere"));
    const QStringList log = LogQueue::take_pending();
    // With files listed the folder stays and exactly one log message names it. This fits the rule
    // in workspace_needs_an_empty_list() that it can change only while the list is empty.
    if (rows) {
        QCOMPARE(options.sval("workspace_folder"), workspace);
        QCOMPARE(log.filter(workspace).size(), 1);
    } else {
        QVERIFY(options.sval("workspace_folder").endsWith("workspace"));
        QVERIFY(options.sval("workspace_folder") != workspace);
        QVERIFY(log.filter(workspace).isEmpty());
    }
    // The reset is saved straight away. The dialog ends as rejected, so no later OK would do it.
    QSettings file(settings_path(), QSettings::IniFormat);
    QCOMPARE(file.value("confirm_eula").toInt(), 1);
    QCOMPARE(file.value("group_action3").toString(), QString("rotate 90"));
    QCOMPARE(file.value("crop_x").toString(), QString("0 px"));
}

// Answering No leaves everything alone: the dialog stays open, the changed option stays in memory
// and the file keeps the "0 px" from init().
void TestOptionsDialog::set_defaults_needs_a_yes()
{
    options.set("crop_x", "5 px");
    ModalAnswer::press_next(QMessageBox::No);
    OptionsDialog dialog(-1, nullptr);
    dialog.show();
    click(&dialog, "btn_reset");
    QCOMPARE(options.sval("crop_x"), QString("5 px"));
    QVERIFY(dialog.isVisible());
    QCOMPARE(QSettings(settings_path(), QSettings::IniFormat).value("crop_x").toString(),
             QString("0 px"));
}

// Ticking the box stamps the current time into the options and the file without waiting for OK,
// whereas the tick itself is stored by OK like any other widget.
void TestOptionsDialog::new_files_only_is_saved_at_once()
{
    options.set("general_externalcheck", 0);
    options.set("general_externaltime", "19700101000000");
    OptionsDialog dialog(-1, nullptr);
    auto* check = child<QCheckBox>(&dialog, "chk_externalcheck");
    const QString before = time_stamp(QDateTime::currentDateTime());
    // click() acts like the user and emits clicked(), which setChecked() would not do.
    check->click();
    const QString stamp = options.sval("general_externaltime");
    // Comparing text is enough: the stamps are 14 digits with the year first, as in
    // 19700101000000, so alphabetical order is order in time. The time was taken before the click,
    // and "not earlier" allows for both falling in the same second.
    QVERIFY(stamp >= before);
    QCOMPARE(stamp.size(), 14);
    QCOMPARE(QSettings(settings_path(), QSettings::IniFormat).value("general_externaltime").toString(),
             stamp);

    // Unticking writes nothing; Cancel keeps the stamp, not the tick.
    options.set("general_externaltime", "20000101000000");
    check->click();
    QCOMPARE(options.sval("general_externaltime"), QString("20000101000000"));
    click(&dialog, "btn_cancel");
    QCOMPARE(options["general_externalcheck"], 0);
    QCOMPARE(QSettings(settings_path(), QSettings::IniFormat).value("general_externaltime").toString(),
             stamp);
}

// Each row sets one option and names the widgets that must then be shown and hidden. The other
// options keep their reset values, and an empty list means that nothing is checked on that side.
void TestOptionsDialog::visibility_rules_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("value");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("hidden");

    const QStringList xy = {"lbl_cropx", "spn_cropx", "lbl_cropy", "spn_cropy"};
    const QStringList aspects = {"spn_cropwaspect", "spn_crophaspect"};
    const QStringList sizes = {"lbl_cropwidth", "spn_cropwidth", "lbl_cropheight", "spn_cropheight"};
    QTest::newRow("specified position") << "crop_align" << 0 << xy << QStringList();
    QTest::newRow("centred position") << "crop_align" << 5 << QStringList() << xy;
    QTest::newRow("by width and height") << "crop_type" << 0 << sizes << aspects;
    QTest::newRow("inner fit") << "crop_type" << 1 << aspects << sizes;
    QTest::newRow("outer fit") << "crop_type" << 2 << aspects << sizes;

    const QStringList width = {"lbl_resizewidth", "spn_resizewidth"};
    const QStringList height = {"lbl_resizeheight", "spn_resizeheight"};
    QTest::newRow("to width") << "resize_type" << 0 << width
                              << height + QStringList{"spn_resizevalue", "chk_resizeaspect"};
    QTest::newRow("to height") << "resize_type" << 1 << height
                               << width + QStringList{"spn_resizevalue", "chk_resizeaspect"};
    // Only this type uses width and height together, so it is the only one of the five that offers
    // the aspect check box.
    QTest::newRow("to both") << "resize_type" << 2
                             << width + height + QStringList{"chk_resizeaspect"}
                             << QStringList{"spn_resizevalue"};
    QTest::newRow("longer side") << "resize_type" << 3 << QStringList{"spn_resizevalue"}
                                 << width + height + QStringList{"chk_resizeaspect"};
    QTest::newRow("shorter side") << "resize_type" << 4 << QStringList{"spn_resizevalue"}
                                  << width + height + QStringList{"chk_resizeaspect"};

    QTest::newRow("trim to size") << "trim_type" << 0 << QStringList{"frm_trimsize"}
                                  << QStringList{"frm_trimcoords"};
    QTest::newRow("trim to coordinates") << "trim_type" << 1 << QStringList{"frm_trimcoords"}
                                         << QStringList{"frm_trimsize"};
    QTest::newRow("given caption colour") << "caption_colortype" << 0
                                          << QStringList{"btn_captioncolor"} << QStringList();
    QTest::newRow("inverted caption") << "caption_colortype" << 1 << QStringList()
                                      << QStringList{"btn_captioncolor"};
    // The automatic crop's frames follow their own check boxes. A row therefore also names frames
    // whose option is off, to show that they stay hidden.
    QTest::newRow("specified size") << "auto_fixed" << 1 << QStringList{"frm_autofixed"}
                                    << QStringList{"frm_autolimit", "frm_autoadjust"};
    QTest::newRow("limit search") << "auto_limit" << 1 << QStringList{"frm_autolimit"}
                                  << QStringList{"frm_autofixed", "frm_autoreshape"};
    QTest::newRow("adjust") << "auto_adjust" << 1 << QStringList{"frm_autoadjust"}
                            << QStringList{"frm_autolimit"};
    QTest::newRow("reshape") << "auto_reshape" << 1 << QStringList{"frm_autoreshape"}
                             << QStringList{"frm_autoadjust"};
}

// Asks isHidden(), which reports the widget's own state. The dialog is not shown here, so
// isVisible() would be false for every widget and tell nothing.
void TestOptionsDialog::visibility_rules()
{
    QFETCH(QString, key);
    QFETCH(int, value);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, hidden);

    options.set(key, value);
    OptionsDialog dialog(-1, nullptr);
    for (const QString& name : shown)
        QVERIFY2(!child<QWidget>(&dialog, name)->isHidden(), qPrintable(name));
    for (const QString& name : hidden)
        QVERIFY2(child<QWidget>(&dialog, name)->isHidden(), qPrintable(name));
}

void TestOptionsDialog::hidden_widgets_are_written()
{
    // Type 0 hides the height from the start and type 3, chosen below, keeps it hidden. Its 250 px
    // must still come out of OK as it went in.
    options.set("resize_type", 0);
    options.set("resize_height", "250 px");
    options.set("caption_colortype", 0);
    options.set("caption_color", "#123456");
    OptionsDialog dialog(-1, nullptr);
    // A user's change runs the rules at once.
    child<QComboBox>(&dialog, "cmb_resizetype")->setCurrentIndex(3);
    QVERIFY(child<QWidget>(&dialog, "spn_resizeheight")->isHidden());
    QVERIFY(!child<QWidget>(&dialog, "spn_resizevalue")->isHidden());
    child<QComboBox>(&dialog, "cmb_captioncolor")->setCurrentIndex(1);
    QVERIFY(child<QWidget>(&dialog, "btn_captioncolor")->isHidden());
    click(&dialog, "btn_ok");
    QCOMPARE(options["resize_type"], 3);
    QCOMPARE(options.sval("resize_height"), QString("250 px"));
    QCOMPARE(options["caption_colortype"], 1);
    QCOMPARE(options.sval("caption_color"), QString("#123456"));
}

// A specified size excludes limit and adjust: both are unticked and disabled even though they were
// stored as 1. Releasing it enables them again but does not bring the old ticks back.
void TestOptionsDialog::specified_size_releases_limit_and_adjust()
{
    options.set("auto_fixed", 1);
    options.set("auto_limit", 1);
    options.set("auto_adjust", 1);
    OptionsDialog dialog(-1, nullptr);
    auto* limit = child<QCheckBox>(&dialog, "chk_autolimit");
    auto* adjust = child<QCheckBox>(&dialog, "chk_autoadjust");
    QVERIFY(!limit->isChecked() && !limit->isEnabled());
    QVERIFY(!adjust->isChecked() && !adjust->isEnabled());

    child<QCheckBox>(&dialog, "chk_autofixed")->click();
    QVERIFY(!limit->isChecked() && limit->isEnabled());
    QVERIFY(!adjust->isChecked() && adjust->isEnabled());
    QVERIFY(child<QWidget>(&dialog, "frm_autofixed")->isHidden());
    limit->click();
    QVERIFY(!child<QWidget>(&dialog, "frm_autolimit")->isHidden());
    click(&dialog, "btn_ok");
    QCOMPARE(options["auto_fixed"], 0);
    QCOMPARE(options["auto_limit"], 1);
    QCOMPARE(options["auto_adjust"], 0);

    // The limit option is still 1 from the OK above, so this dialog opens with all three options
    // on. OK without a single click has to store 0 for limit and adjust.
    options.set("auto_fixed", 1);
    options.set("auto_adjust", 1);
    OptionsDialog again(-1, nullptr);
    click(&again, "btn_ok");
    QCOMPARE(options["auto_limit"], 0);
    QCOMPARE(options["auto_adjust"], 0);
}

// The stored values mix units on purpose, so the reset has to replace the unit as well as the
// number: "-5 px+" becomes "100 %", and "25 px" becomes "0 %".
void TestOptionsDialog::trim_default_sets_the_coordinates()
{
    options.set("trim_minx", "25 px");
    options.set("trim_maxx", "80 %");
    options.set("trim_miny", "3 px");
    options.set("trim_maxy", "-5 px+");
    // Row 7 is the trim page, as the table in list_row_shows_its_page() has it.
    OptionsDialog dialog(7, nullptr);
    click(&dialog, "btn_trimreset");
    QCOMPARE(child<RichSpin>(&dialog, "spn_trimxmin")->spin()->text(), QString("0 %"));
    // Nothing is stored before OK.
    QCOMPARE(options.sval("trim_minx"), QString("25 px"));
    click(&dialog, "btn_ok");
    QCOMPARE(options.sval("trim_minx"), QString("0 %"));
    QCOMPARE(options.sval("trim_miny"), QString("0 %"));
    QCOMPARE(options.sval("trim_maxx"), QString("100 %"));
    QCOMPARE(options.sval("trim_maxy"), QString("100 %"));
}

void TestOptionsDialog::memorized_crops_are_listed()
{
    options.set("crop_2", "10;20;300;400");
    options.set("crop_9", "1;1;8;8");
    OptionsDialog dialog(5, nullptr);
    auto* text = child<QPlainTextEdit>(&dialog, "txt_memorized");
    QVERIFY(text->isReadOnly());
    // Every one of the nine slots ends its line with a newline, so splitting gives ten parts, the
    // last one empty. Slot n is found at index n - 1, and an unused slot shows just its label.
    const QStringList lines = text->toPlainText().split('\n');
    QCOMPARE(lines.size(), 10);
    QCOMPARE(lines[0], QString("Slot 1:  "));
    QCOMPARE(lines[1], QString("Slot 2:  10;20;300;400"));
    QCOMPARE(lines[8], QString("Slot 9:  1;1;8;8"));
    QCOMPARE(lines[9], QString());
}

// Widths of 3, 2 and 1 make the bands easy to locate from the corner: outer in pixels 0 to 2,
// middle in 3 and 4, inner in 5, and the black and white squares from 6 on.
void TestOptionsDialog::frame_sample_shows_the_bands()
{
    options.set("frame_outer_color", "#ff0000");
    options.set("frame_middle_color", "#00ff00");
    options.set("frame_inner_color", "#0000ff");
    options.set("frame_outer_width", 3);
    options.set("frame_middle_width", 2);
    options.set("frame_inner_width", 1);
    OptionsDialog dialog(13, nullptr);
    dialog.show();
    // The sample has to match the label's size, which is settled only once the window has been
    // laid out and exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* label = child<QLabel>(&dialog, "lbl_frame");
    QImage sample = label->pixmap(Qt::ReturnByValue).toImage();
    QCOMPARE(sample.size(), label->size());
    QCOMPARE(QColor(sample.pixel(0, 0)), QColor("#ff0000"));
    // Pixel 2 is the last of the outer band and pixel 3 the first of the middle one, so a width
    // that is off by one shows here.
    QCOMPARE(QColor(sample.pixel(2, 2)), QColor("#ff0000"));
    QCOMPARE(QColor(sample.pixel(3, 3)), QColor("#00ff00"));
    QCOMPARE(QColor(sample.pixel(5, 5)), QColor("#0000ff"));
    QVERIFY(QColor(sample.pixel(7, 6)) == Qt::white || QColor(sample.pixel(7, 6)) == Qt::black);
    // Past the painted squares the label's background shows, not noise.
    if (sample.width() > 210)
        QCOMPARE(QColor(sample.pixel(sample.width() - 1, 0)),
                 dialog.palette().color(QPalette::Window));

    // The widths on screen count at once.
    child<QSpinBox>(&dialog, "spn_outerwidth")->setValue(0);
    sample = label->pixmap(Qt::ReturnByValue).toImage();
    // With the outer width at 0 the middle band starts at the corner. The colour changes without
    // OK, so the sample follows the widgets and not the stored options.
    QCOMPARE(QColor(sample.pixel(0, 0)), QColor("#00ff00"));
}

void TestOptionsDialog::colour_buttons_pick_from_white_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("confirm");

    QTest::newRow("fill") << "btn_fillcolor" << "general_fillcolor" << true;
    QTest::newRow("outer band") << "btn_outercolor" << "frame_outer_color" << true;
    QTest::newRow("middle band") << "btn_middlecolor" << "frame_middle_color" << true;
    // The cancelled row expects the stored colour to stay on the button and to be written back by
    // OK.
    QTest::newRow("inner band, cancelled") << "btn_innercolor" << "frame_inner_color" << false;
    QTest::newRow("caption") << "btn_captioncolor" << "caption_color" << true;
}

void TestOptionsDialog::colour_buttons_pick_from_white()
{
    QFETCH(QString, button);
    QFETCH(QString, key);
    QFETCH(bool, confirm);

    // Any colour but white would do: it shows that the picker starts from white and not from the
    // button's present colour.
    options.set(key, "#808000");
    QColor offered;
    ModalAnswer::next([&offered, confirm](QWidget* modal) {
        auto* dialog = qobject_cast<QColorDialog*>(modal);
        offered = dialog->currentColor();
        // Given in capitals, while the button and the option are expected to have it in lower
        // case.
        dialog->setCurrentColor(QColor("#1A2B3C"));
        confirm ? dialog->accept() : dialog->reject();
    });
    OptionsDialog dialog(-1, nullptr);
    auto* pushed = child<QPushButton>(&dialog, button);
    // Most of these buttons are on pages that are not showing, and click() works regardless.
    pushed->click();
    QCOMPARE(offered, QColor(Qt::white));
    const QString shown = confirm ? "#1a2b3c" : "#808000";
    QCOMPARE(widget_value(pushed).toString(), shown);
    QVERIFY(pushed->toolTip().startsWith(shown + "      "));
    // Stored by OK only.
    QCOMPARE(options.sval(key), QString("#808000"));
    click(&dialog, "btn_ok");
    QCOMPARE(options.sval(key), shown);
}

void TestOptionsDialog::page_buttons_open_their_dialogs_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("opened");

    QTest::newRow("export naming") << "btn_export" << "ExportDialog";
    QTest::newRow("shortcut keys") << "btn_shortcuts" << "ShortcutDialog";
}

// Records the class and the parent of the modal that opens, then rejects it. The parent has to be
// the options dialog, which must still be open afterwards.
void TestOptionsDialog::page_buttons_open_their_dialogs()
{
    QFETCH(QString, button);
    QFETCH(QString, opened);

    QString seen;
    QWidget* seen_parent = nullptr;
    ModalAnswer::next([&seen, &seen_parent](QWidget* modal) {
        seen = modal->metaObject()->className();
        seen_parent = modal->parentWidget();
        qobject_cast<QDialog*>(modal)->reject();
    });
    OptionsDialog dialog(0, nullptr);
    dialog.show();
    click(&dialog, button);
    QCOMPARE(seen, opened);
    QCOMPARE(seen_parent, &dialog);
    QVERIFY(dialog.isVisible());
}

void TestOptionsDialog::folder_buttons_fill_their_fields()
{
    OptionsDialog dialog(2, nullptr);
    auto* external = child<QLineEdit>(&dialog, "txt_external");
    auto* tool = child<QLineEdit>(&dialog, "txt_toolfolder");
    QVERIFY(external->isReadOnly());
    QVERIFY(!tool->isReadOnly());
    // The first prompt is answered with the empty text left by init(), as if cancelled, and must
    // not clear the field. It still counts, which makes the total three.
    const QString before = external->text();
    click(&dialog, "btn_externalfolder");
    QCOMPARE(external->text(), before);
    host.folder_answer = "/srv/scans";
    click(&dialog, "btn_externalfolder");
    QCOMPARE(external->text(), QString("/srv/scans"));
    host.folder_answer = "/opt/tool";
    click(&dialog, "btn_toolfolder");
    QCOMPARE(tool->text(), QString("/opt/tool"));
    QCOMPARE(host.folders_asked, 3);
    click(&dialog, "btn_ok");
    QCOMPARE(options.sval("general_externalfolder"), QString("/srv/scans"));
    QCOMPARE(options.sval("tool_folder"), QString("/opt/tool"));
}

// Both options are 0, so position and size fields are shown and the two aspect boxes are hidden.
// The expected order depends on this choice.
void TestOptionsDialog::tab_order_follows_the_page()
{
    options.set("crop_type", 0);
    options.set("crop_align", 0);
    OptionsDialog dialog(4, nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The chain from the list through the page's widgets to OK and Cancel,
    // hidden ones included (Tab skips those by itself).
    QWidget* page = child<QWidget>(&dialog, "pg_fixed");
    QStringList chain;
    QWidget* widget = child<QWidget>(&dialog, "lst")->nextInFocusChain();
    // The focus chain is a ring, so without the limit of 200 steps the walk would go round for
    // ever if the OK button were not in it.
    for (int steps = 0; widget && widget->objectName() != "btn_ok" && steps < 200; ++steps) {
        QWidget* holder_widget = widget->parentWidget();
        // A unit spin box's button and spin box count as the field.
        const QString name = qobject_cast<RichSpin*>(holder_widget) ? holder_widget->objectName()
                                                                     : widget->objectName();
        // Keeps widgets of this page only, leaves out Qt's internal children, whose names start
        // with "qt_", and drops repeats. A unit spin box's parts all give the same name and so
        // appear as one entry.
        if (page->isAncestorOf(widget) && !name.startsWith("qt_") && !chain.contains(name))
            chain << name;
        widget = widget->nextInFocusChain();
    }
    // Shows that the walk ended at the button and not at the step limit, so the chain collected is
    // complete.
    QCOMPARE(widget->objectName(), QString("btn_ok"));
    // The aspect boxes are hidden: they are in the chain, where their last
    // position put them; the shown widgets follow the screen.
    QVERIFY(chain.contains("spn_cropwaspect"));
    QVERIFY(chain.contains("spn_crophaspect"));
    chain.removeAll("spn_cropwaspect");
    chain.removeAll("spn_crophaspect");
    QCOMPARE(chain, QStringList({"cmb_cropalign", "spn_cropx", "spn_cropy", "cmb_croptype",
                                 "spn_cropwidth", "spn_cropheight"}));
    QCOMPARE(child<QWidget>(&dialog, "btn_ok")->nextInFocusChain()->objectName(),
             QString("btn_cancel"));
}

// With a file listed, the button gives a warning instead of the folder prompt: the prompt count
// stays 0 and the field keeps its text.
void TestOptionsDialog::workspace_needs_an_empty_list()
{
    add_row();
    QString warned;
    ModalAnswer::next([&warned](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        warned = box->text();
        box->accept();
    });
    OptionsDialog dialog(0, nullptr);
    const QString before = child<QLineEdit>(&dialog, "txt_workspace")->text();
    click(&dialog, "btn_workspace");
    QCOMPARE(warned, QString("Workspace folder can only be changed when the file list is empty."));
    QCOMPARE(host.folders_asked, 0);
    QCOMPARE(child<QLineEdit>(&dialog, "txt_workspace")->text(), before);
}

// An empty button name means that the long path is stored before the dialog opens. Otherwise it
// arrives through the named button. The executable's field is tested in the stored form only.
void TestOptionsDialog::path_fields_show_the_start_of_their_path_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("button");

    QTest::newRow("workspace, stored") << 0 << "txt_workspace" << "workspace_folder" << "";
    QTest::newRow("workspace, browsed")
        << 0 << "txt_workspace" << "workspace_folder" << "btn_workspace";
    QTest::newRow("external source, stored")
        << 2 << "txt_external" << "general_externalfolder" << "";
    QTest::newRow("external source, browsed")
        << 2 << "txt_external" << "general_externalfolder" << "btn_externalfolder";
    QTest::newRow("tool folder, stored") << 2 << "txt_toolfolder" << "tool_folder" << "";
    QTest::newRow("tool folder, browsed")
        << 2 << "txt_toolfolder" << "tool_folder" << "btn_toolfolder";
    QTest::newRow("tool executable, stored") << 2 << "txt_toolcommand" << "tool_command" << "";
}

// A long path shows where it starts, whether it was stored or just chosen;
// the text is still the whole path.
void TestOptionsDialog::path_fields_show_the_start_of_their_path()
{
    QFETCH(int, page);
    QFETCH(QString, field);
    QFETCH(QString, key);
    QFETCH(QString, button);

    // Eight levels of 19 characters add 152 to the temporary folder's path, to make it longer than
    // the field can show.
    QString path = folder->path();
    for (int depth = 0; depth < 8; ++depth)
        path += "/a folder deep down";
    // The folder has to exist, because the workspace button takes a folder only if it can write
    // there.
    QVERIFY(QDir().mkpath(path));
    // In the browsed case the field starts with the short path, so the long one can only have come
    // from the prompt.
    options.set(key, button.isEmpty() ? path : folder->path());
    host.folder_answer = path;
    OptionsDialog dialog(page, nullptr);
    dialog.show();
    // How much text fits depends on the field's real width, which is known only after the window
    // has been laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    if (!button.isEmpty())
        click(&dialog, button);
    auto* edit = child<QLineEdit>(&dialog, field);
    QCOMPARE(edit->text(), path);
    // Makes sure the check after it means something: a path that fits whole would show its start
    // in any case.
    QVERIFY(PathShown::too_long_to_show_whole(edit));
    QVERIFY(PathShown::from_its_start(edit));
}

// A chosen name without a leading slash is created inside the temporary folder, one with a slash
// is used as it stands, and an empty one is a cancelled prompt.
void TestOptionsDialog::workspace_write_test_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<bool>("probe_there_before");
    QTest::addColumn<bool>("taken");

    QTest::newRow("writable") << "new" << false << true;
    QTest::newRow("probe folder already there") << "old" << true << true;
    // Folders cannot be made under /proc, even by root, so this row fails to write whichever user
    // runs the tests.
    QTest::newRow("cannot write") << "/proc/quorvane-workspace" << false << false;
    QTest::newRow("cancelled") << "" << false << false;
}

void TestOptionsDialog::workspace_write_test()
{
    QFETCH(QString, chosen);
    QFETCH(bool, probe_there_before);
    QFETCH(bool, taken);

    QString answer = chosen;
    if (!chosen.isEmpty() && !chosen.startsWith('/')) {
        answer = folder->path() + "/" + chosen;
        QVERIFY(QDir().mkpath(answer));
    }
    // The folder this test expects the dialog to make while trying the chosen place. It must be
    // gone afterwards, unless it was there before, in which case it must be left standing.
    const QString probe = answer + "/QuorvaneWorkspaceFolder";
    if (probe_there_before)
        QVERIFY(QDir().mkpath(probe));
    host.folder_answer = answer;

    QString warned;
    // Only the row that cannot write expects a box. A cancelled prompt has to end silently.
    if (!chosen.isEmpty() && !taken) {
        ModalAnswer::next([&warned](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            warned = box->text();
            box->accept();
        });
    }
    OptionsDialog dialog(0, nullptr);
    auto* field = child<QLineEdit>(&dialog, "txt_workspace");
    QVERIFY(field->isReadOnly());
    const QString before = field->text();
    click(&dialog, "btn_workspace");
    QCOMPARE(host.folders_asked, 1);
    QCOMPARE(field->text(), taken ? QDir::toNativeSeparators(answer) : before);
    // With the cursor at the start, a path too long for the field shows its beginning.
    QCOMPARE(field->cursorPosition(), 0);
    if (!chosen.isEmpty() && !taken)
        QCOMPARE(warned, QString("Cannot write to this folder. Please check permissions."));
    // The write test leaves only what was there.
    QCOMPARE(QDir(probe).exists(), probe_there_before);
    // The option takes the folder only by OK.
    QCOMPARE(options.sval("workspace_folder"), before);
}

// Supplies main() with an application object, which widgets need. The moc output is included below
// it because the test class, with its Q_OBJECT, is declared in a source file and not in a header.
QTEST_MAIN(TestOptionsDialog)
#include "tst_optionsdialog.moc"
