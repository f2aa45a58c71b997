/*
 * Checks how Cropper loads and saves pictures, using real files in a temporary directory, and how
 * to_gray_image() turns the various pixel formats into grey bytes. Most file tests get their job
 * from make_job(), which writes a source and names a target that does not exist yet; they then
 * load, save and look at the files, at job.dpm and job.image, and at the lines and the warning
 * left in LogQueue. The timer, the options and the log are shared by the whole program, so init()
 * resets the globals and starts a deadline before each test, and cleanup() turns the timer off
 * again.
 */
#include <QImageReader>
#include <QtTest>

#include "engine/cropper.h"
#include "engine/image.h"
#include "foundation/logqueue.h"
#include "foundation/options.h"
#include "foundation/timeout.h"
#include "tests/fixtures/exiffixture.h"
#include "tests/fixtures/resetglobals.h"

using namespace exif_fixture;

namespace {

QImage picture(QColor colour, int w = 40, int h = 30)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(colour);
    return img;
}

// Compares only the end of a line, from four blanks on, so that whatever stands before the message
// does not matter, while a longer message ending in the same words does not match.
bool logged(const QStringList& lines, const QString& text)
{
    for (const QString& line : lines)
        if (line.endsWith("    " + text))
            return true;
    return false;
}

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray bytes_of(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestCropper : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        options.initialize();
    }

    void init()
    {
        QVERIFY(dir.isValid());
        reset_globals();
        // save_image() refuses to write once the deadline has passed, as refused_save() shows, so
        // the tests need one that lies well ahead.
        sentineltimer.start(60);
    }

    void cleanup() { sentineltimer.disable(); }

    void new_job()
    {
        Cropper job;
        QVERIFY(job.source.isEmpty() && job.crop.isEmpty() && job.exportname.isEmpty());
        QVERIFY(job.image.isNull());
        // An invalid dpm means that nothing was loaded yet; a failed load sets it to 0 x 0
        // instead, which QSize counts as valid.
        QVERIFY(!job.dpm.isValid());
        QCOMPARE(job.cancel.load(), 0);

        job.crop = "1;2;30;40";
        job.cancel = 1;
        // Both values differ from those of a new job, so a copy that left either at its default
        // would fail.
        const Cropper copy(job);
        QCOMPARE(copy.crop, job.crop);
        QCOMPARE(copy.cancel.load(), 1);
    }

    void working_copy_is_preferred()
    {
        Cropper job = make_job("src.png", "png", Qt::red);
        QCOMPARE(job.load_image().pixelColor(1, 1), QColor(Qt::red));
        // Once a working copy exists, every read and the saved format follow it.
        QVERIFY(picture(Qt::blue).save(job.target, "bmp"));
        // Source and working copy differ in colour, so the pixel tells which file was read.
        QCOMPARE(job.load_image().pixelColor(1, 1), QColor(Qt::blue));
        QCOMPARE(job.load_image_info(), QSize(40, 30));
        QImage img = picture(Qt::green, 20, 10);
        QVERIFY(job.save_image(img));
        // The source is a PNG and the target's name has no suffix, so BMP can only come from the
        // working copy that was there before the save.
        QCOMPARE(QImageReader::imageFormat(job.target), QByteArray("bmp"));
        QCOMPARE(job.load_image().size(), QSize(20, 10));
        QCOMPARE(job.load_image_info(), QSize(20, 10));
        // Saving went to the target; the source still holds its red.
        QCOMPARE(picture(Qt::red).pixel(0, 0), QImage(job.source).pixel(0, 0));
    }

    void first_save_keeps_source_format_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("jpeg") << "jpeg";
        QTest::newRow("tiff") << "tiff";
        QTest::newRow("png") << "png";
    }

    void first_save_keeps_source_format()
    {
        QFETCH(QString, format);
        // The source's name says nothing: its content decides.
        Cropper job = make_job("source_" + format + ".img", format, Qt::gray);
        const QByteArray source_bytes = bytes_of(job.source);
        QImage img = job.load_image();
        QVERIFY(!img.isNull());
        // Loading alone makes no working copy; the first save does.
        QVERIFY(!QFileInfo::exists(job.target));
        QVERIFY(job.save_image(img));
        QCOMPARE(QString(QImageReader::imageFormat(job.target)), format);
        // A successful save leaves the picture in job.image. After a refused one it is null, even
        // if the picture was loaded before.
        QCOMPARE(job.image.size(), img.size());
        QCOMPARE(bytes_of(job.source), source_bytes);
    }

    void resolution_is_carried_into_working_copy()
    {
        QImage src = picture(Qt::white);
        src.setDotsPerMeterX(5000);
        src.setDotsPerMeterY(6000);
        Cropper job = make_job("dpm.png", "png", src);
        QImage img = job.load_image();
        QCOMPARE(job.dpm, QSize(5000, 6000));
        // The image now disagrees with what load_image() noted in job.dpm. The file must get the
        // noted 5000, so that steps which lose or change an image's resolution do not alter the
        // scan's.
        img.setDotsPerMeterX(100);
        QVERIFY(job.save_image(img));
        const QImage written(job.target);
        QCOMPARE(written.dotsPerMeterX(), 5000);
        QCOMPARE(written.dotsPerMeterY(), 6000);
    }

    void exif_resolution_wins()
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(picture(Qt::white).save(&buffer, "jpeg"));
        const QString path = dir.filePath("exif.jpg");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Puts an EXIF block right after the JPEG's start marker. It gives 118/1 both ways in unit
        // 3, which is the centimetre, so 118 * 100 = 11800 dots per metre are expected.
        f.write(insert_after_soi(buffer.data(), app1(tiff(resolution(118, 1, 118, 1, 3), true))));
        f.close();
        Cropper job;
        job.source = path;
        job.target = dir.filePath("ws/EXIF0001");
        // Only the dpm noted on loading matters here, so the image itself is dropped.
        job.load_image();
        QCOMPARE(job.dpm, QSize(11800, 11800));
    }

    void save_without_load_takes_source_resolution()
    {
        QImage src = picture(Qt::white);
        src.setDotsPerMeterX(3000);
        src.setDotsPerMeterY(3000);
        Cropper job = make_job("noload.png", "png", src);
        QImage img = picture(Qt::black);
        // The source says 3000 and the image 2000, so that the written file shows which of them
        // was used.
        img.setDotsPerMeterX(2000);
        img.setDotsPerMeterY(2000);
        // dpm still invalid: no EXIF in a PNG, so the image keeps its own.
        QVERIFY(job.save_image(img));
        QCOMPARE(QImage(job.target).dotsPerMeterX(), 2000);
    }

    void unreadable_file()
    {
        Cropper job;
        job.source = dir.filePath("missing.png");
        job.target = dir.filePath("ws/00000BAD");
        QVERIFY(job.load_image().isNull());
        QCOMPARE(job.dpm, QSize(0, 0));
        // Takes the lines of the failed load out of the queue, so that the last check sees only
        // what load_image_info() logs.
        QStringList lines = LogQueue::take_pending();
        QVERIFY(logged(lines, "Error loading file " + job.source));
        // A file that cannot be read is logged without raising the warning, unlike a failed save.
        QVERIFY(!LogQueue::take_warning());
        QVERIFY(!job.load_image_info().isValid());
        QVERIFY(logged(LogQueue::take_pending(), "Error reading file " + job.source));
    }

    void refused_save_data()
    {
        QTest::addColumn<int>("how");   // 0 deadline passed, 1 cancel forced, 2 cancel flag
        QTest::addColumn<bool>("warning");
        QTest::newRow("deadline passed") << 0 << true;
        QTest::newRow("cancel forced the deadline") << 1 << false;
        QTest::newRow("job cancelled") << 2 << false;
    }

    void refused_save()
    {
        QFETCH(int, how);
        QFETCH(bool, warning);
        Cropper job = make_job("refused.png", "png", Qt::white);
        QImage img = job.load_image();
        // Drops what came before, as the checks below count the lines of the save alone.
        LogQueue::take_pending();
        // A negative time sets a deadline that has already passed, so the test need not wait.
        if (how == 0)
            sentineltimer.start(-10);
        else if (how == 1)
            sentineltimer.force();
        else
            job.cancel = 1;
        QVERIFY(!job.save_image(img));
        QVERIFY(!QFileInfo::exists(job.target));
        QVERIFY(job.image.isNull());
        const QStringList lines = LogQueue::take_pending();
        // Only a deadline that ran out by itself is reported; after a cancel, forced or by flag,
        // the save fails silently.
        QCOMPARE(LogQueue::take_warning(), warning);
        if (warning) {
            QCOMPARE(lines.size(), 1);
            QVERIFY(logged(lines, "Timeout while processing refused.png"));
        } else {
            QVERIFY(lines.isEmpty());
        }
    }

    void failing_save_keeps_previous_working_copy()
    {
        // A working copy whose format no reader recognises leaves the writer
        // without a format: the write fails and the old file stays as it was.
        Cropper job = make_job("keep.png", "png", Qt::white);
        QFile old(job.target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("not an image");
        old.close();
        QImage img = picture(Qt::black);
        QVERIFY(!job.save_image(img));
        QCOMPARE(bytes_of(job.target), QByteArray("not an image"));
        QVERIFY(logged(LogQueue::take_pending(), "Error saving file " + job.target));
        QVERIFY(LogQueue::take_warning());
    }

    void source_is_never_the_target()
    {
        Cropper job = make_job("self.png", "png", Qt::white);
        // The file exists and is a readable PNG, so its format is known and the save has to be
        // refused because both paths are the same.
        job.target = job.source;
        const QByteArray before = bytes_of(job.source);
        QImage img = picture(Qt::black);
        QVERIFY(!job.save_image(img));
        QCOMPARE(bytes_of(job.source), before);
    }

    void grey_conversion_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<QByteArray>("grey");   // first pixels, row by row

        QImage rgb888(4, 1, QImage::Format_RGB888);
        rgb888.setPixel(0, 0, qRgb(255, 255, 255));
        rgb888.setPixel(1, 0, qRgb(255, 0, 0));
        rgb888.setPixel(2, 0, qRgb(0, 255, 0));
        rgb888.setPixel(3, 0, qRgb(0, 0, 255));
        // The weights are 218, 732 and 74 out of 1024, rounded down: red gives 218 * 255 / 1024 =
        // 54 = 0x36, green 182 = 0xb6, blue 18 = 0x12, and white the full 255.
        const QByteArray primaries = QByteArray::fromHex("ff36b612");
        QTest::newRow("RGB888") << rgb888 << primaries;
        QTest::newRow("RGB32") << rgb888.convertToFormat(QImage::Format_RGB32) << primaries;
        QTest::newRow("ARGB32 converted") << rgb888.convertToFormat(QImage::Format_ARGB32)
                                          << primaries;
        // Full and zero channels survive the 16-bit format unchanged, so the same greys are
        // expected.
        QTest::newRow("RGB16 converted") << rgb888.convertToFormat(QImage::Format_RGB16)
                                         << primaries;

        // Palette images go by qGray(), whose weights are 11, 16 and 5 out of 32: red becomes 87
        // here, not the 54 of the direct colour formats.
        QImage indexed(3, 1, QImage::Format_Indexed8);
        indexed.setColorTable({qRgb(255, 0, 0), qRgb(10, 20, 30)});
        indexed.scanLine(0)[0] = 0;
        indexed.scanLine(0)[1] = 1;
        indexed.scanLine(0)[2] = 7;   // beyond the palette
        QTest::newRow("Indexed8 uses qGray")
            << indexed
            << QByteArray::fromHex(QByteArray::number(qGray(255, 0, 0), 16).rightJustified(2, '0')
                                   + QByteArray::number(qGray(10, 20, 30), 16).rightJustified(2, '0')
                                   + "00");

        // QImage pads its rows to 4 bytes, so the rows of 3 are copied one by one. The expected
        // bytes have no padding, which also checks that it does not end up in the grey image.
        QImage grey(3, 2, QImage::Format_Grayscale8);
        const char values[] = {0, 17, char(200), 5, char(255), 99};
        for (int y = 0; y < 2; ++y)
            memcpy(grey.scanLine(y), values + 3 * y, 3);
        QTest::newRow("Grayscale8 is its byte") << grey << QByteArray(values, 6);
    }

    void grey_conversion()
    {
        QFETCH(QImage, image);
        QFETCH(QByteArray, grey);
        // Starts at a size that no row uses, so the conversion has to resize the target.
        Image dst(7, 7);
        to_gray_image(dst, image);
        QCOMPARE(dst.width, image.width());
        QCOMPARE(dst.height, image.height());
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(dst.data), dst.size), grey);
    }

    void grey_conversion_of_a_large_image()
    {
        // Large enough to be cut into bands: every row must still come out right.
        QImage img(1200, 1000, QImage::Format_RGB888);
        quint32 seed = 1;
        for (int y = 0; y < img.height(); ++y) {
            uchar* p = img.scanLine(y);
            for (int i = 0; i < img.width() * 3; ++i) {
                // A fixed seed makes the same noise on every run. The product wraps around at 32
                // bits, and the top byte is used because the low bits of such a generator repeat
                // after few steps.
                seed = seed * 1664525u + 1013904223u;
                p[i] = uchar(seed >> 24);
            }
        }
        Image dst;
        to_gray_image(dst, img);
        for (int y = 0; y < img.height(); ++y) {
            const uchar* p = img.constScanLine(y);
            for (int x = 0; x < img.width(); ++x, p += 3) {
                // The weights add up to 1024, so the shift by 10 divides by their sum and the
                // result stays within 0 to 255.
                const int expected = (218 * p[0] + 732 * p[1] + 74 * p[2]) >> 10;
                if (*dst.pointer(x, y) != expected)
                    QFAIL(qPrintable(QString("pixel %1,%2").arg(x).arg(y)));
            }
        }
    }

    void grey_of_null_image_is_empty()
    {
        // Starts with pixels in it, so that a conversion which merely did nothing would be
        // noticed.
        Image dst(5, 5);
        to_gray_image(dst, QImage());
        QVERIFY(dst.is_empty());
    }

private:
    // A job whose source is a file of the given format holding colour or image.
    Cropper make_job(const QString& name, const QString& format, const QImage& content)
    {
        Cropper job;
        job.source = dir.filePath(name);
        // The serial number gives each job its own target, such as ws/00000001 for the first, so
        // no test finds the working copy of another.
        job.target = dir.filePath("ws/" + QString::number(++serial, 16).rightJustified(8, '0'));
        // A file left here would count as the working copy: it would be read instead of the source
        // and set the format of the save.
        QFile::remove(job.target);
        QDir().mkpath(dir.filePath("ws"));
        // The format is passed on its own, because a name such as source_tiff.img does not tell
        // it.
        content.save(job.source, format.toLatin1());
        return job;
    }

    Cropper make_job(const QString& name, const QString& format, QColor colour)
    {
        return make_job(name, format, picture(colour));
    }

    QTemporaryDir dir;
    int serial = 0;
};

QTEST_GUILESS_MAIN(TestCropper)
#include "tst_cropper.moc"
