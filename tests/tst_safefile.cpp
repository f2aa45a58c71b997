/*
 * Checks writing a file whole or not at all, and copying a file to the first free name of a list.
 * The cases look at the result value, at the content and at the folder listing, since a failed
 * write must neither change the old file nor leave a helper file beside it. A full disk is played
 * by a limit on file size that holds while an object lives.
 */
#include <sys/stat.h>

#include <QtTest>

#include "foundation/safefile.h"
#include "tests/fixtures/disklessfiles.h"

#include "tests/filesizelimit.h"

class TestSafeFile : public QObject {
    Q_OBJECT

private:
    static QByteArray read(const QString& path)
    {
        // A file that cannot be opened reads as empty, so this does not tell a missing file from
        // an empty one.
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QStringList entries(const QTemporaryDir& dir)
    {
        // Hidden and system entries are listed too, so a leftover with a dot name, a FIFO or a
        // broken link is counted.
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden
                                         | QDir::NoDotAndDotDot);
    }

private slots:
    void writes_new_and_replaces_old()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath("session.dat");
        QVERIFY(U::write_file_safely(target, "first"));
        QCOMPARE(read(target), QByteArray("first"));
        QVERIFY(U::write_file_safely(target, "second, longer"));
        QCOMPARE(read(target), QByteArray("second, longer"));
        QCOMPARE(entries(dir), QStringList{"session.dat"});
    }

    void refuses_empty_target_and_the_source_itself()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath("a.jpg");
        QVERIFY(U::write_file_safely(source, "original"));
        QVERIFY(!U::write_file_safely(QString(), "x"));
        QVERIFY(!U::write_file_safely(source, "x", source));
        // The same file under another spelling, and below through a link: comparing path texts
        // alone would miss both.
        QVERIFY(!U::write_file_safely(dir.path() + "/./a.jpg", "x", source));
        QVERIFY(QFile::link(source, dir.filePath("link.jpg")));
        QVERIFY(!U::write_file_safely(dir.filePath("link.jpg"), "x", source));
        QCOMPARE(read(source), QByteArray("original"));
    }

    // Where device and inode cannot tell files apart, a look-alike of the
    // source may be the source seen through a second view.
    void refuses_a_target_that_may_be_the_source_data()
    {
        QTest::addColumn<bool>("diskless");
        QTest::addColumn<bool>("written");
        QTest::newRow("a second view without a disk") << true << false;
        // A disk's device number does not vouch for one inode a file: a
        // user-space driver may read its volume from a loop device.
        QTest::newRow("a look-alike on a volume with a disk") << false << false;
    }

    void refuses_a_target_that_may_be_the_source()
    {
        QFETCH(bool, diskless);
        QFETCH(bool, written);
        QTemporaryDir dir;
        const QString source = dir.filePath("a.jpg");
        const QString view = dir.filePath("view/a.jpg");
        QVERIFY(U::write_file_safely(source, "original"));
        QVERIFY(QDir().mkpath(dir.filePath("view")));
        QVERIFY(make_second_view(source, view));
        // Has to live until the write below is done. On the row with a disk the list of folders is
        // empty, so the same steps run without a diskless folder.
        const DisklessFiles without_disk(diskless ? QStringList{dir.filePath("view")}
                                                  : QStringList());
        QCOMPARE(U::write_file_safely(view, "x", source), written);
        QCOMPARE(read(view), written ? QByteArray("x") : QByteArray("original"));
        QCOMPARE(read(source), QByteArray("original"));
    }

    void folder_that_takes_no_files_fails_cleanly()
    {
        QVERIFY(!U::write_file_safely("/nonexistent-folder-of-tests/x.dat", "x"));
    }

    void full_disk_keeps_the_old_file_and_leaves_no_sibling()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath("w.dat");
        QVERIFY(U::write_file_safely(target, "old"));
        bool written = true;
        {
            FileSizeLimit full_disk(4096);
            // 100000 bytes do not fit in the 4096 allowed, so the write has to fail. The limit
            // ends with the block, before the results are read.
            written = U::write_file_safely(target, QByteArray(100000, 'x'));
        }
        QVERIFY(!written);
        QCOMPARE(read(target), QByteArray("old"));
        QCOMPARE(entries(dir), QStringList{"w.dat"});
    }

    void copy_takes_the_first_free_name()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath("session.dat");
        // 3 MiB and a short tail, so a copy that stops at a block's end loses the last bytes.
        QVERIFY(U::write_file_safely(source, QByteArray(3 << 20, 'r') + "end"));
        QVERIFY(U::write_file_safely(dir.filePath("b1"), "held"));
        const QStringList names{dir.filePath("b1"), dir.filePath("b2"), dir.filePath("b3")};
        // b1 is held, so b2 is taken; the second copy finds both held and takes b3.
        QCOMPARE(U::copy_to_free_name(source, names), dir.filePath("b2"));
        QCOMPARE(read(dir.filePath("b2")), read(source));
        QCOMPARE(read(dir.filePath("b1")), QByteArray("held"));
        QCOMPARE(U::copy_to_free_name(source, names), dir.filePath("b3"));
        // Every name held: no copy, and nothing left behind.
        QCOMPARE(U::copy_to_free_name(source, names), QString());
        QCOMPARE(entries(dir), (QStringList{"b1", "b2", "b3", "session.dat"}));
    }

    void copy_of_no_regular_file_makes_nothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing") << "missing";
        QTest::newRow("FIFO") << "FIFO";
        QTest::newRow("folder") << "folder";
    }

    // A FIFO is refused without waiting for a writer.
    void copy_of_no_regular_file_makes_nothing()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString source = dir.filePath("source");
        if (kind == "FIFO")
            QCOMPARE(::mkfifo(QFile::encodeName(source).constData(), 0600), 0);
        else if (kind == "folder")
            QVERIFY(QDir().mkpath(source));
        QCOMPARE(U::copy_to_free_name(source, {dir.filePath("copy")}), QString());
        QVERIFY(!QFileInfo::exists(dir.filePath("copy")));
        // What is left is the source itself, or nothing where there was none.
        QCOMPARE(entries(dir).size(), kind == "missing" ? 0 : 1);
    }

    void full_disk_makes_no_copy_and_leaves_no_sibling()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath("s.dat");
        QVERIFY(U::write_file_safely(source, QByteArray(100000, 's')));
        // Starts with a text that is no result of a copy, so the empty string below has to come
        // from the call.
        QString copied = "not tried";
        {
            FileSizeLimit full_disk(4096);
            copied = U::copy_to_free_name(source, {dir.filePath("c.dat")});
        }
        QCOMPARE(copied, QString());
        QCOMPARE(entries(dir), QStringList{"s.dat"});
    }
};

QTEST_GUILESS_MAIN(TestSafeFile)
#include "tst_safefile.moc"
