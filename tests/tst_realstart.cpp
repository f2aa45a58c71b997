// Starts the real program on a virtual X display (the xcb platform, as a
// user's desktop runs it) with a folder of images on its command line, then
// closes its window the way a window manager does and reads what it left.
#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>

#include <QDir>
#include <QFile>
#include <QImage>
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

// Titles are compared at their start: the toolkit adds the program's name
// to a dialog's title.

// Asks the top-level window titled title to close, as a window manager's
// close button does. False when no such window exists.
bool close_window(const QString& display, const QByteArray& title)
{
    xcb_connection_t* connection = xcb_connect(display.toLatin1().constData(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t delete_window = atom(connection, "WM_DELETE_WINDOW");
    bool sent = false;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            if (!property(connection, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING)
                     .startsWith(title))
                continue;
            // Only a window that takes part in the close protocol gets the
            // request (not the toolkit's hidden leader window of the same name).
            const QByteArray taken = property(connection, children[i], protocols, XCB_ATOM_ATOM);
            const auto* atoms = reinterpret_cast<const xcb_atom_t*>(taken.constData());
            if (std::find(atoms, atoms + taken.size() / int(sizeof(xcb_atom_t)), delete_window)
                == atoms + taken.size() / int(sizeof(xcb_atom_t)))
                continue;
            xcb_client_message_event_t event;
            std::memset(&event, 0, sizeof event);
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = children[i];
            event.type = protocols;
            event.data.data32[0] = delete_window;
            event.data.data32[1] = XCB_CURRENT_TIME;
            xcb_send_event(connection, 0, children[i], XCB_EVENT_MASK_NO_EVENT,
                           reinterpret_cast<const char*>(&event));
            sent = true;
        }
        free(tree);
    }
    // A request that is only flushed may still be unread when the server sees
    // the hang-up, and the server then drops it. The reply of a cheap request
    // proves that everything sent before it has been carried out.
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
    return sent;
}

// Whether a top-level window titled title exists on the display.
bool has_window(const QString& display, const QByteArray& title)
{
    xcb_connection_t* connection = xcb_connect(display.toLatin1().constData(), nullptr);
    bool found = false;
    if (!xcb_connection_has_error(connection)) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i)
                found = property(connection, children[i], XCB_ATOM_WM_NAME, XCB_ATOM_STRING)
                            .startsWith(title);
            free(tree);
        }
    }
    xcb_disconnect(connection);
    return found;
}

QStringList session_rows(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    return lines;
}

} // namespace

class TestRealStart : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void folder_on_the_command_line_is_listed_and_kept();
    void refused_agreement_ends_with_nothing_written();

private:
    void start(QProcess& program, const QString& data, const QStringList& arguments);

    QTemporaryDir dir;
    QProcess xvfb;
    QString display;
};

void TestRealStart::initTestCase()
{
    QVERIFY(dir.isValid());
    const QString server = QStandardPaths::findExecutable("Xvfb");
    if (server.isEmpty())
        QSKIP("Xvfb is not installed (scripts/setup.sh installs it)");
    // The server picks a free display itself and names it on its output, so
    // runs beside other X servers never collide.
    // No reset when the last client leaves: the next start would find no server.
    xvfb.start(server, {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                        "-noreset"});
    QVERIFY(xvfb.waitForStarted(10000));
    QByteArray number;
    QElapsedTimer clock;
    clock.start();
    while (!number.endsWith('\n') && clock.elapsed() < 15000) {
        xvfb.waitForReadyRead(500);
        number += xvfb.readAllStandardOutput();
    }
    QVERIFY2(number.endsWith('\n'), "the X server named no display");
    display = ":" + QString::fromLatin1(number.trimmed());
}

void TestRealStart::cleanupTestCase()
{
    if (xvfb.state() != QProcess::NotRunning) {
        xvfb.terminate();
        if (!xvfb.waitForFinished(5000))
            xvfb.kill();
        xvfb.waitForFinished(2000);
    }
}

void TestRealStart::start(QProcess& program, const QString& data, const QStringList& arguments)
{
    QVERIFY(QDir().mkpath(dir.filePath("runtime")));
    QFile::setPermissions(dir.filePath("runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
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

void TestRealStart::refused_agreement_ends_with_nothing_written()
{
    const QString data = dir.filePath("first start");
    QVERIFY(QDir().mkpath(data));
    {
        QSettings seeded(data + "/settings.ini", QSettings::IniFormat);
        seeded.setValue("confirm_eula", 0);
    }
    const QByteArray before = [&] {
        QFile file(data + "/settings.ini");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    QProcess program;
    start(program, data, {"-cwd", dir.filePath("nothing here")});
    QElapsedTimer waited;
    waited.start();
    while (!has_window(display, "Confirmation") && waited.elapsed() < 20000)
        QTest::qWait(50);
    QVERIFY2(has_window(display, "Confirmation"),
             qPrintable(QString("state %1: %2").arg(program.state()).arg(QString::fromLocal8Bit(program.readAll()))));
    // The close button of the agreement refuses it.
    QVERIFY(close_window(display, "Confirmation"));
    QVERIFY2(program.waitForFinished(30000), program.readAll().constData());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(data + "/session.dat"));
    QFile settings(data + "/settings.ini");
    QVERIFY(settings.open(QIODevice::ReadOnly));
    QCOMPARE(settings.readAll(), before);
}

void TestRealStart::folder_on_the_command_line_is_listed_and_kept()
{
    const QString data = dir.filePath("data");
    const QString images = dir.filePath("photos from the scanner");
    QVERIFY(QDir().mkpath(data) && QDir().mkpath(images + "/second batch"));
    QStringList names{"scan_01.png", "scan_02.jpg", "second batch/scan_03.png"};
    for (int i = 0; i < names.size(); ++i) {
        QImage picture(320 + 40 * i, 240, QImage::Format_RGB32);
        picture.fill(QColor(40 * i, 120, 200 - 30 * i));
        QVERIFY(picture.save(images + "/" + names.at(i)));
    }
    {
        QSettings seeded(data + "/settings.ini", QSettings::IniFormat);
        seeded.setValue("confirm_eula", 1);
        seeded.setValue("confirm_hints", 1);
        seeded.setValue("workspace_folder", dir.filePath("workspace"));
        seeded.setValue("general_zoomtype", 2);
    }

    QProcess program;
    start(program, data, {"-cwd", images});

    const QString session = data + "/session.dat";
    QTRY_VERIFY_WITH_TIMEOUT(session_rows(session).size() == 4, 30000);

    // One close request ends the program, as one click on a window
    // manager's close button does.
    QVERIFY(close_window(display, "Quorvane"));
    program.waitForFinished(30000);
    QVERIFY2(program.state() == QProcess::NotRunning, program.readAll().constData());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    const QStringList rows = session_rows(session);
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows.first(), QString("V1.00"));
    QStringList listed;
    for (const QString& row : rows.mid(1)) {
        const QStringList fields = row.split('|');
        QCOMPARE(fields.size(), 7);
        QCOMPARE(fields.at(1), QString("0"));
        listed.append(QDir::fromNativeSeparators(fields.at(3)));
    }
    for (const QString& name : names)
        QVERIFY2(listed.contains(images + "/" + name), qPrintable(name));
    // Only the last added row is selected.
    QCOMPARE(rows.last().left(2), QString("1|"));
    QCOMPARE(rows.mid(1).filter(QRegularExpression("^1\\|")).size(), 1);

    QSettings stored(data + "/settings.ini", QSettings::IniFormat);
    QVERIFY(!stored.value("window_geometry").toByteArray().isEmpty());
    QVERIFY(!stored.value("window_state").toByteArray().isEmpty());
    QCOMPARE(stored.value("confirm_eula").toInt(), 1);
    QCOMPARE(stored.value("workspace_folder").toString(), dir.filePath("workspace"));
    // Every option reaches the file, not only those seeded.
    QVERIFY(stored.contains("general_timeout"));
    QVERIFY(!QFileInfo::exists(dir.filePath("xdg/Velmont")));
}

QTEST_GUILESS_MAIN(TestRealStart)
#include "tst_realstart.moc"
