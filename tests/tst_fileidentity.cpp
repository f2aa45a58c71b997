// Whether two paths are one file, in the two answers the program's checks
// take: "may be the same" for a check that must never write over a file,
// "certainly the same" for a shortcut that skips a write. The device and
// inode need not tell files apart, so two look-alike files on any volume
// may be one seen twice.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "foundation/fileidentity.h"
#include "foundation/listedfiles.h"
#include "tests/fixtures/disklessfiles.h"

namespace {

// How the second path of a pair is made from the file "d/a.jpg".
enum class Made {
    Nothing,        // the path is only written
    SymbolicLink,   // a symbolic link to it
    HardLink,       // a second name of its inode
    SecondView,     // the bytes and time a second view of it would show
    OtherTime,      // its bytes, written at another time
    OtherBeginning, // its size and time, with other first bytes
    OtherFile,      // a file of its own
};

bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A picture's bytes: larger than the part two look-alike files are
// compared by, so that a difference inside it is a real one.
QByteArray picture_bytes()
{
    QByteArray bytes;
    for (int i = 0; i < 100000; ++i)
        bytes.append(char(i * 7 % 251));
    return bytes;
}

bool make(Made made, const QString& original, const QString& path)
{
    QByteArray changed = picture_bytes();
    changed[100] = char(changed[100] + 1);
    switch (made) {
    case Made::Nothing:
        return true;
    case Made::SymbolicLink:
        return QFile::link(original, path);
    case Made::HardLink:
        return ::link(QFile::encodeName(original).constData(), QFile::encodeName(path).constData())
               == 0;
    case Made::SecondView:
        return make_second_view(original, path);
    case Made::OtherTime: {
        struct timespec earlier[2] = {{1000000000, 0}, {1000000000, 0}};
        return QFile::copy(original, path)
               && ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), earlier, 0) == 0;
    }
    case Made::OtherBeginning:
        return write_file(path, changed) && give_same_time({path, original});
    case Made::OtherFile:
        return write_file(path, "another picture");
    }
    return false;
}

} // namespace

Q_DECLARE_METATYPE(Made)

class TestFileIdentity : public QObject {
    Q_OBJECT

private slots:
    void two_answers_data();
    void two_answers();
    void a_look_alike_is_found_on_every_volume_data();
    void a_look_alike_is_found_on_every_volume();
    void a_held_look_alike_is_found_by_the_list_data();
    void a_held_look_alike_is_found_by_the_list();
};

void TestFileIdentity::two_answers_data()
{
    // The second path under the folder that holds "d/a.jpg", how it is
    // made, whether the folder lies without a disk, and the two answers.
    QTest::addColumn<QString>("other");
    QTest::addColumn<Made>("made");
    QTest::addColumn<bool>("diskless");
    QTest::addColumn<bool>("may");
    QTest::addColumn<bool>("certain");
    for (const bool diskless : {false, true}) {
        const QString where = diskless ? "without a disk: " : "on a disk: ";
        const auto row = [&](const char* name) {
            return &QTest::newRow(qPrintable(where + name));
        };
        *row("the same text") << "d/a.jpg" << Made::Nothing << diskless << true << true;
        *row("another spelling") << "d/./x/../a.jpg" << Made::Nothing << diskless << true << true;
        *row("a symbolic link") << "link.jpg" << Made::SymbolicLink << diskless << true << true;
        // One inode may stand for two files without a disk.
        *row("a hard link") << "d/hard.jpg" << Made::HardLink << diskless << true << !diskless;
        // A disk's device number does not vouch for one inode a file: a
        // user-space driver may read its volume from a loop device.
        *row("a second view") << "v/a.jpg" << Made::SecondView << diskless << true << false;
        *row("the same bytes at another time")
            << "v/a.jpg" << Made::OtherTime << diskless << false << false;
        *row("the same size and time, other first bytes")
            << "v/a.jpg" << Made::OtherBeginning << diskless << false << false;
        *row("another file") << "d/b.jpg" << Made::OtherFile << diskless << false << false;
        *row("another letter case of nothing") << "d/A.jpg" << Made::Nothing << diskless << false
                                               << false;
    }
}

void TestFileIdentity::two_answers()
{
    QFETCH(QString, other);
    QFETCH(Made, made);
    QFETCH(bool, diskless);
    QFETCH(bool, may);
    QFETCH(bool, certain);
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath("d/x")) && QDir().mkpath(dir.filePath("v")));
    const QString original = dir.filePath("d/a.jpg");
    QVERIFY(write_file(original, picture_bytes()));
    const QString path = dir.filePath(other);
    QVERIFY(make(made, original, path));
    if (made == Made::Nothing && other == "d/A.jpg" && QFileInfo::exists(path))
        QSKIP("The volume ignores letter case: the name reaches a.jpg.");
    const DisklessFiles without_disk(diskless ? QStringList{dir.path()} : QStringList());

    QCOMPARE(FileIdentity::may_be_same(original, path), may);
    QCOMPARE(FileIdentity::may_be_same(path, original), may);
    QCOMPARE(FileIdentity::certainly_same(original, path), certain);
    QCOMPARE(FileIdentity::certainly_same(path, original), certain);
}

void TestFileIdentity::a_look_alike_is_found_on_every_volume_data()
{
    // Which of the folders "d" (the original) and "v" (its second view)
    // lie without a disk.
    QTest::addColumn<QStringList>("diskless");
    QTest::newRow("both on a disk") << QStringList();
    QTest::newRow("the view without a disk") << QStringList{"v"};
    QTest::newRow("the original without a disk") << QStringList{"d"};
    QTest::newRow("both without a disk") << QStringList{"d", "v"};
}

void TestFileIdentity::a_look_alike_is_found_on_every_volume()
{
    QFETCH(QStringList, diskless);
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath("d")) && QDir().mkpath(dir.filePath("v")));
    const QString original = dir.filePath("d/a.jpg");
    QVERIFY(write_file(original, picture_bytes()));
    QVERIFY(make_second_view(original, dir.filePath("v/a.jpg")));
    QStringList folders;
    for (const QString& folder : diskless)
        folders << dir.filePath(folder);
    const DisklessFiles without_disk(folders);

    QVERIFY(FileIdentity::may_be_same(original, dir.filePath("v/a.jpg")));
    QVERIFY(FileIdentity::may_be_same(dir.filePath("v/a.jpg"), original));
    QVERIFY(!FileIdentity::certainly_same(original, dir.filePath("v/a.jpg")));
}

void TestFileIdentity::a_held_look_alike_is_found_by_the_list_data()
{
    QTest::addColumn<Made>("made");
    QTest::addColumn<bool>("diskless");
    QTest::addColumn<bool>("found");
    for (const bool diskless : {true, false}) {
        const QString where = diskless ? "without a disk: " : "on a disk: ";
        const auto row = [&](const char* name) {
            return &QTest::newRow(qPrintable(where + name));
        };
        *row("a second view") << Made::SecondView << diskless << true;
        *row("the same bytes at another time") << Made::OtherTime << diskless << false;
        *row("the same size and time, other first bytes")
            << Made::OtherBeginning << diskless << false;
    }
}

void TestFileIdentity::a_held_look_alike_is_found_by_the_list()
{
    QFETCH(Made, made);
    QFETCH(bool, diskless);
    QFETCH(bool, found);
    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(dir.filePath("d")) && QDir().mkpath(dir.filePath("v")));
    // Listed: a file of another size, one of the original's size and time
    // with other bytes, then the original; the look-up of its view finds
    // the original itself.
    const QString original = dir.filePath("d/a.jpg");
    QVERIFY(write_file(original, picture_bytes()));
    QVERIFY(write_file(dir.filePath("d/small.jpg"), "small"));
    QByteArray twin = picture_bytes();
    twin[5000] = char(twin[5000] + 1);
    QVERIFY(write_file(dir.filePath("d/twin.jpg"), twin));
    QVERIFY(give_same_time({dir.filePath("d/twin.jpg"), original}));
    const QString view = dir.filePath("v/a.jpg");
    QVERIFY(make(made, original, view));
    const DisklessFiles without_disk(diskless ? QStringList{dir.filePath("v")} : QStringList());
    ListedFiles listed;
    listed.add(dir.filePath("d/small.jpg"), 0);
    listed.add(dir.filePath("d/twin.jpg"), 1);
    listed.add(original, 2);

    const ListedFiles::Entry* entry = listed.find(view);
    QCOMPARE(entry != nullptr, found);
    if (found)
        QCOMPARE(entry->key, 2);
}

QTEST_MAIN(TestFileIdentity)
#include "tst_fileidentity.moc"
