#include "platform/mousebuttons.h"

#include <Carbon/Carbon.h>

namespace Platform {

Qt::MouseButtons system_mouse_buttons()
{
    // Bit 0 is the primary button, bit 1 the secondary, bit 2 the middle one.
    const UInt32 state = GetCurrentButtonState();
    Qt::MouseButtons buttons = Qt::NoButton;
    if (state & 1u)
        buttons |= Qt::LeftButton;
    if (state & 2u)
        buttons |= Qt::RightButton;
    if (state & 4u)
        buttons |= Qt::MiddleButton;
    return buttons;
}

} // namespace Platform
