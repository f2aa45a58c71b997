/*
 * Answers from the override while one is set, else from the system; setter and reader share one
 * static function object, empty at first.
 */
#include "platform/mousebuttons.h"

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
    return system_mouse_buttons();
}

void set_mouse_buttons_override(std::function<Qt::MouseButtons()> source)
{
    override_source() = std::move(source);
}

} // namespace Platform
