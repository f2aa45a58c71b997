// Starts the real program on a virtual X display (the xcb platform, as a
// user's desktop runs it) twice on one data folder: the second start hands
// its paths to the first and ends; a start that finds the folder held by a
// program it cannot reach says so and writes nothing; a program killed
// while it held the folder leaves a lock that the next start takes over.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLockFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include "tests/fixtures/display/virtualdisplay.h"

namespace {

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
    const QProcessEnvironment environment = display.environment(dir.path());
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
    // One close request ends the program, as one click on a window
    // manager's close button does.
    QVERIFY(display.close_window("Quorvane"));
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
    QTRY_VERIFY2_WITH_TIMEOUT(display.has_window("Error")
                                  || second.state() == QProcess::NotRunning,
                              "no message came", 60000);
    QVERIFY2(second.state() == QProcess::Running, second.readAll().constData());
    QVERIFY(display.close_window("Error"));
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
    QVERIFY(!display.has_window("Error"));
    close_main_window(next);
    QVERIFY(!QFileInfo::exists(data + "/quorvane.lock"));
}

QTEST_GUILESS_MAIN(TestOneDataFolder)
#include "tst_onedatafolder.moc"
