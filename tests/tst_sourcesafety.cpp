// Users point the program at irreplaceable scans: no command may write a
// source file, and a working copy is replaced only by a complete new one.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/appservices.h"
#include "engine/commandtext.h"
#include "engine/cropper.h"
#include "engine/dispatcher.h"
#include "engine/xform.h"
#include "filesizelimit.h"
#include "foundation/logqueue.h"
#include "foundation/options.h"
#include "foundation/timeout.h"
#include "tests/fixtures/resetglobals.h"
#include "tests/fixtures/filedigest.h"
#include "tests/fixtures/disklessfiles.h"

namespace {

// A light photo with a dark speck on a dark bed: enough for every verb to
// have something to do.
QImage scan(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(QColor(20, 20, 20));
    for (int y = h / 5; y < h * 4 / 5; ++y) {
        uchar* p = image.scanLine(y);
        for (int x = w / 6; x < w * 5 / 6; ++x) {
            p[3 * x] = uchar(100 + (x * 7 + y * 3) % 120);
            p[3 * x + 1] = uchar(120 + (x + y) % 90);
            p[3 * x + 2] = uchar(140);
        }
    }
    for (int y = h / 2; y < h / 2 + 3; ++y)
        for (int x = w / 2; x < w / 2 + 3; ++x)
            image.setPixel(x, y, qRgb(250, 250, 250));
    return image;
}

// Every line of the vocabulary, as buttons and action groups write them.
QStringList every_verb_line()
{
    return {
        "detect_crop light",  "detect_crop dark",  "detect_crop document", "set_crop 10;10;50%;50%",
        "trim_crop",          "reshape_crop",      "fixed_crop",           "adjust_crop all_sides_in",
        "adjust_crop 1;2;3;4", "paste_crop",       "apply_crop",           "rotate 90",
        "rotate -90",         "rotate 2.5",        "flip horizontal",      "flip vertical",
        "resize",             "convert png",       "convert 8_bit_gray_scale", "convert jpeg",
        "frame",              "caption",           "fill",                 "clean",
        "set_crop 5;5;40;40", "clean_crop",        "untilt",               "recolor balance 250 240 230",
        "recolor tone 10 10 10", "recolor recovery 50 50 2 4", "recolor negate", "recolor normalize",
        "log %N done",        "error line",        "export",               "restore",
        "remove_crop",
    };
}

} // namespace

class TestSourceSafety : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
    }

    void init() { reset_globals(); }

    void cleanup()
    {
        AppServices::set_export_function({});
        LogQueue::take_pending();
        LogQueue::take_warning();
    }

    void every_verb_leaves_writable_sources_byte_identical_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("jpeg") << "jpg";
        QTest::newRow("png") << "png";
        QTest::newRow("tiff") << "tif";
    }

    void every_verb_leaves_writable_sources_byte_identical()
    {
        QFETCH(QString, suffix);
        QTemporaryDir dir;
        const QString source = dir.filePath("album/scan 01." + suffix);
        QVERIFY(QDir().mkpath(dir.filePath("album")));
        QVERIFY(scan(120, 90).save(source));
        QFile::setPermissions(source, QFile::permissions(source) | QFileDevice::WriteUser
                                          | QFileDevice::WriteOther);
        const QByteArray before = file_digest(source);
        const QString exported = dir.filePath("export/scan 01." + suffix);
        QStringList exports;
        AppServices::set_export_function(
            [&](const QString& dst, const QString& work, const QString& src, const ListedFiles&) {
                exports << dst;
                return QDir().mkpath(QFileInfo(dst).path()) && QFile::copy(work, dst) && src == source;
            });

        Cropper job;
        job.source = source;
        job.target = dir.filePath("workspace/0000ABCD");
        job.exportname = exported;
        job.clipboard = "1;1;30;30";
        const QString text = CommandText::validate(every_verb_line().join("\n"));
        for (const QString& line : text.split("\n")) {
            job.action = line;
            QCOMPARE(_process(&job), &job);
            QCOMPARE(file_digest(source), before);
        }
        // The working copy lives in the workspace, the export where it was named.
        QVERIFY(!exports.isEmpty());
        QVERIFY(exports.first().startsWith(dir.filePath("export/")));
        QCOMPARE(QDir(dir.filePath("album")).entryList(QDir::Files),
                 QStringList{"scan 01." + suffix});
        QVERIFY(!QFile::exists(job.target)); // the last restore removed it
    }

    // The working copy's path may reach the source through a second view
    // of its folder, which device and inode need not tell on any volume: a
    // look-alike of the source is not written.
    void never_saves_over_what_may_be_the_source_data()
    {
        QTest::addColumn<bool>("diskless");
        QTest::addColumn<bool>("saved");
        QTest::newRow("a second view without a disk") << true << false;
        // A disk's device number does not vouch for one inode a file: a
        // user-space driver may read its volume from a loop device.
        QTest::newRow("a look-alike on a volume with a disk") << false << false;
    }

    void never_saves_over_what_may_be_the_source()
    {
        QFETCH(bool, diskless);
        QFETCH(bool, saved);
        QTemporaryDir dir;
        const QString source = dir.filePath("scan.png");
        QVERIFY(scan(60, 40).save(source));
        Cropper job;
        job.source = source;
        job.target = dir.filePath("view/00000001");
        QVERIFY(QDir().mkpath(dir.filePath("view")));
        QVERIFY(make_second_view(source, job.target));
        const DisklessFiles without_disk(diskless ? QStringList{dir.filePath("view")}
                                                  : QStringList());
        const QByteArray before = file_digest(source);
        LogQueue::take_pending();
        job.action = "rotate 90";
        _process(&job);
        QCOMPARE(file_digest(source), before);
        QCOMPARE(file_digest(job.target) != before, saved);
        QCOMPARE(QImage(job.target).size(), saved ? QSize(40, 60) : QSize(60, 40));
        const bool refused = LogQueue::take_pending().join("\n").contains("Error saving file "
                                                                          + job.target);
        QCOMPARE(refused, !saved);
    }

    void working_copy_survives_a_write_that_fails_half_way()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath("scan.png");
        QVERIFY(scan(600, 400).save(source));
        Cropper job;
        job.source = source;
        job.target = dir.filePath("workspace/00000001");
        job.action = "rotate 90";
        _process(&job);
        QVERIFY(QFile::exists(job.target));
        const QByteArray before = file_digest(job.target);
        const QByteArray source_before = file_digest(source);
        LogQueue::take_pending();
        {
            const FileSizeLimit full_disk(4096);
            job.action = "rotate 90";
            _process(&job);
        }
        QCOMPARE(file_digest(job.target), before);
        QCOMPARE(file_digest(source), source_before);
        QVERIFY(LogQueue::take_pending().join("\n").contains("Error saving file " + job.target));
        // No half-written file is left beside the working copy.
        QCOMPARE(QDir(dir.filePath("workspace")).entryList(QDir::Files), QStringList{"00000001"});
    }

    void working_copy_survives_a_failed_save_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("as original") << "png";
        QTest::newRow("tiff") << "tif";
        QTest::newRow("jpeg") << "jpg";
    }

    void working_copy_survives_a_failed_save()
    {
        QFETCH(QString, format);
        QTemporaryDir dir;
        const QString path = dir.filePath("00000002");
        QVERIFY(Xform::save(scan(300, 200), path, format));
        const QByteArray before = file_digest(path);
        {
            const FileSizeLimit full_disk(1024);
            QVERIFY(!Xform::save(scan(600, 400), path, format));
        }
        QCOMPARE(file_digest(path), before);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"00000002"});
    }
};

QTEST_MAIN(TestSourceSafety)
#include "tst_sourcesafety.moc"
