// Starts the real program on a virtual X display (the xcb platform, as a
// user's desktop runs it) twice on one data folder: the second start hands
// its paths to the first and ends, even while the first is stopped; two
// first starts at the same moment end in one program with both starts'
// paths; a request brings the first program's window forward; a start that
// finds the folder held by a program it cannot reach says so and writes
// nothing; a program killed while it held the folder leaves a lock that the
// next start takes over.
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLockFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/openrequests.h"
#include "tests/fixtures/display/startedprogram.h"
#include "tests/fixtures/display/virtualdisplay.h"

class TestOneDataFolder : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void second_start_hands_its_paths_to_the_first();
    void holder_out_of_reach_is_reported_and_nothing_written();
    void lock_of_a_killed_program_is_taken_over();
    void stopped_holder_takes_the_paths_when_it_runs_again();
    void two_first_starts_at_once_end_in_one_list_data();
    void two_first_starts_at_once_end_in_one_list();
    void request_brings_the_window_forward_data();
    void request_brings_the_window_forward();
    void many_starts_at_once_are_all_listed_data();
    void many_starts_at_once_are_all_listed();
    void hand_over_to_a_holder_killed_is_not_lost();
    void hand_over_while_the_holder_closes_is_not_lost();
    void start_while_the_lock_file_is_gone_data();
    void start_while_the_lock_file_is_gone();

private:
    // A data folder of its own for each test, with the agreement and the
    // hints already confirmed.
    QString data_folder(const QString& name, bool seeded);
    QString image(const QString& name);
    void start(QProcess& program, const QString& data, const QStringList& arguments);
    void start(QProcess& program, const QString& data, const QStringList& arguments,
               const VirtualDisplay& on);
    // Waits until the program has finished its start: it has saved the list.
    void wait_until_started(QProcess& program, const QString& data);
    void close_main_window(QProcess& program);
    void close_main_window(QProcess& program, const VirtualDisplay& on);
    // A start that hands its paths over ends at once, with 0.
    void expect_handed_over(QProcess& program);

    QTemporaryDir dir;
    VirtualDisplay display;
};

void TestOneDataFolder::initTestCase()
{
    QVERIFY(dir.isValid());
    if (!display.start())
        QSKIP(qPrintable(display.why()));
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
    start(program, data, arguments, display);
}

void TestOneDataFolder::start(QProcess& program, const QString& data,
                              const QStringList& arguments, const VirtualDisplay& on)
{
    const QProcessEnvironment environment = on.environment(dir.path());
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(data);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QUORVANE_BINARY, arguments);
    QVERIFY(program.waitForStarted(60000));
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
    close_main_window(program, display);
}

void TestOneDataFolder::close_main_window(QProcess& program, const VirtualDisplay& on)
{
    // One close request ends the program, as one click on a window
    // manager's close button does.
    QVERIFY(on.close_window("Quorvane"));
    program.waitForFinished(60000);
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
    QVERIFY(StartedProgram::listed_paths(data + "/session.dat").isEmpty());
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

    QTRY_COMPARE_WITH_TIMEOUT(StartedProgram::listed_paths(data + "/session.dat").size(), 3, 60000);
    const QStringList listed = StartedProgram::listed_paths(data + "/session.dat");
    QVERIFY2(listed.contains(single), qPrintable(listed.join('\n')));
    for (const QString& path : in_folder)
        QVERIFY2(listed.contains(path), qPrintable(listed.join('\n')));
    close_main_window(first);
    QVERIFY(!QFileInfo::exists(data + "/quorvane.lock"));
    QCOMPARE(StartedProgram::listed_paths(data + "/session.dat").size(), 3);
}

void TestOneDataFolder::holder_out_of_reach_is_reported_and_nothing_written()
{
    const QString data = data_folder("held data", false);
    // A program that holds the folder and takes no paths.
    QLockFile holder(data + "/quorvane.lock");
    QVERIFY(holder.tryLock(0));
    QProcess second;
    start(second, data, {"-cwd", image("photos/four.png")});
    QTRY_VERIFY2_WITH_TIMEOUT(display.has_window("Error")
                                  || second.state() == QProcess::NotRunning,
                              "no message came", 60000);
    QVERIFY2(second.state() == QProcess::Running, second.readAll().constData());
    QVERIFY(display.close_window("Error"));
    QVERIFY2(second.waitForFinished(60000), second.readAll().constData());
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(StartedProgram::entries(data), QStringList{"quorvane.lock"});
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
    QTRY_COMPARE_WITH_TIMEOUT(StartedProgram::listed_paths(data + "/session.dat"), QStringList{photo}, 60000);
    QVERIFY(!display.has_window("Error"));
    close_main_window(next);
    QVERIFY(!QFileInfo::exists(data + "/quorvane.lock"));
}

void TestOneDataFolder::expect_handed_over(QProcess& program)
{
    QVERIFY2(program.state() == QProcess::NotRunning || program.waitForFinished(60000),
             program.readAll().constData());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(!display.has_window("Error"));
}

namespace {

// The clients waiting in the queue of the socket listening at path, as ss
// tells it; -1 without ss. The test's sockets are the only ones of that
// name.
int waiting_connections(const QString& path)
{
    QProcess ss;
    ss.start("ss", {"-xlHn"});
    if (!ss.waitForFinished(30000) || ss.exitStatus() != QProcess::NormalExit || ss.exitCode() != 0)
        return -1;
    for (const QByteArray& line : ss.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Bound through the folder's descriptor, the socket may go by
        // /proc/self/fd/N/ and its name.
        if (fields.size() > 4 && fields.at(4).endsWith("/" + QFile::encodeName(QFileInfo(path).fileName())))
            return fields.at(2).toInt();
    }
    return 0;
}

// Lets a stopped program run again however the test ends. A program that
// is not running has the id 0, and a signal to 0 would stop the whole
// process group: the test run itself.
struct Stopped {
    explicit Stopped(qint64 id) : pid(pid_t(id)), stopped(pid > 0 && ::kill(pid, SIGSTOP) == 0) {}
    ~Stopped() { resume(); }
    void resume()
    {
        if (stopped)
            ::kill(pid, SIGCONT);
        stopped = false;
    }
    pid_t pid;
    bool stopped;
};

} // namespace

void TestOneDataFolder::stopped_holder_takes_the_paths_when_it_runs_again()
{
    const QString data = data_folder("stopped data", true);
    const QString photo = image("photos/six.png");
    QProcess first;
    start(first, data, {"-cwd"});
    wait_until_started(first, data);
    Stopped holder(first.processId());
    QVERIFY(holder.stopped);

    // Its request lies in the holder's socket: the second start ends while
    // the holder is still stopped, and tells of no error.
    QProcess second;
    start(second, data, {"-cwd", photo});
    expect_handed_over(second);
    QVERIFY(StartedProgram::listed_paths(data + "/session.dat").isEmpty());

    holder.resume();
    QTRY_COMPARE_WITH_TIMEOUT(StartedProgram::listed_paths(data + "/session.dat"), QStringList{photo}, 60000);
    close_main_window(first);
}

void TestOneDataFolder::two_first_starts_at_once_end_in_one_list_data()
{
    QTest::addColumn<int>("round");
    for (int round = 1; round <= 10; ++round)
        QTest::addRow("round %d", round) << round;
}

void TestOneDataFolder::two_first_starts_at_once_end_in_one_list()
{
    QFETCH(int, round);
    const QString data = data_folder(QString("together %1").arg(round), true);
    QStringList photos{image(QString("photos/together %1/a.png").arg(round)),
                       image(QString("photos/together %1/b.png").arg(round))};
    QProcess one;
    QProcess other;
    start(one, data, {"-cwd", photos.at(0)});
    start(other, data, {"-cwd", photos.at(1)});
    QTRY_VERIFY_WITH_TIMEOUT(one.state() == QProcess::NotRunning
                                 || other.state() == QProcess::NotRunning
                                 || display.has_window("Error"),
                             60000);
    QProcess& ended = one.state() == QProcess::NotRunning ? one : other;
    QProcess& holder = &ended == &one ? other : one;
    expect_handed_over(ended);
    QVERIFY2(holder.state() == QProcess::Running, holder.readAll().constData());

    QTRY_COMPARE_WITH_TIMEOUT(StartedProgram::listed_paths(data + "/session.dat").size(), 2, 60000);
    QStringList listed = StartedProgram::listed_paths(data + "/session.dat");
    listed.sort();
    QCOMPARE(listed, photos);
    close_main_window(holder);
}

void TestOneDataFolder::request_brings_the_window_forward_data()
{
    QTest::addColumn<bool>("minimised");
    QTest::newRow("behind another program's window") << false;
    QTest::newRow("minimised") << true;
}

void TestOneDataFolder::request_brings_the_window_forward()
{
    QFETCH(bool, minimised);
    VirtualDisplay desktop;
    if (!desktop.start() || !desktop.start_window_manager())
        QSKIP(qPrintable(desktop.why()));
    const QString data = data_folder(QString("desktop data %1").arg(minimised), true);
    const QString photo = image(QString("photos/seven %1.png").arg(minimised));
    QProcess first;
    start(first, data, {"-cwd"}, desktop);
    wait_until_started(first, data);
    QTRY_VERIFY_WITH_TIMEOUT(desktop.is_active("Quorvane"), 30000);
    QVERIFY(desktop.show_other_window("Another program"));
    QTRY_VERIFY_WITH_TIMEOUT(desktop.is_on_top("Another program"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(desktop.is_active("Another program"), 30000);
    if (minimised) {
        QVERIFY(desktop.minimise("Quorvane"));
        QTRY_VERIFY_WITH_TIMEOUT(desktop.is_minimised("Quorvane"), 30000);
    }

    QProcess second;
    start(second, data, {"-cwd", photo}, desktop);
    expect_handed_over(second);
    QTRY_COMPARE_WITH_TIMEOUT(StartedProgram::listed_paths(data + "/session.dat"), QStringList{photo}, 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!desktop.is_minimised("Quorvane"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(desktop.is_on_top("Quorvane"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(desktop.is_active("Quorvane"), 30000);
    close_main_window(first, desktop);
}

void TestOneDataFolder::many_starts_at_once_are_all_listed_data()
{
    QTest::addColumn<int>("round");
    for (int round = 1; round <= 10; ++round)
        QTest::addRow("round %d", round) << round;
}

// Twenty second starts at the same moment: each ends with 0 and every one's
// file is listed.
void TestOneDataFolder::many_starts_at_once_are_all_listed()
{
    QFETCH(int, round);
    const QString data = data_folder(QString("twenty %1").arg(round), true);
    QProcess holder;
    start(holder, data, {"-cwd"});
    wait_until_started(holder, data);
    QStringList photos;
    std::vector<std::unique_ptr<QProcess>> starts;
    for (int i = 0; i < 20; ++i)
        photos.append(image(QString("photos/twenty %1/%2.png").arg(round).arg(i)));
    for (const QString& photo : qAsConst(photos)) {
        starts.push_back(std::make_unique<QProcess>());
        start(*starts.back(), data, {"-cwd", photo});
    }
    for (const auto& second : starts)
        expect_handed_over(*second);
    QTRY_COMPARE_WITH_TIMEOUT(StartedProgram::listed_paths(data + "/session.dat").size(), 20, 60000);
    QStringList listed = StartedProgram::listed_paths(data + "/session.dat");
    listed.sort();
    photos.sort();
    QCOMPARE(listed, photos);
    close_main_window(holder);
}

// A start that has written its request to a holder that dies before it
// reads it begins again, takes the folder now free, and lists its file.
void TestOneDataFolder::hand_over_to_a_holder_killed_is_not_lost()
{
    const QString data = data_folder("killed holder", true);
    const QString listed_before = image("photos/before kill.png");
    const QString photo = image("photos/killed.png");
    QProcess holder;
    start(holder, data, {"-cwd", listed_before});
    QTRY_COMPARE_WITH_TIMEOUT(StartedProgram::listed_paths(data + "/session.dat"),
                              QStringList{listed_before}, 60000);
    // Stopped, the holder takes nothing; killed, what it holds is gone.
    Stopped stopped(holder.processId());
    QVERIFY(stopped.stopped);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.filePath("runtime")));
    const QString channel = Platform::OpenRequests::channel(data);
    QVERIFY(!channel.isEmpty());
    if (waiting_connections(channel) < 0)
        QSKIP("ss (iproute2) is not installed: the start's connection cannot be seen");
    QProcess second;
    start(second, data, {"-cwd", photo});
    // Once the start waits in the holder's queue, its request follows at
    // once; it then waits 2 s for the answer.
    QTRY_VERIFY_WITH_TIMEOUT(waiting_connections(channel) > 0 || second.state() != QProcess::Running,
                             60000);
    QTest::qWait(200);
    holder.kill();
    QVERIFY(holder.waitForFinished(30000));
    QTRY_VERIFY_WITH_TIMEOUT(StartedProgram::listed_paths(data + "/session.dat").size() == 2
                                 || second.state() != QProcess::Running, 60000);
    QVERIFY2(second.state() == QProcess::Running,
             qPrintable(QString::number(second.exitCode()) + " " + second.readAll()));
    QCOMPARE(StartedProgram::listed_paths(data + "/session.dat"), (QStringList{listed_before, photo}));
    QVERIFY(!display.has_window("Error"));
    close_main_window(second);
}

namespace {

ino_t inode_of(const QString& path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

} // namespace

// A start that hands its file over while the holder closes a long list
// finds it in the list afterwards: taken by the closing holder, or listed
// by the start itself once the holder has ended.
void TestOneDataFolder::hand_over_while_the_holder_closes_is_not_lost()
{
    const QString data = data_folder("closing holder", true);
    const QString one = image("photos/long list/one.png");
    constexpr int rows = 50000;
    QByteArray session = "V1.00\n";
    for (int row = 1; row <= rows; ++row) {
        const QString source = dir.filePath(QString("photos/long list/%1.png").arg(row));
        QVERIFY(::link(QFile::encodeName(one).constData(), QFile::encodeName(source).constData()) == 0);
        session += "0|0||" + source.toUtf8() + "|" + QByteArray::number(row, 16).toUpper().rightJustified(8, '0')
                   + "|0|\n";
    }
    {
        QFile file(data + "/session.dat");
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(session) == session.size());
    }
    const ino_t written = inode_of(data + "/session.dat");
    const QString photo = image("photos/while closing.png");
    QProcess holder;
    start(holder, data, {"-cwd"});
    // Its start is over once it has saved the list it read.
    QTRY_VERIFY2_WITH_TIMEOUT(inode_of(data + "/session.dat") != written
                                  || holder.state() == QProcess::NotRunning,
                              "the program did not finish its start", 120000);
    QVERIFY2(holder.state() == QProcess::Running, holder.readAll().constData());
    QVERIFY(display.close_window("Quorvane"));
    QProcess second;
    start(second, data, {"-cwd", photo});
    QVERIFY2(holder.waitForFinished(120000), holder.readAll().constData());
    QCOMPARE(holder.exitCode(), 0);
    QTRY_VERIFY2_WITH_TIMEOUT(StartedProgram::listed_paths(data + "/session.dat").contains(photo),
                              "the file handed over is not listed", 120000);
    QCOMPARE(StartedProgram::listed_paths(data + "/session.dat").size(), rows + 1);
    QVERIFY(!display.has_window("Error"));
    if (second.state() == QProcess::Running)
        close_main_window(second);
    else
        expect_handed_over(second);
    QCOMPARE(StartedProgram::listed_paths(data + "/session.dat").size(), rows + 1);
}

void TestOneDataFolder::start_while_the_lock_file_is_gone_data()
{
    QTest::addColumn<QString>("how");
    for (const char* how : {"removed", "renamed", "replaced"})
        QTest::newRow(how) << QString(how);
}

// The held lock file removed, renamed or replaced while the program runs:
// a second start still hands its file to that program, which goes on as
// the one program on the folder, and no row is lost.
void TestOneDataFolder::start_while_the_lock_file_is_gone()
{
    QFETCH(QString, how);
    const QString data = data_folder("lock file " + how, true);
    const QString lock = data + "/quorvane.lock";
    const QString first_photo = image("photos/lock " + how + "/first.png");
    const QString second_photo = image("photos/lock " + how + "/second.png");
    QProcess holder;
    start(holder, data, {"-cwd", first_photo});
    QTRY_COMPARE_WITH_TIMEOUT(StartedProgram::listed_paths(data + "/session.dat"),
                              QStringList{first_photo}, 60000);
    if (how == "removed") {
        QVERIFY(QFile::remove(lock));
    } else if (how == "renamed") {
        QVERIFY(QFile::rename(lock, lock + ".old"));
    } else {
        QFile replacement(lock + ".new");
        QVERIFY(replacement.open(QIODevice::WriteOnly) && replacement.write("1\n") == 2);
        replacement.close();
        QCOMPARE(::rename(QFile::encodeName(lock + ".new").constData(),
                          QFile::encodeName(lock).constData()), 0);
    }
    QProcess second;
    start(second, data, {"-cwd", second_photo});
    expect_handed_over(second);
    QTRY_COMPARE_WITH_TIMEOUT(StartedProgram::listed_paths(data + "/session.dat"),
                              (QStringList{first_photo, second_photo}), 60000);
    // The holder has locked the path again: a later start is kept out too.
    QProcess third;
    start(third, data, {"-cwd"});
    expect_handed_over(third);
    close_main_window(holder);
    QCOMPARE(StartedProgram::listed_paths(data + "/session.dat"),
             (QStringList{first_photo, second_photo}));
}

QTEST_GUILESS_MAIN(TestOneDataFolder)
#include "tst_onedatafolder.moc"
