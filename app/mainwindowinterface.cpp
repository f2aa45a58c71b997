/*
 * Keeps the main window's registration, answering null without one.
 */
#include "app/mainwindowinterface.h"

MainWindowInterface* main_window_interface = nullptr;

QWidget* main_window_widget()
{
    return main_window_interface ? main_window_interface->window_widget() : nullptr;
}
