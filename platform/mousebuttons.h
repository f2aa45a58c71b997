#pragma once

#include <functional>

#include <Qt>

namespace Platform {

// The mouse buttons held right now, read from the system rather than from
// the events a window received, so it also answers while a modal dialog
// takes the input.
Qt::MouseButtons mouse_buttons();

// Tests stand in for the hand on the mouse; an empty function brings back
// the system's answer.
void set_mouse_buttons_override(std::function<Qt::MouseButtons()> source);

// The system's own answer, without the tests' stand-in; each platform has
// its body.
Qt::MouseButtons system_mouse_buttons();

} // namespace Platform
