/*
 * Converts the table's position to screen coordinates, since a dialog is a top-level window and
 * moves in those.
 */
#include "dialogs/placement.h"

#include <QPoint>
#include <QWidget>

#include "app/mainwindowinterface.h"
#include "app/table.h"

void place_beside_file_table(QWidget* dialog)
{
    QWidget* window = main_window_widget();
    if (!window || !wgt_table)
        return;
    dialog->move(window->mapToGlobal(wgt_table->pos()) + QPoint(0, 2));
}
