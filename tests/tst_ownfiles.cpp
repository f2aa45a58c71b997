// The program's own files (the session, the settings, the count of row ids,
// the lock files) are written only over a regular file of one name, or
// through a link to one. Whatever else stands there is left as it was: what
// a link leads to (a FIFO, a device node), and the other name of a file with
// two. Every target is made in the test's own folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <memory>

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "foundation/idcounter.h"
#include "foundation/logqueue.h"
#include "foundation/options.h"
#include "foundation/sessionfile.h"
#include "platform/filelock.h"
#include "tests/fixtures/fiforelease.h"

namespace {

// Someone else's file, which also reads as a count of row ids.
const QByteArray victim_text = "0000002A\n";

// What stands at a path, as lstat tells it: enough to see that it is the
// same thing afterwards.
struct Standing {
    mode_t mode = 0;
    dev_t device = 0;
    ino_t inode = 0;
    nlink_t links = 0;
    QByteArray bytes;

    static Standing at(const QString& path)
    {
        Standing standing;
        struct stat status;
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            return standing;
        standing.mode = status.st_mode;
        standing.device = status.st_rdev;
        standing.inode = status.st_ino;
        standing.links = status.st_nlink;
        if (S_ISREG(status.st_mode)) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                standing.bytes = file.readAll();
        }
        return standing;
    }
    bool operator==(const Standing& other) const
    {
        return mode == other.mode && device == other.device && inode == other.inode
               && links == other.links && bytes == other.bytes;
    }
};

} // namespace

class TestOwnFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void refused_targets_are_left_alone_data();
    void refused_targets_are_left_alone();
    void link_to_a_regular_file_is_written_through_data();
    void link_to_a_regular_file_is_written_through();

private:
    // Writes the file as its writer does; for the locks, true when taken.
    bool write(const QString& writer, const QString& path);
    // The file the writer writes in folder.
    static QString own_file(const QString& writer, const QString& folder);
    // Makes what the own file's path is to lead to, in folder; its path.
    bool make_target(const QString& kind, const QString& folder, const QString& own,
                     QString& target);
};

void TestOwnFiles::initTestCase()
{
    options.initialize();
}

QString TestOwnFiles::own_file(const QString& writer, const QString& folder)
{
    if (writer == "session")
        return folder + "/session.dat";
    if (writer == "settings")
        return folder + "/settings.ini";
    if (writer == "id counter")
        return folder + "/id_counter";
    if (writer == "id counter lock")
        return folder + "/id_counter.lock";
    return folder + "/quorvane.lock";
}

bool TestOwnFiles::write(const QString& writer, const QString& path)
{
    if (writer == "session") {
        SessionFile::Row row;
        row.source = "/photos/one.jpg";
        row.id = "00000001";
        return SessionFile().write(path, {row});
    }
    if (writer == "settings") {
        options.set("general_timeout", 33);
        options.save(path);
        return true;
    }
    if (writer == "id counter" || writer == "id counter lock") {
        IdCounter counter([] { return QVector<QString>(); });
        return !counter.next(QFileInfo(path).absolutePath()).isEmpty();
    }
    FileLock lock(path);
    return lock.take() == FileLock::Outcome::taken;
}

bool TestOwnFiles::make_target(const QString& kind, const QString& folder, const QString& own,
                               QString& target)
{
    const QByteArray own_name = QFile::encodeName(own);
    if (kind == "link to a FIFO") {
        target = folder + "/pipe";
        return ::mkfifo(QFile::encodeName(target).constData(), 0600) == 0
               && ::symlink(QFile::encodeName(target).constData(), own_name.constData()) == 0;
    }
    if (kind == "link to a device node") {
        // The numbers of the null device, made here: were it written, nothing
        // of the machine's would change.
        target = folder + "/device";
        return ::mknod(QFile::encodeName(target).constData(), S_IFCHR | 0600, makedev(1, 3)) == 0
               && ::symlink(QFile::encodeName(target).constData(), own_name.constData()) == 0;
    }
    if (kind == "link to nothing") {
        target = folder + "/nowhere";
        return ::symlink(QFile::encodeName(target).constData(), own_name.constData()) == 0;
    }
    target = folder + "/victim.txt";
    QFile victim(target);
    if (!victim.open(QIODevice::WriteOnly) || victim.write(victim_text) != victim_text.size())
        return false;
    victim.close();
    if (kind == "hard link")
        return ::link(QFile::encodeName(target).constData(), own_name.constData()) == 0;
    return ::symlink(QFile::encodeName(target).constData(), own_name.constData()) == 0;
}

void TestOwnFiles::refused_targets_are_left_alone_data()
{
    QTest::addColumn<QString>("writer");
    QTest::addColumn<QString>("kind");
    for (const char* writer : {"session", "settings", "id counter", "id counter lock", "lock"}) {
        for (const char* kind : {"link to a FIFO", "link to a device node", "hard link",
                                 "link to nothing"}) {
            if (QByteArray(writer).contains("lock") && QByteArray(kind) != "hard link")
                continue; // a lock file is never opened through a link at all
            QTest::newRow(qPrintable(QString("%1, %2").arg(writer, kind))) << writer << kind;
        }
    }
}

void TestOwnFiles::refused_targets_are_left_alone()
{
    QFETCH(QString, writer);
    QFETCH(QString, kind);
    if (kind == "link to a device node" && ::geteuid() != 0)
        QSKIP("only the superuser makes a device node");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString own = own_file(writer, dir.path());
    QString target;
    QVERIFY(make_target(kind, dir.path(), own, target));
    const Standing own_before = Standing::at(own);
    const Standing target_before = Standing::at(target);
    LogQueue::take_pending();
    std::unique_ptr<FifoRelease> release;
    if (kind == "link to a FIFO")
        release = std::make_unique<FifoRelease>(target);

    const bool done = write(writer, own);
    if (release)
        QVERIFY(!release->had_to_release());
    if (writer.contains("lock"))
        QVERIFY(!done);
    QCOMPARE(Standing::at(own), own_before);
    QCOMPARE(Standing::at(target), target_before);
    if (kind == "hard link")
        QCOMPARE(Standing::at(target).bytes, victim_text);
    if (writer.contains("lock"))
        return;
    // Named once, not at every save (the count's reader names what it
    // refuses to read itself).
    const QString warned = LogQueue::take_pending().join('\n');
    QVERIFY2(warned.contains(own + " is not"), qPrintable(warned));
    write(writer, own);
    if (writer != "id counter")
        QVERIFY(!LogQueue::take_pending().join('\n').contains(own + " is not"));
    QCOMPARE(Standing::at(target), target_before);
}

void TestOwnFiles::link_to_a_regular_file_is_written_through_data()
{
    QTest::addColumn<QString>("writer");
    // (The count of row ids is refused as a link of any kind.)
    for (const char* writer : {"session", "settings"})
        QTest::newRow(writer) << writer;
}

void TestOwnFiles::link_to_a_regular_file_is_written_through()
{
    QFETCH(QString, writer);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString own = own_file(writer, dir.path());
    QString target;
    QVERIFY(make_target("link to a regular file", dir.path(), own, target));
    LogQueue::take_pending();
    QVERIFY(write(writer, own));
    QVERIFY(QFileInfo(own).isSymLink());
    QVERIFY(Standing::at(target).bytes != victim_text);
    QVERIFY(!LogQueue::take_pending().join('\n').contains("File " + own + " is not"));
}

QTEST_GUILESS_MAIN(TestOwnFiles)
#include "tst_ownfiles.moc"
