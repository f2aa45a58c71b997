#pragma once

class QWindow;

// Brings the main window forward (un-minimised, raised and activated) each
// time a later start on the data folder has handed its paths over.
class WindowRaise {
public:
    // The window that each request brings forward; none until set,
    // forgotten when it goes.
    static void set_window_to_raise(QWindow* window);

private:
    static void bring_forward();
};
