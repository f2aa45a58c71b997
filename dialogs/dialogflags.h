#pragma once

#include <Qt>

// The window hints every modal dialog of the program is built with: a title
// bar with system menu and close button, and no help, minimise or maximise
// button.
inline Qt::WindowFlags dialog_window_flags()
{
    return Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
}
