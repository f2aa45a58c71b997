/*
 * Checks how pictures are written to and read from files: the format chosen, folders made on the
 * way, failed saves, EXIF resolution, and JPEG or PNG files that are cut short or too large. The
 * tests write into one temporary folder and look at the result on disk. What was reported is read
 * from the log queue, whose pending lines and warning flag are emptied by taking them, so a test
 * that cares about one call drains the queue before it. Damaged and oversized files are built byte
 * by byte with the fixtures.
 */
#include <cmath>

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QThread>
#include <QtTest>

#include "engine/xform.h"
#include "foundation/logqueue.h"
#include "foundation/options.h"
#include "tests/fixtures/exiffixture.h"
#include "tests/fixtures/pngstart.h"
#include "tests/fixtures/resetglobals.h"

using namespace exif_fixture;

namespace {

QImage picture(int w = 40, int h = 30)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(QColor(200, 120, 40));
    return img;
}

QByteArray format_of(const QString& path)
{
    // Qt looks at the content and not at the name, which matters because working copies such as
    // "0000000A" have no suffix.
    return QImageReader::imageFormat(path);
}

QByteArray bytes_of(const QString& path)
{
    QFile f(path);
    // A file that can't be opened gives the same empty array as an empty file, so a caller should
    // know that the file exists.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool ends_a_line(const QStringList& lines, const QString& text)
{
    // Log lines carry a prefix before the message, set off by four spaces. Matching those spaces
    // and the end of the line pins the whole message, whatever the prefix holds.
    for (const QString& line : lines)
        if (line.endsWith("    " + text))
            return true;
    return false;
}

// The hook is a free function with no object to write to, so its calls are collected at namespace
// level, and the test that uses the list clears it before each part.
QList<bool> busy_calls;
void record_busy(bool busy)
{
    busy_calls.append(busy);
}

} // namespace

class TestXformFile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Test mode comes before initialize(), so standard paths looked up from then on are the
        // test ones and not the user's own.
        QStandardPaths::setTestModeEnabled(true);
        options.initialize();
        QVERIFY(dir.isValid());
    }

    void init()
    {
        reset_globals();
    }

    void save_format_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("workspace_format");
        QTest::addColumn<QByteArray>("written");
        // Without a suffix the format argument decides, unless workspace_format is 1, which turns
        // the same "jpeg" request into PNG. A known suffix in the name goes before both.
        QTest::newRow("working copy as jpeg") << "ws/0000000A" << "jpeg" << 0 << QByteArray("jpeg");
        QTest::newRow("working copy as tiff") << "ws/0000000B" << "tiff" << 0 << QByteArray("tiff");
        QTest::newRow("workspace format png") << "ws/0000000C" << "jpeg" << 1 << QByteArray("png");
        QTest::newRow("suffix wins") << "ws/photo.png" << "jpeg" << 0 << QByteArray("png");
    }

    void save_format()
    {
        QFETCH(QString, name);
        QFETCH(QString, format);
        QFETCH(int, workspace_format);
        options.set("workspace_format", workspace_format);
        const QString path = dir.filePath(name);
        QVERIFY(Xform::save(picture(), path, format));
        QTEST(format_of(path), "written");
        // Loading by path also shows that a file without a suffix can be read back, since Qt finds
        // the decoder from the content.
        QCOMPARE(QImage(path).size(), QSize(40, 30));
    }

    void write_format_names_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("written");
        // Names are accepted in either case, and "tif" means the same as "tiff".
        QTest::newRow("TIF") << "TIF" << QByteArray("tiff");
        QTest::newRow("tif") << "tif" << QByteArray("tiff");
        QTest::newRow("tiff") << "tiff" << QByteArray("tiff");
        QTest::newRow("PNG") << "PNG" << QByteArray("png");
        QTest::newRow("png") << "png" << QByteArray("png");
        QTest::newRow("bmp") << "bmp" << QByteArray("bmp");
        QTest::newRow("jpeg") << "jpeg" << QByteArray("jpeg");
    }

    void write_format_names()
    {
        QFETCH(QString, format);
        // The tag becomes part of a name without a dot, so no suffix can stand in for the format
        // argument.
        const QString path = dir.filePath("write_" + QString(QTest::currentDataTag()));
        // Quality means nothing to PNG and TIFF; an absurd one must not matter.
        QVERIFY(Xform::write(picture(), path, format, 5000));
        QTEST(format_of(path), "written");
    }

    void write_uses_tiff_compression()
    {
        // An uncompressed plain picture is larger than its LZW form.
        QImage img = picture(200, 200);
        options.set("general_tiffcompression", 0);
        const QString plain = dir.filePath("plain.tif");
        QVERIFY(Xform::write(img, plain, "tiff", 100));
        options.set("general_tiffcompression", 1);
        const QString packed = dir.filePath("packed.tif");
        QVERIFY(Xform::write(img, packed, "tiff", 100));
        // The single-coloured 200 x 200 picture takes at least 120,000 bytes at 3 bytes a pixel
        // and packs very well, so a factor of two leaves ample room. The pixel check confirms that
        // the packed file still decodes to the same colour.
        QVERIFY(QFileInfo(plain).size() > 2 * QFileInfo(packed).size());
        QCOMPARE(QImage(packed).pixel(5, 5), img.pixel(5, 5));
    }

    void missing_folder_is_created_and_logged()
    {
        const QString folder = dir.filePath("new/deeper");
        // Two folder levels are missing, and save() has to make both before it can write.
        QVERIFY(Xform::save(picture(), folder + "/0000ABCD", "png"));
        const QStringList lines = LogQueue::take_pending();
        // The log names the absolute folder, so the expected text goes through QFileInfo as well.
        // Taking the lines here also empties the queue, which the check after the second save
        // depends on.
        QVERIFY(ends_a_line(lines, "Created directory " + QFileInfo(folder + "/x").absolutePath()));
        QVERIFY(QFileInfo::exists(folder + "/0000ABCD"));
        // The second save finds the folder: nothing more is logged.
        QVERIFY(Xform::save(picture(), folder + "/0000ABCD", "png"));
        QVERIFY(LogQueue::take_pending().isEmpty());
    }

    void folder_that_cannot_be_made()
    {
        const QString blocker = dir.filePath("blocker");
        // A plain file takes the place of the parent folder, so creating "sub" beneath it fails
        // whatever rights the user has.
        QFile f(blocker);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const QString path = blocker + "/sub/00000001";
        QVERIFY(!Xform::save(picture(), path, "png"));
        const QStringList lines = LogQueue::take_pending();
        // One failure leaves two lines, the first about the folder and the second about the file
        // that was to go into it, and raises the warning flag.
        QVERIFY(ends_a_line(lines, "Error creating directory " + blocker + "/sub"));
        QVERIFY(ends_a_line(lines, "Cannot create directory for " + path));
        QVERIFY(LogQueue::take_warning());
    }

    void failed_save_keeps_previous_working_copy_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<QString>("format");
        // The two rows fail for different reasons: a format that no writer knows, and a picture
        // with nothing to write.
        QTest::newRow("unknown format") << picture() << "nosuchformat";
        QTest::newRow("null image") << QImage() << "png";
    }

    void failed_save_keeps_previous_working_copy()
    {
        QFETCH(QImage, image);
        QFETCH(QString, format);
        // A folder of its own lets the last check demand that exactly one file exists; the shared
        // one holds files of other tests.
        QTemporaryDir ws;
        const QString path = ws.filePath("00C0FFEE");
        QVERIFY(Xform::save(picture(), path, "png"));
        // The bytes are compared and not the decoded picture, so a save that emptied or rewrote
        // the target before failing would be caught.
        const QByteArray before = bytes_of(path);
        LogQueue::take_pending();
        QVERIFY(!Xform::save(image, path, format));
        QCOMPARE(bytes_of(path), before);
        QVERIFY(ends_a_line(LogQueue::take_pending(), "Error saving file " + path));
        QVERIFY(LogQueue::take_warning());
        // Nothing half-written is left beside it.
        QCOMPARE(QDir(ws.path()).entryList(QDir::Files), QStringList{"00C0FFEE"});
    }

    void exif_resolution_data()
    {
        QTest::addColumn<QByteArray>("segment");
        QTest::addColumn<QSize>("dpm");
        // EXIF gives dots per inch or per centimetre, while Qt wants dots per metre: 300 / 0.0254
        // = 11811.02, rounded to 11811.
        const int per_inch = int(std::lround(300 / 0.0254));
        QTest::newRow("300 dpi, no unit")
            << app1(tiff(resolution(300, 1, 300, 1), false)) << QSize(per_inch, per_inch);
        // Here y is the fraction 600/2, which must come out as the same 300 as x, and the number
        // after it is the unit, 2 for inch.
        QTest::newRow("300 dpi, big-endian, unit inch")
            << app1(tiff(resolution(300, 1, 600, 2, 2), true)) << QSize(per_inch, per_inch);
        // Unit 3 is the centimetre, so the values are multiplied by 100: 300 gives 30000 and 118
        // gives 11800.
        QTest::newRow("per centimetre")
            << app1(tiff(resolution(300, 1, 118, 1, 3), false)) << QSize(30000, 11800);
        // 1/200 per centimetre is 0.5 per metre, which has to become 1 and not 0.
        QTest::newRow("half rounds away from zero")
            << app1(tiff(resolution(1, 200, 1, 200, 3), false)) << QSize(1, 1);
        // The y value is usable in this row, but one bad axis discards both, and (0, 0) stands for
        // "no resolution".
        QTest::newRow("zero denominator")
            << app1(tiff(resolution(72, 0, 72, 1), false)) << QSize(0, 0);
        // The only entry is tag 0x011A, the x resolution, stored as the fraction 72/1 (type 5).
        QTest::newRow("no y resolution")
            << app1(tiff({{0x011A, 5, {72, 1}}}, true)) << QSize(0, 0);
        QTest::newRow("zero resolution")
            << app1(tiff(resolution(0, 1, 0, 1), false)) << QSize(0, 0);
        // 4,000,000,000 per centimetre is 400,000,000,000 per metre, far above the int limit of
        // 2,147,483,647, so the result has to be (0, 0) and not a wrapped number.
        QTest::newRow("beyond an int")
            << app1(tiff(resolution(4000000000u, 1, 300, 1, 3), false)) << QSize(0, 0);
        QTest::newRow("no exif") << QByteArray() << QSize(0, 0);
    }

    void exif_resolution()
    {
        QFETCH(QByteArray, segment);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(picture().save(&buffer, "jpeg"));
        const QString path = dir.filePath("exif.jpg");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The EXIF block has to follow the start-of-image marker directly, so the JPEG is first
        // encoded in memory and then written with the segment put in.
        f.write(insert_after_soi(buffer.data(), segment));
        f.close();
        QVERIFY(!QImage(path).isNull());
        QTEST(Xform::exif_dpm(path), "dpm");
        // The decoder takes the same from the file it opened.
        QFETCH(QSize, dpm);
        QSize read_dpm;
        // read() returns the resolution through its last argument. It is compared only where EXIF
        // supplies one; a (0, 0) row makes no claim about what read() reports.
        QVERIFY(!Xform::read(path, Xform::GreyAs::stored, &read_dpm).isNull());
        if (dpm != QSize(0, 0))
            QCOMPARE(read_dpm, dpm);
    }

    void exif_resolution_of_other_files()
    {
        QImage img = picture();
        img.setDotsPerMeterX(5000);
        img.setDotsPerMeterY(5000);
        const QString png = dir.filePath("res.png");
        QVERIFY(img.save(png));
        // The PNG does carry 5000 dots per metre, but not as EXIF, so exif_dpm gives (0, 0), the
        // same as for a file that doesn't exist.
        QCOMPARE(Xform::exif_dpm(png), QSize(0, 0));
        QCOMPARE(Xform::exif_dpm(dir.filePath("missing.jpg")), QSize(0, 0));
    }

    void copy_dpi()
    {
        QImage src = picture();
        // The two axes differ so that a swap would be noticed. The target is the first argument.
        src.setDotsPerMeterX(1234);
        src.setDotsPerMeterY(4321);
        QImage dst = picture(5, 5);
        Xform::copy_dpi(dst, src);
        QCOMPARE(dst.dotsPerMeterX(), 1234);
        QCOMPARE(dst.dotsPerMeterY(), 4321);
    }

    void busy_hook_only_on_gui_thread()
    {
        busy_calls.clear();
        Xform::set_save_busy_hook(record_busy);
        QVERIFY(Xform::save(picture(), dir.filePath("busy/1"), "png"));
        // One save on the main thread calls the hook exactly twice, on and then off again.
        QCOMPARE(busy_calls, (QList<bool>{true, false}));
        busy_calls.clear();
        bool ok = false;
        QThread* worker = QThread::create(
            [this, &ok] { ok = Xform::save(picture(), dir.filePath("busy/2"), "png"); });
        worker->start();
        // wait() has to return before ok and busy_calls are read, because the worker writes ok
        // from its own thread.
        QVERIFY(worker->wait(10000));
        delete worker;
        QVERIFY(ok);
        QVERIFY(busy_calls.isEmpty());
        // The hook is global, so it is removed again, or later saves would go on adding to the
        // list.
        Xform::set_save_busy_hook(nullptr);
    }

    void read_says_a_jpeg_is_truncated_data()
    {
        QTest::addColumn<bool>("progressive");
        QTest::addColumn<QByteArray>("segment"); // inserted after the start of image
        QTest::addColumn<int>("cut");            // bytes cut off the end; -1 a third
        QTest::addColumn<QByteArray>("trailing");
        QTest::addColumn<bool>("truncated");
        // An EXIF block holding what looks like an end-of-image marker.
        const QByteArray marker_inside = app1(tiff(resolution(72, 1, 72, 1), false) + "\xFF\xD9");
        QTest::newRow("whole") << false << QByteArray() << 0 << QByteArray() << false;
        QTest::newRow("whole, progressive") << true << QByteArray() << 0 << QByteArray() << false;
        QTest::newRow("bytes after the end") << false << QByteArray() << 0 << QByteArray("\0\xFF\xD8junk") << false;
        QTest::newRow("cut in the image data") << false << QByteArray() << -1 << QByteArray() << true;
        QTest::newRow("cut in a later scan") << true << QByteArray() << -1 << QByteArray() << true;
        // The end-of-image marker is two bytes long, so cutting two removes just that and leaves
        // the image data complete.
        QTest::newRow("end marker missing") << false << QByteArray() << 2 << QByteArray() << true;
        QTest::newRow("marker in EXIF, whole") << false << marker_inside << 0 << QByteArray() << false;
        // A plain search for the end marker would find the one in the EXIF block and call this
        // file whole; the marker counts only where the image data ends.
        QTest::newRow("marker in EXIF, cut") << false << marker_inside << -1 << QByteArray() << true;
    }

    void read_says_a_jpeg_is_truncated()
    {
        QFETCH(bool, progressive);
        QFETCH(QByteArray, segment);
        QFETCH(int, cut);
        QFETCH(QByteArray, trailing);
        QFETCH(bool, truncated);
        // Noise compresses badly, so image data makes up the bulk of the file and cutting off a
        // third lands inside it. The fixed start value gives the same bytes on each run, and the
        // unsigned arithmetic wraps by definition.
        QImage noisy(160, 120, QImage::Format_RGB888);
        quint32 state = 7;
        for (int y = 0; y < noisy.height(); ++y)
            for (int x = 0; x < noisy.width() * 3; ++x) {
                state = state * 1664525u + 1013904223u;
                // x counts bytes here and not pixels, hence the loop to three times the width. The
                // top byte of the state is taken because the low bits of such a generator repeat
                // quickly.
                noisy.scanLine(y)[x] = uchar(state >> 24);
            }
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(progressive);
        QVERIFY(writer.write(noisy));
        if (!segment.isEmpty())
            jpeg = insert_after_soi(jpeg, segment);
        jpeg.chop(cut < 0 ? jpeg.size() / 3 : cut);
        jpeg += trailing;
        const QString path = dir.filePath(QString("truncated_%1.jpg").arg(QTest::currentDataTag()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(jpeg) == jpeg.size());
        file.close();

        // The picture is still used as the decoder gives it.
        QVERIFY(!Xform::read(path, Xform::GreyAs::stored).isNull());
        const QString warning = "File " + path + " is truncated.";
        // The log line and the flag are checked against the same expectation, so a whole file that
        // draws a warning fails the test just as a cut one without it does.
        QCOMPARE(ends_a_line(LogQueue::take_pending(), warning), truncated);
        QCOMPARE(LogQueue::take_warning(), truncated);
    }

    // Qt's PNG reader puts rows that begin 4 GiB or more into its picture
    // over the first ones: such a picture is refused before it is decoded.
    // The files hold only a header and the start of the data, so a picture
    // that is read fails later, for want of data, without the warning.
    void read_refuses_a_png_of_4_gib_decoded_data()
    {
        QTest::addColumn<quint32>("width");
        QTest::addColumn<quint32>("height");
        QTest::addColumn<int>("bit_depth");
        QTest::addColumn<int>("colour_type");
        QTest::addColumn<bool>("refused");
        // 66000 * 66000 is 4,356,000,000 bytes, above the limit of 4,294,967,296.
        QTest::newRow("66000 x 66000 grey") << 66000u << 66000u << 8 << 0 << true;
        QTest::newRow("66000 x 65075 grey, 17,296 bytes under")
            << 66000u << 65075u << 8 << 0 << false;
        // 65537 bytes of grey take 65540 a row, which makes the difference.
        QTest::newRow("65537 x 65534 grey, rows padded to 4 bytes")
            << 65537u << 65534u << 8 << 0 << true;
        // Read as 32 bits a pixel.
        QTest::newRow("32768 x 32768 RGB, 4 GiB exactly") << 32768u << 32768u << 8 << 2 << true;
        // At one bit a pixel a row takes 8250 bytes, padded to 8252, so the same dimensions that
        // are refused in 8-bit grey pass here: the limit is on decoded bytes and not on pixels.
        QTest::newRow("66000 x 66000 1-bit, 545 MB") << 66000u << 66000u << 1 << 0 << false;
    }

    void read_refuses_a_png_of_4_gib_decoded()
    {
        QFETCH(quint32, width);
        QFETCH(quint32, height);
        QFETCH(int, bit_depth);
        QFETCH(int, colour_type);
        QFETCH(bool, refused);
        const QString path = dir.filePath(QString("large %1.png").arg(QTest::currentDataTag()));
        QFile file(path);
        const QByteArray bytes = png_start(width, height, bit_depth, colour_type);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        file.close();
        // Confirms that the hand-made header is understood, so a null picture later can't be
        // blamed on a file that Qt doesn't recognise.
        QCOMPARE(QImageReader(path).size(), QSize(int(width), int(height)));
        LogQueue::take_pending();
        LogQueue::take_warning();

        // Starts at a value that read() would not produce, to prove that the argument is set to
        // (0, 0) even when reading fails.
        QSize dpm(-1, -1);
        QVERIFY(Xform::read(path, Xform::GreyAs::stored, &dpm).isNull());
        QCOMPARE(dpm, QSize(0, 0));
        const QString warning =
            "File " + path + " is too large to read: its picture would take 4 GiB or more.";
        const QStringList lines = LogQueue::take_pending();
        // The picture is null in both kinds of row, so only this message and the flag tell a
        // refusal from an ordinary decoding failure.
        QCOMPARE(ends_a_line(lines, warning), refused);
        QCOMPARE(LogQueue::take_warning(), refused);
    }

private:
    // Shared by the tests and deleted with its content when the test object goes, so tests need
    // file names that don't collide.
    QTemporaryDir dir;
};

// Reading and writing QImage files needs no window system, so a core application is enough.
QTEST_GUILESS_MAIN(TestXformFile)
#include "tst_xformfile.moc"
