/*
 * Takes file-open events out of the ordinary event flow: a local path goes to the main window
 * while one exists, and otherwise into pending_paths, which MainWindow::slot_polished opens and
 * empties later.
 */
#include "window/application.h"

#include <QFileOpenEvent>
#include <QUrl>

#include "app/globals.h"
#include "window/mainwindow.h"

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv)
{
    app_args = QCoreApplication::arguments();
}

bool Application::event(QEvent* e)
{
    if (e->type() != QEvent::FileOpen)
        return QApplication::event(e);
    const QUrl url = static_cast<QFileOpenEvent*>(e)->url();
    if (!url.isLocalFile())
        return true;
    const QString path = url.toLocalFile();
    if (wnd_main)
        wnd_main->open_event(path);
    else
        pending_paths.append(path);
    return true;
}
