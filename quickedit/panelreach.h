#pragma once

#include <QString>
#include <QWidget>

#include "app/mainwindowinterface.h"

class QTabWidget;

// What the quick-edit panel's source files share: its ways to the file
// table's current row, to the main window's widgets above it (through
// main_window_interface, the one way up), and to a row's working image.
// Each answers "none" while the table or the window is missing.
namespace Panel {

// The main window's widgets the panel changes, by their object names.
template <typename T>
T* main_window_child(const char* name)
{
    QWidget* window = main_window_widget();
    return window != nullptr ? window->findChild<T*>(name) : nullptr;
}

QTabWidget* layer_tabs();
// The layer tab shown: 0 without a main window.
int active_tab();
// The file table's current row; -1 without a table.
int current_row();

// A row's working image: its working copy when that exists, else its source;
// with the two formats get_extensions gives for them.
struct WorkingImage {
    QString source;
    QString path;
    QString source_ext;
    QString ext;
};

WorkingImage working_image(int row);

} // namespace Panel
