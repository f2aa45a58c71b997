/*
 * Answers with the button state Qt keeps for the whole application.
 */
#include "platform/mousebuttons.h"

#include <QGuiApplication>

namespace Platform {

Qt::MouseButtons system_mouse_buttons()
{
    return QGuiApplication::mouseButtons();
}

} // namespace Platform
