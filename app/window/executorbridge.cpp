/*
 * Passes the executor's calls on to the file table, canvas, edit panel and main window, which are
 * reached through globals that may be null. Each call tests its global anew, so views may be
 * absent or come and go: queries then give an empty value or -1, and changes do nothing. The
 * bridge itself keeps only the pointer to the layer tabs, which it does not own.
 */
#include "app/window/executorbridge.h"

#include <QAbstractButton>
#include <QImage>
#include <QRect>
#include <QTabWidget>

#include "app/canvas.h"
#include "app/editpanel.h"
#include "app/mainwindowinterface.h"
#include "app/table.h"
#include "dialogs/exportdialog.h"

ExecutorBridge::ExecutorBridge(QTabWidget* layer_tabs) : tabs(layer_tabs) {}

QList<int> ExecutorBridge::selected_rows() const
{
    return wgt_table ? wgt_table->selected_rows() : QList<int>();
}

int ExecutorBridge::current_row() const
{
    // Without a table the answer is -1, the same as the table gives when none or several rows are
    // selected, so callers need one check for both.
    return wgt_table ? wgt_table->current_row() : -1;
}

QString ExecutorBridge::source(int row) const
{
    return wgt_table ? wgt_table->source(row) : QString();
}

QString ExecutorBridge::target(int row) const
{
    return wgt_table ? wgt_table->target(row) : QString();
}

QString ExecutorBridge::rect(int row) const
{
    return wgt_table ? wgt_table->rect(row) : QString();
}

QString ExecutorBridge::exportname(int row) const
{
    return wgt_table ? wgt_table->exportname(row) : QString();
}

void ExecutorBridge::set_rect(int row, const QString& crop, int state)
{
    if (wgt_table)
        wgt_table->set_rect(row, crop, state);
}

void ExecutorBridge::set_exportname(int row, const QString& name)
{
    if (wgt_table)
        wgt_table->set_exportname(row, name);
}

void ExecutorBridge::set_crop_state(int row, int state)
{
    if (wgt_table)
        wgt_table->set_crop_state(row, state);
}

void ExecutorBridge::make_export_names(const QList<int>& rows)
{
    // Never shown: it only names the rows by the stored export settings.
    if (wgt_table && !rows.isEmpty())
        ExportDialog(nullptr, rows).make_filenames();
}

void ExecutorBridge::show_crop(const QRect& crop)
{
    if (wgt_canvas)
        wgt_canvas->set_crop(crop);
}

void ExecutorBridge::show_image(const QImage& image)
{
    if (wgt_canvas)
        wgt_canvas->set_image(image);
}

void ExecutorBridge::reload_current()
{
    if (main_window_interface)
        main_window_interface->reload_current();
}

QWidget* ExecutorBridge::window() const
{
    return main_window_widget();
}

void ExecutorBridge::remove_mask_tab()
{
    // Removing a tab moves the later ones down, so index 2 is taken until two tabs are left: with
    // four tabs the loop runs twice.
    while (tabs && tabs->count() > 2) {
        // The page was made for the mask alone; removing the tab leaves it
        // without a use.
        QWidget* page = tabs->widget(2);
        // QTabWidget::removeTab only detaches the page and does not delete it, so the pointer is
        // fetched before and deleted after.
        tabs->removeTab(2);
        delete page;
    }
}

void ExecutorBridge::show_first_tab()
{
    if (tabs)
        tabs->setCurrentIndex(0);
}

void ExecutorBridge::end_color_picking()
{
    QAbstractButton* picker = edit_panel ? edit_panel->picker() : nullptr;
    // A click toggles the button and emits clicked as a user's press would, which setChecked does
    // not. The check comes first because a click on an unchecked picker would start the picking.
    if (picker && picker->isChecked())
        picker->click();
}

void ExecutorBridge::refresh_states()
{
    if (edit_panel)
        edit_panel->refresh_states();
}
