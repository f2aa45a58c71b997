// What the main window shows follows the file table's selection: exactly one
// selected row is shown on the canvas with its crop, none or several show a
// note instead. Also the selection commands, fitting and zooming, the plain
// or negated source layer and the menu of the colour button.
#include "window/mainwindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QInputDialog>
#include <QMenu>
#include <QRegExp>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVector>

#include "app/canvas.h"
#include "app/table.h"
#include "dialogs/executorbridge.h"
#include "foundation/options.h"
#include "foundation/utility.h"
#include "widgets/widgetvalue.h"
#include "widgets/window.h"
#include "options/optionsdialog.h"
#include "quickedit/quickeditwidget.h"
#include "ui_mainwindow.h"

namespace {

// The text of tab 1 also serves as state: slot_toggleoriginal reads it back with
// startsWith(PLAIN). That works because "Negated original" does not begin with "Original"; a new
// wording must keep this difference.
const QString NEGATED = "Negated original";
const QString PLAIN = "Original";

// What the menu of the picked colour does with it: the entry, and the
// setting it sets (none for the copy of its code).
struct ColorTarget {
    // Stored as the menu action's data and compared again in apply_color_action.
    const char* what;
    const char* text;
    const char* key;
};
// The menu shows the entries in this order. A new colour setting needs just a row here, since
// filling the menu and storing the colour both go through this table.
const ColorTarget color_targets[] = {
    {"copy", "Copy Code of Picked Color", nullptr},
    {"fill", "Set As Fill Color", "general_fillcolor"},
    {"caption", "Set As Caption Color", "caption_color"},
    {"outer", "Set As Frame Outer Color", "frame_outer_color"},
    {"middle", "Set As Frame Middle Color", "frame_middle_color"},
    {"inner", "Set As Frame Inner Color", "frame_inner_color"},
};

} // namespace

void MainWindow::on_tbl_itemSelectionChanged()
{
    remove_mask_tab();
    // Read before the frames are hidden or the canvas is reset and loaded, as these steps can move
    // the scroll bars.
    const int h = ui->canvas->horizontalScrollBar()->value();
    const int v = ui->canvas->verticalScrollBar()->value();
    update_count_label();

    // Ends a colour pick still in progress. click() is used because it emits clicked() as a user's
    // press would, which setChecked(false) does not.
    if (wnd_edit && wnd_edit->picker() && wnd_edit->picker()->isChecked())
        wnd_edit->picker()->click();

    const int r = ui->tbl->current_row();
    ui->frm_canvas->setVisible(r >= 0);
    ui->frm_info->setVisible(r >= 0);
    ui->lbl_note->setVisible(r < 0);
    // Fitting below needs the canvas at the size the shown frames give it.
    ui->frm_right->layout()->activate();
    ui->canvas->reset();
    if (wnd_edit)
        wnd_edit->refresh_states();
    if (r < 0)
        return;

    reload_current();
    // The tab index has not changed, so Qt sends no currentChanged for the new row; the layer is
    // therefore chosen again by hand.
    if (ui->tab->currentIndex() == 1)
        on_tab_currentChanged(1);
    // With neither fit asked for, the old scroll position is put back, so the same spot of
    // successive pictures can be compared. A smaller picture limits the values to its own range.
    if (!follow_zoom_type()) {
        ui->canvas->horizontalScrollBar()->setValue(h);
        ui->canvas->verticalScrollBar()->setValue(v);
    }
}

bool MainWindow::follow_zoom_type()
{
    // 1 fits the crop and 2 the whole picture, for which an empty QRect stands; other values leave
    // the view alone. When the canvas signal calls this, the result goes unused.
    switch (options["general_zoomtype"]) {
    case 1:
        ui->canvas->fit(ui->canvas->get_crop());
        return true;
    case 2:
        ui->canvas->fit(QRect());
        return true;
    default:
        return false;
    }
}

// The null test is needed during construction: set_visible_items gets here before the bridge is
// made.
void MainWindow::remove_mask_tab()
{
    // The executor removes the tab through the same bridge.
    if (executor_bridge)
        executor_bridge->remove_mask_tab();
}

void MainWindow::update_count_label()
{
    const int rows = ui->tbl->row_count();
    if (rows == 0) {
        ui->lbl_list->clear();
        return;
    }
    // With 3 of 12 rows selected this gives " 3 of 12 files "; a single row drops the "s".
    ui->lbl_list->setText(QString(" %1 of %2 file%3 ")
                              .arg(ui->tbl->selected_count())
                              .arg(rows)
                              .arg(rows > 1 ? "s" : ""));
}

void MainWindow::reload_current()
{
    const int r = ui->tbl->current_row();
    if (r < 0)
        return;
    ui->canvas->set_crop(string_to_rect(ui->tbl->rect(r)));
    const QString target = ui->tbl->target(r);
    // The working copy may have been deleted since the row got its path, so the disk is asked;
    // without a copy the source is shown.
    const bool has_copy = !target.isEmpty() && QFileInfo(target).isFile();
    ui->canvas->load(has_copy ? target : ui->tbl->source(r), false);
    ui->tab->setTabText(1, ui->tbl->is_negated(r) ? NEGATED : PLAIN);
}

void MainWindow::slot_select_all()
{
    ui->tbl->select_all();
}

void MainWindow::slot_select_none()
{
    ui->tbl->select_none();
}

// A partial selection is cleared first: with 3 of 10 rows selected, one click selects none and the
// next all 10.
void MainWindow::on_btn_toggleselect_clicked()
{
    if (ui->tbl->row_count() == 0)
        return;
    if (ui->tbl->selected_count() == 0)
        ui->tbl->select_all();
    else
        ui->tbl->select_none();
}

void MainWindow::slot_select_invert()
{
    const int rows = ui->tbl->row_count();
    // Marks the selected rows once instead of searching the list for each row. With 4 rows and
    // rows 1 and 2 selected, 0 and 3 are left over; the old selection must then be replaced, or
    // all four would end up selected.
    QVector<bool> selected(rows, false);
    for (int row : ui->tbl->selected_rows())
        selected[row] = true;
    QVector<int> others;
    for (int row = 0; row < rows; ++row) {
        if (!selected[row])
            others.append(row);
    }
    change_selection(others, true);
}

void MainWindow::slot_select_filter()
{
    QInputDialog prompt(this, Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                                  | Qt::WindowCloseButtonHint);
    prompt.setWindowTitle("Enter String");
    prompt.setLabelText("File Name Filter");
    prompt.setTextEchoMode(QLineEdit::Normal);
    // As a wildcard this needs a dot in the name: accepted unchanged, it selects "scan.tif" but
    // not "README".
    prompt.setTextValue("*.*");
    U::Window::fit_to_title(&prompt);
    if (prompt.exec() == QDialog::Accepted)
        select_by_name(prompt.textValue());
}

void MainWindow::select_by_name(const QString& pattern)
{
    const QRegExp wildcard(pattern, Qt::CaseInsensitive, QRegExp::Wildcard);
    QVector<int> matching;
    for (int row = 0; row < ui->tbl->row_count(); ++row) {
        const QTableWidgetItem* name = ui->tbl->item(row, Table::ColName);
        // The pattern must cover the full name: "scan?.tif" takes "Scan1.TIF" but not
        // "scan10.tif". An invalid or unmatched pattern leaves no row, and the selection is
        // cleared.
        if (name && wildcard.exactMatch(name->text()))
            matching.append(row);
    }
    change_selection(matching, true);
}

void MainWindow::slot_select_empty()
{
    select_by_state("0");
}

void MainWindow::slot_select_specified()
{
    select_by_state("2");
}

void MainWindow::slot_select_auto()
{
    select_by_state("1");
}

// Adds to the selection without clearing it, so the three "Include" commands can be combined. If
// no row has the state, selection and display stay untouched.
void MainWindow::select_by_state(const QString& state)
{
    QVector<int> rows;
    for (int row = 0; row < ui->tbl->row_count(); ++row) {
        if (ui->tbl->crop_state(row) == state)
            rows.append(row);
    }
    if (rows.isEmpty())
        return;
    change_selection(rows, false);
}

void MainWindow::change_selection(const QVector<int>& rows, bool replace)
{
    {
        // One change of the selection for the display, not one for the
        // clearing and another for the rows.
        const QSignalBlocker blocker(ui->tbl);
        if (replace)
            ui->tbl->select_none();
        ui->tbl->select_rows(rows);
    }
    // Signals held back by the blocker are not sent later, so the display is updated by this
    // direct call.
    on_tbl_itemSelectionChanged();
}

void MainWindow::on_btn_focustoimage_clicked()
{
    // Fits only while the first tab is shown; on another layer the button leaves the view as it
    // is.
    if (ui->tab->currentIndex() == 0)
        ui->canvas->fit(QRect());
}

void MainWindow::on_btn_focustocrop_clicked()
{
    if (ui->tab->currentIndex() == 0)
        ui->canvas->fit(ui->canvas->get_crop());
}

void MainWindow::on_btn_zoomin_clicked()
{
    ui->canvas->zoom(1);
}

void MainWindow::on_btn_zoomout_clicked()
{
    ui->canvas->zoom(-1);
}

void MainWindow::slot_toggleoriginal()
{
    const int r = ui->tbl->current_row();
    if (r < 0)
        return;
    QString text;
    // A menu entry sends its action, whose data names the wanted source, so choosing the same
    // entry twice changes nothing. A double click on the tab arrives with the tab widget as
    // sender, the cast gives null, and the current text is switched to the other one.
    if (auto* action = qobject_cast<QAction*>(sender()))
        text = action->data().toString() == "negated" ? NEGATED : PLAIN;
    else
        text = ui->tab->tabText(1).startsWith(PLAIN) ? NEGATED : PLAIN;
    ui->tab->setTabText(1, text);
    // The choice is kept in the row, and reload_current takes the tab's text from there when the
    // row is shown again.
    ui->tbl->set_negated(r, text.startsWith(PLAIN) ? 0 : 1);
    ui->canvas->ensure_loaded(true);
}

// Serves two signals. When the menu is about to open, the sender is the menu and not an action, so
// the entries are built; when an entry is triggered, its data says what to do.
void MainWindow::slot_color()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (action && !action->data().toString().isEmpty())
        apply_color_action(action->data().toString());
    else
        fill_color_menu();
}

void MainWindow::fill_color_menu()
{
    QMenu* menu = ui->btn_pick->menu();
    menu->clear();
    const QIcon swatch = color_swatch_icon(options.cval("general_pickcolor"));
    U::Window window(this);
    for (const ColorTarget& target : color_targets) {
        QAction* item = window.add_menu_item("1slot_color()", menu, target.text, "");
        item->setIcon(swatch);
        item->setData(target.what);
    }
    menu->addSeparator();
    window.add_menu_item("1slot_color()", menu, "Change Display Format...", "")->setData("format");
}

void MainWindow::apply_color_action(const QString& what)
{
    const QString picked = options.sval("general_pickcolor");
    for (const ColorTarget& target : color_targets) {
        // The "copy" row has no key and is passed over here, to be handled after the loop.
        if (target.key && what == target.what) {
            options.set(target.key, picked);
            return;
        }
    }
    if (what == "copy") {
        // Copies the button's text, not the stored option value used for the settings above.
        QApplication::clipboard()->setText(ui->btn_pick->text());
    } else if (what == "format") {
        OptionsDialog dialog(1, this);
        dialog.exec();
    }
}
