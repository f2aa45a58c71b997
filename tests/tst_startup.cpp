/*
 * Exercises the program's start: choosing the data folder, turning arguments and desktop open
 * events into rows of the file list, showing the hints once, and holding a data folder for one
 * running program. Paths arriving with no window wait in pending_paths; with a window they go
 * through add_files, which a counting subclass observes. The slots run in the order they are
 * declared, in one process, and share the globals, the options and one temporary folder. A slot
 * that needs an empty list therefore deletes the session file before building a window, and
 * changed globals are put back for the slots after it.
 */
#include <memory>

#include <unistd.h>

#include <QDir>
#include <QFileOpenEvent>
#include <QLockFile>
#include <QMessageBox>
#include <QProcess>
#include <QSet>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "window/application.h"
#include "window/datafolderlock.h"
#include "app/globals.h"
#include "window/mainwindow.h"
#include "window/startup.h"
#include "app/table.h"
#include "foundation/logqueue.h"
#include "foundation/options.h"
#include "tests/fixtures/modalanswer.h"
#include "tests/fixtures/loglines.h"

namespace {

// The real main window, counting its additions to the file list.
class CountingWindow : public MainWindow {
public:
    // Counts calls, not files: one call with three paths raises it by 1, and a call whose files
    // are all refused still counts.
    int additions = 0;

    void add_files(QList<QFileInfo>& files, const QString& mode) override
    {
        ++additions;
        MainWindow::add_files(files, mode);
    }
};

} // namespace

// Qt Test runs each private slot as a test, except initTestCase, which runs once before them, and
// those ending in _data, which supply the rows for the slot of the same name.
class TestStartup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void data_folder_data();
    void data_folder();
    void data_folder_and_session_path();
    void desktop_name_is_the_menu_entry();
    void open_event_before_the_window_is_queued();
    void open_event_while_the_window_is_visible_adds_when_the_turn_ends();
    void open_events_of_one_turn_make_one_addition();
    void open_event_with_a_web_address_is_swallowed();
    void queued_paths_open_when_the_start_finishes();
    void options_of_the_command_line_are_no_paths();
    void hints_once();
    void hints_open_over_the_main_window();
    void handed_paths_data();
    void handed_paths();
    void one_program_holds_a_data_folder();
    void held_folder_that_cannot_be_reached_is_reported();
    void lock_left_by_an_ended_program_is_taken_over();
    void no_lock_where_none_can_be_made_data();
    void no_lock_where_none_can_be_made();
    void holder_that_cannot_listen_logs_why();

private:
    bool send_open(const QUrl& url);
    QString image(const QString& name);

    QTemporaryDir dir;
};

// Runs before any window exists, so that the settings file, the workspace and the session all lie
// in the temporary folder and not among the user's own data.
void TestStartup::initTestCase()
{
    QVERIFY(dir.isValid());
    options.initialize();
    options.load(dir.filePath("settings.ini"));
    options.set("workspace_folder", dir.filePath("workspace"));
    SESSION_FILENAME = dir.filePath("session.dat");
}

// Writes a small valid picture and returns its path. The result of save() is not checked, so a
// subfolder in the name has to be made first.
QString TestStartup::image(const QString& name)
{
    const QString path = dir.filePath(name);
    QImage picture(16, 12, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    // The format is given outright because some callers use names without a suffix, such as
    // "-cwd", from which Qt could not derive one.
    picture.save(path, "PNG");
    return path;
}

// Delivers the event at once and returns whether the application handled it. Since sendEvent()
// does not keep the event, it can live on the stack, unlike the posted events further down.
bool TestStartup::send_open(const QUrl& url)
{
    QFileOpenEvent event(url);
    return QCoreApplication::sendEvent(qApp, &event);
}

void TestStartup::data_folder_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("current");
    QTest::newRow("none") << QStringList{"/opt/quorvane"} << false;
    QTest::newRow("first") << QStringList{"/opt/quorvane", "-cwd", "a.jpg"} << true;
    QTest::newRow("between files") << QStringList{"/opt/quorvane", "a.jpg", "-cwd", "b"} << true;
    QTest::newRow("last") << QStringList{"/opt/quorvane", "a.jpg", "-cwd"} << true;
    // The first argument is examined like the others here, whereas handed_paths() skips it as the
    // program's own name.
    QTest::newRow("program path itself") << QStringList{"-cwd"} << true;
    QTest::newRow("upper case") << QStringList{"/opt/quorvane", "-CWD"} << false;
    // Only the whole argument counts, in exact case: neither a longer name nor another spelling
    // selects the current folder.
    QTest::newRow("longer") << QStringList{"/opt/quorvane", "--cwd", "-cwd2"} << false;
}

void TestStartup::data_folder()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, current);
    const QString folder = Startup::data_folder_for(arguments);
    if (current) {
        QCOMPARE(folder, QDir::currentPath());
    } else {
        QCOMPARE(folder,
                 QStandardPaths::standardLocations(QStandardPaths::AppDataLocation).value(0));
        // The ending comes from the organisation and application names, which main() sets before
        // the tests run.
        QVERIFY(folder.endsWith("Velmont/Quorvane"));
    }
}

// The -cwd option makes the current folder the data folder, and the session file is placed
// directly in it.
void TestStartup::data_folder_and_session_path()
{
    const QString saved = QDir::currentPath();
    const QString here = dir.filePath("here/and/deeper");
    QVERIFY(QDir().mkpath(here));
    QVERIFY(QDir::setCurrent(here));
    const bool made = Startup::prepare_data_folder({"prog", "x", "-cwd"});
    // The current folder is put back before the result is checked, because a failing QVERIFY
    // leaves the function at once.
    QDir::setCurrent(saved);
    QVERIFY(made);
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link, which the current path would show resolved.
    QCOMPARE(QDir(DATA_FOLDER).canonicalPath(), QDir(here).canonicalPath());
    QCOMPARE(SESSION_FILENAME, DATA_FOLDER + QDir::separator() + "session.dat");
    // Later tests delete and await the session file under this name, so it must point back to the
    // shared temporary folder.
    SESSION_FILENAME = dir.filePath("session.dat");
}

// The start (main sets the identity) names the desktop entry the build
// installs, so the desktop finds the entry, and its icon, for the program.
void TestStartup::desktop_name_is_the_menu_entry()
{
    QVERIFY(QFileInfo::exists(QUORVANE_DESKTOP_ENTRY));
    // Qt holds the desktop file name without its suffix, so ".desktop" is added before comparing
    // it with the installed file's name.
    QCOMPARE(QGuiApplication::desktopFileName() + ".desktop",
             QFileInfo(QUORVANE_DESKTOP_ENTRY).fileName());
}

void TestStartup::open_event_before_the_window_is_queued()
{
    // Holds only while no window has been built, which is why this slot is declared before those
    // that create one.
    QVERIFY(!wnd_main);
    const QString path = image("early.png");
    const int before = pending_paths.size();
    QVERIFY(send_open(QUrl::fromLocalFile(path)));
    QCOMPARE(pending_paths.size(), before + 1);
    QCOMPARE(pending_paths.last(), path);
    // Taken out again so that the next window built does not open it as a path of its own.
    pending_paths.removeLast();
}

void TestStartup::open_event_while_the_window_is_visible_adds_when_the_turn_ends()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(send_open(QUrl::fromLocalFile(image("late.png"))));
    // The event only notes the path and the row comes once the event loop turns, so the count is
    // awaited. It can be exactly 1 because no earlier slot builds a window that could have saved
    // rows.
    QTRY_COMPARE(wgt_table->row_count(), 1);
    // Nothing is left waiting for a later window.
    QVERIFY(pending_paths.isEmpty());
    QCOMPARE(wgt_table->source(0), QDir::toNativeSeparators(dir.filePath("late.png")));
    window.close();
}

// The desktop sends one event a file: those of one turn of the event loop
// are added together, with the refusals and warnings each would have had.
void TestStartup::open_events_of_one_turn_make_one_addition()
{
    QFile::remove(SESSION_FILENAME);
    QVERIFY(QDir().mkpath(dir.filePath("turn/sub")));
    const QString first = image("turn/first.png");
    const QString second = image("turn/sub/second.png");
    const QString third = image("third.png");
    // A text file with a picture's suffix: it passes a check by name and has to be refused by its
    // content.
    QFile text(dir.filePath("turn/sub/notes.png"));
    QVERIFY(text.open(QIODevice::WriteOnly) && text.write("no picture") > 0);
    text.close();

    CountingWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The start has saved the session once it is over.
    QTRY_VERIFY(QFile::exists(SESSION_FILENAME));
    // Taken after the start is over, so that an addition made by the start itself is not counted
    // with those of the events.
    const int additions = window.additions;
    take_log();

    const QStringList opened{dir.filePath("turn"), third, first, dir.filePath("nowhere.png")};
    for (const QString& path : opened)
        QCoreApplication::postEvent(qApp, new QFileOpenEvent(QUrl::fromLocalFile(path)));
    // The folder gives first and second, then third follows: 3 rows. The later event for first is
    // a duplicate and gives a warning, while the path that does not exist gives neither row nor
    // warning.
    QTRY_COMPARE(wgt_table->row_count(), 3);
    QCOMPARE(window.additions, additions + 1);
    // Compared as a set because the order of files found inside a folder is not part of what is
    // promised; third must still come after them.
    QCOMPARE((QSet<QString>{wgt_table->source(0), wgt_table->source(1)}),
             (QSet<QString>{QDir::toNativeSeparators(first), QDir::toNativeSeparators(second)}));
    QCOMPARE(wgt_table->source(2), QDir::toNativeSeparators(third));
    const QString native_first = QDir::toNativeSeparators(first);
    const QString native_text = QDir::toNativeSeparators(text.fileName());
    QCOMPARE(take_log(), (QStringList{"File " + native_text + " is not a supported image file.",
                                           "File " + native_first + " is already listed."}));
    // Several rows in one addition change no selection.
    QCOMPARE(wgt_table->selected_count(), 0);
    window.close();
}

void TestStartup::open_event_with_a_web_address_is_swallowed()
{
    const int queued = pending_paths.size();
    // True means the event counts as handled, even though nothing is queued or listed for it.
    QVERIFY(send_open(QUrl("https://photos.example/a.jpg")));
    QCOMPARE(pending_paths.size(), queued);

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The session file is not removed here, so rows may come from earlier tests and only a change
    // in their number matters.
    const int rows = wgt_table->row_count();
    QVERIFY(send_open(QUrl("https://photos.example/a.jpg")));
    QCOMPARE(wgt_table->row_count(), rows);
    window.close();
}

void TestStartup::queued_paths_open_when_the_start_finishes()
{
    QFile::remove(SESSION_FILENAME);
    QVERIFY(QDir().mkpath(dir.filePath("folder/sub")));
    image("folder/one.png");
    image("folder/sub/two.png");
    const QString file = image("single.png");
    const QStringList saved = app_args;
    // The folder gives two rows and the file one, so 3 in all. The missing path adds nothing, and
    // the repeated file gives the single warning checked below.
    app_args = QStringList{"/opt/quorvane", "-cwd", dir.filePath("folder"), file,
                           dir.filePath("nowhere.png"), file};
    take_log();
    {
        CountingWindow window;
        window.show();
        // The window finishes its start 100 ms after it was built.
        QTRY_COMPARE(wgt_table->row_count(), 3);
        // All paths of the start in one addition, with each one's warning.
        QCOMPARE(window.additions, 1);
        QCOMPARE(take_log(),
                 QStringList{"File " + QDir::toNativeSeparators(file) + " is already listed."});
        // Only the last added row is selected, and it is shown.
        QCOMPARE(wgt_table->selected_rows(), QList<int>{2});
        QCOMPARE(wgt_table->source(2), QDir::toNativeSeparators(file));
        QVERIFY(QFile::exists(SESSION_FILENAME));
        window.close();
    }
    app_args = saved;
}

// Files named like the options, in the folder the program starts in, are
// not listed for the options given.
void TestStartup::options_of_the_command_line_are_no_paths()
{
    QFile::remove(SESSION_FILENAME);
    const QString here = dir.filePath("named like options");
    QVERIFY(QDir().mkpath(here));
    image("named like options/-cwd");
    image("named like options/-clean_dots");
    const QString photo = image("named like options/photo.png");
    const QString saved_folder = QDir::currentPath();
    // From this folder the relative names "-cwd" and "-clean_dots" lead to real pictures, so they
    // would be listed if the options were taken for paths.
    QVERIFY(QDir::setCurrent(here));
    const QStringList saved = app_args;
    app_args = QStringList{"/opt/quorvane", "-clean_dots", "-cwd", "photo.png"};
    {
        CountingWindow window;
        window.show();
        QTRY_COMPARE(window.additions, 1);
        QCOMPARE(wgt_table->row_count(), 1);
        QCOMPARE(wgt_table->source(0), QDir::toNativeSeparators(photo));
        window.close();
    }
    app_args = saved;
    QVERIFY(QDir::setCurrent(saved_folder));
}

void TestStartup::hints_once()
{
    options.set("confirm_hints", 0);
    // Shared with the callbacks, so the count stays valid for as long as either of them is held.
    auto shown = std::make_shared<int>(0);
    ModalAnswer::next([shown](QWidget* modal) {
        ++*shown;
        static_cast<QDialog*>(modal)->accept();
    });
    Startup::show_hints_once();
    QCOMPARE(*shown, 1);
    QCOMPARE(options["confirm_hints"], 1);
    ModalAnswer::next([shown](QWidget* modal) {
        ++*shown;
        static_cast<QDialog*>(modal)->accept();
    }, 300);
    Startup::show_hints_once();
    // Waits longer than the 300 ms given to the second callback, so hints that opened late would
    // still be counted.
    QTest::qWait(400);
    QCOMPARE(*shown, 1);
}

// A window manager places the main window when it maps it, after show() has
// returned; the hints are centred on the window where it then is.
void TestStartup::hints_open_over_the_main_window()
{
    options.set("confirm_hints", 0);
    // No rows from earlier tests: a picture shown while the hints are open
    // would widen the window to what its information bar needs, wider than
    // the test's screen, after the hints were centred.
    QFile::remove(SESSION_FILENAME);
    MainWindow window;
    window.resize(700, 500);
    window.move(0, 0);
    window.show();
    const QPoint placed(60, 40);
    // Runs on the first turn of the event loop after show(), standing in for the window manager's
    // placement.
    QTimer::singleShot(0, &window, [&window, placed] { window.move(placed); });
    QRect hints;
    QRect main;
    ModalAnswer::next([&](QWidget* modal) {
        hints = modal->frameGeometry();
        main = window.frameGeometry();
        static_cast<QDialog*>(modal)->accept();
    }, 5000);
    Startup::show_hints_once();
    QCOMPARE(main.topLeft(), placed);
    // Hints centred before the move would be off by 60 + 40 = 100 pixels, far above the 4 allowed
    // for rounding.
    QVERIFY2((hints.center() - main.center()).manhattanLength() <= 4,
             qPrintable(QString("hints centred at %1,%2, main window at %3,%4")
                            .arg(hints.center().x()).arg(hints.center().y())
                            .arg(main.center().x()).arg(main.center().y())));
    window.close();
}

void TestStartup::handed_paths_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("expected");
    // Relative names are joined to the folder as they stand, so "../up.png" keeps its dots.
    // Absolute paths pass unchanged and an empty argument is dropped.
    QTest::newRow("files and folders")
        << QStringList{"/opt/quorvane", "-cwd", "a.jpg", "sub/dir", "/abs/b.png", "../up.png", ""}
        << QStringList{"/home/scans/a.jpg", "/home/scans/sub/dir", "/abs/b.png",
                       "/home/scans/../up.png"};
    QTest::newRow("program alone") << QStringList{"/opt/quorvane"} << QStringList();
    // An option is left out only on an exact match, so "./-cwd" is the way to name a file called
    // like one.
    QTest::newRow("only the options are left out")
        << QStringList{"quorvane", "-CWD", "--cwd", "-cwd", "-clean_dots", "-clean_dots.png",
                       "./-cwd"}
        << QStringList{"/home/scans/-CWD", "/home/scans/--cwd", "/home/scans/-clean_dots.png",
                       "/home/scans/./-cwd"};
}

void TestStartup::handed_paths()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, expected);
    QCOMPARE(Startup::handed_paths(arguments, "/home/scans"), expected);
}

void TestStartup::one_program_holds_a_data_folder()
{
    const QString folder = dir.filePath("held");
    QVERIFY(QDir().mkpath(folder));
    // Held by pointer so that the lock can be released in the middle of the test by destroying it.
    auto first = std::make_unique<DataFolderLock>(folder);
    QVERIFY(first->take());
    QVERIFY(QFileInfo::exists(folder + "/quorvane.lock"));
    DataFolderLock second(folder);
    QVERIFY(!second.take());
    // However long the first program has been running.
    QFile lock(folder + "/quorvane.lock");
    QVERIFY(lock.open(QIODevice::ReadWrite));
    // QLockFile by default treats a lock older than 30 seconds as stale. Set back three hours,
    // this one must still be respected while its holder lives.
    QVERIFY(lock.setFileTime(QDateTime::currentDateTime().addSecs(-3 * 3600),
                             QFileDevice::FileModificationTime));
    lock.close();
    QVERIFY(!second.take());
    first.reset();
    QVERIFY(!QFileInfo::exists(folder + "/quorvane.lock"));
    DataFolderLock third(folder);
    QVERIFY(third.take());
}

void TestStartup::held_folder_that_cannot_be_reached_is_reported()
{
    const QString folder = dir.filePath("held elsewhere");
    QVERIFY(QDir().mkpath(folder));
    // A program that holds the folder and takes no paths.
    QLockFile elsewhere(folder + "/quorvane.lock");
    QVERIFY(elsewhere.tryLock(0));
    const QString saved = DATA_FOLDER;
    DATA_FOLDER = folder;
    DataFolderLock second(folder);
    QVERIFY(!second.take());
    ModalAnswer::ShownBox shown;
    // Prepared before the call, because the box is modal and hand_over() does not return until it
    // is answered.
    ModalAnswer::accept_next_box(shown);
    Startup::hand_over(second, {"quorvane", "-cwd", "a.jpg"});
    DATA_FOLDER = saved;
    QCOMPARE(shown.text, "Quorvane is already running with the data folder " + folder);
    QCOMPARE(shown.title, QString("Error"));
    QCOMPARE(shown.icon, QMessageBox::Critical);
    // The failed attempt leaves nothing in the holder's folder beside the lock file, hidden files
    // included.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"quorvane.lock"});
}

void TestStartup::lock_left_by_an_ended_program_is_taken_over()
{
    const QString folder = dir.filePath("left over");
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + "/quorvane.lock";
    // The lock as a program writes it, naming a process that has ended.
    QByteArray written;
    {
        // A real lock supplies the file's format. Its text is read while it is held, since the
        // file disappears when probe goes out of scope.
        QLockFile probe(path);
        QVERIFY(probe.tryLock(0));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        written = file.readAll();
    }
    QProcess ended;
    ended.start("sleep", {"60"});
    QVERIFY(ended.waitForStarted(60000));
    // Read before the kill, as QProcess returns 0 once the process has ended. Waiting for the end
    // also makes sure that the number no longer belongs to a running process.
    const qint64 pid = ended.processId();
    ended.kill();
    QVERIFY(ended.waitForFinished());
    QFile left(path);
    QVERIFY(left.open(QIODevice::WriteOnly));
    // Only the first line, the process number, is replaced; the text from the first line break on
    // stays as QLockFile wrote it.
    left.write(QByteArray::number(pid) + written.mid(written.indexOf('\n')));
    left.close();

    DataFolderLock taker(folder);
    QVERIFY(taker.take());
    QVERIFY(left.open(QIODevice::ReadOnly));
    QCOMPARE(left.readLine().trimmed(), QByteArray::number(QCoreApplication::applicationPid()));
    DataFolderLock second(folder);
    QVERIFY(!second.take());
}

void TestStartup::no_lock_where_none_can_be_made_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("read-only file system") << "/proc";
    // The parent of this folder is a plain file, so the folder cannot be created.
    QTest::newRow("folder that could not be made") << "file/data";
    QTest::newRow("read-only folder") << "read-only";
}

void TestStartup::no_lock_where_none_can_be_made()
{
    QFETCH(QString, folder);
    if (folder == "read-only") {
        // Permission bits do not hold back the superuser, who could create the lock there after
        // all.
        if (geteuid() == 0)
            QSKIP("the superuser writes into a read-only folder");
        folder = dir.filePath(folder);
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    } else if (folder == "file/data") {
        QFile file(dir.filePath("file"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        folder = dir.filePath(folder);
    }
    DataFolderLock lock(folder);
    // True here means that the program may go on, not that a lock exists: a folder that cannot be
    // written to does not stop the start.
    QVERIFY(lock.take());
    QVERIFY(!QFileInfo::exists(folder + "/quorvane.lock"));
}

void TestStartup::holder_that_cannot_listen_logs_why()
{
    const QString folder = dir.filePath("listens nowhere");
    QVERIFY(QDir().mkpath(folder));
    // A runtime folder other users may enter: no socket is made there.
    const QString runtime = dir.filePath("open runtime");
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                               | QFile::ReadOther | QFile::ExeOther));
    // Remembered apart from the value, because qgetenv() returns an empty array both for an unset
    // variable and for an empty one.
    const bool was_set = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    DataFolderLock lock(folder);
    const bool taken = lock.take();
    if (was_set)
        qputenv("XDG_RUNTIME_DIR", saved);
    else
        qunsetenv("XDG_RUNTIME_DIR");
    // Failing to listen does not cost the lock: the folder is still held.
    QVERIFY(taken);
    take_log();
    // The environment is already restored, so the runtime folder named in the log must have been
    // noted while the lock was being taken.
    Startup::report_hand_over_failure(lock);
    const QStringList log = take_log();
    QCOMPARE(log.size(), 1);
    // The mode follows from the permissions set above: 7 for the owner's read, write and enter, 0
    // for the group, 5 for others' read and enter.
    QVERIFY2(log.first().contains("cannot reach this program") && log.first().contains(runtime)
                 && log.first().contains("mode is 705"),
             qPrintable(log.first()));
    QVERIFY(LogQueue::take_warning());
}

// Written out instead of a Qt Test macro because the tests need the program's own Application
// class, which receives the open events, and its identity set before that object is built.
int main(int argc, char** argv)
{
    Startup::set_identity();
    Application application(argc, argv);
    TestStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
