// Exports on real FUSE volumes never replace a listed source: a volume that
// ignores letter case gives each spelling of a name its own inode, and a
// second view of a folder has a device of its own. Each volume is mounted
// by its user-space driver where the machine allows; a test skips with the
// reason where it cannot mount one.
#include <memory>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include "window/mainwindow.h"
#include "dialogs/takennames.h"
#include "foundation/fileidentity.h"
#include "foundation/listedfiles.h"
#include "foundation/logqueue.h"
#include "tests/fixtures/filedigest.h"
#include "tests/fixtures/fusemount.h"
#include "tests/fixtures/resetglobals.h"

namespace {

// The i-th source's picture: a size of its own, so that a replaced source
// shows.
QImage picture(int i)
{
    QImage image(40 + 10 * i, 30 + 10 * i, QImage::Format_RGB32);
    image.fill(QColor(40 * i, 200 - 30 * i, 90));
    return image;
}

} // namespace

class TestFuseVolumes : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init() { reset_globals(); }

    void export_keeps_the_next_rows_source_data();
    void export_keeps_the_next_rows_source();

private:
    QString at(const QString& relative) const { return dir.filePath(relative); }

    QTemporaryDir dir;
    // "fat": a FAT volume, which ignores letter case; "view": a second view
    // of the folder "d".
    std::unique_ptr<FuseMount> fat;
    std::unique_ptr<FuseMount> view;
};

void TestFuseVolumes::initTestCase()
{
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkpath(at("d")));
    fat = FuseMount::fat_volume(at("fat.img"), at("fat"));
    view = FuseMount::second_view(at("d"), at("view"));
}

void TestFuseVolumes::cleanupTestCase()
{
    fat.reset();
    view.reset();
}

void TestFuseVolumes::export_keeps_the_next_rows_source_data()
{
    // The volume, the two rows' sources (the second as it is written, the
    // first row's export name, in the names' form of the suffix "_cropped")
    // and the export of row 1.
    QTest::addColumn<QString>("volume");
    QTest::addColumn<QStringList>("sources");
    QTest::addColumn<QString>("export_name");
    QTest::addColumn<QString>("numbered");
    QTest::newRow("a volume that ignores letter case")
        << "fat" << QStringList{"fat/x.jpg", "fat/X_CROPPED.JPG"} << "fat/x_cropped.jpg"
        << "fat/x_cropped - 1.jpg";
    // Each row has names of its own: a view may show what it saw of a name
    // for a while after the folder behind it changed.
    QTest::newRow("the next row's source seen through a second view")
        << "view" << QStringList{"d/a.jpg", "view/a_cropped.jpg"} << "d/a_cropped.jpg"
        << "d/a_cropped - 1.jpg";
    QTest::newRow("the export through a second view")
        << "view" << QStringList{"view/b.jpg", "d/b_cropped.jpg"} << "view/b_cropped.jpg"
        << "view/b_cropped - 1.jpg";
}

void TestFuseVolumes::export_keeps_the_next_rows_source()
{
    QFETCH(QString, volume);
    QFETCH(QStringList, sources);
    QFETCH(QString, export_name);
    QFETCH(QString, numbered);
    const FuseMount* mount = volume == "fat" ? fat.get() : view.get();
    if (!mount->is_mounted())
        QSKIP(qPrintable(mount->failure()));
    ListedFiles listed;
    QList<QByteArray> before;
    for (int row = 0; row < sources.size(); ++row) {
        const QString source = at(sources[row]);
        QFile::remove(source);
        QVERIFY(picture(row).save(source, "jpeg"));
        listed.add(source, row);
        before << file_digest(source);
    }
    QFile::remove(at(numbered));
    const QString dst = at(export_name);
    QVERIFY2(FileIdentity::may_be_same(dst, at(sources[1])), qPrintable(dst));
    QVERIFY(!FileIdentity::certainly_same(dst, at(sources[1])));

    // The export dialog hands row 1 a name of its own...
    TakenNames taken(listed, false);
    QCOMPARE(taken.give(dst, 0), at(numbered));
    // ...and the export writer, handed the name all the same, writes nothing.
    const QString work = at("00000001");
    QVERIFY(picture(5).save(work, "png"));
    LogQueue::take_pending();
    QVERIFY(!MainWindow::export_image(dst, work, at(sources[0]), listed));
    QVERIFY(LogQueue::take_pending().join('\n').contains(" would replace the listed source "));
    for (int row = 0; row < sources.size(); ++row)
        QVERIFY2(file_digest(at(sources[row])) == before[row], qPrintable(sources[row]));
    // The name handed out instead is written.
    QVERIFY(MainWindow::export_image(at(numbered), work, at(sources[0]), listed));
    QCOMPARE(QImage(at(numbered)).size(), picture(5).size());
    QVERIFY(file_digest(at(sources[1])) == before[1]);
}

QTEST_MAIN(TestFuseVolumes)
#include "tst_fusevolumes.moc"
