/*
 * Starts the program: it picks the data folder, connects the engine to the export writer and the
 * busy cursor, loads the settings and runs the event loop until the program quits, then saves the
 * settings.
 */
#include <QApplication>
#include <QDir>
#include <QStandardPaths>

#include "app/exportwriter.h"
#include "app/version.h"
#include "engine/appservices.h"
#include "engine/workerthreads.h"
#include "engine/xform.h"
#include "foundation/logwindow.h"
#include "foundation/options.h"
#include "foundation/prompt.h"

namespace {

QString DATA_FOLDER;

QString choose_data_folder(int argc, char** argv)
{
    QString folder = QStandardPaths::standardLocations(QStandardPaths::AppDataLocation).value(0);
    // "-cwd" counts at any position among the arguments.
    for (int i = 0; i < argc; ++i) {
        if (QString::fromLocal8Bit(argv[i]) == "-cwd")
            folder = QDir::currentPath();
    }
    return folder;
}

void show_busy_cursor(bool busy)
{
    // Qt stacks override cursors, so each call with true needs one with false.
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

} // namespace

int main(int argc, char** argv)
{
    // These names go first because Qt builds the AppDataLocation path from them.
    QCoreApplication::setOrganizationName("Velmont");
    QCoreApplication::setOrganizationDomain("velmont.example");
    QCoreApplication::setApplicationName("Quorvane");
    QApplication app(argc, argv);
    WorkerThreads::start_all();

    DATA_FOLDER = choose_data_folder(argc, argv);
    // A failure is only reported; start-up goes on with the same path.
    if (!QDir().mkpath(DATA_FOLDER))
        U::Prompt().warn("Cannot create application settings folder :\n" + DATA_FOLDER, "Error",
                         true);

    // The engine writes exports and shows its wait cursor through the
    // application, which it does not link.
    AppServices::set_export_function(&ExportWriter::export_image);
    Xform::set_save_busy_hook(&show_busy_cursor);

    wnd_log = new LogWindow;
    LogWindow::info("Application started. ( " + VERSION + " )");

    options.initialize();
    options.load(DATA_FOLDER + QDir::separator() + "settings.ini");

    wnd_log->show();
    const int result = app.exec();

    options.save("");
    wnd_log->close();
    return result;
}
