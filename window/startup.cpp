#include "window/startup.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFont>
#include <QGuiApplication>
#include <QMutex>
#include <QPixmap>
#include <QSplashScreen>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QWaitCondition>
#include <QWindow>

#include "window/application.h"
#include "window/datafolderlock.h"
#include "app/globals.h"
#include "app/mainwindowinterface.h"
#include "window/mainwindow.h"
#include "dialogs/aboutdialog.h"
#include "engine/appservices.h"
#include "engine/workerthreads.h"
#include "engine/xform.h"
#include "widgets/logwindow.h"
#include "foundation/options.h"
#include "widgets/prompt.h"
#include "options/shortcutdialog.h"
#include "window/windowraise.h"

namespace {

// Arguments that name no file; a file of that name in the current folder
// is given as "./-cwd".
const QStringList options_of_the_command_line{"-cwd", "-clean_dots"};

// Starts over after a holder that went without an answer, at most this
// often: each round waits up to a few seconds.
constexpr int most_hand_over_rounds = 10;

void show_busy_cursor(bool busy)
{
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// The window manager places a window when it maps it, after show() has
// returned. A dialog centred on the window waits until the window is on
// screen, or for a moment at most should that never be reported.
void wait_until_on_screen(QWidget* window)
{
    constexpr int poll_ms = 10;
    constexpr int longest_ms = 2000;
    if (window == nullptr || !window->isVisible() || window->windowHandle() == nullptr)
        return;
    QWindow* handle = window->windowHandle();
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (handle->isExposed() || clock.elapsed() > longest_ms)
            loop.quit();
    });
    poll.start(poll_ms);
    loop.exec();
    // The placement itself may come with the events after the exposure.
    QCoreApplication::processEvents();
}

} // namespace

namespace Startup {

void substitute_fonts()
{
    QFont::insertSubstitution(".Lucida Grande UI", "Lucida Grande");
    QFont::insertSubstitution(".Helvetica Neue DeskInterface", "Helvetica Neue");
}

void set_identity()
{
    QCoreApplication::setOrganizationName("Velmont");
    QCoreApplication::setOrganizationDomain("velmont.example");
    QCoreApplication::setApplicationName("Quorvane");
    // The window manager matches the windows to the menu entry, and so to
    // its icon, by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(QUORVANE_APP_ID));
}

void add_plugin_folder()
{
    const QString program_folder = QCoreApplication::applicationDirPath();
    QCoreApplication::addLibraryPath(program_folder + "/plugins");
    // The same plugins where an installed program keeps them; a folder
    // that does not exist is not added.
    QCoreApplication::addLibraryPath(
        QDir::cleanPath(program_folder + "/" + QStringLiteral(QUORVANE_INSTALLED_PLUGINS)));
}

void prepare_image_work()
{
    add_plugin_folder();
    WorkerThreads::start_all();
}

QString data_folder_for(const QStringList& arguments)
{
    QString folder = QStandardPaths::standardLocations(QStandardPaths::AppDataLocation).value(0);
    if (arguments.contains("-cwd", Qt::CaseSensitive))
        folder = QDir::currentPath();
    return folder;
}

bool prepare_data_folder(const QStringList& arguments)
{
    DATA_FOLDER = data_folder_for(arguments);
    SESSION_FILENAME = DATA_FOLDER + QDir::separator() + "session.dat";
    if (QDir(DATA_FOLDER).exists() || QDir().mkpath(DATA_FOLDER))
        return true;
    U::Prompt().warn("Cannot create application settings folder :\n" + DATA_FOLDER, "Error", true);
    return false;
}

QStringList handed_paths(const QStringList& arguments, const QString& current)
{
    QStringList paths;
    for (const QString& argument : arguments.mid(1)) {
        if (!argument.isEmpty() && !options_of_the_command_line.contains(argument))
            paths.append(QDir(current).absoluteFilePath(argument));
    }
    return paths;
}

void report_unusable_lock(const DataFolderLock& lock)
{
    U::Prompt().warn(lock.refusal(), "Error", true);
}

void report_holder_out_of_reach()
{
    U::Prompt().warn("Quorvane is already running with the data folder " + DATA_FOLDER, "Error",
                     true);
}

bool hand_over(DataFolderLock& lock, const QStringList& arguments)
{
    using Delivery = Platform::OpenRequests::Delivery;
    const Delivery delivery = lock.hand_over(handed_paths(arguments, QDir::currentPath()));
    if (delivery == Delivery::holder_gone)
        return true;
    if (delivery == Delivery::not_delivered)
        report_holder_out_of_reach();
    return false;
}

void report_hand_over_failure(const DataFolderLock& lock)
{
    const QString why = lock.hand_over_failure();
    if (!why.isEmpty())
        LogWindow::warn("Files given to a later start on this data folder cannot reach this program: "
                        + why + ".");
}

void start_log()
{
    wnd_log = new LogWindow;
    LogWindow::info("Application started. ( " + VERSION + " )");
}

void load_settings()
{
    options.initialize();
    options.load(DATA_FOLDER + QDir::separator() + "settings.ini");
}

void install_services()
{
    AppServices::set_export_function(&MainWindow::export_image);
    Xform::set_save_busy_hook(&show_busy_cursor);
}

void show_hints_once()
{
    if (options["confirm_hints"] != 0)
        return;
    wait_until_on_screen(main_window_widget());
    AboutDialog::show_hints();
    options.set("confirm_hints", 1);
}

void finish()
{
    QThreadPool::globalInstance()->waitForDone();
}

int run(int argc, char** argv)
{
    substitute_fonts();
    set_identity();
    Application application(argc, argv);
    prepare_image_work();
    prepare_data_folder(app_args);
    // Nothing of the data folder is read or written before it is held.
    DataFolderLock data_folder_lock(DATA_FOLDER);
    for (int round = 1; !data_folder_lock.take(); ++round) {
        if (data_folder_lock.unusable()) {
            report_unusable_lock(data_folder_lock);
            return 1;
        }
        // A holder gone without an answer leaves the folder to this start,
        // which begins again; one that keeps doing so is out of reach.
        if (!hand_over(data_folder_lock, app_args))
            return 0;
        if (round == most_hand_over_rounds) {
            report_holder_out_of_reach();
            return 0;
        }
    }
    data_folder_lock.guard_own_files();
    start_log();
    report_hand_over_failure(data_folder_lock);
    load_settings();
    install_services();
    if (!AboutDialog::show_eula())
        return 0;
    show_splash();
    int result = 0;
    {
        MainWindow window(nullptr);
        window.show();
        WindowRaise::set_window_to_raise(window.windowHandle());
        window.take_last_requests_with([&data_folder_lock] { return data_folder_lock.stop_and_take(); });
        ShortcutDialog::assign_shortcuts();
        show_hints_once();
        result = application.exec();
    }
    finish();
    return result;
}

} // namespace Startup

void show_splash()
{
    QSplashScreen splash(QPixmap(":/icons/splash.png"));
    splash.show();
    for (int round = 0; round < 8; ++round) {
        QCoreApplication::processEvents();
        if (!splash.isVisible())
            break;
        wait_ms(100);
    }
    splash.hide();
}

void wait_ms(int ms)
{
    QMutex mutex;
    QWaitCondition never_woken;
    mutex.lock();
    never_woken.wait(&mutex, ulong(ms));
    mutex.unlock();
}
