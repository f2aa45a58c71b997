// The data folder's lock. Whatever a file left behind by an ended program
// holds, the next start takes the folder; something that is no regular file
// in the lock file's place is neither opened nor waited for, and ends the
// start with a message that names it; a live holder in another process
// keeps the folder until it ends, however it ends. Checked on the lock
// itself and on the real program started on a virtual X display.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "foundation/logqueue.h"
#include "foundation/ownfile.h"
#include "window/datafolderlock.h"
#include "window/startup.h"
#include "tests/fixtures/display/startedprogram.h"
#include "tests/fixtures/display/virtualdisplay.h"
#include "tests/fixtures/filedigest.h"
#include "tests/fixtures/modalanswer.h"

namespace {

const QString lock_name = "quorvane.lock";

bool write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A lock file as a program on this machine writes it for a process: its
// id, the program and the host.
QByteArray lock_of(qint64 pid, const QString& host)
{
    return QByteArray::number(pid) + "\n" + QCoreApplication::applicationFilePath().toUtf8()
           + "\n" + host.toUtf8() + "\n";
}

// What a file left behind can hold; "own process id" names the very
// process that starts next, as a start in a new PID namespace finds it.
QByteArray left_behind(const QString& kind)
{
    if (kind == "garbage")
        return QByteArray("\x7f\x01not a lock\xff\n\n-1\n", 16) + QByteArray(300, 'x');
    if (kind == "other host")
        return lock_of(1, "a-machine-far-away");
    if (kind == "own process id")
        return lock_of(QCoreApplication::applicationPid(), QSysInfo::machineHostName());
    return QByteArray();
}

// What the path is, by its own entry: a link is a link.
QString kind_at(const QString& path)
{
    struct stat status;
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return "none";
    if (S_ISLNK(status.st_mode))
        return "link";
    if (S_ISDIR(status.st_mode))
        return "folder";
    if (S_ISFIFO(status.st_mode))
        return "fifo";
    return S_ISREG(status.st_mode) ? "file" : "other";
}

// A device that never ends, as the system's zero device, made at path: a
// broken check can then harm nothing outside the test's folder. False where
// no device node can be made (it needs the superuser).
bool make_zero_device(const QString& path)
{
    return ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0600, makedev(1, 5)) == 0;
}

// Puts something that is no regular file at path; photo is a file a link
// may point at, and beside which a device is made.
bool put_in_place(const QString& kind, const QString& path, const QString& photo)
{
    if (kind == "folder")
        return QDir().mkpath(path);
    if (kind == "link to a photo")
        return QFile::link(photo, path);
    if (kind == "link to nothing")
        return QFile::link(photo + ".gone", path);
    if (kind == "link to a device")
        return make_zero_device(photo + ".device") && QFile::link(photo + ".device", path);
    if (kind == "hard link to a photo")
        return ::link(QFile::encodeName(photo).constData(), QFile::encodeName(path).constData()) == 0;
    if (kind == "FIFO")
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    return false;
}

// A row's kind as a part of a file name.
QString name_of(const QString& kind)
{
    return QString(kind).replace('/', '_');
}

} // namespace

class TestDataFolderLock : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void file_left_behind_is_taken_over_data();
    void file_left_behind_is_taken_over();
    void no_regular_file_ends_the_start_data();
    void no_regular_file_ends_the_start();
    void live_holder_keeps_the_folder_until_it_ends_data();
    void live_holder_keeps_the_folder_until_it_ends();
    void real_start_data();
    void real_start();
    void lock_file_that_cannot_be_opened_ends_the_start_data();
    void lock_file_that_cannot_be_opened_ends_the_start();
    void lock_file_that_cannot_be_looked_at_is_named();
    void moved_lock_file_is_locked_again_data();
    void moved_lock_file_is_locked_again();
    void start_finds_the_holder_whose_lock_file_went();
    void folder_taken_by_another_program_stops_writes();
    void release_removes_only_its_own_file();

private:
    QString folder(const QString& name);
    // Starts the helper that holds the lock at path; it is holding it when
    // this returns.
    void hold_elsewhere(QProcess& holder, const QString& path);

    QTemporaryDir dir;
    VirtualDisplay display;
    bool has_display = false;
};

void TestDataFolderLock::initTestCase()
{
    QVERIFY(dir.isValid());
    has_display = display.start();
}

QString TestDataFolderLock::folder(const QString& name)
{
    const QString path = dir.filePath(name);
    QDir().mkpath(path);
    return path;
}

void TestDataFolderLock::hold_elsewhere(QProcess& holder, const QString& path)
{
    holder.start(LOCK_HOLDER, {path});
    QVERIFY(holder.waitForStarted(30000));
    while (!holder.canReadLine() && holder.state() == QProcess::Running)
        holder.waitForReadyRead(30000);
    QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
}

void TestDataFolderLock::file_left_behind_is_taken_over_data()
{
    QTest::addColumn<QString>("kind");
    for (const char* kind : {"empty", "garbage", "other host", "own process id"})
        QTest::newRow(kind) << QString(kind);
}

void TestDataFolderLock::file_left_behind_is_taken_over()
{
    QFETCH(QString, kind);
    const QString data = folder("left " + name_of(kind));
    const QString path = data + "/" + lock_name;
    QVERIFY(write_bytes(path, left_behind(kind)));
    DataFolderLock lock(data);
    QVERIFY(lock.take());
    QVERIFY(!lock.unusable());
    // Taken for real: a second start on the folder is kept out.
    DataFolderLock second(data);
    QVERIFY(!second.take());
    QVERIFY(!second.unusable());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readLine().trimmed(), QByteArray::number(QCoreApplication::applicationPid()));
}

void TestDataFolderLock::no_regular_file_ends_the_start_data()
{
    QTest::addColumn<QString>("kind");
    for (const char* kind :
         {"folder", "link to a photo", "link to nothing", "FIFO", "link to a device",
          "hard link to a photo"})
        QTest::newRow(kind) << QString(kind);
}

void TestDataFolderLock::no_regular_file_ends_the_start()
{
    QFETCH(QString, kind);
    const QString data = folder("not regular " + name_of(kind));
    const QString path = data + "/" + lock_name;
    const QString photo = dir.filePath("photo " + name_of(kind) + ".jpg");
    QVERIFY(write_bytes(photo, "a photo"));
    const bool placed = put_in_place(kind, path, photo);
    if (!placed && kind == "link to a device")
        QSKIP("a device node cannot be made here (it needs the superuser)");
    QVERIFY(placed);
    const QString kind_before = kind_at(path);

    DataFolderLock lock(data);
    QVERIFY(!lock.take());
    QVERIFY(lock.unusable());
    QCOMPARE(lock.lock_file(), path);
    ModalAnswer::ShownBox shown;
    ModalAnswer::accept_next_box(shown);
    Startup::report_unusable_lock(lock);
    QCOMPARE(shown.text, "Cannot lock the data folder, as this is not a regular file :\n" + path);
    QCOMPARE(shown.title, QString("Error"));
    QCOMPARE(shown.icon, QMessageBox::Critical);
    // Left as it was, and what a link points at too.
    QCOMPARE(kind_at(path), kind_before);
    QCOMPARE(StartedProgram::entries(data), QStringList{lock_name});
    QFile target(photo);
    QVERIFY(target.open(QIODevice::ReadOnly));
    QCOMPARE(target.readAll(), QByteArray("a photo"));
}

void TestDataFolderLock::live_holder_keeps_the_folder_until_it_ends_data()
{
    // What the holder's file says while it lives: what it wrote itself, a
    // process id that names no running process here (a holder in a PID
    // namespace of its own), another host (a holder on another machine
    // sharing the folder).
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("as the holder wrote it") << QByteArray();
    QTest::newRow("an id of no running process") << lock_of(999999999, QSysInfo::machineHostName());
    QTest::newRow("another host") << lock_of(1, "a-machine-far-away");
}

void TestDataFolderLock::live_holder_keeps_the_folder_until_it_ends()
{
    QFETCH(QByteArray, written);
    const QString data = folder("held " + QString(QTest::currentDataTag()));
    const QString path = data + "/" + lock_name;
    QProcess holder;
    hold_elsewhere(holder, path);
    if (!written.isEmpty())
        QVERIFY(write_bytes(path, written));
    DataFolderLock second(data);
    QVERIFY(!second.take());
    QVERIFY(!second.unusable());
    // Killed, it removes nothing: its file stays, its lock goes.
    holder.kill();
    QVERIFY(holder.waitForFinished(30000));
    QVERIFY(QFileInfo::exists(path));
    QVERIFY(second.take());
    DataFolderLock third(data);
    QVERIFY(!third.take());
}

void TestDataFolderLock::real_start_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("starts");
    QTest::newRow("empty") << "empty" << true;
    QTest::newRow("garbage") << "garbage" << true;
    QTest::newRow("other host") << "other host" << true;
    QTest::newRow("folder") << "folder" << false;
    QTest::newRow("FIFO") << "FIFO" << false;
    QTest::newRow("link to a device") << "link to a device" << false;
    QTest::newRow("hard link to a photo") << "hard link to a photo" << false;
}

// The program on a folder with each of those at the lock file's path:
// either it starts and lists the file it was given, or it says why not at
// once, before any other window, and ends having written nothing.
void TestDataFolderLock::real_start()
{
    QFETCH(QString, kind);
    QFETCH(bool, starts);
    if (!has_display)
        QSKIP(qPrintable(display.why()));
    const QString data = folder("real " + name_of(kind));
    {
        QSettings settings(data + "/settings.ini", QSettings::IniFormat);
        settings.setValue("confirm_eula", 1);
        settings.setValue("confirm_hints", 1);
        settings.setValue("workspace_folder", dir.filePath("workspace " + name_of(kind)));
    }
    const QString path = data + "/" + lock_name;
    const QString photo = dir.filePath("real photo " + name_of(kind) + ".png");
    QImage picture(32, 24, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QVERIFY(picture.save(photo, "PNG"));
    if (starts)
        QVERIFY(write_bytes(path, left_behind(kind)));
    else {
        const bool placed = put_in_place(kind, path, photo);
        if (!placed && kind == "link to a device")
            QSKIP("a device node cannot be made here (it needs the superuser)");
        QVERIFY(placed);
    }
    const QStringList before = StartedProgram::entries(data);
    const QByteArray settings_before = file_digest(data + "/settings.ini");

    QProcess program;
    program.setProcessEnvironment(display.environment(dir.path()));
    program.setWorkingDirectory(data);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QUORVANE_BINARY, {"-cwd", photo});
    QVERIFY(program.waitForStarted(30000));
    if (starts) {
        QTRY_VERIFY2_WITH_TIMEOUT(StartedProgram::listed_paths(data + "/session.dat").contains(photo)
                                      || program.state() == QProcess::NotRunning,
                                  "the file was not listed", 60000);
        QVERIFY2(program.state() == QProcess::Running, program.readAll().constData());
        QVERIFY(!display.has_window("Error"));
        QVERIFY(display.close_window("Quorvane"));
        QVERIFY2(program.waitForFinished(60000), program.readAll().constData());
        QCOMPARE(program.exitCode(), 0);
        return;
    }
    QTRY_VERIFY2_WITH_TIMEOUT(display.has_window("Error")
                                  || program.state() == QProcess::NotRunning,
                              "no message came", 60000);
    QVERIFY2(program.state() == QProcess::Running, program.readAll().constData());
    QVERIFY(!display.has_window("Quorvane"));
    QVERIFY(display.close_window("Error"));
    QVERIFY2(program.waitForFinished(60000), program.readAll().constData());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    QCOMPARE(StartedProgram::entries(data), before);
    QCOMPARE(kind_at(path), kind == "folder" ? QString("folder")
                             : kind == "FIFO" ? QString("fifo")
                             : kind == "hard link to a photo" ? QString("file") : QString("link"));
    const QByteArray written = [&] {
        QFile file(photo);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    QCOMPARE(QImage::fromData(written).size(), QSize(32, 24));
    QCOMPARE(file_digest(data + "/settings.ini"), settings_before);
}

void TestDataFolderLock::lock_file_that_cannot_be_opened_ends_the_start_data()
{
    QTest::addColumn<bool>("own_file");
    QTest::newRow("mode 000") << true;
    QTest::newRow("another user's, mode 600") << false;
}

// Run as the user nobody on a folder of nobody's: a lock file that user
// cannot open is no folder free to take.
void TestDataFolderLock::lock_file_that_cannot_be_opened_ends_the_start()
{
    QFETCH(bool, own_file);
    if (::geteuid() != 0)
        QSKIP("only the superuser runs a program as another user");
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    if (setpriv.isEmpty())
        QSKIP("setpriv is not installed");
    // The way down to the folder is open to that user; the folder is its.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                  | QFileDevice::ExeOwner | QFileDevice::ExeOther));
    const QString data = folder(QString("nobody's ") + QTest::currentDataTag());
    const QString path = data + "/" + lock_name;
    QVERIFY(write_bytes(path, "4242\n"));
    const QByteArray encoded = QFile::encodeName(path);
    QCOMPARE(::chown(QFile::encodeName(data).constData(), 65534, 65534), 0);
    QCOMPARE(::chmod(QFile::encodeName(data).constData(), 0700), 0);
    if (own_file) {
        QCOMPARE(::chown(encoded.constData(), 65534, 65534), 0);
        QCOMPARE(::chmod(encoded.constData(), 0), 0);
    } else {
        QCOMPARE(::chmod(encoded.constData(), 0600), 0);
    }
    QProcess holder;
    holder.start(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", LOCK_HOLDER, path});
    QVERIFY(holder.waitForStarted(30000));
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(30000));
    QCOMPARE(holder.readAllStandardOutput().trimmed(), QByteArray("unreadable"));
    QCOMPARE(holder.exitCode(), 1);
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                  | QFileDevice::ExeOwner));
}

// A lock file the system cannot even look at (here behind a loop of
// links) is no folder free to take either: the box names it.
void TestDataFolderLock::lock_file_that_cannot_be_looked_at_is_named()
{
    const QString data = dir.filePath("loop");
    QVERIFY(QFile::link(data, data));
    DataFolderLock lock(data);
    QVERIFY(!lock.take());
    QVERIFY(lock.unusable());
    ModalAnswer::ShownBox shown;
    ModalAnswer::accept_next_box(shown);
    Startup::report_unusable_lock(lock);
    QCOMPARE(shown.text, "Cannot lock the data folder, as this file cannot be opened or locked :\n"
                             + data + "/" + lock_name);
    QCOMPARE(shown.title, QString("Error"));
}

void TestDataFolderLock::moved_lock_file_is_locked_again_data()
{
    QTest::addColumn<QString>("how");
    for (const char* how : {"removed", "renamed", "replaced"})
        QTest::newRow(how) << QString(how);
}

// The holder's file taken from its path: at the next save the holder locks
// the path again, and a later start still finds the folder held.
void TestDataFolderLock::moved_lock_file_is_locked_again()
{
    QFETCH(QString, how);
    const QString data = folder("moved " + how);
    const QString path = data + "/" + lock_name;
    DataFolderLock holder(data);
    QVERIFY(holder.take());
    if (how == "removed") {
        QVERIFY(QFile::remove(path));
    } else if (how == "renamed") {
        QVERIFY(QFile::rename(path, path + ".old"));
    } else {
        QVERIFY(write_bytes(path + ".new", "someone's\n"));
        QCOMPARE(::rename(QFile::encodeName(path + ".new").constData(),
                          QFile::encodeName(path).constData()), 0);
    }
    QVERIFY(holder.still_holds());
    DataFolderLock second(data);
    QVERIFY(!second.take());
    QVERIFY(!second.unusable());
}

// A start while the holder's file is gone finds the holder by its channel
// and leaves the folder to it, which then locks the path again.
void TestDataFolderLock::start_finds_the_holder_whose_lock_file_went()
{
    const QString data = folder("gone lock file");
    const QString path = data + "/" + lock_name;
    DataFolderLock holder(data);
    QVERIFY(holder.take());
    QVERIFY(QFile::remove(path));
    DataFolderLock second(data);
    QVERIFY(!second.take());
    QVERIFY(!second.unusable());
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(holder.still_holds());
    QVERIFY(QFileInfo::exists(path));
    DataFolderLock third(data);
    QVERIFY(!third.take());
}

// A start that ran while the holder's file was gone holds the folder now:
// from then on the first program writes no file of it, and says so once.
void TestDataFolderLock::folder_taken_by_another_program_stops_writes()
{
    const QString data = folder("taken over");
    const QString path = data + "/" + lock_name;
    const QString session = data + "/session.dat";
    {
        DataFolderLock holder(data);
        QVERIFY(holder.take());
        holder.guard_own_files();
        QVERIFY(OwnFile::write(session, "V1.00\nmine\n"));
        QVERIFY(QFile::remove(path));
        // A program that does not ask for the holder's channel first.
        FileLock second(path);
        QCOMPARE(second.take(), FileLock::Outcome::taken);
        QVERIFY(write_bytes(session, "V1.00\ntheirs\n"));
        LogQueue::take_pending();
        QVERIFY(!OwnFile::write(session, "V1.00\nmine again\n"));
        QVERIFY(!OwnFile::write(data + "/settings.ini", "x=1\n"));
        const QStringList warned = LogQueue::take_pending();
        QCOMPARE(warned.size(), 1);
        QVERIFY2(warned.first().contains("Another program now runs on the data folder " + data),
                 qPrintable(warned.first()));
        QVERIFY(!holder.still_holds());
        QVERIFY(LogQueue::take_pending().isEmpty());
    }
    QFile file(session);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("V1.00\ntheirs\n"));
    QVERIFY(!QFileInfo::exists(data + "/settings.ini"));
    // The gate goes with its lock.
    QVERIFY(OwnFile::write(session, "V1.00\n"));
}

// A holder whose file was replaced leaves the file now at the path, which
// is someone else's, when it ends.
void TestDataFolderLock::release_removes_only_its_own_file()
{
    const QString data = folder("released");
    const QString path = data + "/" + lock_name;
    FileLock lock(path);
    QCOMPARE(lock.take(), FileLock::Outcome::taken);
    QVERIFY(QFile::rename(path, path + ".old"));
    QVERIFY(write_bytes(path, "someone else's\n"));
    lock.release();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("someone else's\n"));
}

QTEST_MAIN(TestDataFolderLock)
#include "tst_datafolderlock.moc"
