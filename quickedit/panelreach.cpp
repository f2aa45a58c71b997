/*
 * Answers from the global table and main window, with null, 0 or -1 where those are not set.
 */
#include "quickedit/panelreach.h"

#include <QTabWidget>

#include "app/table.h"
#include "quickedit/quickeditwidget.h"

namespace Panel {

QTabWidget* layer_tabs()
{
    return main_window_child<QTabWidget>("tab");
}

int active_tab()
{
    return main_window_interface != nullptr ? main_window_interface->get_active_tab() : 0;
}

int current_row()
{
    return wgt_table != nullptr ? wgt_table->current_row() : -1;
}

// Needs a table: get_extension comes here only after current_row() gave a row.
WorkingImage working_image(int row)
{
    WorkingImage image;
    image.source = wgt_table->source(row);
    image.path = wgt_table->working_image_path(row);
    get_extensions(image.source, image.path, image.source_ext, image.ext);
    return image;
}

} // namespace Panel
