/*
 * Stores one window in a self-clearing pointer and registers a hook that brings it forward.
 */
#include "window/windowraise.h"

#include <QPointer>
#include <QWindow>

#include "platform/openrequests.h"

namespace {

QPointer<QWindow>& window_to_raise()
{
    static QPointer<QWindow> window;
    return window;
}

} // namespace

void WindowRaise::set_window_to_raise(QWindow* window)
{
    window_to_raise() = window;
    Platform::OpenRequests::set_request_hook(&WindowRaise::bring_forward);
}

void WindowRaise::bring_forward()
{
    QWindow* window = window_to_raise();
    // The pointer reads null once the window is destroyed; a hidden window stays hidden.
    if (window == nullptr || !window->isVisible())
        return;
    // Clears just the minimised bit, so a maximised window comes back maximised.
    if (window->windowStates() & Qt::WindowMinimized)
        window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->raise();
    window->requestActivate();
}
