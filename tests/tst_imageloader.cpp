/*
 * Checks how ImageLoader reads pictures, both directly through load and in the background through
 * load_async and get. The tests write their pictures into a temporary directory, load them back
 * and compare size, colours, resolution and the information text. Background tests follow one
 * path: load_async returns the header's size at once, a pool thread decodes, the receiver's slot
 * is called through the event loop, and get hands over the picture. Two of them control the pool
 * itself to fix the order in which requests overlap.
 */
#include <QtTest>

#include <QBuffer>
#include <QImage>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>

#include "app/imageloader.h"
#include "foundation/options.h"
#include "tests/fixtures/exiffixture.h"
#include "tests/fixtures/resetglobals.h"

// Stands in for a picture view: counts the finished loads.
class Receiver : public QObject {
    Q_OBJECT

public:
    int calls = 0;

public slots:
    // Connected by its name through SLOT, so a changed name or signature fails at run time and not
    // when compiling.
    void slot_image_load() { ++calls; }
};

namespace {

// A wide picture, red on its left half and blue on its right half.
QImage halves(int width, int height)
{
    // A 32-bit format is required, because the rows are written as QRgb values below. With an odd
    // width the middle column stays blue.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < height; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width / 2; ++x)
            row[x] = qRgb(255, 0, 0);
    }
    return image;
}

// The limits leave room for the colour shifts of JPEG, which does not keep pure red and blue
// exactly.
bool reddish(QRgb c) { return qRed(c) > 200 && qBlue(c) < 60; }
bool bluish(QRgb c) { return qBlue(c) > 200 && qRed(c) < 60; }

QByteArray encoded(const QImage& image, const char* format)
{
    // Encoding in memory lets a test cut the bytes short before they reach a file.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

bool write_file(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A partial write counts as failure. Empty content passes, since 0 bytes written equals a size
    // of 0; the "empty" row relies on that.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestImageLoader : public QObject {
    Q_OBJECT

private:
    // The directory and its files go away with the test object. It is shared by all tests, so file
    // names must not clash where a test expects particular content.
    QTemporaryDir dir;

    QString path(const QString& name) const { return dir.filePath(name); }

private slots:
    void initTestCase()
    {
        // Sends Qt's standard locations to separate test directories, away from the user's own
        // settings.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(dir.isValid());
    }

    // Qt Test calls this before every test function and again before every data row, so no test
    // may count on options set by an earlier one.
    void init() { reset_globals(); }

    void format_information_text_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("bits");
        QTest::addColumn<QString>("text");
        // A depth of zero or less means it is not known, and the text then ends after the size.
        QTest::newRow("no depth") << QSize(3000, 2000) << 0 << "3000 x 2000";
        QTest::newRow("negative depth") << QSize(3, 2) << -1 << "3 x 2";
        QTest::newRow("24 bits") << QSize(3000, 2000) << 24 << "3000 x 2000    24b";
        QTest::newRow("8 bits") << QSize(7, 1) << 8 << "7 x 1    8b";
    }

    void format_information_text()
    {
        QFETCH(QSize, size);
        QFETCH(int, bits);
        QFETCH(QString, text);
        QCOMPARE(format_information(size, bits), text);
    }

    void orientation_applied_only_when_configured()
    {
        const QString file = path("sideways.jpg");
        ExifFields fields;
        fields.orientation = 6; // shown turned a quarter clockwise
        QVERIFY(write_jpeg_with_exif(halves(40, 20), file, fields));

        const QImage stored = ImageLoader::load(file);
        // With the option not set the pixels come back as stored, even though the file carries an
        // orientation.
        QCOMPARE(stored.size(), QSize(40, 20));
        QVERIFY(reddish(stored.pixel(5, 10)));

        options.set("metadata_transform", 1);
        const QImage upright = ImageLoader::load(file);
        QCOMPARE(upright.size(), QSize(20, 40));
        // The stored left half turns into the top half.
        QVERIFY(reddish(upright.pixel(10, 5)));
        // A clockwise quarter turn takes stored (x, y) to (19 - y, x). So (10, 35) comes from (35,
        // 9) in the blue half, and (10, 5) from (5, 9) in the red one.
        QVERIFY(bluish(upright.pixel(10, 35)));

        // The header size stays the stored one.
        Receiver receiver;
        ImageLoader loader(&receiver, SLOT(slot_image_load()));
        QCOMPARE(loader.load_async(file), QSize(40, 20));
        // The turn happens during decoding, so a caller that laid out its view by the header's
        // size has to take the final size from the picture.
        QCOMPARE(loader.get().size(), QSize(20, 40));
    }

    void grey_comes_back_indexed()
    {
        QImage grey(12, 9, QImage::Format_Grayscale8);
        // Row y gets the level y * 20, up to 160 in row 8, so every row can be told apart and none
        // overflows a byte.
        for (int y = 0; y < grey.height(); ++y)
            memset(grey.scanLine(y), y * 20, size_t(grey.width()));
        const QString file = path("grey.png");
        QVERIFY(grey.save(file));

        const QImage image = ImageLoader::load(file);
        // Saved as Grayscale8 but delivered with a colour table, so code that gets grey pictures
        // can rely on one format.
        QCOMPARE(image.format(), QImage::Format_Indexed8);
        QCOMPARE(image.bitPlaneCount(), 8);
        // pixel looks the index up in the colour table, so 4 * 20 = 80 checks the table as well as
        // the data.
        QCOMPARE(qGray(image.pixel(3, 4)), 80);

        Receiver receiver;
        ImageLoader loader(&receiver, SLOT(slot_image_load()));
        loader.load_async(file);
        // The depth is known only from the decoded picture, so the text is read after get.
        loader.get();
        QCOMPARE(loader.info(), QString("12 x 9    8b"));
    }

    void exif_resolution_wins_over_the_reader()
    {
        QImage image = halves(16, 8);
        image.setDotsPerMeterX(2835); // 72 dpi in the JFIF header
        image.setDotsPerMeterY(2835);
        const QString file = path("dpi300.jpg");
        ExifFields fields;
        fields.x_resolution = 300;
        fields.y_resolution = 300;
        QVERIFY(write_jpeg_with_exif(image, file, fields));
        const QImage loaded = ImageLoader::load(file);
        QCOMPARE(loaded.dotsPerMeterX(), 11811); // 300 / 0.0254, rounded
        QCOMPARE(loaded.dotsPerMeterY(), 11811);

        const QString png = path("dpi.png");
        // A PNG without Exif data keeps what the reader found. The two values differ so that
        // swapped axes would show.
        image.setDotsPerMeterX(5000);
        image.setDotsPerMeterY(4000);
        QVERIFY(image.save(png));
        const QImage plain = ImageLoader::load(png);
        QCOMPARE(plain.dotsPerMeterX(), 5000);
        QCOMPARE(plain.dotsPerMeterY(), 4000);
    }

    void background_load_reports_header_then_picture()
    {
        const QString file = path("colour.png");
        QVERIFY(halves(30, 20).save(file));
        Receiver receiver;
        ImageLoader loader(&receiver, SLOT(slot_image_load()));
        // The size comes from the header alone. No events have been processed yet, so the text
        // below still lacks a depth although the loader already counts as valid.
        QCOMPARE(loader.load_async(file), QSize(30, 20));
        QCOMPARE(loader.info(), QString("30 x 20"));
        QVERIFY(loader.is_valid());
        // Runs the event loop until the slot has been called or a time limit passes; a plain
        // comparison here would come too early.
        QTRY_COMPARE(receiver.calls, 1);
        const QImage image = loader.get();
        QCOMPARE(image.size(), QSize(30, 20));
        QVERIFY(loader.is_valid());
        QCOMPARE(loader.info(), QString("30 x 20    24b"));
    }

    void newer_load_supersedes_older()
    {
        const QString first = path("first.png");
        const QString second = path("second.png");
        QVERIFY(halves(64, 48).save(first));
        QVERIFY(halves(10, 6).save(second));
        Receiver receiver;
        ImageLoader loader(&receiver, SLOT(slot_image_load()));
        loader.load_async(first);
        // The first task ends, and announces it, before the second starts.
        QVERIFY(ImageLoader::decoding_threads().waitForDone(10000));
        // No events were processed since the first task ended, so its announcement is still
        // pending when this request replaces it. The loader has to drop that announcement, or the
        // receiver would be told twice.
        loader.load_async(second);
        QTRY_COMPARE(receiver.calls, 1);
        // One call has arrived; the pause gives a stale second one the time to show up.
        QTest::qWait(100);
        QCOMPARE(receiver.calls, 1);
        QCOMPARE(loader.get().size(), QSize(10, 6));
    }

    void superseded_waiting_request_is_never_decoded()
    {
        const QString first = path("waiting_first.png");
        const QString second = path("waiting_second.png");
        QVERIFY(halves(64, 48).save(first));
        QVERIFY(halves(10, 6).save(second));
        // Both decoding threads busy, so the requests below wait for one.
        QThreadPool& threads = ImageLoader::decoding_threads();
        // Starts without permits, so each task below blocks until the release. Both semaphores are
        // captured by reference and must outlive the tasks.
        QSemaphore hold;
        QSemaphore started;
        for (int i = 0; i < threads.maxThreadCount(); ++i) {
            threads.start([&hold, &started] {
                started.release();
                hold.acquire();
            });
        }
        // Waits until every blocking task is really running. Otherwise a request could find a free
        // thread and be decoded at once.
        started.acquire(threads.maxThreadCount());
        // The counter runs on across tests, so only its increase is compared.
        const int begun = ImageLoader::decodes_begun();

        Receiver receiver;
        ImageLoader loader(&receiver, SLOT(slot_image_load()));
        loader.load_async(first);
        // Replaces the request for the first file while that one is still waiting for a thread.
        loader.load_async(second);
        {
            // A loader that goes away takes its waiting request with it.
            Receiver gone_receiver;
            ImageLoader gone(&gone_receiver, SLOT(slot_image_load()));
            gone.load_async(first);
        }
        // One permit for each blocked task frees the whole pool.
        hold.release(threads.maxThreadCount());
        QTRY_COMPARE(receiver.calls, 1);
        // The count is final only when the pool is idle. Of three requests one was replaced and
        // one lost its loader, so a single decode remains.
        QVERIFY(threads.waitForDone(10000));
        QCOMPARE(ImageLoader::decodes_begun() - begun, 1);
        QCOMPARE(loader.get().size(), QSize(10, 6));
        QTest::qWait(50);
        QCOMPARE(receiver.calls, 1);
    }

    void unreadable_files_give_null_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        const QImage image = halves(60, 40);
        // Each picture is encoded whole and cut afterwards, so the files begin like real ones and
        // fail only further on.
        const QByteArray jpeg = encoded(image, "jpeg");
        const QByteArray png = encoded(image, "png");
        const QByteArray tiff = encoded(image, "tiff");
        QTest::newRow("text") << QByteArray("not a picture at all\n") << "notes.jpg";
        QTest::newRow("empty") << QByteArray() << "empty.png";
        QTest::newRow("jpeg cut before its scan") << jpeg.left(jpeg.size() / 4) << "cut.jpg";
        QTest::newRow("png cut in its data") << png.left(png.size() / 2) << "cut.png";
        QTest::newRow("tiff cut before its directory") << tiff.left(tiff.size() / 2) << "cut.tif";
    }

    void unreadable_files_give_null()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        const QString file = path(name);
        QVERIFY(write_file(file, bytes));
        QVERIFY(ImageLoader::load(file).isNull());

        Receiver receiver;
        ImageLoader loader(&receiver, SLOT(slot_image_load()));
        loader.load_async(file);
        // A failed load is announced too; a view waiting for the slot would otherwise wait for
        // ever.
        QTRY_COMPARE(receiver.calls, 1);
        QVERIFY(loader.get().isNull());
        // Checked after get, because a cut file can still have a readable header. The null picture
        // then has to withdraw validity and text.
        QVERIFY(!loader.is_valid());
        QVERIFY(loader.info().isEmpty());
    }

    void missing_file_has_no_header()
    {
        Receiver receiver;
        ImageLoader loader(&receiver, SLOT(slot_image_load()));
        // This is Qt's invalid size, which differs from a real but empty 0 x 0.
        QCOMPARE(loader.load_async(path("missing.jpg")), QSize(-1, -1));
        QVERIFY(!loader.is_valid());
        QVERIFY(loader.info().isEmpty());
        QVERIFY(loader.get().isNull());
        QVERIFY(!loader.is_valid());
    }

    void get_before_any_load_is_null()
    {
        Receiver receiver;
        ImageLoader loader(&receiver, SLOT(slot_image_load()));
        // With nothing requested get has to return at once instead of waiting for a result.
        QVERIFY(loader.get().isNull());
        QVERIFY(!loader.is_valid());
    }
};

// Creates the application object before the tests run; the announcements need its event loop to
// reach the slot.
QTEST_MAIN(TestImageLoader)
#include "tst_imageloader.moc"
