#include <QtTest>

#include "foundation/safefile.h"

#include "tests/filesizelimit.h"

class TestSafeFile : public QObject {
    Q_OBJECT

private:
    static QByteArray read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QStringList entries(const QTemporaryDir& dir)
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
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
        QVERIFY(!U::write_file_safely(dir.path() + "/./a.jpg", "x", source));
        QVERIFY(QFile::link(source, dir.filePath("link.jpg")));
        QVERIFY(!U::write_file_safely(dir.filePath("link.jpg"), "x", source));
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
            written = U::write_file_safely(target, QByteArray(100000, 'x'));
        }
        QVERIFY(!written);
        QCOMPARE(read(target), QByteArray("old"));
        QCOMPARE(entries(dir), QStringList{"w.dat"});
    }
};

QTEST_GUILESS_MAIN(TestSafeFile)
#include "tst_safefile.moc"
