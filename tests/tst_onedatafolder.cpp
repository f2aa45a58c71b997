// Starts the real program on a virtual X display (the xcb platform, as a
// user's desktop runs it) twice on one data folder: the second start hands
// its paths to the first and ends; a start that finds the folder held by a
// program it cannot reach says so and writes nothing; a program killed
// while it held the folder leaves a lock that the next start takes over.
#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLockFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return value;
}

QByteArray property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name,
                    xcb_atom_t type)
{
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, name, type, 0, 1024), nullptr);
    QByteArray value;
    if (reply)
        value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply));
    free(reply);
    return value;
}

// The top-level windows whose title starts with title (the toolkit adds the
// program's name to a dialog's title) and that take part in the close
// protocol (not the toolkit's hidden leader window of the same name).
QVector<xcb_window_t> windows_titled(xcb_connection_t* connection, const QByteArray& title)
{
    QVector<xcb_window_t> found;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t delete_window = atom(connection, "WM_DELETE_WINDOW");
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    if (!tree)
        return found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        if (!property(connection, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING)
                 .startsWith(title))
            continue;
        const QByteArray taken = property(connection, children[i], protocols, XCB_ATOM_ATOM);
        const auto* atoms = reinterpret_cast<const xcb_atom_t*>(taken.constData());
        const auto* end = atoms + taken.size() / int(sizeof(xcb_atom_t));
        if (std::find(atoms, end, delete_window) != end)
            found.append(children[i]);
    }
    free(tree);
    return found;
}

// Whether a window titled title is on the display.
bool has_window(const QString& display, const QByteArray& title)
{
    xcb_connection_t* connection = xcb_connect(display.toLatin1().constData(), nullptr);
    const bool found =
        !xcb_connection_has_error(connection) && !windows_titled(connection, title).isEmpty();
    xcb_disconnect(connection);
    return found;
}

// Asks the windows titled title to close, as a window manager's close button
// does. False when there is none.
bool close_window(const QString& display, const QByteArray& title)
{
    xcb_connection_t* connection = xcb_connect(display.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const QVector<xcb_window_t> windows = windows_titled(connection, title);
    const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t delete_window = atom(connection, "WM_DELETE_WINDOW");
    for (const xcb_window_t window : windows) {
        xcb_client_message_event_t event;
        std::memset(&event, 0, sizeof event);
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = protocols;
        event.data.data32[0] = delete_window;
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&event));
    }
    // A round trip: the server has taken every request once it answers, so
    // none is lost with the connection.
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
    return !windows.isEmpty();
}

QStringList listed_paths(const QString& session)
{
    QFile file(session);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList paths;
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    for (const QString& line : lines.mid(1)) {
        const QStringList fields = line.split('|');
        if (fields.size() > 3)
            paths.append(QDir::fromNativeSeparators(fields.at(3)));
    }
    return paths;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                      | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace

class TestOneDataFolder : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void second_start_hands_its_paths_to_the_first();
    void holder_out_of_reach_is_reported_and_nothing_written();
    void lock_of_a_killed_program_is_taken_over();

private:
    // A data folder of its own for each test, with the agreement and the
    // hints already confirmed.
    QString data_folder(const QString& name, bool seeded);
    QString image(const QString& name);
    void start(QProcess& program, const QString& data, const QStringList& arguments);
    // Waits until the program has finished its start: it has saved the list.
    void wait_until_started(QProcess& program, const QString& data);
    void close_main_window(QProcess& program);

    QTemporaryDir dir;
    QProcess xvfb;
    QString display;
};

void TestOneDataFolder::initTestCase()
{
    QVERIFY(dir.isValid());
    const QString server = QStandardPaths::findExecutable("Xvfb");
    if (server.isEmpty())
        QSKIP("Xvfb is not installed (scripts/setup.sh installs it)");
    // The server picks a free display itself and names it on its output, so
    // runs beside other X servers never collide. No reset when the last
    // client leaves: the next start would find no server.
    xvfb.start(server, {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                        "-noreset"});
    QVERIFY(xvfb.waitForStarted(10000));
    QByteArray number;
    QElapsedTimer clock;
    clock.start();
    while (!number.endsWith('\n') && clock.elapsed() < 30000) {
        xvfb.waitForReadyRead(500);
        number += xvfb.readAllStandardOutput();
    }
    QVERIFY2(number.endsWith('\n'), "the X server named no display");
    display = ":" + QString::fromLatin1(number.trimmed());
    QVERIFY(QDir().mkpath(dir.filePath("runtime")));
    QFile::setPermissions(dir.filePath("runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestOneDataFolder::cleanupTestCase()
{
    if (xvfb.state() != QProcess::NotRunning) {
        xvfb.terminate();
        if (!xvfb.waitForFinished(5000))
            xvfb.kill();
        xvfb.waitForFinished(2000);
    }
}

QString TestOneDataFolder::data_folder(const QString& name, bool seeded)
{
    const QString data = dir.filePath(name);
    QDir().mkpath(data);
    if (seeded) {
        QSettings settings(data + "/settings.ini", QSettings::IniFormat);
        settings.setValue("confirm_eula", 1);
        settings.setValue("confirm_hints", 1);
        settings.setValue("workspace_folder", dir.filePath("workspace"));
    }
    return data;
}

QString TestOneDataFolder::image(const QString& name)
{
    const QString path = dir.filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(20, 140, 90));
    picture.save(path, "PNG");
    return path;
}

void TestOneDataFolder::start(QProcess& program, const QString& data,
                              const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("DISPLAY", display);
    environment.insert("XDG_DATA_HOME", dir.filePath("xdg"));
    environment.insert("XDG_CONFIG_HOME", dir.filePath("xdg"));
    environment.insert("XDG_RUNTIME_DIR", dir.filePath("runtime"));
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(data);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QUORVANE_BINARY, arguments);
    QVERIFY(program.waitForStarted(10000));
}

void TestOneDataFolder::wait_until_started(QProcess& program, const QString& data)
{
    QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo::exists(data + "/session.dat")
                                  || program.state() == QProcess::NotRunning,
                              "the program did not finish its start", 60000);
    QVERIFY2(program.state() == QProcess::Running, program.readAll().constData());
}

void TestOneDataFolder::close_main_window(QProcess& program)
{
    // A close request that arrives while a window of the program is briefly
    // modal is dropped by the toolkit, as a click on the close button would
    // be; it is repeated as a user would click again.
    QElapsedTimer closing;
    closing.start();
    close_window(display, "Quorvane");
    while (!program.waitForFinished(1000) && closing.elapsed() < 60000)
        close_window(display, "Quorvane");
    QVERIFY2(program.state() == QProcess::NotRunning, program.readAll().constData());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

void TestOneDataFolder::second_start_hands_its_paths_to_the_first()
{
    const QString data = data_folder("shared data", true);
    const QString single = image("photos/one.png");
    const QStringList in_folder{image("photos/batch/two.png"), image("photos/batch/three.png")};
    QProcess first;
    start(first, data, {"-cwd"});
    wait_until_started(first, data);
    QVERIFY(listed_paths(data + "/session.dat").isEmpty());
    const QByteArray settings = [&] {
        QFile file(data + "/settings.ini");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    // Started from the data folder: a relative path is its own folder's.
    QProcess second;
    start(second, data, {"-cwd", "../photos/one.png", dir.filePath("photos/batch")});
    QVERIFY2(second.waitForFinished(60000), second.readAll().constData());
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QFile stored(data + "/settings.ini");
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.readAll(), settings);

    QTRY_COMPARE_WITH_TIMEOUT(listed_paths(data + "/session.dat").size(), 3, 60000);
    const QStringList listed = listed_paths(data + "/session.dat");
    QVERIFY2(listed.contains(single), qPrintable(listed.join('\n')));
    for (const QString& path : in_folder)
        QVERIFY2(listed.contains(path), qPrintable(listed.join('\n')));
    close_main_window(first);
    QVERIFY(!QFileInfo::exists(data + "/quorvane.lock"));
    QCOMPARE(listed_paths(data + "/session.dat").size(), 3);
}

void TestOneDataFolder::holder_out_of_reach_is_reported_and_nothing_written()
{
    const QString data = data_folder("held data", false);
    // A program that holds the folder and takes no paths.
    QLockFile holder(data + "/quorvane.lock");
    QVERIFY(holder.tryLock(0));
    QProcess second;
    start(second, data, {"-cwd", image("photos/four.png")});
    QTRY_VERIFY2_WITH_TIMEOUT(has_window(display, "Error")
                                  || second.state() == QProcess::NotRunning,
                              "no message came", 60000);
    QVERIFY2(second.state() == QProcess::Running, second.readAll().constData());
    QVERIFY(close_window(display, "Error"));
    QVERIFY2(second.waitForFinished(60000), second.readAll().constData());
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(entries(data), QStringList{"quorvane.lock"});
    QVERIFY(!QFileInfo::exists(dir.filePath("xdg/Velmont")));
}

void TestOneDataFolder::lock_of_a_killed_program_is_taken_over()
{
    const QString data = data_folder("crashed data", true);
    const QString photo = image("photos/five.png");
    QProcess crashed;
    start(crashed, data, {"-cwd"});
    wait_until_started(crashed, data);
    crashed.kill();
    QVERIFY(crashed.waitForFinished(30000));
    QVERIFY(QFileInfo::exists(data + "/quorvane.lock"));

    QProcess next;
    start(next, data, {"-cwd", photo});
    QTRY_COMPARE_WITH_TIMEOUT(listed_paths(data + "/session.dat"), QStringList{photo}, 60000);
    QVERIFY(!has_window(display, "Error"));
    close_main_window(next);
    QVERIFY(!QFileInfo::exists(data + "/quorvane.lock"));
}

QTEST_GUILESS_MAIN(TestOneDataFolder)
#include "tst_onedatafolder.moc"
