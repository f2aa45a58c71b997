#include "platform/mousebuttons.h"

#include <Carbon/Carbon.h>

namespace Platform {

namespace {

std::function<Qt::MouseButtons()>& override_source()
{
    static std::function<Qt::MouseButtons()> source;
    return source;
}

} // namespace

Qt::MouseButtons mouse_buttons()
{
    if (override_source())
        return override_source()();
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

void set_mouse_buttons_override(std::function<Qt::MouseButtons()> source)
{
    override_source() = std::move(source);
}

} // namespace Platform
