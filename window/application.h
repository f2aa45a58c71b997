#pragma once

#include <QApplication>

// The program's application object: it turns the desktop's file-open events
// into additions to the file list.
class Application : public QApplication {
public:
    // Fills app_args with the command-line arguments.
    Application(int& argc, char** argv);

    // A file-open event with a local file or folder adds it to the list
    // once the main window has read its session (together with the other
    // open events of the same turn of the event loop); until then it waits
    // in pending_paths. One with a non-local address is swallowed. Every
    // other event goes to QApplication.
    bool event(QEvent* e) override;
};
