/*
 * Tests how files get into the list: the walk of a folder by collect_files(), the reading of
 * pasted text by files_from_text(), the paths the table accepts and the date comparison in
 * older(). The tests that need files make real ones in a QTemporaryDir of their own, removed when
 * the test ends. As its path differs in each run, results are reduced to relative or bare names
 * before they are compared. No window is opened.
 */
#include <sys/stat.h>
#include <sys/types.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "app/table.h"
#include "window/fileintake.h"
#include "foundation/utility.h"

namespace {

void touch(const QString& path)
{
    // The folders above the file are made too, so one call for a/deeper/two.jpg builds the whole
    // branch. A failed QVERIFY leaves only this helper; the test is marked as failed but goes on.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}

QStringList relative_names(const QList<QFileInfo>& files, const QString& root)
{
    QStringList names;
    for (const QFileInfo& file : files)
        names.append(QDir(root).relativeFilePath(file.absoluteFilePath()));
    return names;
}

} // namespace

class TestFileIntake : public QObject {
    Q_OBJECT

private slots:
    void walk_lists_own_files_before_subfolders();
    void walk_skips_hidden_links_and_special_files();
    void walk_ends_in_a_loop_of_folder_links();
    void walk_does_not_enter_the_kernels_folders_data();
    void walk_does_not_enter_the_kernels_folders();
    void pasted_list_data();
    void pasted_list();
    void listable_paths_data();
    void listable_paths();
    void newer_than_a_stamp();
};

void TestFileIntake::walk_lists_own_files_before_subfolders()
{
    QTemporaryDir dir;
    touch(dir.filePath("top.jpg"));
    touch(dir.filePath("a/one.jpg"));
    touch(dir.filePath("a/deeper/two.jpg"));
    touch(dir.filePath("b/three.jpg"));
    QList<QFileInfo> files;
    collect_files(files, QDir(dir.path()));
    const QStringList names = relative_names(files, dir.path());
    // The count is checked first because first() needs a list that is not empty. The order of a
    // and b among themselves is left open.
    QCOMPARE(names.size(), 4);
    QCOMPARE(names.first(), QString("top.jpg"));
    // Depth first: a folder's files come before those of its subfolders.
    QVERIFY(names.indexOf("a/one.jpg") < names.indexOf("a/deeper/two.jpg"));
}

void TestFileIntake::walk_skips_hidden_links_and_special_files()
{
    QTemporaryDir dir;
    touch(dir.filePath("shown.png"));
    touch(dir.filePath(".hidden.png"));
    // The file's own name is not hidden, so it stays out only if the walk does not enter the
    // hidden folder. The link and the pipe below have ordinary names ending in .png, so their kind
    // alone must exclude them.
    touch(dir.filePath(".secret/inside.png"));
    QVERIFY(QFile::link(dir.filePath("shown.png"), dir.filePath("link.png")));
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("pipe.png")).constData(), 0600), 0);
    QList<QFileInfo> files;
    collect_files(files, QDir(dir.path()));
    QCOMPARE(relative_names(files, dir.path()), QStringList("shown.png"));
}

void TestFileIntake::walk_ends_in_a_loop_of_folder_links()
{
    QTemporaryDir dir;
    touch(dir.filePath("a/photo.jpg"));
    touch(dir.filePath("a/b/scan.jpg"));
    // This link closes a circle, from a to b and back to a; the next one only adds a second way
    // into b.
    QVERIFY(QFile::link(dir.filePath("a"), dir.filePath("a/b/back_to_a")));
    QVERIFY(QFile::link(dir.filePath("a/b"), dir.filePath("a/again_b")));
    QList<QFileInfo> files;
    collect_files(files, QDir(dir.path()));
    QStringList names = relative_names(files, dir.path());
    names.sort();
    // Each real folder is walked once, whichever way it is reached.
    QCOMPARE(files.size(), 2);
    // Just the file names are looked for: scan.jpg may be listed below a/b or a/again_b, depending
    // on which the walk takes first.
    QVERIFY(names.join(",").contains("photo.jpg"));
    QVERIFY(names.join(",").contains("scan.jpg"));
}

void TestFileIntake::walk_does_not_enter_the_kernels_folders_data()
{
    QTest::addColumn<QString>("kernel_folder");
    // Its links lead to the root and to the whole tree; /proc/kmsg, a
    // regular file by type, blocks its reader for good.
    QTest::newRow("proc, the process's own folder") << "/proc/self";
    QTest::newRow("proc, settings") << "/proc/sys/vm";
    QTest::newRow("sysfs") << "/sys/kernel/mm";
}

// A folder that holds a link to one of the kernel's folders: the walk lists
// the folder's own files and nothing of the kernel's.
void TestFileIntake::walk_does_not_enter_the_kernels_folders()
{
    QFETCH(QString, kernel_folder);
    if (!QFileInfo(kernel_folder).isDir())
        QSKIP("The kernel's folder is not there.");
    QTemporaryDir dir;
    touch(dir.filePath("scan.png"));
    QVERIFY(QFile::link(kernel_folder, dir.filePath("linked")));
    QList<QFileInfo> files;
    collect_files(files, QDir(dir.path()));
    QCOMPARE(relative_names(files, dir.path()), QStringList("scan.png"));
    // Nor when the walk starts there.
    files.clear();
    collect_files(files, QDir(kernel_folder));
    QCOMPARE(files.size(), 0);
}

void TestFileIntake::pasted_list_data()
{
    // The braces stand for paths that do not exist yet: the rows are made before the test creates
    // its folder and fills them in.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");
    // The lines are A, B, a padded A and A again, with empty ones between; the last A is dropped
    // as a repeat.
    QTest::newRow("windows line ends, blanks and repeats")
        << "{A}\r\n\r\n{B}\r\n  {A}  \r\n{A}\r\n\r\n" << QStringList{"A", "B", "A"};
    QTest::newRow("missing paths dropped") << "{A}\n{nowhere}\n\n" << QStringList{"A"};
    QTest::newRow("a folder is kept") << "{D}\n" << QStringList{"D"};
    QTest::newRow("nothing valid") << "\n \r\n{nowhere}" << QStringList{};
}

void TestFileIntake::pasted_list()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    touch(dir.filePath("a.jpg"));
    touch(dir.filePath("b.jpg"));
    QVERIFY(QDir().mkpath(dir.filePath("d")));
    text.replace("{A}", dir.filePath("a.jpg"));
    text.replace("{B}", dir.filePath("b.jpg"));
    text.replace("{D}", dir.filePath("d"));
    text.replace("{nowhere}", dir.filePath("nowhere.jpg"));
    QStringList names;
    for (const QFileInfo& file : files_from_text(text))
        names.append(file.fileName().isEmpty() ? file.filePath() : file.fileName());
    QStringList wanted;
    for (const QString& e : expected)
        wanted.append(e == "A" ? "a.jpg" : e == "B" ? "b.jpg" : "d");
    // "  A  " differs from "A" only by blanks: it survives the removal of
    // repeats and reaches the list a second time (and is refused there).
    QCOMPARE(names, wanted);
}

void TestFileIntake::listable_paths_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("listable");
    QTest::newRow("plain") << "/photos/a b.jpg" << true;
    QTest::newRow("bar") << "/photos/a|b.jpg" << false;
    QTest::newRow("line feed") << "/photos/a\nb.jpg" << false;
    QTest::newRow("carriage return") << "/photos/a\rb.jpg" << false;
}

void TestFileIntake::listable_paths()
{
    QFETCH(QString, path);
    QFETCH(bool, listable);
    QCOMPARE(Table::is_listable_path(path), listable);
}

void TestFileIntake::newer_than_a_stamp()
{
    QTemporaryDir dir;
    touch(dir.filePath("a.jpg"));
    QFile file(dir.filePath("a.jpg"));
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Modified in the future, so the later of modification and creation
    // time is the one set here.
    const QDateTime when = QDateTime::fromString("20990102030405", "yyyyMMddHHmmss");
    // The time can only be set while the file is open. The QFileInfo is made after closing, so it
    // reads the new time and not an earlier one.
    QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
    file.close();
    const QFileInfo info(dir.filePath("a.jpg"));
    // older() asks whether the stamp is older than the file. With the file at 03:04:05, the stamp
    // of one second before gives true; the equal one gives false, so the comparison is strict.
    QVERIFY(older(info, "20990102030404"));
    QVERIFY(!older(info, "20990102030405"));
    QVERIFY(!older(info, "20990102030406"));
    QVERIFY(older(info, "19700101000000"));
}

QTEST_GUILESS_MAIN(TestFileIntake)
#include "tst_fileintake.moc"
