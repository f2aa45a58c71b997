/*
 * Checks the colour side of Xform through Qt Test: white balance, tone, recovery by local
 * equalisation, depth changes, grey conversion and the bridge to OpenCV matrices. A typical test
 * builds a small QImage, passes it to an Xform function that works in place or returns a new
 * image, and compares format and pixels with numbers worked out by hand or with OpenCV's own
 * result. Table-driven tests come in pairs: the slot ending in _data fills rows, and Qt Test runs
 * its partner once per row. Global state is reset before each run, so a test must set up whatever
 * it relies on.
 */
#include <climits>

#include <QStandardPaths>
#include <QtTest>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/xform.h"
#include "foundation/logqueue.h"
#include "foundation/options.h"
#include "tests/fixtures/resetglobals.h"

namespace {

// The format has to hold colours directly: for palette and 1-bit images setPixel takes an index,
// not a colour.
QImage one_pixel(QRgb colour, QImage::Format format = QImage::Format_RGB888)
{
    QImage image(1, 1, format);
    image.setPixel(0, 0, colour);
    return image;
}

// Runs tone on a single RGB888 pixel and returns that pixel, which is enough because the tests
// expect its result to depend on its own colour alone.
QRgb toned(QRgb colour, int saturation, int brightness, int contrast)
{
    QImage image = one_pixel(colour);
    Xform::tone(image, saturation, brightness, contrast);
    return image.pixel(0, 0);
}

// Grey ramp with texture, so that equalisation changes it.
QImage grey_scene(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The left half holds greys 20 to 49 and the right half 180 to 229, so dark and bright
            // areas both have some contrast to stretch.
            const int v = (x < w / 2 ? 20 + (x + y) % 30 : 180 + (x * y) % 50);
            image.setPixel(x, y, qRgb(v, v, v));
        }
    return image;
}

} // namespace

class TestXformColor : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Points QStandardPaths at test locations, which keeps the user's real settings and data
        // out of the run. It has to happen before anything asks for a path.
        QStandardPaths::setTestModeEnabled(true);
    }

    // Qt Test calls this before each test function and again for each data row, so no row sees
    // options or warnings left by the one before.
    void init() { reset_globals(); }

    void balance_rgb_data()
    {
        QTest::addColumn<QRgb>("white");
        QTest::addColumn<QRgb>("pixel");
        QTest::addColumn<QRgb>("expected");
        QTest::newRow("white") << qRgb(255, 255, 255) << qRgb(100, 150, 220) << qRgb(100, 150, 220);
        // A channel becomes value * 255 / white in whole numbers, capped at 255: 100 * 255 / 200
        // gives 127, 150 gives 191, and 220 would give 280 and stops at 255.
        QTest::newRow("200") << qRgb(200, 200, 200) << qRgb(100, 150, 220) << qRgb(127, 191, 255);
        // A white of 0 must not lead to a division by zero. Here 0 stays 0, while 3 and 200 both
        // go to 255.
        QTest::newRow("black") << qRgb(0, 0, 0) << qRgb(0, 3, 200) << qRgb(0, 255, 255);
        // The channels are scaled independently: 100 stays 100 against 255, becomes 199 against
        // 128, and would be 398 against 64, so it is capped.
        QTest::newRow("per channel") << qRgb(255, 128, 64) << qRgb(100, 100, 100) << qRgb(100, 199, 255);
    }

    void balance_rgb()
    {
        QFETCH(QRgb, white);
        QFETCH(QRgb, pixel);
        QFETCH(QRgb, expected);
        // The input is RGB32 on purpose, because balance is also expected to hand back RGB888.
        QImage image = one_pixel(pixel, QImage::Format_RGB32);
        QVERIFY(Xform::balance(image, white));
        QCOMPARE(image.format(), QImage::Format_RGB888);
        QCOMPARE(image.pixel(0, 0), expected);
    }

    void balance_grey_stays_grey()
    {
        // A grey palette image is balanced through its pixel values and keeps its format; 100 *
        // 255 / 200 gives 127 here as it does for colour.
        QImage indexed = Xform::to_gray8(one_pixel(qRgb(100, 100, 100)));
        QVERIFY(Xform::balance(indexed, qRgb(200, 200, 200)));
        QCOMPARE(indexed.format(), QImage::Format_Indexed8);
        QCOMPARE(indexed.pixelIndex(0, 0), 127);

        QImage grey = one_pixel(qRgb(100, 100, 100), QImage::Format_Grayscale8);
        QVERIFY(Xform::balance(grey, qRgb(200, 200, 200)));
        QCOMPARE(grey.format(), QImage::Format_Grayscale8);
        QCOMPARE(qRed(grey.pixel(0, 0)), 127);
    }

    void balance_leaves_colour_indexed()
    {
        QImage image(2, 1, QImage::Format_Indexed8);
        image.setColorTable({qRgb(100, 20, 20), qRgb(20, 100, 20)});
        image.setPixel(0, 0, 0);
        image.setPixel(1, 0, 1);
        const QImage before = image;
        // A colour palette is passed over without an error: the call returns true and the image
        // stays as it was.
        QVERIFY(Xform::balance(image, qRgb(200, 200, 200)));
        QCOMPARE(image, before);
    }

    void tone_values_data()
    {
        QTest::addColumn<int>("saturation");
        QTest::addColumn<int>("brightness");
        QTest::addColumn<int>("contrast");
        QTest::addColumn<QRgb>("pixel");
        QTest::addColumn<QRgb>("expected");
        QTest::newRow("nothing") << 0 << 0 << 0 << qRgb(1, 128, 250) << qRgb(1, 128, 250);
        // The expected greys fit a lightness of sqrt(0.299 R² + 0.587 G² + 0.114 B²), not the
        // weights of to_gray8: pure red gives 139 here but 54 there.
        QTest::newRow("grey") << -100 << 0 << 0 << qRgb(255, 0, 0) << qRgb(139, 139, 139);
        QTest::newRow("grey mix") << -100 << 0 << 0 << qRgb(10, 200, 90) << qRgb(156, 156, 156);
        // Saturation 100 doubles the distance from the lightness, about 137.7 here: 200 would
        // reach 262 and is capped at 255, and 100 falls to 62.
        QTest::newRow("more saturation") << 100 << 0 << 0 << qRgb(200, 100, 100) << qRgb(255, 62, 62);
        // Brightening covers a share of the distance to 255: 0 + 255 * 50 / 100 is 127, and 200 +
        // 55 * 50 / 100 is 227.
        QTest::newRow("brighter") << 0 << 50 << 0 << qRgb(0, 200, 255) << qRgb(127, 227, 255);
        // Darkening takes away a share of the value itself, rounded towards zero, so half of 1
        // removes nothing and 1 stays 1.
        QTest::newRow("darker") << 0 << -50 << 0 << qRgb(200, 1, 0) << qRgb(100, 1, 0);
        QTest::newRow("contrast 100") << 0 << 0 << 100 << qRgb(127, 128, 129) << qRgb(0, 128, 255);
        // Contrast turns around 128, which stays put. With 50 the slope is a little under 3: 28
        // below the middle becomes 83 below, and 22 above becomes 64 above.
        QTest::newRow("contrast 50") << 0 << 0 << 50 << qRgb(100, 128, 150) << qRgb(45, 128, 192);
        QTest::newRow("huge values") << 100000 << 100000 << 100000 << qRgb(10, 20, 30) << qRgb(255, 255, 255);
        // At the integer limits: saturation pushes each channel away from the
        // lightness (about 135 here) as far as it goes, never the other way.
        QTest::newRow("saturation near the limit")
            << 2147483548 << 0 << 0 << qRgb(200, 100, 50) << qRgb(255, 0, 0);
        // The value in the row above, 2147483548, is the smallest int to which 100 cannot be
        // added: the sum is 2147483648, one more than INT_MAX.
        QTest::newRow("largest saturation") << INT_MAX << 0 << 0 << qRgb(200, 100, 50) << qRgb(255, 0, 0);
        // A strongly negative saturation carries channels through the lightness to the opposite
        // side, so the high red ends at 0 and the low green and blue at 255.
        QTest::newRow("smallest saturation") << INT_MIN << 0 << 0 << qRgb(200, 100, 50) << qRgb(0, 255, 255);
        QTest::newRow("largest brightness") << 0 << INT_MAX << 0 << qRgb(1, 128, 250) << qRgb(255, 255, 255);
        QTest::newRow("smallest brightness") << 0 << INT_MIN << 0 << qRgb(1, 128, 250) << qRgb(0, 0, 0);
        // The pixel sits on the pivot of the contrast curve, so even the steepest slope must leave
        // it at 128. An overflow on the way would show.
        QTest::newRow("largest contrast") << 0 << 0 << INT_MAX << qRgb(128, 128, 128) << qRgb(128, 128, 128);
        QTest::newRow("smallest contrast") << 0 << 0 << INT_MIN << qRgb(128, 128, 128) << qRgb(128, 128, 128);
    }

    void tone_values()
    {
        QFETCH(int, saturation);
        QFETCH(int, brightness);
        QFETCH(int, contrast);
        QFETCH(QRgb, pixel);
        QFETCH(QRgb, expected);
        QCOMPARE(toned(pixel, saturation, brightness, contrast), expected);
    }

    void tone_gives_rgb888()
    {
        QImage image = one_pixel(qRgb(1, 2, 3), QImage::Format_ARGB32);
        // Settings that change no colour still convert the image, so callers can count on RGB888
        // afterwards.
        QVERIFY(Xform::tone(image, 0, 0, 0));
        QCOMPARE(image.format(), QImage::Format_RGB888);
        QCOMPARE(image.pixel(0, 0), qRgb(1, 2, 3));
    }

    void recovery_without_weights_keeps_lit_pixels()
    {
        QImage image = grey_scene(64, 48);
        image.setPixel(3, 3, qRgb(200, 30, 40));
        image.setPixel(4, 4, qRgb(0, 0, 1)); // grey 0
        const QImage before = image;
        QVERIFY(Xform::clahe(image, 0, 0, 2, 4));
        QCOMPARE(image.format(), QImage::Format_RGB888);
        QCOMPARE(image.pixel(4, 4), qRgb(0, 0, 0));
        // The pixel of grey 0 comes out black even with both weights at 0. It is put back by hand
        // so that one comparison can cover the rest of the picture.
        image.setPixel(4, 4, before.pixel(4, 4));
        QCOMPARE(image, before);
    }

    // With full weights a grey picture becomes OpenCV's equalisation of it.
    void recovery_with_full_weights_is_the_equalisation()
    {
        QImage image = grey_scene(64, 48);
        cv::Mat grey(48, 64, CV_8UC1);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                grey.at<uchar>(y, x) = uchar(qRed(image.pixel(x, y)));
        cv::Mat expected;
        // The strength is OpenCV's clip limit and the block size is the number of tiles along each
        // side, here a grid of 4 by 4.
        cv::createCLAHE(3, cv::Size(4, 4))->apply(grey, expected);
        QVERIFY(Xform::clahe(image, 100, 100, 3, 4));
        int changed = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                const QRgb p = image.pixel(x, y);
                const int v = expected.at<uchar>(y, x);
                QCOMPARE(p, qRgb(v, v, v));
                // Counts the pixels that equalisation moved. Without this the test would also pass
                // if both sides returned the picture unchanged.
                changed += v != grey.at<uchar>(y, x);
            }
        QVERIFY(changed > 0);
    }

    void recovery_half_weights()
    {
        QImage image = grey_scene(64, 48);
        QImage full = image;
        QVERIFY(Xform::clahe(full, 100, 100, 3, 4));
        const QImage before = image;
        QVERIFY(Xform::clahe(image, 50, 0, 3, 4));
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                const int b = qRed(before.pixel(x, y)), c = qRed(full.pixel(x, y));
                // The shadow weight takes a pixel part of the way where equalisation brightens it:
                // from 20 towards 51 the step is 50 * 31 / 100 = 15, giving 35. With a highlight
                // weight of 0, pixels that equalisation darkens keep their value.
                const int d = c > b ? 50 * (c - b) / 100 + b : b;
                QCOMPARE(qRed(image.pixel(x, y)), d);
            }
    }

    void recovery_survives_extreme_numbers_data()
    {
        QTest::addColumn<int>("shadows");
        QTest::addColumn<int>("highlights");
        QTest::addColumn<int>("strength");
        QTest::addColumn<int>("blocksize");
        QTest::newRow("largest") << INT_MAX << INT_MAX << INT_MAX << INT_MAX;
        QTest::newRow("smallest") << INT_MIN << INT_MIN << INT_MIN << INT_MIN;
        QTest::newRow("mixed") << INT_MAX << INT_MIN << 2 << 4;
    }

    void recovery_survives_extreme_numbers()
    {
        QFETCH(int, shadows);
        QFETCH(int, highlights);
        QFETCH(int, strength);
        QFETCH(int, blocksize);
        QImage image = grey_scene(40, 30);
        // No particular pixels are expected for such numbers. The call has to succeed and keep the
        // size.
        QVERIFY(Xform::clahe(image, shadows, highlights, strength, blocksize));
        QCOMPARE(image.size(), QSize(40, 30));
    }

    void recovery_survives_bad_numbers_data()
    {
        QTest::addColumn<int>("strength");
        QTest::addColumn<int>("blocksize");
        QTest::addColumn<QSize>("size");
        QTest::newRow("zero block") << 2 << 0 << QSize(40, 30);
        QTest::newRow("negative block") << 2 << -5 << QSize(40, 30);
        // More blocks are asked for than the picture has pixels along either side; the tiny image
        // below does the same with 64 on 3 by 2.
        QTest::newRow("huge block") << 2 << 1000 << QSize(40, 30);
        QTest::newRow("zero limit") << 0 << 4 << QSize(40, 30);
        QTest::newRow("negative limit") << -7 << 4 << QSize(40, 30);
        QTest::newRow("tiny image") << 2 << 64 << QSize(3, 2);
    }

    void recovery_survives_bad_numbers()
    {
        QFETCH(int, strength);
        QFETCH(int, blocksize);
        QFETCH(QSize, size);
        QImage image = grey_scene(size.width(), size.height());
        QVERIFY(Xform::clahe(image, 50, 50, strength, blocksize));
        QCOMPARE(image.size(), size);
    }

    void rechannel_kinds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("format");
        QTest::newRow("mono") << "1_bit_mono" << int(QImage::Format_Mono);
        QTest::newRow("grey") << "8_bit_gray_scale" << int(QImage::Format_Indexed8);
        QTest::newRow("indexed") << "8_bit_color" << int(QImage::Format_Indexed8);
        QTest::newRow("rgb") << "24_bit_color" << int(QImage::Format_RGB888);
    }

    void rechannel_kinds()
    {
        QFETCH(QString, kind);
        QFETCH(int, format);
        QImage image = one_pixel(qRgb(255, 0, 0), QImage::Format_RGB32);
        QVERIFY(Xform::rechannel(image, kind));
        QCOMPARE(int(image.format()), format);
        if (kind == "8_bit_gray_scale") {
            QVERIFY(Xform::is_gray8(image));
            // Red weighs 218 of 1024, so 255 * 218 >> 10 gives index 54.
            QCOMPARE(image.pixelIndex(0, 0), 54);
        }
        if (kind == "8_bit_color")
            QCOMPARE(image.pixel(0, 0), qRgb(255, 0, 0));
    }

    void rechannel_refuses_unknown_kind()
    {
        QImage image = one_pixel(qRgb(255, 0, 0), QImage::Format_RGB32);
        // An unknown kind is refused before the image is touched, so even its format is unchanged.
        QVERIFY(!Xform::rechannel(image, "16_bit_color"));
        QCOMPARE(image.format(), QImage::Format_RGB32);
    }

    void to_gray8_weights_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QRgb>("colour");
        QTest::addColumn<int>("grey");
        for (QImage::Format f : {QImage::Format_RGB888, QImage::Format_RGB32, QImage::Format_ARGB32,
                                 QImage::Format_RGB16}) {
            // Pure black and full channels survive RGB16's 5 and 6 bits exactly, which lets the
            // four formats share the same expected greys.
            QTest::addRow("%d white", int(f)) << int(f) << qRgb(255, 255, 255) << 255;
            QTest::addRow("%d red", int(f)) << int(f) << qRgb(255, 0, 0) << 54;
            QTest::addRow("%d green", int(f)) << int(f) << qRgb(0, 255, 0) << 182;
            QTest::addRow("%d blue", int(f)) << int(f) << qRgb(0, 0, 255) << 18;
        }
        QTest::newRow("grayscale8") << int(QImage::Format_Grayscale8) << qRgb(77, 77, 77) << 77;
    }

    void to_gray8_weights()
    {
        QFETCH(int, format);
        QFETCH(QRgb, colour);
        QFETCH(int, grey);
        QImage source = one_pixel(colour, QImage::Format(format));
        // An odd resolution shows whether the metadata reaches the new image.
        source.setDotsPerMeterX(1234);
        const QImage out = Xform::to_gray8(source);
        QCOMPARE(out.format(), QImage::Format_Indexed8);
        QVERIFY(Xform::is_gray8(out));
        QCOMPARE(out.colorCount(), 256);
        QCOMPARE(out.pixelIndex(0, 0), grey);
        QCOMPARE(out.dotsPerMeterX(), 1234);
    }

    void to_gray8_reads_palettes()
    {
        QImage image(3, 1, QImage::Format_Indexed8);
        image.setColorTable({qRgb(0, 255, 0), qRgb(9, 9, 9)});
        image.setPixel(0, 0, 0);
        image.setPixel(1, 0, 1);
        const QImage out = Xform::to_gray8(image);
        QCOMPARE(out.pixelIndex(0, 0), 182);
        QCOMPARE(out.pixelIndex(1, 0), 9);

        // A grey palette in reverse order is read through, not copied.
        QImage reversed(1, 1, QImage::Format_Indexed8);
        QVector<QRgb> table;
        for (int i = 0; i < 256; ++i)
            table << qRgb(255 - i, 255 - i, 255 - i);
        reversed.setColorTable(table);
        // Index 10 stands for grey 245 in this table. Copying the indexes unread would return 10.
        reversed.setPixel(0, 0, 10);
        QVERIFY(!Xform::is_gray8(reversed));
        QCOMPARE(Xform::to_gray8(reversed).pixelIndex(0, 0), 245);
    }

    void qimage_to_mat_shares_grey_and_converts_colour()
    {
        QImage grey = Xform::to_gray8(one_pixel(qRgb(5, 5, 5)));
        const cv::Mat shared = Xform::qimage_to_mat(grey);
        QCOMPARE(shared.type(), CV_8UC1);
        // A grey image is wrapped, not copied, so the QImage has to outlive the matrix. constBits
        // reads the address without detaching the image, which could move its pixels.
        QVERIFY(shared.data == grey.constBits());

        for (QImage::Format f : {QImage::Format_RGB888, QImage::Format_RGB32, QImage::Format_ARGB32}) {
            // The QImage here is a temporary that is gone after this statement, so the colour
            // matrix must own its pixels. They come in OpenCV's blue, green, red order.
            const cv::Mat bgr = Xform::qimage_to_mat(one_pixel(qRgb(10, 20, 30), f));
            QCOMPARE(bgr.type(), CV_8UC3);
            QCOMPARE(bgr.at<cv::Vec3b>(0, 0), cv::Vec3b(30, 20, 10));
        }
        QVERIFY(Xform::qimage_to_mat(QImage(8, 1, QImage::Format_Mono)).empty());
        QVERIFY(Xform::qimage_to_mat(QImage()).empty());
    }

    void mat_view_writes_only_its_own_image()
    {
        QImage image = one_pixel(qRgb(10, 20, 30));
        // Both images share one buffer at this point. mat_view has to detach before handing out a
        // writable matrix, or the write below would show in the copy too.
        const QImage copy = image;
        cv::Mat view = Xform::mat_view(image);
        QCOMPARE(view.type(), CV_8UC3);
        // The view keeps the image's red, green, blue order, unlike the converted matrix of
        // qimage_to_mat.
        view.at<cv::Vec3b>(0, 0) = cv::Vec3b(1, 2, 3);
        QCOMPARE(image.pixel(0, 0), qRgb(1, 2, 3));
        QCOMPARE(copy.pixel(0, 0), qRgb(10, 20, 30));
    }

    void opencv_errors_are_caught_and_logged()
    {
        // Clears leftovers first, so that the warning found at the end comes from the call below.
        LogQueue::clear_warning();
        const bool ok = Xform::run_opencv("test", []() {
            // Adding matrices of different sizes makes OpenCV throw. run_opencv turns that into a
            // false result and a warning.
            cv::Mat a(2, 2, CV_8UC1), b(3, 3, CV_8UC1), c;
            cv::add(a, b, c);
        });
        QVERIFY(!ok);
        QVERIFY(LogQueue::take_warning());
    }

    // Tall enough to be cut into bands for the thread pool.
    void banded_work_changes_only_its_own_image()
    {
        QImage image(8, 4000, QImage::Format_RGB888);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < 8; ++x)
                image.setPixel(x, y, qRgb(y % 200, x * 20, 100));
        const QImage copy = image;
        // A deep copy that shares nothing, to compare with after the other images, which still
        // share one buffer, have been handed to the bands.
        const QImage pristine = copy.copy();
        QImage toned = image;
        QVERIFY(Xform::tone(toned, 0, 50, 0));
        QImage balanced = image;
        QVERIFY(Xform::balance(balanced, qRgb(200, 200, 200)));
        QImage recovered = image;
        QVERIFY(Xform::clahe(recovered, 0, 0, 2, 4));
        QCOMPARE(copy, pristine);
        // A step of 7 saves time and still meets each red value from 0 to 199, as 7 and 200 have
        // no common factor.
        for (int y = 0; y < image.height(); y += 7)
            for (int x = 0; x < 8; ++x) {
                const int r = y % 200;
                QCOMPARE(qRed(toned.pixel(x, y)), r + (255 - r) * 50 / 100);
                QCOMPARE(qRed(balanced.pixel(x, y)), std::min(255, r * 255 / 200));
            }
        // Row 3999 has red 199, green 60 and blue 100. The weights add up to 1024, so the shift by
        // 10 divides by their sum: 94702 >> 10 is 92.
        QCOMPARE(Xform::to_gray8(image).pixelIndex(3, 3999), (218 * 199 + 732 * 60 + 74 * 100) >> 10);
    }

    void null_image_is_never_processed()
    {
        QImage image;
        QVERIFY(!Xform::balance(image, qRgb(1, 1, 1)));
        QVERIFY(!Xform::clahe(image, 1, 1, 1, 1));
        QVERIFY(!Xform::tone(image, 1, 1, 1));
        QVERIFY(!Xform::rechannel(image, "24_bit_color"));
        QVERIFY(Xform::to_gray8(image).isNull());
        QVERIFY(image.isNull());
    }
};

// Q_OBJECT is used in a .cpp file, so moc's output has to be included after the class for the test
// to link.
QTEST_MAIN(TestXformColor)
#include "tst_xform_color.moc"
