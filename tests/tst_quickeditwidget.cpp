/*
 * Drives a real QuickEditWidget, file table and canvas, with TestHost standing where the main
 * window would be. Selecting a row makes the host load its picture into the canvas and refresh the
 * panel; clicking a tool sends a command, whose title and text the ExecutorDialog observer appends
 * to the list that most tests compare. Dialogs block the click that opens them, so their answer is
 * queued through ModalAnswer beforehand. Pictures load in the background, and tests that look at
 * pixels wait for them first. init() builds everything anew for each test and data row, and
 * cleanup() takes it down in an order that respects who points at whom.
 */
#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGraphicsPixmapItem>
#include <QMenu>
#include <QToolButton>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "app/canvas.h"
#include "app/mainwindowinterface.h"
#include "app/table.h"
#include "executor/executordialog.h"
#include "foundation/logqueue.h"
#include "foundation/options.h"
#include "foundation/utility.h"
#include "dialogs/balancedialog.h"
#include "dialogs/cropdialog.h"
#include "dialogs/histogramdialog.h"
#include "dialogs/tonedialog.h"
#include "engine/xform.h"
#include "options/optionsdialog.h"
#include "quickedit/touchdialog.h"
#include "quickedit/touchview.h"
#include "quickedit/quickeditwidget.h"
#include "tests/fixtures/host/fakehost.h"
#include "tests/fixtures/loglines.h"
#include "tests/fixtures/modalanswer.h"
#include "tests/fixtures/titlebar.h"
#include "tests/fixtures/resetglobals.h"
#include "tests/fixtures/filedigest.h"

namespace {

// The main window as the panel and the executor's bridge see it: the real
// file table and canvas, a window with the layer tabs and the remove button,
// and file prompts that answer from the test.
class TestHost : public MainWindowInterface {
public:
    // These four are borrowed: init() points them at the objects the test class owns, again for
    // each test.
    Table* table = nullptr;
    Canvas* canvas = nullptr;
    QWidget* main = nullptr;
    QTabWidget* tabs = nullptr;
    // What the next save prompt returns. A test sets it before the click, and init() empties it.
    QString saveas_answer;
    // One entry for each save prompt, written as title, a bar and the suggested extension.
    QStringList saveas_asked;
    int groups_opened = 0;
    // A member because get_small_font() hands out a reference to it.
    QFont font;

    // --- MainWindowInterface
    QWidget* window_widget() override { return main; }
    const QFont& get_small_font() const override { return font; }
    QString prompt_for_folder(const QString&) override { return QString(); }
    QString prompt_for_open(const QString&) override { return QString(); }
    QStringList prompt_for_open_multiple(const QString&) override { return QStringList(); }
    QString prompt_for_saveas(const QString& title, QString ext) override
    {
        saveas_asked << title + "|" + ext;
        return saveas_answer;
    }
    void add_files(QList<QFileInfo>& files, const QString&) override
    {
        // The rows get a fresh id and an empty crop. The second argument of the method is not
        // used.
        for (const QFileInfo& file : files)
            table->new_row(file.absoluteFilePath(), table->get_id(), "");
    }
    int get_active_tab() override { return tabs->currentIndex(); }
    void set_visible_items() override {}
    void on_btn_editgroups_clicked() override { ++groups_opened; }
    // The executor's reload of the current row comes here, as it does to the
    // main window.
    void reload_current() override { show_current(); }

    // What the main window does when the selection changes: the canvas shows
    // the row's working copy (or source) with its crop.
    void show_current()
    {
        // Emptied first, so that with no current row the canvas is left without a picture.
        canvas->reset();
        const int row = table->current_row();
        if (row >= 0) {
            // The working copy wins as soon as its file exists. Tests use this by writing an image
            // to the target path before they select the row.
            const QString work = QFileInfo::exists(table->target(row)) ? table->target(row)
                                                                       : table->source(row);
            canvas->load(work, true);
            // The crop is set right after the load has been started, without waiting for the
            // picture to arrive.
            canvas->set_crop(string_to_rect(table->rect(row)));
        }
        // The panel is built after the table's signal is connected and goes before the table does,
        // so there are times when a selection change finds no panel.
        if (wnd_edit != nullptr)
            wnd_edit->refresh_states();
    }
};

// One command as the executor's observer reports it: the title of the progress dialog and the
// command text.
struct Sent {
    QString title;
    QString text;
};

void send_mouse(QWidget* widget, QEvent::Type type, const QPoint& pos, Qt::MouseButton button,
                Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    // The button that caused the event and the buttons held down are passed separately, because a
    // drag needs both: a move has no causing button but the left one held, and the release has it
    // the other way round. The event is delivered before the call returns.
    QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, buttons, modifiers);
    QApplication::sendEvent(widget, &event);
}

// Picks the entry text in the next item dialog and accepts it; then, when
// given, the button that answers the question that follows.
void choose_next_item(const QString& text,
                      QMessageBox::StandardButton answer = QMessageBox::NoButton)
{
    ModalAnswer::next([text, answer](QWidget* modal) {
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        // Another kind of dialog is left as it is, neither filled in nor closed.
        if (dialog == nullptr)
            return;
        // Queued before accept(), because the question can follow as soon as the item dialog has
        // closed.
        if (answer != QMessageBox::NoButton)
            ModalAnswer::press_next(answer);
        dialog->setTextValue(text);
        dialog->accept();
    });
}

} // namespace

// QtTest calls init() before and cleanup() after each test slot and each of its data rows. The
// objects held by the pointers below therefore live for one run, while the test object and its
// host live through them all.
class TestQuickEditWidget : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void keys_of_the_form();
    void one_command_buttons_data();
    void one_command_buttons();
    void enabling_data();
    void enabling();
    void tab_texts_data();
    void tab_texts();
    void edge_controls_follow_the_option_data();
    void edge_controls_follow_the_option();
    void spinners_follow_a_drawn_crop();
    void typed_value_moves_the_crop();
    void double_click_adds_a_crop();
    void previous_and_next_stop_at_the_ends();
    void copy_crop_then_paste_on_another_row();
    void paste_crop_needs_a_rectangle_data();
    void paste_crop_needs_a_rectangle();
    void pasted_image_keeps_the_copied_format();
    void pasted_image_skips_taken_names();
    void paste_without_workspace_writes_nothing();
    void save_as_onto_own_source_writes_nothing();
    void save_as_never_replaces_another_listed_source();
    void right_click_on_disabled_button_opens_its_page();
    void confirmed_page_runs_the_tool_data();
    void confirmed_page_runs_the_tool();
    void right_click_on_group_opens_the_groups();
    void shift_right_click_changes_the_key();
    void same_key_chosen_asks_nothing();
    void ctrl_right_click_clears_a_key();
    void no_tool_acts_while_the_picture_loads();
    void rotation_preview_shows_the_settled_value();
    void rotation_cancel_drops_the_preview_data();
    void rotation_cancel_drops_the_preview();
    void rotation_ok_drops_the_pending_preview();
    void rotation_command_text_data();
    void rotation_command_text();
    void rotation_of_several_rows_has_no_preview();
    void conversion_items_send_their_command_data();
    void conversion_items_send_their_command();
    void dust_reminder_comes_once();
    void mask_tab_after_a_clean_data();
    void mask_tab_after_a_clean();
    void touch_saves_the_accepted_retouch();
    void touch_cancelled_or_on_several_rows_changes_nothing();
    void picker_shows_and_hides_the_colour_button();
    void group_button_runs_the_active_group_data();
    void group_button_runs_the_active_group();
    void tool_dialogs_open_data();
    void tool_dialogs_open();
    void touch_and_rotation_wait_for_the_picture();
    void auto_crop_buttons_follow_their_options_data();
    void auto_crop_buttons_follow_their_options();
    void copy_view_takes_the_layer_of_the_tab_data();
    void copy_view_takes_the_layer_of_the_tab();
    void copy_image_under_crop_takes_only_the_crop();
    void failed_paste_shows_the_error_box();

private:
    // Adds a row for a new image file in the temporary folder.
    int add_row(const QString& name, const char* format, const QString& crop = QString(),
                QSize size = QSize(64, 48));
    // Replaces the selection. An empty list leaves nothing selected.
    void select(const QList<int>& rows);
    void wait_for_picture();
    // Adds a row for a flat grey PNG with dark 3 x 3 specks.
    int add_dusty_row(const QString& name, const QVector<QPoint>& specks);
    // Answers the next angle dialog with answer, handed the dialog.
    void answer_angle(std::function<void(QInputDialog*)> answer);
    // Finds a button of the form by its object name, or gives null when there is none of that
    // name.
    QAbstractButton* button(const QString& name) const;
    // Right-clicks the panel's widget as a user would (with the pointer on it).
    void right_click(QWidget* widget, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<Table> table;
    std::unique_ptr<Canvas> canvas;
    std::unique_ptr<QWidget> main;
    // This and the remove button are children of main and are deleted with it, so they are plain
    // pointers.
    QTabWidget* tabs = nullptr;
    QPushButton* remove = nullptr;
    std::unique_ptr<QuickEditWidget> panel;
    // Not rebuilt between tests: init() points it at the new objects and clears what it noted.
    TestHost host;
    std::unique_ptr<FakeHost> executor_host;
    // The commands of the current test in the order they were sent. Several tests check that it
    // stays empty.
    QList<Sent> sent;
};

void TestQuickEditWidget::init()
{
    folder = std::make_unique<QTemporaryDir>();
    QVERIFY(folder->isValid());
    // The options below are set after the reset, so it cannot undo them.
    reset_globals();
    options.set("workspace_folder", folder->path() + "/workspace");
    QDir().mkpath(folder->path() + "/workspace");
    // The two steps differ in number and unit on purpose for the expected texts: in "adjust_crop
    // -5%;-12px;5%;12px" it can be seen which value came from which option. The blank between
    // number and unit is gone in the command.
    options.set("adjust_horizontalstep", "5 %");
    options.set("adjust_verticalstep", "12 px");

    table = std::make_unique<Table>();
    table->setup();
    canvas = std::make_unique<Canvas>();
    canvas->resize(400, 300);
    main = std::make_unique<QWidget>();
    tabs = new QTabWidget(main.get());
    tabs->setObjectName("tab");
    // The order matters: index 0 is the working copy and index 1 the original. A mask tab, when
    // there is one, comes at index 2.
    tabs->addTab(new QWidget, "Copy");
    tabs->addTab(new QWidget, "Original");
    remove = new QPushButton(main.get());
    remove->setObjectName("btn_remove");
    host.table = table.get();
    host.canvas = canvas.get();
    host.main = main.get();
    host.tabs = tabs;
    host.saveas_answer.clear();
    host.saveas_asked.clear();
    host.groups_opened = 0;
    // Has to come before the panel is built, so that the panel and the executor find this test's
    // table and canvas.
    set_view_globals(table.get(), canvas.get());
    main_window_interface = &host;
    executor_host = std::make_unique<FakeHost>(tabs);
    ExecutorHost::install(executor_host.get());
    // No receiver is named, so the connection lasts as long as the table and ends when cleanup()
    // deletes it.
    QObject::connect(table.get(), &Table::itemSelectionChanged, [this] { host.show_current(); });

    window = std::make_unique<QWidget>();
    // The panel has two owners: this pointer and its parent window. That is why cleanup() must
    // reset the panel before the window.
    panel = std::make_unique<QuickEditWidget>(window.get());
    wnd_edit = panel.get();
    window->resize(320, 520);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    // Cleared and observed after the panel has been set up, so that the list starts with what the
    // test itself causes.
    sent.clear();
    ExecutorDialog::set_observer(
        [this](const QString& title, const QString& text) { sent.append({title, text}); });
}

void TestQuickEditWidget::cleanup()
{
    // First of all, so that nothing that happens while the objects go down is added to the list.
    ExecutorDialog::set_observer(nullptr);
    // Cleared before the panel is deleted: a selection change during the rest of the clean-up
    // would otherwise make show_current() call a panel that is gone.
    wnd_edit = nullptr;
    // Before its parent window. In the other order the window would delete its child, and the
    // pointer would then delete it a second time.
    panel.reset();
    window.reset();
    // Taken out of use before the object itself is deleted in the next step.
    ExecutorHost::install(nullptr);
    executor_host.reset();
    clear_view_globals();
    canvas.reset();
    table.reset();
    main.reset();
    // Deletes the files on disk, so it waits until the table and canvas that work with them are
    // gone.
    folder.reset();
}

int TestQuickEditWidget::add_row(const QString& name, const char* format, const QString& crop,
                                 QSize size)
{
    const QString path = folder->path() + "/" + name;
    // A single flat colour, which copy_view_takes_the_layer_of_the_tab() expects again as the
    // colour of the source.
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(200, 120, 40));
    // The format is passed explicitly, so the name may carry a different suffix or none, as the
    // tab text rows need. The result is the index of the new row, or -1 when the image could not
    // be written.
    if (!image.save(path, format))
        return -1;
    return table->new_row(path, table->get_id(), crop);
}

void TestQuickEditWidget::select(const QList<int>& rows)
{
    // Cleared first, so that the new rows do not add to an earlier selection. The change reaches
    // the host through the table's signal, which starts loading the picture; it may still be
    // loading when this returns.
    table->select_none();
    table->select_rows(rows.toVector());
}

void TestQuickEditWidget::wait_for_picture()
{
    // Runs the event loop while it waits, which lets the loaded picture arrive. A timeout marks
    // the test as failed but returns from this helper alone, not from the test that called it.
    QTRY_VERIFY(!canvas->is_loading());
}

QAbstractButton* TestQuickEditWidget::button(const QString& name) const
{
    return panel->findChild<QAbstractButton*>(name);
}

void TestQuickEditWidget::right_click(QWidget* widget, Qt::KeyboardModifiers modifiers)
{
    const QPoint centre = widget->rect().center();
    // The events carry a position of their own; the real pointer is moved as well, for code that
    // asks where it is.
    QCursor::setPos(widget->mapToGlobal(centre));
    QTest::mousePress(widget, Qt::RightButton, modifiers, centre);
    QTest::mouseRelease(widget, Qt::RightButton, modifiers, centre);
}

void TestQuickEditWidget::keys_of_the_form()
{
    // Setting a button's text resets its key: the form's keys must survive
    // the form's own set-up.
    const QList<QPair<QString, QString>> keys = {
        {"btn_export", "Ctrl+S"},    {"btn_restore", "Ctrl+Z"},      {"btn_launch", "Ctrl+L"},
        {"btn_rotateleft", "Q"},     {"btn_rotateright", "W"},       {"btn_fliphorizontal", "A"},
        {"btn_flipvertical", "S"},   {"btn_applycrop", "Space"},     {"btn_addcrop", "Ins"},
        {"btn_removecrop", "Backspace"}, {"btn_autodark", "Z"},      {"btn_autolight", "X"},
        {"btn_cropfixed", "C"},      {"btn_croptrim", "V"},          {"btn_cropreshape", ""},
        {"btn_copycropcoords", "Ctrl+C"}, {"btn_pastecropcoords", "Ctrl+V"},
        {"btn_pick", "P"},           {"btn_copycropimage", "Ctrl+Shift+X"},
        {"btn_copyview", "Ctrl+Shift+C"}, {"btn_correcttilt", "E"},
        {"btn_pasteimage", "Ctrl+Shift+V"}, {"btn_dotclean", ""},
    };
    for (const auto& key : keys) {
        QAbstractButton* b = button(key.first);
        QVERIFY2(b != nullptr, qPrintable(key.first));
        // The portable form does not change with the platform or language, so the table above can
        // hold plain strings.
        QCOMPARE(b->shortcut().toString(QKeySequence::PortableText), key.second);
    }
    // On this platform the tips keep the Ctrl name.
    QCOMPARE(panel->ui.btn_restore->toolTip(), QString("Restore From Original ( Ctrl+Z )"));
    // Counts the tool buttons of the whole form. Adding one to the form or removing one means
    // changing this number.
    QCOMPARE(panel->findChildren<QToolButton*>().size(), 58);
    // Every tool shows its picture; only the single-dot cleaner is a letter.
    for (QToolButton* tool : panel->findChildren<QToolButton*>()) {
        if (tool != panel->ui.btn_dotclean)
            QVERIFY2(!tool->icon().pixmap(16, 16).isNull(), qPrintable(tool->objectName()));
    }
    // isHidden() tells whether the button itself was hidden, whatever the state of its parents.
    QVERIFY(panel->ui.btn_dotclean->isHidden());
}

void TestQuickEditWidget::one_command_buttons_data()
{
    // Each row clicks one button and names the one command it must send. Buttons that work on an
    // existing crop set with_crop, as they would be disabled without it.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("with_crop");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    // The button's name also serves as the name of the data row, so a failure says which button it
    // was.
    const auto row = [](const char* name, bool crop, const char* title, const char* text) {
        QTest::newRow(name) << QString(name) << crop << QString(title) << QString(text);
    };
    row("btn_restore", false, "Restoring From Originals", "restore");
    row("btn_rotateleft", false, "Rotating", "rotate -90");
    row("btn_rotateright", false, "Rotating", "rotate 90");
    row("btn_fliphorizontal", false, "Flipping Horizontally", "flip horizontal");
    row("btn_flipvertical", false, "Flipping Vertically", "flip vertical");
    row("btn_resize", false, "Resizing", "resize");
    row("btn_applycrop", true, "Applying Crop", "apply_crop");
    // Adding a crop starts with the whole picture, given in per cent so that it suits pictures of
    // different sizes.
    row("btn_addcrop", false, "Adding Crop", "set_crop 0;0;100%;100%");
    row("btn_removecrop", true, "Removing Crop", "remove_crop");
    row("btn_autodark", false, "Detecting Dark Colored Margins", "detect_crop dark");
    row("btn_autolight", false, "Detecting Light Colored Margins", "detect_crop light");
    row("btn_autodocument", false, "Detecting Document Crops", "detect_crop document");
    row("btn_cropfixed", false, "Applying Fixed Crop", "fixed_crop");
    row("btn_croptrim", true, "Trimming Crop", "trim_crop");
    row("btn_cropreshape", true, "Reshaping Crop", "reshape_crop");
    // The four values move the left, top, right and bottom edge. Growing moves left and top by
    // negative steps and right and bottom by positive ones; shrinking turns the four signs round.
    row("btn_grow", true, "Growing Crop", "adjust_crop -5%;-12px;5%;12px");
    row("btn_shrink", true, "Shrinking Crop", "adjust_crop 5%;12px;-5%;-12px");
    // A single edge moves and the other three values are 0, so the crop changes its size.
    row("btn_westleft", true, "Adjusting Crop", "adjust_crop -5%;0;0;0");
    row("btn_westright", true, "Adjusting Crop", "adjust_crop 5%;0;0;0");
    row("btn_eastleft", true, "Adjusting Crop", "adjust_crop 0;0;-5%;0");
    row("btn_eastright", true, "Adjusting Crop", "adjust_crop 0;0;5%;0");
    row("btn_northup", true, "Adjusting Crop", "adjust_crop 0;-12px;0;0");
    row("btn_northdown", true, "Adjusting Crop", "adjust_crop 0;12px;0;0");
    row("btn_southup", true, "Adjusting Crop", "adjust_crop 0;0;0;-12px");
    row("btn_southdown", true, "Adjusting Crop", "adjust_crop 0;0;0;12px");
    // The move buttons shift two opposite edges by the same step: with -12px for top and bottom
    // the crop goes up and keeps its height.
    row("btn_northmove", true, "Adjusting Crop", "adjust_crop 0;-12px;0;-12px");
    row("btn_southmove", true, "Adjusting Crop", "adjust_crop 0;12px;0;12px");
    row("btn_eastmove", true, "Adjusting Crop", "adjust_crop 5%;0;5%;0");
    row("btn_westmove", true, "Adjusting Crop", "adjust_crop -5%;0;-5%;0");
    row("btn_rgbnormalize", false, "Recoloring", "recolor normalize");
    row("btn_colornegate", false, "Negating Colors", "recolor negate");
    row("btn_frame", false, "Adding Frame", "frame");
    row("btn_caption", false, "Adding Caption", "caption");
    row("btn_fill", true, "Filling Crop", "fill");
    row("btn_correcttilt", false, "Correcting Tilt", "untilt");
}

void TestQuickEditWidget::one_command_buttons()
{
    QFETCH(QString, name);
    QFETCH(bool, with_crop);
    QFETCH(QString, title);
    QFETCH(QString, text);

    // The panel was built before this option was set, so its edge frame is shown by hand as well.
    options.set("display_edgecontrols", 1);
    panel->ui.frm_edges->show();
    const int row = add_row("one.png", "PNG", with_crop ? "8;8;40;30" : "");
    select({row});
    QAbstractButton* b = button(name);
    QVERIFY(b != nullptr);
    // click() does nothing on a disabled button. Checked first, this tells a wrongly disabled tool
    // from one that sends no command.
    QVERIFY2(b->isEnabled(), "the button can be clicked for this row");
    b->click();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].title, title);
    QCOMPARE(sent[0].text, text);
}

void TestQuickEditWidget::enabling_data()
{
    // The first column is how many of three rows are selected, and with_crop gives all three a
    // crop. The lists hold object names of buttons, frames and spin boxes.
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("with_crop");
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<QStringList>("disabled");

    // Pasting an image needs no row, so it stays usable here while the file, transform, crop and
    // colour frames are disabled.
    QTest::newRow("none") << 0 << false
                          << QStringList{"btn_pasteimage", "btn_dotclean", "frm_tools"}
                          << QStringList{"frm_file", "frm_xform", "frm_crop", "frm_colors",
                                         "btn_export", "btn_addcrop", "btn_rotateleft",
                                         "btn_copyview", "btn_frame", "btn_clean", "btn_touch",
                                         "btn_group"};
    QTest::newRow("one without crop")
        << 1 << false
        << QStringList{"btn_addcrop", "btn_saveas", "btn_next", "btn_autodark", "btn_pastecropcoords",
                       "btn_copyview", "btn_colortone", "btn_pick", "btn_touch", "btn_rotateleft"}
        << QStringList{"btn_removecrop", "spn_x", "spn_w", "btn_croptrim", "btn_grow",
                       "frm_adjust", "btn_fill", "btn_copycropcoords", "btn_copycropimage"};
    // Adding a crop is the one tool in this list that a present crop rules out.
    QTest::newRow("one with crop")
        << 1 << true
        << QStringList{"btn_removecrop", "spn_x", "spn_y", "spn_w", "spn_h", "btn_croptrim",
                       "btn_cropreshape", "btn_grow", "btn_shrink", "btn_westmove", "btn_fill",
                       "btn_copycropcoords", "btn_copycropimage"}
        << QStringList{"btn_addcrop"};
    // Tools that can be applied row by row stay usable, and adding and removing a crop are both
    // offered. What concerns a single picture, such as the coordinates, the tone dialogs and the
    // picker, is disabled.
    QTest::newRow("many")
        << 2 << true
        << QStringList{"btn_addcrop", "btn_removecrop", "btn_croptrim", "btn_cropreshape",
                       "btn_grow", "btn_shrink", "btn_fill", "frm_adjust", "btn_touch",
                       "btn_export", "btn_restore", "btn_autodark", "btn_frame", "btn_group"}
        << QStringList{"btn_copycropcoords", "spn_x", "spn_h", "btn_copycropimage", "btn_saveas",
                       "btn_launch", "btn_explore", "btn_next", "btn_previous", "btn_copyview",
                       "btn_colortone", "btn_colorbalance", "btn_histogram", "btn_pick"};
}

void TestQuickEditWidget::enabling()
{
    QFETCH(int, selected);
    QFETCH(bool, with_crop);
    QFETCH(QStringList, enabled);
    QFETCH(QStringList, disabled);

    options.set("display_edgecontrols", 1);
    panel->ui.frm_edges->show();
    const QString crop = with_crop ? "4;4;20;20" : "";
    QList<int> rows;
    // Three rows are made whatever the number selected, so that "many" is still a part of the list
    // and "none" is not an empty table.
    for (int i = 0; i < 3; ++i)
        rows << add_row(QString("r%1.png").arg(i), "PNG", crop);
    select(rows.mid(0, selected));
    // Called directly as well: with no row to select, the table need not report a change that
    // would refresh the panel.
    panel->refresh_states();

    for (const QString& name : enabled) {
        // Searched as a plain QWidget, since the names are not all buttons.
        QWidget* w = panel->findChild<QWidget*>(name);
        QVERIFY2(w != nullptr, qPrintable(name));
        // isEnabled() is also false for a child of a disabled frame, so it does not matter here
        // which of the two was switched off.
        QVERIFY2(w->isEnabled(), qPrintable(name + " should be usable"));
    }
    for (const QString& name : disabled) {
        QWidget* w = panel->findChild<QWidget*>(name);
        QVERIFY2(w != nullptr, qPrintable(name));
        QVERIFY2(!w->isEnabled(), qPrintable(name + " should be unusable"));
    }
    // This button lies in the main window, outside the panel, and yet the panel's refresh has to
    // keep it in step.
    QCOMPARE(remove->isEnabled(), selected > 0);
}

void TestQuickEditWidget::tab_texts_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("source_format");
    // An empty format means that no working copy is written.
    QTest::addColumn<QByteArray>("copy_format");
    QTest::addColumn<QString>("copy_tab");
    QTest::addColumn<QString>("original_tab");

    // The original tab takes the suffix just as the file name spells it, here in capitals, while
    // the copy tab follows the format of the working copy.
    QTest::newRow("JPG source, PNG copy")
        << "IMG_1.JPG" << QByteArray("JPEG") << QByteArray("PNG") << "Copy - PNG"
        << "Original - JPG";
    // Without a working copy both tabs name the source's type.
    QTest::newRow("tif source, no copy")
        << "scan.tif" << QByteArray("TIFF") << QByteArray() << "Copy - tif" << "Original - tif";
    // With no suffix to show, the name comes from the image format instead: a JPEG file called
    // "scan" gives "jpeg".
    QTest::newRow("no suffix")
        << "scan" << QByteArray("JPEG") << QByteArray() << "Copy - jpeg" << "Original - jpeg";
}

void TestQuickEditWidget::tab_texts()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, source_format);
    QFETCH(QByteArray, copy_format);
    QFETCH(QString, copy_tab);
    QFETCH(QString, original_tab);

    const int row = add_row(source, source_format.constData());
    QVERIFY(row >= 0);
    if (!copy_format.isEmpty()) {
        QImage copy(10, 10, QImage::Format_RGB32);
        copy.fill(Qt::white);
        // Written at the path where the table expects the working copy, before the row is
        // selected, with the format set by the data row.
        QVERIFY(copy.save(table->target(row), copy_format.constData()));
    }
    select({row});
    panel->refresh_states();
    QCOMPARE(tabs->tabText(0), copy_tab);
    QCOMPARE(tabs->tabText(1), original_tab);
    QCOMPARE(panel->ui.lbl_file->text(), "<b>File:</b> " + table->source(row));
    QCOMPARE(panel->ui.lbl_file->toolTip(), table->source(row));

    // With nothing selected the tab texts must be emptied and the label must fall back to its bare
    // heading, not keep the last file.
    select({});
    panel->refresh_states();
    QCOMPARE(tabs->tabText(0), QString());
    QCOMPARE(tabs->tabText(1), QString());
    QCOMPARE(panel->ui.lbl_file->text(), QString("<b>File</b>"));
}

void TestQuickEditWidget::edge_controls_follow_the_option_data()
{
    // The stored value may be something other than 0 or 1; the shown column says how the panel
    // must read it.
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("shown");

    QTest::newRow("2") << QVariant(2) << true;
    QTest::newRow("1") << QVariant(1) << true;
    QTest::newRow("0") << QVariant(0) << false;
    QTest::newRow("garbage") << QVariant("x") << false;
}

void TestQuickEditWidget::edge_controls_follow_the_option()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, shown);

    options.set("display_edgecontrols", stored);
    // The option is read while a panel is being built, so a second one is made after storing the
    // value.
    QuickEditWidget fresh(window.get());
    // The global has to name the test's own panel, since the second one is gone when this method
    // ends.
    wnd_edit = panel.get();
    QCOMPARE(fresh.ui.frm_edges->isHidden(), !shown);
    // The option is tidied on the way: a stored 2 becomes 1, and the text "x" becomes 0.
    QCOMPARE(options["display_edgecontrols"], shown ? 1 : 0);
    const QIcon expected(shown ? ":/icons/double_up.png" : ":/icons/double_down.png");
    // Without this check two missing pictures would compare as equal and the test would pass with
    // no icon at all.
    QVERIFY(!expected.pixmap(16, 16).isNull());
    QCOMPARE(fresh.ui.btn_edges->icon().pixmap(16, 16).toImage(),
             expected.pixmap(16, 16).toImage());
}

void TestQuickEditWidget::spinners_follow_a_drawn_crop()
{
    // Shown for real, because the drag below goes through the view's mapping between widget and
    // picture positions.
    canvas->show();
    QVERIFY(QTest::qWaitForWindowExposed(canvas.get()));
    const int row = add_row("draw.png", "PNG", "", QSize(200, 150));
    select({row});
    wait_for_picture();

    QWidget* viewport = canvas->viewport();
    // The half aims at the middle of a pixel, away from the border where rounding could go either
    // way.
    const QPoint from = canvas->mapFromScene(QPointF(40.5, 30.5));
    const QPoint to = canvas->mapFromScene(QPointF(120.5, 90.5));
    // Mapped back again: widget positions are whole numbers, so on a scaled view the picture pixel
    // that is really hit can differ from the one aimed at. The expected crop is built from these
    // values.
    const QPoint start = canvas->to_scene(from);
    const QPoint end = canvas->to_scene(to);
    QVERIFY(end.x() - start.x() > 20 && end.y() - start.y() > 20);
    // A crop is drawn by dragging with the left button while Ctrl is held: press, move and release
    // carry the same modifier.
    send_mouse(viewport, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton,
               Qt::ControlModifier);
    send_mouse(viewport, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
    send_mouse(viewport, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton,
               Qt::ControlModifier);

    // A QRect made from two corners includes both: from 40 to 120 the width is 81, and the right
    // edge, shown as X2 in the tip, is 120 again.
    const QRect crop(start, end);
    QCOMPARE(canvas->get_crop(), crop);
    QCOMPARE(panel->ui.spn_x->value(), crop.left());
    QCOMPARE(panel->ui.spn_y->value(), crop.top());
    QCOMPARE(panel->ui.spn_w->value(), crop.width());
    QCOMPARE(panel->ui.spn_h->value(), crop.height());
    QCOMPARE(panel->ui.spn_w->toolTip(), QString("X2 : %1").arg(end.x()));
    QCOMPARE(panel->ui.spn_h->toolTip(), QString("Y2 : %1").arg(end.y()));
    // The drawn crop has also reached the table, in the same text form that rows are created with.
    QCOMPARE(table->rect(row), rect_to_string(crop));
    // The drawn crop enables the crop tools at once.
    QVERIFY(panel->ui.spn_x->isEnabled());
    QVERIFY(panel->ui.btn_removecrop->isEnabled());

    // No crop shown: the spin boxes clamp, and no change slot writes back.
    canvas->set_crop(QRect());
    panel->update_spinners();
    // The empty crop has width 0, but the box cannot go below 8. The tip is worked out from the
    // crop itself, and a null QRect has its right and bottom edge at -1.
    QCOMPARE(panel->ui.spn_w->value(), 8);
    QCOMPARE(panel->ui.spn_w->toolTip(), QString("X2 : -1"));
    QCOMPARE(panel->ui.spn_h->toolTip(), QString("Y2 : -1"));
    // Had the 8 gone back through the change slot, the row would now hold a crop that nobody drew.
    QCOMPARE(table->rect(row), QString());
    // Signals held back during the update must flow again, or later typing would not reach the
    // canvas.
    QVERIFY(!panel->ui.spn_x->signalsBlocked());
}

void TestQuickEditWidget::typed_value_moves_the_crop()
{
    const int row = add_row("type.png", "PNG", "10;10;50;40", QSize(200, 150));
    // Starts from 1, so that the 2 expected after typing must come from the edit.
    table->set_crop_state(row, 1);
    select({row});
    wait_for_picture();
    QCOMPARE(panel->ui.spn_x->value(), 10);

    QSpinBox* spin = panel->ui.spn_x;
    spin->setFocus();
    // Selects the old 10, so that the typed digits replace it instead of being added to it.
    spin->selectAll();
    QTest::keyClicks(spin, "25");
    // Changing X moves the crop and keeps its width: it is still 50 wide, now starting at 25.
    QCOMPARE(canvas->get_crop(), QRect(25, 10, 50, 40));
    QCOMPARE(table->rect(row), QString("25;10;50;40"));
    QCOMPARE(table->crop_state(row), QString("2"));

    // A width beyond the image goes to the canvas as typed.
    panel->ui.spn_w->setValue(5000);
    QCOMPARE(canvas->get_crop().width(), 5000);
    // The last column is counted from the moved left edge: 25 + 5000 - 1 = 5024.
    QCOMPARE(panel->ui.spn_w->toolTip(), QString("X2 : 5024"));
}

void TestQuickEditWidget::double_click_adds_a_crop()
{
    const int row = add_row("double.png", "PNG", "", QSize(90, 70));
    select({row});
    wait_for_picture();
    // There is no crop yet, so a double click on the picture does the same as the Add Crop button.
    QTest::mouseDClick(canvas->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    QVERIFY(!sent.isEmpty());
    QCOMPARE(sent.last().title, QString("Adding Crop"));
    QCOMPARE(sent.last().text, QString("set_crop 0;0;100%;100%"));
    // The command speaks in per cent, but the table stores pixels: 100% of a 90 x 70 picture gives
    // 90;70.
    QCOMPARE(table->rect(row), QString("0;0;90;70"));
    QCOMPARE(table->crop_state(row), QString("2"));
}

void TestQuickEditWidget::previous_and_next_stop_at_the_ends()
{
    for (int i = 0; i < 3; ++i)
        add_row(QString("step%1.png").arg(i), "PNG");
    // Goes 0, then 0 again at the upper end, 1, 2, 2 again at the lower end, and back to 1. The
    // selection must not wrap round or become empty.
    select({0});
    panel->ui.btn_previous->click();
    QCOMPARE(table->selected_rows(), QList<int>{0});
    panel->ui.btn_next->click();
    panel->ui.btn_next->click();
    QCOMPARE(table->selected_rows(), QList<int>{2});
    panel->ui.btn_next->click();
    QCOMPARE(table->selected_rows(), QList<int>{2});
    panel->ui.btn_previous->click();
    QCOMPARE(table->selected_rows(), QList<int>{1});
    // Moving through the list changes the selection and nothing else, so no command is sent.
    QCOMPARE(sent.size(), 0);
}

void TestQuickEditWidget::copy_crop_then_paste_on_another_row()
{
    const int first = add_row("first.png", "PNG", "10;20;30;24", QSize(100, 80));
    const int second = add_row("second.png", "PNG", "", QSize(100, 80));
    select({first});
    panel->ui.btn_copycropcoords->click();
    // The clipboard holds plain text in the form the table stores: left, top, width, height.
    QCOMPARE(QApplication::clipboard()->text(), QString("10;20;30;24"));

    select({second});
    wait_for_picture();
    panel->ui.btn_pastecropcoords->click();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].title, QString("Pasting Crop Coordinates"));
    QCOMPARE(sent[0].text, QString("paste_crop"));
    QCOMPARE(table->rect(second), QString("10;20;30;24"));
    QCOMPARE(table->crop_state(second), QString("2"));
    // After the command the new crop shows on the canvas and in the spin boxes without selecting
    // the row again.
    QCOMPARE(canvas->get_crop(), QRect(10, 20, 30, 24));
    QCOMPARE(panel->ui.spn_y->value(), 20);
}

void TestQuickEditWidget::paste_crop_needs_a_rectangle_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<bool>("runs");

    // Larger than the 64 x 48 picture and still sent: the button looks at the form of the text,
    // not at whether it fits the image.
    QTest::newRow("rectangle") << "10;20;300;400" << true;
    // Four numbers, but an empty rectangle, which is refused just like a text with a missing part
    // or with letters.
    QTest::newRow("no size") << "10;20;0;0" << false;
    QTest::newRow("three parts") << "10;20;300" << false;
    QTest::newRow("letters") << "a;b;c;d" << false;
}

void TestQuickEditWidget::paste_crop_needs_a_rectangle()
{
    QFETCH(QString, clipboard);
    QFETCH(bool, runs);

    select({add_row("paste.png", "PNG")});
    QApplication::clipboard()->setText(clipboard);
    panel->ui.btn_pastecropcoords->click();
    QCOMPARE(sent.size(), runs ? 1 : 0);
}

void TestQuickEditWidget::pasted_image_keeps_the_copied_format()
{
    // The suffix is JPG, yet the pasted file gets the suffix JPEG: the format name is carried
    // over, not the spelling of the source's name.
    const int row = add_row("a.JPG", "JPEG", "", QSize(40, 30));
    select({row});
    wait_for_picture();
    panel->ui.btn_copyview->click();
    QCOMPARE(QApplication::clipboard()->image().size(), QSize(40, 30));

    const QString clipboard_folder = folder->path() + "/workspace/clipboard";
    panel->ui.btn_pasteimage->click();
    // In native form, because it is compared with the table's path as text below.
    const QString first = QDir::toNativeSeparators(clipboard_folder + "/clipboard_001.JPEG");
    QVERIFY2(QFileInfo::exists(first), qPrintable(first));
    QCOMPARE(QImageReader::imageFormat(first), QByteArray("jpeg"));
    QCOMPARE(table->row_count(), 2);
    QCOMPARE(table->source(1), first);
    // The pasted file becomes the selection, in place of the row it was copied from.
    QCOMPARE(table->selected_rows(), QList<int>{1});

    // The same image again takes the next number.
    panel->ui.btn_pasteimage->click();
    QVERIFY(QFileInfo::exists(clipboard_folder + "/clipboard_002.JPEG"));
    QCOMPARE(table->row_count(), 3);

    // An image from another program is written as PNG.
    QImage other(12, 12, QImage::Format_RGB32);
    other.fill(Qt::blue);
    // Setting the clipboard from here ends the link to the copied row, so its format no longer
    // applies. The number starts at 001 again because that name with the png suffix is still free.
    QApplication::clipboard()->setImage(other);
    panel->ui.btn_pasteimage->click();
    QVERIFY(QFileInfo::exists(clipboard_folder + "/clipboard_001.png"));

    // Text on the clipboard pastes nothing.
    QApplication::clipboard()->setText("not an image");
    panel->ui.btn_pasteimage->click();
    // The first row and three pasted images make four, and the text has added none.
    QCOMPARE(table->row_count(), 4);
}

void TestQuickEditWidget::pasted_image_skips_taken_names()
{
    const QString clipboard_folder = folder->path() + "/workspace/clipboard";
    QVERIFY(QDir().mkpath(clipboard_folder));
    QImage taken(4, 4, QImage::Format_RGB32);
    taken.fill(Qt::red);
    // On disk but not listed.
    QVERIFY(taken.save(clipboard_folder + "/clipboard_001.png"));
    // Listed, but its file is gone.
    table->new_row(clipboard_folder + "/clipboard_002.png", table->get_id(), "");

    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::green);
    QApplication::clipboard()->setImage(image);
    panel->ui.btn_pasteimage->click();
    // 001 is taken on disk and 002 in the table, so 003 is the first name that is free in both
    // places.
    QVERIFY(QFileInfo::exists(clipboard_folder + "/clipboard_003.png"));
    QVERIFY(!QFileInfo::exists(clipboard_folder + "/clipboard_002.png"));
    // The listed 002 and the new 003. The file found on disk has not been added to the list.
    QCOMPARE(table->row_count(), 2);
}

void TestQuickEditWidget::paste_without_workspace_writes_nothing()
{
    // An empty workspace is none: "" + "/clipboard" would be the root's.
    options.set("workspace_folder", "");
    // Its files are listed before and after, so that a file written to the root's folder shows,
    // even on a machine where that folder already exists.
    const QDir root_folder("/clipboard");
    const QStringList in_root = root_folder.entryList(QDir::Files);
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::green);
    QApplication::clipboard()->setImage(image);
    struct Box {
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
    };
    // Shared with the answer, so the record stays valid for as long as either of them holds it.
    auto box = std::make_shared<Box>();
    ModalAnswer::next([box](QWidget* modal) {
        auto* message = qobject_cast<QMessageBox*>(modal);
        if (message == nullptr)
            return;
        *box = {message->windowTitle(), message->text(), message->icon()};
        message->accept();
    });
    panel->ui.btn_pasteimage->click();
    QCOMPARE(box->title, QString("Error"));
    QCOMPARE(box->text, QString("Could not save clipboard image to clipboard_001.png"));
    QCOMPARE(box->icon, QMessageBox::Critical);
    QCOMPARE(table->row_count(), 0);
    QCOMPARE(root_folder.entryList(QDir::Files), in_root);
    // Nor may the image land in a folder below the current directory.
    QVERIFY(!QFileInfo::exists("clipboard/clipboard_001.png"));
}

void TestQuickEditWidget::save_as_onto_own_source_writes_nothing()
{
    const int row = add_row("own.jpg", "JPEG", "", QSize(30, 20));
    const QString source = table->source(row);
    // The digest shows changed contents and the time shows a rewrite with the same contents. Both
    // must stay as they were.
    const QByteArray before = file_digest(source);
    const QDateTime modified = QFileInfo(source).lastModified();
    select({row});
    host.saveas_answer = source;
    panel->ui.btn_saveas->click();
    // The suggested extension is the format name jpeg, although the file ends in jpg.
    QCOMPARE(host.saveas_asked, QStringList{"Select Destination File|jpeg"});
    QCOMPARE(file_digest(source), before);
    QCOMPARE(QFileInfo(source).lastModified(), modified);
    // Choosing the row's own source is passed over quietly, without a warning in the log.
    QVERIFY(!LogQueue::take_warning());

    // Elsewhere it writes the image.
    host.saveas_answer = folder->path() + "/copy.jpg";
    panel->ui.btn_saveas->click();
    QVERIFY(QFileInfo::exists(host.saveas_answer));
}

// Save As goes through the export writer's check: a name that reaches
// another row's source, here through a link to their folder, writes nothing.
void TestQuickEditWidget::save_as_never_replaces_another_listed_source()
{
    const int row = add_row("own.jpg", "JPEG", "", QSize(30, 20));
    const QString other = table->source(add_row("other.jpg", "JPEG", "", QSize(50, 40)));
    // The link L leads back to the folder itself, so L/other.jpg and other.jpg are one file under
    // two paths. Comparing the paths as text would not notice that.
    QVERIFY(QFile::link(folder->path(), folder->path() + "/L"));
    const QByteArray before = file_digest(other);
    select({row});
    // Empties the log of what came earlier, so that the lines compared below come from the save.
    take_log();
    const QString name = folder->path() + "/L/other.jpg";
    host.saveas_answer = name;
    panel->ui.btn_saveas->click();
    QCOMPARE(file_digest(other), before);
    // Two lines in this order: first the reason for refusing, then the general error for the name
    // that was chosen.
    QCOMPARE(take_log(), (QStringList{name + " would replace the listed source " + other
                                          + "; nothing was written.",
                                      "Error saving file " + name}));
}

void TestQuickEditWidget::right_click_on_disabled_button_opens_its_page()
{
    select({add_row("trim.png", "PNG")});
    // The row has no crop, so there is nothing to trim. A disabled button must still react to the
    // right click.
    QVERIFY(!panel->ui.btn_croptrim->isEnabled());
    // Set to another page first, so that the 7 below can only come from this click.
    options.set("last_page", 0);
    bool opened = false;
    ModalAnswer::next([&opened](QWidget* modal) {
        opened = qobject_cast<OptionsDialog*>(modal) != nullptr;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->accept();
    });
    right_click(panel->ui.btn_croptrim);
    // The dialog may open after the mouse events have returned, so the test keeps looking for a
    // while.
    QTRY_VERIFY(opened);
    QCOMPARE(options["last_page"], 7);
    // Confirmed, but the disabled tool does not run.
    QTest::qWait(20);
    QCOMPARE(sent.size(), 0);
}

void TestQuickEditWidget::confirmed_page_runs_the_tool_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("OK") << true;
    QTest::newRow("Cancel") << false;
}

void TestQuickEditWidget::confirmed_page_runs_the_tool()
{
    QFETCH(bool, confirm);

    // The crop enables the Grow button, which the disabled case in the test above lacks.
    select({add_row("grow.png", "PNG", "10;10;30;20", QSize(100, 80))});
    bool opened = false;
    ModalAnswer::next([&opened, confirm](QWidget* modal) {
        opened = true;
        auto* dialog = qobject_cast<QDialog*>(modal);
        // The same page is opened in both rows; just the way it is closed decides whether the tool
        // then runs.
        confirm ? dialog->accept() : dialog->reject();
    });
    right_click(panel->ui.btn_grow);
    QTRY_VERIFY(opened);
    QCOMPARE(options["last_page"], 6);
    // The tool runs after the dialog has closed, which may be later than the moment the answer was
    // noted.
    QTRY_COMPARE(sent.size(), confirm ? 1 : 0);
    if (confirm)
        QCOMPARE(sent[0].title, QString("Growing Crop"));

    // A tool without a page opens nothing.
    sent.clear();
    right_click(panel->ui.btn_rotateleft);
    // Gives a dialog that opens late the time to appear before the test says that there is none.
    QTest::qWait(30);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QCOMPARE(sent.size(), 0);
}

void TestQuickEditWidget::right_click_on_group_opens_the_groups()
{
    select({add_row("group.png", "PNG")});
    right_click(panel->ui.btn_group);
    // The right click goes to the host, which counts it, and not to an options page. The group
    // itself must not run.
    QTRY_COMPARE(host.groups_opened, 1);
    QTest::qWait(20);
    QCOMPARE(sent.size(), 0);
}

void TestQuickEditWidget::shift_right_click_changes_the_key()
{
    QAbstractButton* flip = panel->ui.btn_fliphorizontal;
    QAbstractButton* rotate = panel->ui.btn_rotateleft;
    // Kept for comparison: the key changes below, the tip does not.
    const QString tip = flip->toolTip();

    // Q is held by the left rotation: No keeps both keys.
    choose_next_item("Q", QMessageBox::No);
    right_click(flip, Qt::ShiftModifier);
    QCOMPARE(flip->shortcut(), QKeySequence("A"));
    QCOMPARE(rotate->shortcut(), QKeySequence("Q"));
    // Read after the box has closed, to show that the refusal came from the question and not from
    // some earlier step.
    QVERIFY(ModalAnswer::last_text().contains("This shortcut is currently in use."));

    // Yes moves Q over.
    choose_next_item("Q", QMessageBox::Yes);
    right_click(flip, Qt::ShiftModifier);
    QCOMPARE(flip->shortcut(), QKeySequence("Q"));
    // A key can serve one button at a time, so the rotation has to give it up.
    QVERIFY(rotate->shortcut().isEmpty());
    // The tip still names the key it had.
    QCOMPARE(flip->toolTip(), tip);

    // A free letter goes over without a question.
    choose_next_item("K");
    right_click(rotate, Qt::ShiftModifier);
    QCOMPARE(rotate->shortcut(), QKeySequence("K"));
}

void TestQuickEditWidget::same_key_chosen_asks_nothing()
{
    QString preselected;
    ModalAnswer::next([&preselected](QWidget* modal) {
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        preselected = dialog->textValue();
        QCOMPARE(dialog->comboBoxItems().size(), 26);
        QVERIFY(!dialog->comboBoxItems().contains("V"));
        dialog->accept();
    });
    right_click(panel->ui.btn_fliphorizontal, Qt::ShiftModifier);
    // The chooser opened on the key the button has now. Accepting that same key must not ask
    // whether to take it from the button itself.
    QCOMPARE(preselected, QString("A"));
    QCOMPARE(panel->ui.btn_fliphorizontal->shortcut(), QKeySequence("A"));
    QVERIFY(QApplication::activeModalWidget() == nullptr);

    // V is not in the list: the trim's chooser opens on the empty entry.
    preselected = "unset";
    ModalAnswer::next([&preselected](QWidget* modal) {
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        preselected = dialog->textValue();
        // Cancelled, so the key stays although the chooser was not able to show it.
        dialog->reject();
    });
    right_click(panel->ui.btn_croptrim, Qt::ShiftModifier);
    QCOMPARE(preselected, QString());
    QCOMPARE(panel->ui.btn_croptrim->shortcut(), QKeySequence("V"));
}

void TestQuickEditWidget::ctrl_right_click_clears_a_key()
{
    select({add_row("restore.png", "PNG")});
    QString preselected = "unset";
    ModalAnswer::next([&preselected](QWidget* modal) {
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        preselected = dialog->textValue();
        dialog->accept();
    });
    right_click(panel->ui.btn_restore, Qt::ControlModifier);
    // Ctrl+Z is not one of the single letters offered, so the chooser starts on the empty entry.
    // Accepting it unchanged takes the key away.
    QCOMPARE(preselected, QString());
    QVERIFY(panel->ui.btn_restore->shortcut().isEmpty());

    // On a label nothing opens.
    right_click(panel->ui.lbl_crop, Qt::ControlModifier);
    QTest::qWait(30);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
}

void TestQuickEditWidget::no_tool_acts_while_the_picture_loads()
{
    const int first = add_row("shown.png", "PNG", "2;2;20;20", QSize(50, 40));
    const int second = add_row("next.png", "PNG", "2;2;20;20", QSize(60, 30));
    select({first});
    wait_for_picture();
    // A known text, which must still be there after the two copy buttons have been clicked.
    QApplication::clipboard()->setText("before");

    // The next row is chosen; its picture is still on its way.
    select({second});
    // Makes sure that the clicks below really come during the load; otherwise they would prove
    // nothing.
    QVERIFY(canvas->is_loading());
    panel->ui.btn_copyview->click();
    panel->ui.btn_copycropimage->click();
    QCOMPARE(QApplication::clipboard()->text(), QString("before"));
    bool opened = false;
    // This answer should find no dialog. It gives up after 200 ms, so the wait further down must
    // be longer than that.
    ModalAnswer::next([&opened](QWidget* modal) {
        opened = true;
        qobject_cast<QDialog*>(modal)->reject();
    }, 200);
    panel->ui.btn_colortone->click();
    // Past the answer's own wait, so that it cannot answer a later test's dialog.
    QTest::qWait(250);
    QVERIFY(!opened);

    wait_for_picture();
    panel->ui.btn_copyview->click();
    // The size is that of the second picture, so the button works again and copies the new one,
    // not the one shown before.
    QCOMPARE(QApplication::clipboard()->image().size(), QSize(60, 30));
}

int TestQuickEditWidget::add_dusty_row(const QString& name, const QVector<QPoint>& specks)
{
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(QColor(128, 128, 128));
    // Each point is the centre of its speck: 40,40 darkens the pixels from 39 to 41 both ways.
    // Points must therefore lie at least one pixel inside the 160 x 120 image.
    for (const QPoint& p : specks)
        for (int y = p.y() - 1; y <= p.y() + 1; ++y)
            for (int x = p.x() - 1; x <= p.x() + 1; ++x)
                image.setPixel(x, y, qRgb(40, 40, 40));
    const QString path = folder->path() + "/" + name;
    // Saved as PNG, which keeps the pixel values exactly, as the later grey checks need.
    if (!image.save(path, "PNG"))
        return -1;
    return table->new_row(path, table->get_id(), "");
}

void TestQuickEditWidget::answer_angle(std::function<void(QInputDialog*)> answer)
{
    ModalAnswer::next([answer](QWidget* modal) {
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        if (dialog == nullptr) {
            // An unexpected dialog is closed as well, since the click that opened it would
            // otherwise not return.
            qobject_cast<QDialog*>(modal)->reject();
            return;
        }
        answer(dialog);
    });
}

// Waits up to five seconds for the canvas to show something else than image.
bool canvas_changes_from(const QImage& image)
{
    QElapsedTimer clock;
    clock.start();
    // Waiting this way keeps the event loop running, also from inside an open dialog, so that a
    // preview started by a timer can be drawn meanwhile.
    while (wgt_canvas->get_image() == image && clock.elapsed() < 5000)
        QTest::qWait(20);
    // Compared once more after the loop, so the result is false only when the picture is still the
    // same after the time is up.
    return wgt_canvas->get_image() != image;
}

// The preview is drawn after the field has been left alone for the wait:
// of quickly typed values only the last is drawn, from the kept image.
// The answers only record what they see and always close the dialog, so
// that a failing check cannot leave it open.
void TestQuickEditWidget::rotation_preview_shows_the_settled_value()
{
    const int row = add_row("turn.png", "PNG", "", QSize(64, 48));
    select({row});
    wait_for_picture();
    // A copy of its own, not tied to the image that the preview will replace on the canvas.
    const QImage kept = canvas->get_image().copy();
    QImage expected = kept.copy();
    // The picture the preview must match: the kept image turned once by the last value. Turning
    // the 1 or 15 degree preview further would give other pixels.
    QVERIFY(Xform::rotate(expected, 15.5));
    QStringList texts;
    QList<double> limits;
    Qt::WindowFlags flags;
    bool whole_title = false;
    bool still_during_wait = false;
    QImage preview;
    bool drawn_once = false;
    answer_angle([&](QInputDialog* dialog) {
        texts << dialog->windowTitle() << dialog->labelText();
        whole_title = TitleBar::shows_whole_title(dialog);
        // The number of decimals goes into the same list and is the 1.0 at its end.
        limits << dialog->doubleMinimum() << dialog->doubleMaximum() << dialog->doubleDecimals();
        flags = dialog->windowFlags();
        // Set one after the other without a pause, so the first two must be overtaken before the
        // wait is over.
        for (double value : {1.0, 15.0, 15.5})
            dialog->setDoubleValue(value);
        still_during_wait = canvas->get_image() == kept;
        if (canvas_changes_from(kept)) {
            preview = canvas->get_image().copy();
            // The key of a QImage changes when its contents are replaced. Finding the same one 800
            // ms later shows that the preview was not drawn a second time.
            const qint64 drawn = canvas->get_image().cacheKey();
            QTest::qWait(800);
            drawn_once = canvas->get_image().cacheKey() == drawn;
        }
        dialog->reject();
    });
    panel->ui.btn_rotate->click();
    QCOMPARE(texts, QStringList({"Enter Value", "Rotation Angle"}));
    QVERIFY(whole_title);
    QCOMPARE(limits, QList<double>({-180.0, 180.0, 1.0}));
    QVERIFY(!(flags & Qt::WindowContextHelpButtonHint));
    // Nothing is drawn while the wait runs; then the settled value, once.
    QVERIFY(still_during_wait);
    QCOMPARE(preview, expected);
    QVERIFY(drawn_once);
    QVERIFY(sent.isEmpty());
    // Cancelling brings the picture from before the dialog back to the canvas.
    QCOMPARE(canvas->get_image(), kept);
    // The working copy on disk was never written.
    QVERIFY(!QFileInfo::exists(table->target(row)));
}

void TestQuickEditWidget::rotation_cancel_drops_the_preview_data()
{
    QTest::addColumn<bool>("drawn");
    // The two rows cancel at different moments: while the preview is still pending, and after it
    // has replaced the picture.
    QTest::newRow("within the wait") << false;
    QTest::newRow("after a preview") << true;
}

void TestQuickEditWidget::rotation_cancel_drops_the_preview()
{
    QFETCH(bool, drawn);
    const int row = add_row("turn.png", "PNG", "", QSize(64, 48));
    select({row});
    wait_for_picture();
    const QImage kept = canvas->get_image().copy();
    bool previewed = false;
    answer_angle([&](QInputDialog* dialog) {
        dialog->setDoubleValue(30);
        // Waits for the preview in the second row alone; in the first the dialog closes at once.
        if (drawn)
            previewed = canvas_changes_from(kept);
        dialog->reject();
    });
    panel->ui.btn_rotate->click();
    // Confirms that the row really tested its own case before the restored picture is looked at.
    QCOMPARE(previewed, drawn);
    QCOMPARE(canvas->get_image(), kept);
    // Leaves time for a preview that was not called off to appear after the dialog has gone.
    QTest::qWait(800);
    QCOMPARE(canvas->get_image(), kept);
    QVERIFY(sent.isEmpty());
}

void TestQuickEditWidget::rotation_ok_drops_the_pending_preview()
{
    const int row = add_row("turn.png", "PNG", "", QSize(64, 48));
    select({row});
    wait_for_picture();
    answer_angle([](QInputDialog* dialog) {
        dialog->setDoubleValue(30);
        dialog->accept();
    });
    panel->ui.btn_rotate->click();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].text, QString("rotate 30"));
    // The executor's result stays on the canvas: no late preview over it.
    const qint64 result = canvas->get_image().cacheKey();
    QTest::qWait(800);
    QCOMPARE(canvas->get_image().cacheKey(), result);
}

void TestQuickEditWidget::rotation_command_text_data()
{
    QTest::addColumn<double>("angle");
    QTest::addColumn<QString>("text");
    // An angle of zero is sent like any other and not dropped. Whole angles are written without a
    // decimal, so 180.0 becomes 180.
    QTest::newRow("zero") << 0.0 << "rotate 0";
    QTest::newRow("one decimal") << 12.5 << "rotate 12.5";
    QTest::newRow("quarter back") << -90.0 << "rotate -90";
    QTest::newRow("nearly half back") << -179.9 << "rotate -179.9";
    QTest::newRow("half") << 180.0 << "rotate 180";
}

void TestQuickEditWidget::rotation_command_text()
{
    QFETCH(double, angle);
    QFETCH(QString, text);
    const int row = add_row("turn.png", "PNG");
    select({row});
    wait_for_picture();
    answer_angle([angle](QInputDialog* dialog) {
        // The field limits its value to -180 to 180 with one decimal, which the angles of the data
        // rows respect.
        dialog->setDoubleValue(angle);
        dialog->accept();
    });
    panel->ui.btn_rotate->click();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].title, QString("Rotating"));
    QCOMPARE(sent[0].text, text);
}

void TestQuickEditWidget::rotation_of_several_rows_has_no_preview()
{
    const QList<int> rows = {add_row("a.png", "PNG"), add_row("b.png", "PNG"),
                             add_row("c.png", "PNG")};
    // One row is loaded first, so that there is a finished picture on the canvas when the others
    // join the selection.
    select({rows[0]});
    wait_for_picture();
    select(rows);
    const QImage shown = canvas->get_image().copy();
    bool unchanged = false;
    answer_angle([&](QInputDialog* dialog) {
        dialog->setDoubleValue(45);
        // Longer than the preview's wait, so a preview that was wrongly started would show in the
        // comparison.
        QTest::qWait(800);
        unchanged = canvas->get_image() == shown;
        dialog->accept();
    });
    panel->ui.btn_rotate->click();
    QVERIFY(unchanged);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].text, QString("rotate 45"));
    // The command turned every selected row's working copy.
    for (int row : rows) {
        // Turned by 45 degrees the picture needs a larger frame, so a working copy that is still
        // 64 x 48 has not been turned.
        const QImage turned(table->target(row));
        QVERIFY2(!turned.isNull() && turned.size() != QSize(64, 48), qPrintable(table->target(row)));
    }
    answer_angle([](QInputDialog* dialog) { dialog->reject(); });
    panel->ui.btn_rotate->click();
    // Still the one command from before: cancelling with several rows selected sends nothing.
    QCOMPARE(sent.size(), 1);
}

void TestQuickEditWidget::conversion_items_send_their_command_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("text");
    QTest::newRow("jpeg") << "jpeg" << "convert jpeg";
    QTest::newRow("png") << "png" << "convert png";
    QTest::newRow("bmp") << "bmp" << "convert bmp";
    QTest::newRow("tiff") << "tiff" << "convert tiff";
    // Blanks in the menu text become underscores, so that the choice stays one word in the
    // command.
    QTest::newRow("24 bit") << "24 bit color" << "convert 24_bit_color";
    QTest::newRow("8 bit") << "8 bit color" << "convert 8_bit_color";
    QTest::newRow("grey") << "8 bit gray scale" << "convert 8_bit_gray_scale";
    QTest::newRow("mono") << "1 bit mono" << "convert 1_bit_mono";
}

void TestQuickEditWidget::conversion_items_send_their_command()
{
    QFETCH(QString, item);
    QFETCH(QString, text);
    select({add_row("convert.png", "PNG")});
    QMenu* menu = panel->ui.btn_convert->menu();
    QVERIFY(menu != nullptr);
    QStringList texts;
    // Separators are noted as a bar, so the comparison covers the grouping of the menu as well as
    // its items and their order.
    for (QAction* action : menu->actions())
        texts << (action->isSeparator() ? QString("|") : action->text());
    QCOMPARE(texts, QStringList({"jpeg", "png", "bmp", "tiff", "|", "24 bit color", "8 bit color",
                                 "8 bit gray scale", "1 bit mono"}));
    QCOMPARE(panel->ui.btn_convert->popupMode(), QToolButton::InstantPopup);
    // Triggered through the action, without opening the menu, which would block.
    for (QAction* action : menu->actions())
        if (action->text() == item)
            action->trigger();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].title, QString("Converting"));
    QCOMPARE(sent[0].text, text);
}

void TestQuickEditWidget::dust_reminder_comes_once()
{
    select({add_dusty_row("dust.png", {{40, 40}})});
    wait_for_picture();
    // The reminder depends on this option being 0, which is its state at the start of a test.
    QCOMPARE(options["confirm_dustclean"], 0);
    ModalAnswer::press_next(QMessageBox::Ok);
    panel->ui.btn_clean->click();
    QCOMPARE(ModalAnswer::last_text(),
             QString("Dust spot removal is a CPU intensive task, and can take long. You can set "
                     "'Operation Timeout' in general options if you like."));
    // Stored once the box has been answered, and the cleaning goes on straight away without a
    // second click.
    QCOMPARE(options["confirm_dustclean"], 1);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].title, QString("Cleaning Dust"));
    QCOMPARE(sent[0].text, QString("clean"));

    // The reminder would come before the cleaning's own progress dialog,
    // which is left to close by itself.
    bool asked = false;
    ModalAnswer::next([&asked](QWidget* modal) {
        // The progress dialog of the cleaning is modal too, and must not be mistaken for the
        // reminder.
        if (qobject_cast<ExecutorDialog*>(modal) != nullptr)
            return;
        asked = true;
        qobject_cast<QDialog*>(modal)->accept();
    }, 300);
    panel->ui.btn_clean->click();
    // Longer than the 300 ms for which the answer looks out, so it is finished before the result
    // is checked.
    QTest::qWait(400);
    QVERIFY(!asked);
    QCOMPARE(sent.size(), 2);

    // Kept in the settings file, the answer lasts beyond this run.
    const QString ini = folder->path() + "/settings.ini";
    options.save(ini);
    // Called between saving and loading, so that the 1 has to come from the file.
    options.initialize();
    options.load(ini);
    QCOMPARE(options["confirm_dustclean"], 1);
}

void TestQuickEditWidget::mask_tab_after_a_clean_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("specks");
    QTest::addColumn<bool>("ctrl");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("tab");
    // The tab appears for one row in which dust was found. The other rows change one thing each:
    // no dust, a second row, or Ctrl, which also changes the command.
    QTest::newRow("one row with dust") << 1 << true << false << "clean" << true;
    QTest::newRow("nothing found") << 1 << false << false << "clean" << false;
    QTest::newRow("two rows") << 2 << true << false << "clean" << false;
    QTest::newRow("ctrl: inside the crop") << 1 << true << true << "clean_crop" << false;
}

void TestQuickEditWidget::mask_tab_after_a_clean()
{
    QFETCH(int, rows);
    QFETCH(bool, specks);
    QFETCH(bool, ctrl);
    QFETCH(QString, text);
    QFETCH(bool, tab);
    // Marks the reminder as already given; its box would otherwise hold up the click.
    options.set("confirm_dustclean", 1);
    options.set("dust_outputmask", 1);
    options.set("dust_type", 0);
    QList<int> selection;
    for (int i = 0; i < rows; ++i) {
        const QVector<QPoint> dust = specks ? QVector<QPoint>{{40, 40}, {100, 70}} : QVector<QPoint>{};
        selection << add_dusty_row(QString("dust%1.png").arg(i), dust);
        // Both specks, at 40,40 and 100,70, lie inside this crop, so the row with Ctrl does have
        // dust to find.
        table->set_rect(selection.last(), "10;10;120;90", 2);
    }
    select(selection);
    wait_for_picture();
    // The key goes to the panel before the click and is released after it, as the panel has to
    // know that Ctrl is down when the button fires.
    if (ctrl)
        QTest::keyPress(panel.get(), Qt::Key_Control, Qt::ControlModifier);
    panel->ui.btn_clean->click();
    if (ctrl)
        QTest::keyRelease(panel.get(), Qt::Key_Control, Qt::NoModifier);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].text, text);
    // The two tabs from init(), plus the mask. The new tab must not become the current one.
    QCOMPARE(tabs->count(), tab ? 3 : 2);
    QCOMPARE(tabs->currentIndex(), 0);
    if (!tab)
        return;
    QCOMPARE(tabs->tabText(2), QString("Mask"));
    // Shown when the user picks the tab: white where the dust was.
    canvas->change_layer(2);
    QImage shown;
    // Looks for the picture that is really visible in the scene and skips hidden or empty layers.
    for (QGraphicsItem* item : canvas->scene()->items())
        if (auto* layer = dynamic_cast<QGraphicsPixmapItem*>(item))
            if (layer->isVisible() && !layer->pixmap().isNull())
                shown = layer->pixmap().toImage();
    QCOMPARE(shown.size(), QSize(160, 120));
    // The mask is as large as the picture: white at the centre of the first speck, black at 70,40,
    // where the grey was clean.
    QCOMPARE(qGray(shown.pixel(40, 40)), 255);
    QCOMPARE(qGray(shown.pixel(70, 40)), 0);
    // The next command takes the tab away again.
    panel->ui.btn_rotateleft->click();
    QCOMPARE(tabs->count(), 2);
}

void TestQuickEditWidget::touch_saves_the_accepted_retouch()
{
    const QPoint speck(80, 60);
    const int row = add_dusty_row("touch.png", {speck});
    select({row});
    wait_for_picture();
    options.set("dust_touchsize", 12);
    ModalAnswer::next([speck](QWidget* modal) {
        auto* dialog = qobject_cast<TouchDialog*>(modal);
        if (dialog == nullptr) {
            qobject_cast<QDialog*>(modal)->reject();
            return;
        }
        dialog->slot_polished();
        TouchView* view = dialog->view();
        // The middle of the speck's pixel, mapped to where the view shows it, so that the click
        // hits the speck at whatever scale the view has.
        const QPoint pos = view->mapFromScene(QPointF(speck) + QPointF(0.5, 0.5));
        // Press and release at the same spot with Shift held make one retouch there.
        for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            send_mouse(view->viewport(), type, pos, Qt::LeftButton,
                       type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                       Qt::ShiftModifier);
        dialog->findChild<QAbstractButton*>("btn_ok")->click();
    });
    panel->ui.btn_touch->click();
    // The retouched picture is saved without going through the executor, so no command is
    // reported.
    QVERIFY(sent.isEmpty());
    // 128 is the grey around the speck, which itself was 40: the dust is gone on the canvas, and
    // the same is checked in the file below.
    QCOMPARE(qGray(canvas->get_image().pixel(speck)), 128);
    // The working copy is written in the source's format.
    const QString target = table->target(row);
    QVERIFY(QFileInfo::exists(target));
    QCOMPARE(QImageReader::imageFormat(target), QByteArray("png"));
    const QImage written(target);
    QCOMPARE(qGray(written.pixel(speck)), 128);
    // Saving the retouch must not leave a crop behind on the row.
    QCOMPARE(table->rect(row), QString());
}

void TestQuickEditWidget::touch_cancelled_or_on_several_rows_changes_nothing()
{
    const QPoint speck(80, 60);
    const int first = add_dusty_row("touch.png", {speck});
    const int second = add_dusty_row("other.png", {speck});
    select({first});
    wait_for_picture();
    const QImage shown = canvas->get_image().copy();
    ModalAnswer::next([](QWidget* modal) {
        if (auto* dialog = qobject_cast<TouchDialog*>(modal))
            dialog->findChild<TouchView*>("canvas")->slot_restoreall();
        qobject_cast<QDialog*>(modal)->reject();
    });
    panel->ui.btn_touch->click();
    QCOMPARE(canvas->get_image(), shown);
    QVERIFY(!QFileInfo::exists(table->target(first)));

    select({first, second});
    // The button stays enabled for two rows, but a click on it opens no dialog.
    QVERIFY(panel->ui.btn_touch->isEnabled());
    bool opened = false;
    ModalAnswer::next([&opened](QWidget* modal) {
        opened = true;
        qobject_cast<QDialog*>(modal)->reject();
    }, 300);
    panel->ui.btn_touch->click();
    QTest::qWait(400);
    QVERIFY(!opened);
}

void TestQuickEditWidget::picker_shows_and_hides_the_colour_button()
{
    QToolButton colour;
    // The canvas keeps a pointer to this local button, so it is taken back at the end of the test.
    canvas->set_color_button(&colour);
    select({add_row("pick.png", "PNG")});
    wait_for_picture();
    // Hidden first, so that the change after the click can be seen.
    colour.hide();
    panel->ui.btn_pick->click();
    QVERIFY(panel->ui.btn_pick->isChecked());
    QVERIFY(!colour.isHidden());
    panel->ui.btn_pick->click();
    QVERIFY(!panel->ui.btn_pick->isChecked());
    QVERIFY(colour.isHidden());
    canvas->set_color_button(nullptr);
}

void TestQuickEditWidget::group_button_runs_the_active_group_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<QString>("text");
    // An empty group is not skipped: it is sent with an empty text.
    QTest::newRow("empty group 2") << 2 << "";
    QTest::newRow("group 3") << 3 << "rotate 90";
    // A group may hold several commands, one on each line, and is sent in one piece.
    QTest::newRow("group 9") << 9 << "name Nine\nflip vertical";
}

void TestQuickEditWidget::group_button_runs_the_active_group()
{
    QFETCH(int, group);
    QFETCH(QString, text);
    options.set("group_index", group);
    // The group number is part of the option's name, so group 9 is read from group_action9.
    options.set(QString("group_action%1").arg(group), text);
    select({add_row("group.png", "PNG")});
    panel->ui.btn_group->click();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].title, QString("Running Action Group %1").arg(group));
    QCOMPARE(sent[0].text, text);
}

void TestQuickEditWidget::tool_dialogs_open_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("dialog");
    // The first three dialogs have the panel as their parent; the statistics open the crop dialog,
    // which must have another one.
    QTest::addColumn<bool>("over_panel");
    QTest::newRow("tone") << "btn_colortone" << "ToneDialog" << true;
    QTest::newRow("balance") << "btn_colorbalance" << "BalanceDialog" << true;
    QTest::newRow("histogram") << "btn_histogram" << "HistogramDialog" << true;
    QTest::newRow("statistics") << "btn_compute" << "CropDialog" << false;
}

void TestQuickEditWidget::tool_dialogs_open()
{
    QFETCH(QString, name);
    QFETCH(QString, dialog);
    QFETCH(bool, over_panel);
    select({add_row("tool.png", "PNG", "4;4;30;20")});
    wait_for_picture();
    QString opened;
    // Compared and not followed: a start value that is neither null nor the panel.
    QWidget* parent = reinterpret_cast<QWidget*>(1);
    ModalAnswer::next([&](QWidget* modal) {
        // The class is compared by name, which lets one test cover four different dialogs.
        opened = modal->metaObject()->className();
        parent = modal->parentWidget();
        qobject_cast<QDialog*>(modal)->reject();
    });
    button(name)->click();
    QTRY_VERIFY(!opened.isEmpty());
    QCOMPARE(opened, dialog);
    QCOMPARE(parent == panel.get(), over_panel);
    QVERIFY(sent.isEmpty());
}

void TestQuickEditWidget::touch_and_rotation_wait_for_the_picture()
{
    const int first = add_row("shown.png", "PNG", "", QSize(50, 40));
    const int second = add_row("next.png", "PNG", "", QSize(60, 30));
    select({first});
    wait_for_picture();
    select({second});
    QVERIFY(canvas->is_loading());
    // The touch dialog must not open on a picture that is still loading, as it would show the
    // wrong row.
    bool opened = false;
    ModalAnswer::next([&opened](QWidget* modal) {
        opened = true;
        qobject_cast<QDialog*>(modal)->reject();
    }, 200);
    panel->ui.btn_touch->click();
    QTest::qWait(250);
    QVERIFY(!opened);
    // A loaded machine may hold the wait above past the answer's own: it
    // must not take the angle dialog below.
    ModalAnswer::drop_pending();

    // The angle is asked for and sent, but the other row's picture on the
    // canvas is not turned: not within the preview's wait, nor once it has
    // come.
    select({first});
    wait_for_picture();
    select({second});
    QVERIFY(canvas->is_loading());
    QSize shown_after_wait;
    bool loaded = false;
    answer_angle([&](QInputDialog* dialog) {
        dialog->setDoubleValue(20);
        QTest::qWait(800);
        // The dialog is kept open until the picture has come, to cover a preview that might start
        // at that moment.
        loaded = QTest::qWaitFor([&] { return !canvas->is_loading(); }, 5000);
        shown_after_wait = canvas->get_image().size();
        dialog->accept();
    });
    panel->ui.btn_rotate->click();
    QVERIFY(loaded);
    // Still the plain 60 x 30 picture. Turned by 20 degrees it would need a larger frame.
    QCOMPARE(shown_after_wait, QSize(60, 30));
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].text, QString("rotate 20"));
}

void TestQuickEditWidget::auto_crop_buttons_follow_their_options_data()
{
    QTest::addColumn<int>("dark");
    QTest::addColumn<int>("light");
    QTest::addColumn<int>("document");
    QTest::newRow("all shown") << 1 << 1 << 1;
    QTest::newRow("dark hidden") << 0 << 1 << 1;
    QTest::newRow("light hidden") << 1 << 0 << 1;
    QTest::newRow("document hidden") << 1 << 1 << 0;
    QTest::newRow("only document") << 0 << 0 << 1;
    QTest::newRow("all hidden") << 0 << 0 << 0;
}

// Each option hides its own button only, and a changed option shows at the
// next refresh.
void TestQuickEditWidget::auto_crop_buttons_follow_their_options()
{
    QFETCH(int, dark);
    QFETCH(int, light);
    QFETCH(int, document);
    // A row is selected, so that the buttons are tested as they are in normal use.
    select({add_row("auto.png", "PNG")});
    // From the opposite of the row, so that every button has to change.
    options.set("display_autodark", 1 - dark);
    options.set("display_autolight", 1 - light);
    options.set("display_autodocument", 1 - document);
    panel->refresh_states();
    options.set("display_autodark", dark);
    options.set("display_autolight", light);
    options.set("display_autodocument", document);
    panel->refresh_states();
    QCOMPARE(panel->ui.btn_autodark->isHidden(), dark == 0);
    QCOMPARE(panel->ui.btn_autolight->isHidden(), light == 0);
    QCOMPARE(panel->ui.btn_autodocument->isHidden(), document == 0);
}

void TestQuickEditWidget::copy_view_takes_the_layer_of_the_tab_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("source");
    QTest::newRow("Copy: the working copy") << 0 << false;
    QTest::newRow("Original: the source") << 1 << true;
    // The mask tab has no picture of its own to copy here, so the source is taken.
    QTest::newRow("Mask: the source") << 2 << true;
}

void TestQuickEditWidget::copy_view_takes_the_layer_of_the_tab()
{
    QFETCH(int, tab);
    QFETCH(bool, source);
    const QColor source_colour(200, 120, 40);
    const QColor copy_colour(20, 90, 160);
    const int row = add_row("view.png", "PNG", "", QSize(64, 48));
    // Differs from the source in size and in colour, so the two cannot be confused. It is written
    // before the row is selected, which makes the canvas load it.
    QImage work(40, 30, QImage::Format_RGB32);
    work.fill(copy_colour);
    QVERIFY(work.save(table->target(row), "PNG"));
    // Added by hand as the third tab, since no cleaning has been run.
    tabs->addTab(new QWidget, "Mask");
    select({row});
    wait_for_picture();
    tabs->setCurrentIndex(tab);
    // Emptied, so that an image left by an earlier copy cannot pass for the result.
    QApplication::clipboard()->clear();
    panel->ui.btn_copyview->click();
    const QImage copied = QApplication::clipboard()->image();
    QCOMPARE(copied.size(), source ? QSize(64, 48) : QSize(40, 30));
    QCOMPARE(copied.pixelColor(5, 5), source ? source_colour : copy_colour);
}

void TestQuickEditWidget::copy_image_under_crop_takes_only_the_crop()
{
    const int row = add_row("under.png", "PNG", "8;6;20;10", QSize(64, 48));
    QImage work(40, 30, QImage::Format_RGB32);
    // Every pixel has its own colour, so a crop that is off by one pixel is noticed. The pixel at
    // 8,6 becomes 48,48,100, and the largest values, 234 and 232, still fit a colour channel.
    for (int y = 0; y < work.height(); ++y)
        for (int x = 0; x < work.width(); ++x)
            work.setPixelColor(x, y, QColor(x * 6, y * 8, 100));
    QVERIFY(work.save(table->target(row), "PNG"));
    select({row});
    wait_for_picture();
    // The source tab changes nothing: the crop is on the working copy.
    tabs->setCurrentIndex(1);
    QApplication::clipboard()->clear();
    panel->ui.btn_copycropimage->click();
    const QImage copied = QApplication::clipboard()->image();
    QCOMPARE(copied.size(), QSize(20, 10));
    // Brought to the same format first, because two images in different formats do not compare as
    // equal.
    QCOMPARE(copied.convertToFormat(QImage::Format_RGB32), work.copy(8, 6, 20, 10));
}

// The clipboard folder cannot be made (a file stands in its place): nothing
// is listed and the user is told, in a critical box.
void TestQuickEditWidget::failed_paste_shows_the_error_box()
{
    // An ordinary file under the folder's name keeps the folder from being created.
    QFile blocker(folder->path() + "/workspace/clipboard");
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::green);
    QApplication::clipboard()->setImage(image);
    // Filled in by the answer while the click below is still blocked, so they are ready when it
    // returns.
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    ModalAnswer::next([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr)
            return;
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        box->button(QMessageBox::Ok)->click();
    });
    panel->ui.btn_pasteimage->click();
    QCOMPARE(title, QString("Error"));
    QCOMPARE(icon, QMessageBox::Critical);
    // The beginning and the end are compared apart, leaving open how the path between them is
    // written.
    QVERIFY2(text.startsWith("Could not save clipboard image to "), qPrintable(text));
    QVERIFY2(text.endsWith("clipboard_001.png"), qPrintable(text));
    QCOMPARE(table->row_count(), 0);
}

// Supplies main() with a QApplication for the widgets and the clipboard; the moc output for the
// test class follows below.
QTEST_MAIN(TestQuickEditWidget)
#include "tst_quickeditwidget.moc"
