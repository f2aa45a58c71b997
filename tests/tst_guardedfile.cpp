/*
 * Checks that GuardedFile opens only regular files outside the kernel's file systems, only for
 * plain reading, and that refused() tells a file of the wrong kind from one that is not there.
 * initTestCase() puts one entry of each kind into a temporary folder that all the tests share, and
 * the data rows name those entries. Tests that swap or rewrite a file use names of their own
 * there, so they leave the shared entries as they are. Rows that depend on the machine's kernel
 * folders are skipped where those are absent.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "platform/guardedfile.h"

namespace {

// Creates the file or replaces its content. Nothing is written if the open fails, and a short
// write also gives false; the file is closed on return, so the next reader finds the bytes.
bool write_text(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Leaves a socket entry in the file system with no one listening on it.
bool make_socket(const QString& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // The name must leave room for a closing zero byte, which the zeroed structure supplies. Where
    // sun_path has 108 bytes, a name of 107 fits and one of 108 is turned down.
    if (fd < 0 || size_t(name.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    // bind() is what creates the entry at the path, and closing the descriptor does not remove it.
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

} // namespace

// The one open of the files the program reads: only a regular file on a
// file system that holds files, checked on the descriptor it is read from.
class TestGuardedFile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(write_text(dir.filePath("plain.txt"), "plain\n"));
        QVERIFY(QFile::link(dir.filePath("plain.txt"), dir.filePath("link_to_plain")));
        // Nothing named "gone" is ever created, so this link leads nowhere.
        QVERIFY(QFile::link(dir.filePath("gone"), dir.filePath("dangling")));
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600), 0);
        QVERIFY(QFile::link(dir.filePath("fifo"), dir.filePath("link_to_fifo")));
        QVERIFY(make_socket(dir.filePath("socket")));
        QVERIFY(QDir().mkpath(dir.filePath("folder")));
        // The link lies in the temporary folder but its target is in /proc, so judging by the path
        // alone would give the wrong verdict.
        QVERIFY(QFile::link("/proc/self/status", dir.filePath("link_to_proc")));
    }

    // The two flags are separate answers: a missing file is neither opened nor refused, and a file
    // of the wrong kind is refused. No row expects both to be true.
    void verdicts_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<bool>("refused");
        QTest::newRow("regular file") << dir.filePath("plain.txt") << true << false;
        QTest::newRow("link to a regular file") << dir.filePath("link_to_plain") << true << false;
        QTest::newRow("missing") << dir.filePath("missing") << false << false;
        QTest::newRow("dangling link") << dir.filePath("dangling") << false << false;
        QTest::newRow("no name") << QString() << false << false;
        // A plain blocking open of a FIFO for reading waits for a writer. None exists here, so
        // such an open would hang the test instead of failing it.
        QTest::newRow("FIFO") << dir.filePath("fifo") << false << true;
        QTest::newRow("link to a FIFO") << dir.filePath("link_to_fifo") << false << true;
        QTest::newRow("socket") << dir.filePath("socket") << false << true;
        QTest::newRow("folder") << dir.filePath("folder") << false << true;
        QTest::newRow("device") << "/dev/null" << false << true;
        QTest::newRow("proc") << "/proc/self/status" << false << true;
        QTest::newRow("link to proc") << dir.filePath("link_to_proc") << false << true;
        QTest::newRow("sysfs") << "/sys/kernel/mm/transparent_hugepage/enabled" << false << true;
        // A tmpfs of its own below /dev is no device folder.
        QTest::newRow("shared memory") << "/dev/shm/quorvane_guarded_test" << true << false;
    }

    void verdicts()
    {
        QFETCH(QString, path);
        QFETCH(bool, opened);
        QFETCH(bool, refused);
        // Whether these files exist depends on the kernel and its settings, and a missing one
        // would give "not opened, not refused" instead of the expected refusal.
        if (path.startsWith("/sys/") || path.startsWith("/proc/")) {
            if (!QFileInfo(path).isFile())
                QSKIP("The kernel's file is not there.");
        }
        // Told by the row, not the path: the temporary folder itself may lie
        // in /dev/shm, and its FIFO must not be written to.
        const bool shared = QByteArray(QTest::currentDataTag()) == "shared memory";
        // initTestCase() does not make this file, as it lies outside the temporary folder; it is
        // written here and removed at the end of the row.
        if (shared && !write_text(path, "shared\n"))
            QSKIP("No shared memory folder.");
        GuardedFile file(path);
        QCOMPARE(file.open(QIODevice::ReadOnly), opened);
        QCOMPARE(file.refused(), refused);
        QCOMPARE(file.isOpen(), opened);
        QCOMPARE(file.fileName(), path);
        // Both texts that can be opened, "plain\n" and "shared\n", end with a newline, so this
        // shows that bytes really arrive.
        if (opened)
            QVERIFY(file.readAll().endsWith("\n"));
        file.close();
        if (shared)
            QFile::remove(path);
    }

    // Every byte comes through the descriptor that was checked: a file put
    // in its place by name after the open is not read.
    void reads_the_file_it_checked()
    {
        const QString path = dir.filePath("swapped.txt");
        const QString other = dir.filePath("other.txt");
        QVERIFY(write_text(path, "checked\n"));
        QVERIFY(write_text(other, "put in its place\n"));
        GuardedFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The rename gives the name to the other file, while the first one lives on as long as its
        // descriptor is open. A read that went back to the name would return "put in its place\n".
        QCOMPARE(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
        QCOMPARE(file.readAll(), QByteArray("checked\n"));
    }

    // A listing's entry says a regular file; by the open it is a FIFO.
    void a_listed_file_turned_fifo_is_refused()
    {
        const QString path = dir.filePath("listed.jpg");
        QVERIFY(write_text(path, "x"));
        const QFileInfo entry = QDir(dir.path()).entryInfoList({"listed.jpg"}, QDir::Files).value(0);
        // QFileInfo caches what it learns, so after this call the entry goes on describing a
        // regular file even when the path holds a FIFO.
        QVERIFY(entry.isFile());
        QVERIFY(QFile::remove(path));
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        GuardedFile file(entry);
        QVERIFY(!file.open(QIODevice::ReadOnly));
        QVERIFY(file.refused());
    }

    // The append and truncate rows carry the read flag as well, so testing for that flag alone
    // would let them through.
    void opens_only_for_reading_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("write") << int(QIODevice::WriteOnly);
        QTest::newRow("read and write") << int(QIODevice::ReadWrite);
        QTest::newRow("append") << int(QIODevice::ReadOnly | QIODevice::Append);
        QTest::newRow("truncate") << int(QIODevice::ReadOnly | QIODevice::Truncate);
        QTest::newRow("none") << int(QIODevice::NotOpen);
    }

    void opens_only_for_reading()
    {
        QFETCH(int, mode);
        const QString path = dir.filePath("kept.txt");
        QVERIFY(write_text(path, "kept\n"));
        GuardedFile file(path);
        QVERIFY(!file.open(QIODevice::OpenMode(mode)));
        QFile check(path);
        QVERIFY(check.open(QIODevice::ReadOnly));
        // A write-only open by QFile would already have emptied the file, so the unchanged text
        // shows that the mode was turned down before anything was touched.
        QCOMPARE(check.readAll(), QByteArray("kept\n"));
    }

    void kernel_folders_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("kernel");
        QTest::newRow("proc") << "/proc" << true;
        QTest::newRow("process folder") << "/proc/self" << true;
        QTest::newRow("sysfs") << "/sys/kernel" << true;
        QTest::newRow("device folder") << "/dev" << true;
        QTest::newRow("terminals") << "/dev/pts" << true;
        QTest::newRow("files") << dir.path() << false;
        QTest::newRow("root") << "/" << false;
        QTest::newRow("missing") << dir.filePath("missing") << false;
        QTest::newRow("no name") << QString() << false;
    }

    void kernel_folders()
    {
        QFETCH(QString, folder);
        QFETCH(bool, kernel);
        // Only rows that expect a kernel folder can be skipped; the others, the missing folder
        // among them, must give false everywhere.
        if (kernel && !QFileInfo(folder).isDir())
            QSKIP("The kernel's folder is not there.");
        struct stat dev;
        struct stat root;
        // Equal device numbers mean that /dev is an ordinary folder on the root file system and
        // not a mount of its own, so the row's expectation does not apply. Both stat() calls must
        // succeed before their results are compared.
        if (folder == "/dev" && (::stat("/dev", &dev) != 0 || ::stat("/", &root) != 0 || dev.st_dev == root.st_dev))
            QSKIP("The device folder is a folder of the root's here.");
        QCOMPARE(GuardedFile::is_kernel_folder(folder), kernel);
    }

private:
    // Shared by all the tests and deleted with its content when the test object goes.
    QTemporaryDir dir;
};

// No widgets are used, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestGuardedFile)
#include "tst_guardedfile.moc"
