// Starts the real program on a virtual X display (the xcb platform, as a
// user's desktop runs it) twice on one data folder: the second start hands
// its paths to the first and ends, even while the first is stopped; two
// first starts at the same moment end in one program with both starts'
// paths; a request brings the first program's window forward; a start that
// finds the folder held by a program it cannot reach says so and writes
// nothing; a program killed while it held the folder leaves a lock that the
// next start takes over.
#include <signal.h>
#include <sys/types.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLockFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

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

// Lets a stopped program run again however the test ends.
struct Stopped {
    explicit Stopped(qint64 id) : pid(pid_t(id)), stopped(::kill(pid, SIGSTOP) == 0) {}
    ~Stopped() { resume(); }
    void resume() { ::kill(pid, SIGCONT); }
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

QTEST_GUILESS_MAIN(TestOneDataFolder)
#include "tst_onedatafolder.moc"
