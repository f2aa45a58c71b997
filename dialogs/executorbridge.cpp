#include "dialogs/executorbridge.h"

#include <QAbstractButton>
#include <QImage>
#include <QRect>
#include <QTabWidget>

#include "app/canvas.h"
#include "app/editpanel.h"
#include "app/globals.h"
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
    return wgt_table ? wgt_table->current_row() : -1;
}

Cropper ExecutorBridge::job_for(int row) const
{
    Cropper job;
    if (!wgt_table)
        return job;
    job.source = wgt_table->source(row);
    job.target = wgt_table->target(row);
    job.crop = wgt_table->rect(row);
    job.exportname = wgt_table->exportname(row);
    job.listed_sources = taken.sources();
    return job;
}

QString ExecutorBridge::store_results(int row, const QString& crop, int state,
                                      const QString& exportname)
{
    if (!wgt_table)
        return exportname;
    wgt_table->set_rect(row, crop, state);
    // convert and restore give the name another suffix after the names were
    // made: it is kept clear of the listed sources and the batch's other
    // names as the names themselves were.
    QString name = exportname;
    if (!name.isEmpty() && name != wgt_table->exportname(row))
        name = taken.give(name, row);
    wgt_table->set_exportname(row, name);
    return name;
}

void ExecutorBridge::make_export_names(const QList<int>& rows)
{
    taken = TakenNames();
    if (!wgt_table || rows.isEmpty())
        return;
    // Never shown: it only names the rows by the stored export settings.
    ExportDialog names(nullptr, rows);
    names.make_filenames();
    taken = names.taken_names();
}

void ExecutorBridge::show_crop(const QRect& crop)
{
    if (wgt_canvas)
        wgt_canvas->set_crop(crop);
}

void ExecutorBridge::show_picture(const QImage& picture)
{
    if (!picture.isNull()) {
        if (wgt_canvas)
            wgt_canvas->set_image(picture);
    } else if (main_window_interface) {
        main_window_interface->reload_current();
    }
}

QWidget* ExecutorBridge::window() const
{
    return main_window_widget();
}

void ExecutorBridge::batch_starting()
{
    remove_mask_tab();
    QAbstractButton* picker = edit_panel ? edit_panel->picker() : nullptr;
    if (picker && picker->isChecked())
        picker->click();
}

void ExecutorBridge::remove_mask_tab()
{
    while (tabs && tabs->count() > 2) {
        // The page was made for the mask alone; removing the tab leaves it
        // without a use.
        QWidget* page = tabs->widget(2);
        tabs->removeTab(2);
        delete page;
    }
}

void ExecutorBridge::batch_ended()
{
    // The batch's working copies are on disk already: a session file left
    // from before it would give them the crops of the pictures they replaced
    // should the program end before its next save.
    if (wgt_table && !SESSION_FILENAME.isEmpty())
        wgt_table->save_session(SESSION_FILENAME);
    if (edit_panel)
        edit_panel->refresh_states();
    if (tabs)
        tabs->setCurrentIndex(0);
}
