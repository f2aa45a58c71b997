#include "dialogs/executorbridge.h"

#include <QAbstractButton>
#include <QFile>
#include <QImage>
#include <QRect>
#include <QTabWidget>

#include "app/canvas.h"
#include "app/editpanel.h"
#include "app/globals.h"
#include "app/mainwindowinterface.h"
#include "app/table.h"
#include "dialogs/exportdialog.h"
#include "foundation/logqueue.h"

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

bool ExecutorBridge::shares_source(int row) const
{
    if (!wgt_table)
        return false;
    const QString source = wgt_table->source(row);
    for (int other = 0; other < wgt_table->row_count(); ++other)
        if (other != row && wgt_table->source(other) == source)
            return true;
    return false;
}

int ExecutorBridge::insert_print_rows(int row, const QStringList& pictures)
{
    if (!wgt_table) {
        for (const QString& picture : pictures)
            QFile::remove(picture);
        return 0;
    }
    const QString source = wgt_table->source(row);
    const bool negated = wgt_table->is_negated(row);
    wgt_table->reserve_ids(pictures.size());
    int made = 0;
    for (; made < pictures.size(); ++made) {
        const QString id = wgt_table->get_id();
        if (id.isEmpty())
            break;
        const int at = wgt_table->insert_row(row + 1 + made, source, id, QString());
        wgt_table->set_crop_state(at, 0);
        wgt_table->set_negated(at, negated ? 1 : 0);
    }
    wgt_table->release_ids();
    // The list names the new rows before their pictures are in place: a run
    // that ends between the two leaves pictures waiting beside the split row,
    // which the next load of the list moves into those rows, never a picture
    // in the workspace that no row names.
    if (made > 0 && !SESSION_FILENAME.isEmpty()) {
        wgt_table->save_session(SESSION_FILENAME);
        print_rows_saved();
    }
    for (int k = 0; k < pictures.size(); ++k) {
        if (k < made) {
            const QString target = wgt_table->target(row + 1 + k);
            if (QFile::rename(pictures[k], target)) {
                if (k == 0 && made > 1)
                    first_print_placed();
                continue;
            }
            LogQueue::warn("Error saving file " + target);
        }
        QFile::remove(pictures[k]);
    }
    return made;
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
