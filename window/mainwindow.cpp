/*
 * Builds the main window and carries it from construction to closing. The constructor wires
 * widgets, menus and executor bridge, but leaves the session to slot_polished, which runs from the
 * event loop, opens the paths waiting in app_args and pending_paths, and starts the saving cycle
 * of slot_periodic. closeEvent collects the last handed-over paths before it saves the options and
 * the list. The destructor clears the global pointers before the widgets go, because code
 * elsewhere reaches the window through them.
 */
#include "window/mainwindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTabBar>
#include <QUrl>

#include "app/canvas.h"
#include "app/exportwriter.h"
#include "app/globals.h"
#include "app/table.h"
#include "dialogs/aboutdialog.h"
#include "dialogs/actionviewdialog.h"
#include "dialogs/executorbridge.h"
#include "executor/executordialog.h"
#include "widgets/logwindow.h"
#include "widgets/prompt.h"
#include "foundation/options.h"
#include "widgets/window.h"
#include "options/optionsdialog.h"
#include "quickedit/quickeditwidget.h"
#include "ui_mainwindow.h"
#include "window/startup.h"

MainWindow* wnd_main = nullptr;

namespace {

const QString TUTORIAL_PAGE = "https://www.velmont.example/quorvane/tutorial";

// Set on the window, so it reaches the tool buttons inside it: they have no border until hovered
// or checked.
const char* const WINDOW_STYLE =
    "QToolButton { border:none; }QToolButton:hover { border:1px solid #bbb; } "
    "QToolButton:checked { border:1px solid #888; }"
    "QToolButton::menu-indicator { image: url(:/icons/pull_down.png); }";

// The window's font two points smaller; fonts sized in pixels shrink by two
// pixels instead.
QFont smaller_font(const QFont& font)
{
    QFont smaller(font.family());
    // pointSize() is -1 for a font sized in pixels, and then the pixel size is used. A 9 point
    // font becomes 7; the lower bound of 1 keeps a tiny font from getting a size that Qt rejects.
    if (font.pointSize() > 0)
        smaller.setPointSize(qMax(1, font.pointSize() - 2));
    else
        smaller.setPixelSize(qMax(1, font.pixelSize() - 2));
    return smaller;
}

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
{
    // Besides creating the widgets, this connects the slots named on_<widget>_<signal> by their
    // names. Renaming such a slot or its widget still compiles but loses the connection.
    ui->setupUi(this);
    wgt_table = ui->tbl;

    small_font = smaller_font(font());
    for (QWidget* widget : {static_cast<QWidget*>(ui->tbl), static_cast<QWidget*>(ui->lbl_zoom),
                            static_cast<QWidget*>(ui->lbl_size), static_cast<QWidget*>(ui->lbl_pos),
                            static_cast<QWidget*>(ui->tab)})
        widget->setFont(small_font);
    ui->tbl->setup();

    wnd_main = this;
    main_window_interface = this;
    wgt_canvas = ui->canvas;
    // Made without a parent; adding it to the left frame's layout below gives it one, and with it
    // an owner that deletes it.
    wnd_edit = new QuickEditWidget(nullptr);

    // Qt refuses data that is not a saved geometry or state and leaves the window as it is, so a
    // start without saved values keeps the form's layout.
    restoreGeometry(options.val("window_geometry").toByteArray());
    restoreState(options.val("window_state").toByteArray(), 0);

    ui->canvas->set_info_labels(ui->lbl_pos, ui->lbl_size, ui->lbl_zoom);
    ui->canvas->set_color_button(ui->btn_pick);
    ui->frm_left->layout()->addWidget(wnd_edit);

    // A first start gives the list a third of the window; later ones keep
    // the left pane's width through the splitter's stretch factors.
    ui->spl->setSizes({width() / 3, width() - width() / 3});

    make_menus();
    connect(ui->canvas, &PictureView::hold_wheeled, this, &MainWindow::slot_hold_wheeled);
    // A picture of another size (a restored or turned working copy, the
    // other layer) is shown as a newly selected row is.
    connect(ui->canvas, &PictureView::shown_size_changed, this, &MainWindow::follow_zoom_type);
    // Rows that a run adds (the prints of a split scan) change no selection.
    connect(ui->tbl->model(), &QAbstractItemModel::rowsInserted, this, &MainWindow::update_count_label);
    // Ends in on_tbl_itemSelectionChanged, so the labels, panes and quick-edit panel are brought
    // into step with the table here. The executor bridge does not exist yet at this point, which
    // remove_mask_tab allows for.
    set_visible_items();

    periodic_timer.setSingleShot(true);
    connect(&periodic_timer, &QTimer::timeout, this, &MainWindow::slot_periodic);
    // The session is read from the event loop, after this constructor has returned. Until then
    // session_read is false and opened paths wait in pending_paths.
    QTimer::singleShot(100, this, &MainWindow::slot_polished);

    executor_bridge = std::make_unique<ExecutorBridge>(ui->tab);
    ExecutorHost::install(executor_bridge.get());
    make_shortcuts();
    // Puts the button inside the tab of the original layer, so its menu of plain and negated
    // source sits beside the tab's text. The form must already have a tab at index 1.
    ui->tab->tabBar()->setTabButton(1, QTabBar::RightSide, ui->btn_original);
}

MainWindow::~MainWindow()
{
    // Late timers, worker results and the children's own destructors must
    // find the pointers cleared, never dangling.
    wnd_main = nullptr;
    main_window_interface = nullptr;
    // Uninstalled only if it is still the installed one, so a host set by other code is left in
    // place. The bridge itself is destroyed after this body, when nothing here points to it any
    // more.
    if (ExecutorHost::installed() == executor_bridge.get())
        ExecutorHost::install(nullptr);
    // The children go after this body, when this window is no longer one:
    // what they signal while they are taken apart must not reach its slots.
    ui->tbl->blockSignals(true);
    ui->tab->blockSignals(true);
    ui->canvas->blockSignals(true);
    wnd_edit = nullptr;
    wgt_canvas = nullptr;
    wgt_table = nullptr;
    // Frees only the struct of pointers; the widgets belong to the window and are deleted by its
    // base class.
    delete ui;
}

bool MainWindow::export_image(const QString& dst, const QString& work, const QString& src,
                              const ListedFiles& listed)
{
    return ExportWriter::export_image(dst, work, src, listed);
}

QWidget* MainWindow::window_widget()
{
    return this;
}

const QFont& MainWindow::get_small_font() const
{
    return small_font;
}

// Does nothing without a selected row. The dialog is a temporary, so it is gone again when the
// statement ends.
void MainWindow::slot_split_photos()
{
    if (wgt_table && wgt_table->selected_count() > 0)
        ExecutorDialog("Splitting Into Photos", "split_photos auto");
}

// Slots are given as text with the leading "1" that Qt's SLOT macro would add, and are looked up
// at run time. A misspelt or renamed slot therefore compiles, but its entry does nothing.
void MainWindow::make_menus()
{
    U::Window window(this);

    QMenu* file = window.add_menu(ui->btn_menu, "File", ":/icons/folder.png");
    QAction* add_files_action =
        window.add_menu_item("1slot_add_files()", file, "Add Files...", "Ctrl+O");
    QAction* add_folder_action = window.add_menu_item(
        "1slot_add_folder()", file, "Traverse and Add Files From a Folder...", "Ctrl+Shift+O");
    QAction* add_list_action =
        window.add_menu_item("1slot_add_list()", file, "Add Files From List In Clipboard", "");
    window.add_menu_item("1on_btn_acquire_clicked()", file,
                         "Get Files From External Source Folder", "");
    window.add_menu_item("1on_btn_remove_clicked()", file, "Remove Files From List", "");
    QAction* split_action =
        window.add_menu_item("1slot_split_photos()", file, "Split Into Photos", "Ctrl+Shift+P");
    file->addSeparator();
    window.add_menu_item("1slot_load_list()", file, "Load File List...", "");
    window.add_menu_item("1slot_export_list()", file, "Export File List...", "");
    // The menu is a popup: its keys work window-wide only through the window.
    addAction(add_files_action);
    addAction(add_folder_action);
    addAction(split_action);

    QMenu* select = window.add_menu(ui->btn_menu, "Select", ":/icons/cursor.png");
    window.add_menu_item("1slot_select_all()", select, "Select All", "");
    window.add_menu_item("1slot_select_none()", select, "Select None", "");
    window.add_menu_item("1slot_select_invert()", select, "Invert Selection", "");
    window.add_menu_item("1slot_select_filter()", select, "Select By Filter...", "");
    select->addSeparator();
    window.add_menu_item("1slot_select_empty()", select, "Include 'No Crops'", "");
    window.add_menu_item("1slot_select_specified()", select, "Include 'User Crops'", "");
    window.add_menu_item("1slot_select_auto()", select, "Include 'Auto Crops'", "");

    // The button has this menu only because add_menu made it for the first submenu above, so this
    // cannot move ahead of those calls.
    QMenu* top = ui->btn_menu->menu();
    top->addSeparator();
    const struct {
        const char* slot;
        const char* text;
        const char* icon;
    } entries[] = {
        {"1on_btn_options_clicked()", "Options...", ":/icons/wrench.png"},
        {"1on_btn_editgroups_clicked()", "Action Groups...", ":/icons/application_lightning.png"},
        {"1on_btn_log_clicked()", "Show/hide Log Window...", ":/icons/error.png"},
        {"1on_btn_help_clicked()", "Help...", ":/icons/help.png"},
        {"1on_btn_hints_clicked()", "Usability Tips...", ":/icons/ruby.png"},
        {"1on_btn_about_clicked()", "About...", ":/icons/information.png"},
    };
    for (const auto& entry : entries)
        window.add_menu_item(entry.slot, top, entry.text, "")->setIcon(QIcon(entry.icon));

    // The same action objects appear in both menus rather than copies; a second action with the
    // same keys would make the shortcut ambiguous, and Qt would then trigger neither.
    for (QAction* action : {add_files_action, add_folder_action, add_list_action})
        window.add_menu_item(ui->btn_add, action);

    auto* pick_menu = new QMenu(this);
    ui->btn_pick->setMenu(pick_menu);
    ui->btn_pick->setPopupMode(QToolButton::InstantPopup);
    // The menu stays empty here. slot_color fills it each time it is about to open, so its icons
    // show the colour picked last.
    connect(pick_menu, &QMenu::aboutToShow, this, &MainWindow::slot_color);

    // slot_toggleoriginal reads this data to tell which of the two entries was chosen; the entry's
    // text is not looked at.
    window.add_menu_item("1slot_toggleoriginal()", ui->btn_original, "Original", "")
        ->setData("plain");
    window.add_menu_item("1slot_toggleoriginal()", ui->btn_original, "Negated original", "")
        ->setData("negated");

    QMenu* program = menuBar()->addMenu("Quorvane");
    QAction* about = program->addAction("About Quorvane");
    // On macOS, Qt moves actions with these roles into the application menu, whatever menu they
    // were added to.
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, &MainWindow::on_btn_about_clicked);
    QAction* preferences = program->addAction("Options");
    preferences->setMenuRole(QAction::PreferencesRole);
    connect(preferences, &QAction::triggered, this, &MainWindow::on_btn_options_clicked);

    setStyleSheet(WINDOW_STYLE);
}

void MainWindow::set_visible_items()
{
    if (wnd_edit)
        wnd_edit->refresh_states();
    ui->tbl->setColumnHidden(Table::ColPath, options["display_fullpath"] == 0);
    ui->tbl->viewport()->update();
    ui->tbl->resizeColumnToContents(Table::ColName);
    // The name column is fitted to its contents first; the last visible column then takes up the
    // width that is left.
    ui->tbl->horizontalHeader()->setStretchLastSection(true);
    const Qt::ScrollBarPolicy bars =
        options["display_scrollbars"] != 0 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    ui->canvas->setHorizontalScrollBarPolicy(bars);
    ui->canvas->setVerticalScrollBarPolicy(bars);
    // Shows the current row again, so a changed zoom type or scroll bar policy takes effect at
    // once and not at the next selection.
    on_tbl_itemSelectionChanged();
}

int MainWindow::get_active_tab()
{
    return ui->tab->currentIndex();
}

void MainWindow::on_tab_currentChanged(int index)
{
    ui->canvas->change_layer(index);
}

void MainWindow::on_tab_tabBarDoubleClicked(int index)
{
    // A double click beside the tabs gives -1 and one on the first tab 0; both are ignored.
    if (index == 1)
        slot_toggleoriginal();
}

void MainWindow::on_btn_options_clicked()
{
    OptionsDialog dialog(-1, this);
    if (dialog.exec() == QDialog::Accepted)
        set_visible_items();
}

void MainWindow::on_btn_editgroups_clicked()
{
    ActionViewDialog dialog(this);
    dialog.exec();
}

void MainWindow::on_btn_log_clicked()
{
    if (!wnd_log)
        return;
    if (wnd_log->isVisible()) {
        wnd_log->hide();
        return;
    }
    wnd_log->show();
    wnd_log->raise();
}

void MainWindow::on_btn_help_clicked()
{
    QDesktopServices::openUrl(QUrl(TUTORIAL_PAGE));
}

void MainWindow::on_btn_hints_clicked()
{
    AboutDialog::show_hints();
}

void MainWindow::on_btn_about_clicked()
{
    AboutDialog::show_about();
}

void MainWindow::slot_polished()
{
    ui->tbl->load_session(SESSION_FILENAME);
    session_read = true;
    // From here on the left pane keeps its width and the canvas takes what resizing the window
    // adds or removes. Set earlier, it would act on the first layout too.
    ui->spl->setStretchFactor(0, 0);
    ui->spl->setStretchFactor(1, 1);

    // Counted after the session is read, so that only newly opened paths change the selection:
    // with 40 session rows and 2 files added, 42 is more than 40 and row 41, the last, is
    // selected.
    const int rows = ui->tbl->row_count();
    // The command line's paths, then what open events brought while the
    // session was not yet read.
    open_paths(Startup::handed_paths(app_args, QDir::currentPath()) + pending_paths);
    pending_paths.clear();
    if (ui->tbl->row_count() > rows) {
        ui->tbl->select_none();
        ui->tbl->select_row(ui->tbl->row_count() - 1);
    }
    on_btn_focustoimage_clicked();
    // Saves at once and starts the cycle. The first periodic save thus comes after the session was
    // read, never from a table still waiting for it.
    slot_periodic();
}

void MainWindow::slot_periodic()
{
    ui->tbl->save_session(SESSION_FILENAME);
    // The timer is single-shot and restarted after the save, so 60 seconds pass between the end of
    // one save and the start of the next, however long saving takes.
    periodic_timer.start(60000);
}

void MainWindow::take_last_requests_with(std::function<QStringList()> take)
{
    last_requests = std::move(take);
}

void MainWindow::list_last_requests()
{
    // The function is dropped after one use, so a second close does not ask for the requests
    // again.
    if (last_requests) {
        pending_paths += last_requests();
        last_requests = nullptr;
    }
    // Requests taken before, whose open events still wait in the queue.
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::FileOpen);
    // Before the session is read the paths stay in pending_paths, where slot_polished will look
    // for them.
    if (session_read && !pending_paths.isEmpty())
        open_pending_paths();
}

void MainWindow::closeEvent(QCloseEvent* e)
{
    // Later starts are turned away first; the paths of those that came
    // before join the list that is saved below.
    list_last_requests();
    options.set("window_geometry", saveGeometry());
    options.set("window_state", saveState(0));
    options.save("");
    // The log window is a window of its own; left open, it could keep the program running after
    // this one has closed.
    if (wnd_log)
        wnd_log->close();
    // The log window is closed by now: only a box can tell what is lost.
    if (!ui->tbl->save_session(SESSION_FILENAME) && ui->tbl->is_held_back(SESSION_FILENAME))
        U::Prompt(this).warn(
            "This run's file list was not saved.\n\nThe session file in the data folder\n"
                + QDir::toNativeSeparators(QFileInfo(SESSION_FILENAME).absolutePath())
                + "\nlost rows when it was read at start, and no backup of it could be written "
                  "there, so it was left as it was read.",
            "Warning");
    QMainWindow::closeEvent(e);
}

