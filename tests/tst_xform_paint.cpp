/*
 * Checks what painting does to an image: a painter that can give its target a new size, and the
 * frame, caption and fill operations. Settings reach the tested code through the global options,
 * so a test sets what it needs there first, calls the operation, and then examines pixels, size
 * and format. init() resets that shared state before each test and each data row. The text tests
 * compare images with one another or look for changed pixels, because exact glyph shapes depend on
 * the installed fonts.
 */
#include <QDate>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QStandardPaths>
#include <QtTest>

#include "engine/painter.h"
#include "engine/xform.h"
#include "foundation/logqueue.h"
#include "foundation/options.h"
#include "tests/fixtures/resetglobals.h"

// addColumn and QFETCH carry values through Qt's metatype system, so the format enum is declared
// here for the data tables that use it as a column.
Q_DECLARE_METATYPE(QImage::Format)

namespace {

QImage filled(int w, int h, QRgb colour, QImage::Format format = QImage::Format_RGB888)
{
    // The colour is laid down in RGB888 and converted afterwards, so for an indexed or mono format
    // Qt picks the colour table, and fill() is not asked to treat the colour as an index.
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(colour);
    return image.convertToFormat(format);
}

// Bounding box of the pixels that differ between two images of one size.
QRect changed_box(const QImage& a, const QImage& b)
{
    // A default QRect is null, and uniting it with a pixel gives just that pixel. Equal images
    // therefore return an empty box, which callers use to tell "nothing was drawn". The loops
    // follow the size of the first image, so the second must be at least as large.
    QRect box;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                box |= QRect(x, y, 1, 1);
    return box;
}

QImage captioned(const QString& text, const QSize& size = QSize(300, 80))
{
    // The text stays in the options after the call, and so does a counter that the caption moved
    // on. A test that calls this several times has to allow for that.
    options.set("caption_text", text);
    QImage image = filled(size.width(), size.height(), qRgb(255, 255, 255));
    Xform::caption(image, "/scans/scan.01.tif");
    return image;
}

} // namespace

class TestXformPaint : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
    }

    void init()
    {
        // The reset has to come first, or it would undo the three settings below. Green is the
        // background the painter tests expect and the colour the fill tests look for; the font
        // height and margin are repeated as numbers in the alignment test.
        reset_globals();
        options.set("general_fillcolor", "#00ff00");
        options.set("caption_fontheight", 24);
        options.set("caption_margin", 10);
    }

    void painter_new_buffer_starts_in_fill_colour_and_keeps_format()
    {
        QImage image = filled(4, 4, qRgb(255, 0, 0), QImage::Format_ARGB32);
        image.setDotsPerMeterX(5000);
        {
            // The inner block ends the painter's life before the image is examined, so the checks
            // below see the finished target: the new 9 x 7 size, with the format and resolution of
            // the old 4 x 4 image.
            Painter painter(&image, QSize(9, 7));
            QVERIFY(painter.is_active());
        }
        QCOMPARE(image.size(), QSize(9, 7));
        QCOMPARE(image.format(), QImage::Format_ARGB32);
        QCOMPARE(image.dotsPerMeterX(), 5000);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x)
                QCOMPARE(image.pixel(x, y), qRgb(0, 255, 0));
    }

    void painter_with_empty_size_leaves_target()
    {
        QImage image = filled(4, 4, qRgb(255, 0, 0));
        {
            // An empty size gives an inactive painter, and destroying it must not disturb the
            // target either, which is why the comparison comes after the block.
            Painter painter(&image, QSize(0, 0));
            QVERIFY(!painter.is_active());
        }
        QCOMPARE(image, filled(4, 4, qRgb(255, 0, 0)));
        QImage null;
        Painter painter(&null);
        QVERIFY(!painter.is_active());
    }

    void painter_refuses_huge_size()
    {
        QImage image = filled(4, 4, qRgb(255, 0, 0));
        {
            // 40000 x 40000 pixels at 3 bytes each would be 4.8 GB. The request has to fail with a
            // warning in the log queue and leave the 4 x 4 image in place.
            Painter painter(&image, QSize(40000, 40000));
            QVERIFY(!painter.is_active());
        }
        QCOMPARE(image.size(), QSize(4, 4));
        QVERIFY(LogQueue::take_warning());
    }

    void frame_rings()
    {
        // The rings add 1 + 4 + 1 = 6 pixels on each side, so 100 becomes 112 and the last
        // coordinate is 111.
        options.set("frame_outer_width", 1);
        options.set("frame_middle_width", 4);
        options.set("frame_inner_width", 1);
        options.set("frame_outer_color", "#ff0000");
        options.set("frame_middle_color", "#00ff00");
        options.set("frame_inner_color", "#0000ff");
        QImage image = filled(100, 100, qRgb(50, 60, 70));
        QVERIFY(Xform::frame(image));
        QCOMPARE(image.size(), QSize(112, 112));
        QCOMPARE(image.format(), QImage::Format_RGB888);
        // Indexed by distance from the edge: 0 is the outer ring, 1 to 4 the middle one, 5 the
        // inner one, and 6 the first pixel of the picture itself.
        const QRgb ring[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 255, 0), qRgb(0, 255, 0),
                             qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(50, 60, 70)};
        for (int k = 0; k < 7; ++k) {
            // The four sides are read at different places along their length, so a mistake on one
            // side can't hide behind another. The two diagonal reads check that the rings also
            // meet properly in the corners.
            QCOMPARE(image.pixel(k, 56), ring[k]);
            QCOMPARE(image.pixel(111 - k, 30), ring[k]);
            QCOMPARE(image.pixel(80, k), ring[k]);
            QCOMPARE(image.pixel(20, 111 - k), ring[k]);
            QCOMPARE(image.pixel(k, k), ring[k]);
            QCOMPARE(image.pixel(111 - k, 111 - k), ring[k]);
        }
    }

    void frame_of_zero_widths_keeps_pixels()
    {
        options.set("frame_outer_width", 0);
        options.set("frame_middle_width", 0);
        options.set("frame_inner_width", 0);
        QImage image(13, 9, QImage::Format_RGB32);
        // Neighbouring pixels differ, so a shift by a single pixel would show. The largest
        // components are 12 * 19 = 228, 8 * 27 = 216 and 12 * 8 = 96, all within a byte.
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 13; ++x)
                image.setPixel(x, y, qRgb(x * 19, y * 27, x * y));
        const QImage before = image;
        QVERIFY(Xform::frame(image));
        QCOMPARE(image, before);
    }

    void frame_keeps_grey_grey_data()
    {
        QTest::addColumn<QImage::Format>("format");
        QTest::newRow("grey indexed") << QImage::Format_Indexed8;
        QTest::newRow("grayscale8") << QImage::Format_Grayscale8;
    }

    void frame_keeps_grey_grey()
    {
        QFETCH(QImage::Format, format);
        options.set("frame_outer_color", "#ff0000");
        options.set("frame_middle_color", "#00ff00");
        options.set("frame_inner_color", "#0000ff");
        // to_gray8 gives an Indexed8 image, which the first row uses as it is; the second row
        // converts it to Grayscale8.
        QImage image = Xform::to_gray8(filled(20, 20, qRgb(100, 100, 100)));
        if (format == QImage::Format_Grayscale8)
            image = image.convertToFormat(format);
        QVERIFY(Xform::frame(image));
        QCOMPARE(image.format(), format);
        QVERIFY(Xform::is_gray8(image));
        // Pure red, green and blue turn into the distinct greys 54, 182 and 18, so swapped rings
        // would be noticed. The widths are not set here: the positions rely on the reset values
        // placing the rings at 0, 3 and 5 and the picture from 6 on.
        QCOMPARE(qRed(image.pixel(0, 15)), 54);
        QCOMPARE(qRed(image.pixel(3, 15)), 182);
        QCOMPARE(qRed(image.pixel(5, 15)), 18);
        QCOMPARE(qRed(image.pixel(6, 15)), 100);
    }

    void frame_keeps_colour_indexed_indexed()
    {
        QImage image(10, 10, QImage::Format_Indexed8);
        image.setColorTable({qRgb(200, 0, 0), qRgb(0, 0, 200)});
        image.fill(1);
        QVERIFY(Xform::frame(image));
        QCOMPARE(image.format(), QImage::Format_Indexed8);
        // With the picture starting at 6, this is its pixel (4, 4), still the blue of table entry
        // 1 although the frame needed colours of its own.
        QCOMPARE(image.pixel(10, 10), qRgb(0, 0, 200));
    }

    void caption_stays_inside_its_margin_data()
    {
        QTest::addColumn<int>("align");
        for (int align = 0; align <= 6; ++align)
            QTest::addRow("align %d", align) << align;
    }

    void caption_stays_inside_its_margin()
    {
        QFETCH(int, align);
        options.set("caption_align", align);
        const QString text = "Hgly 42";
        const QImage blank = filled(300, 120, qRgb(255, 255, 255));
        const QImage image = captioned(text, blank.size());
        const QRect box = changed_box(blank, image);
        QVERIFY(!box.isEmpty());

        // The expected box is measured with the same font and pixel height that the caption is
        // meant to use. Glyph ink seldom fills that box, so the test asks for containment and not
        // for equality.
        QFont font("Arial");
        font.setPixelSize(24);
        const QSize size = QFontMetrics(font).size(0, text);
        const int W = 300, H = 120, g = 10, tw = size.width(), th = size.height();
        // Both arrays are indexed by the align value: 0 to 2 run along the top from left to right,
        // 3 is the centre, and 4 to 6 run along the bottom. For a text 90 pixels wide, align 1
        // starts at (300 - 90) / 2 = 105 and align 2 at 300 - 90 - 10 = 200.
        const int xs[] = {g, (W - tw) / 2, W - tw - g, (W - tw) / 2, g, (W - tw) / 2, W - tw - g};
        const int ys[] = {g, g, g, (H - th) / 2, H - th - g, H - th - g, H - th - g};
        const QRect expected(xs[align], ys[align], tw, th);
        QVERIFY2(expected.contains(box), qPrintable(QString("%1 %2 %3 %4 in %5 %6 %7 %8")
                                                        .arg(box.x()).arg(box.y()).arg(box.width())
                                                        .arg(box.height()).arg(expected.x())
                                                        .arg(expected.y()).arg(expected.width())
                                                        .arg(expected.height())));
    }

    void caption_counter_numbers_each_caption()
    {
        options.set("caption_counter", 1);
        QImage images[3];
        for (QImage& image : images)
            image = captioned("No. %C");
        // Three captions took the numbers 1, 2 and 3, which leaves 4 as the next one. The
        // reference captions below hold plain digits and no %C.
        QCOMPARE(options["caption_counter"], 4);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(images[i], captioned(QString("No. %1").arg(i + 1)));
    }

    void caption_counter_stays_in_its_range_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("drawn");
        QTest::addColumn<int>("next");
        // The stored value is text, so a row can hold a number that no int can. A value above
        // 9999999 is drawn as 9999999 and stored as that, and a negative one counts as 0, so "-5"
        // draws 0 and leaves 1.
        QTest::newRow("first") << "1" << 1 << 2;
        QTest::newRow("below the largest") << "9999998" << 9999998 << 9999999;
        QTest::newRow("the largest stays") << "9999999" << 9999999 << 9999999;
        QTest::newRow("largest int") << "2147483647" << 9999999 << 9999999;
        QTest::newRow("beyond int") << "99999999999" << 9999999 << 9999999;
        QTest::newRow("negative") << "-5" << 0 << 1;
    }

    void caption_counter_stays_in_its_range()
    {
        QFETCH(QString, stored);
        QFETCH(int, drawn);
        QFETCH(int, next);
        options.set("caption_counter", stored);
        const QImage image = captioned("No. %C");
        QCOMPARE(options.sval("caption_counter"), QString::number(next));
        QCOMPARE(image, captioned(QString("No. %1").arg(drawn)));
    }

    void caption_placeholders()
    {
        const QString date = QDate::currentDate().toString("yyyy.MM.dd");
        // The name is split at its last dot: %N gives "scan.01" and %E gives "tif".
        const QImage image = captioned("%N.%E %Y.%M.%D");
        QCOMPARE(image, captioned("scan.01.tif " + date));
        // Shows that a different date really changes the pixels, so the equality above is not met
        // by two blank images.
        QVERIFY(image != captioned("scan.01.tif 1999.01.01"));
    }

    // The darkest glyph pixel of an opaque caption at a given opacity.
    int darkest_at(int transparency)
    {
        // QtTest runs only slots without parameters, so this one is a plain helper although it
        // stands among the tests. The large glyph has strokes that cover whole pixels, and the
        // minimum picks one of those instead of a blended edge.
        options.set("caption_transparency", transparency);
        options.set("caption_fontheight", 60);
        options.set("caption_fontstyle", 1);
        const QImage image = captioned("M", QSize(100, 100));
        int darkest = 255;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x)
                darkest = std::min(darkest, qRed(image.pixel(x, y)));
        return darkest;
    }

    void caption_transparency_is_partial()
    {
        // Despite its name the option acts as an opacity in percent, and 255 counts as 100. Black
        // over white at 50 leaves about 255 * 0.5 = 127.5, and at 10 about 255 * 0.9 = 229.5; the
        // tolerance of 2 takes up rounding.
        QCOMPARE(darkest_at(255), 0);
        QCOMPARE(darkest_at(100), 0);
        QVERIFY(qAbs(darkest_at(50) - 128) <= 2);
        QVERIFY(qAbs(darkest_at(10) - 230) <= 2);
        QCOMPARE(darkest_at(0), 255);
    }

    void caption_inverts_when_asked()
    {
        options.set("caption_colortype", 1);
        options.set("caption_text", "M");
        // Black is needed here, since inverting it gives white; captioned() draws on white and
        // would not do.
        QImage image = filled(100, 60, qRgb(0, 0, 0));
        QVERIFY(Xform::caption(image, "a.jpg"));
        bool white = false;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 100; ++x)
                white |= image.pixel(x, y) == qRgb(255, 255, 255);
        QVERIFY(white);
    }

    void caption_keeps_formats_data()
    {
        QTest::addColumn<QImage::Format>("format");
        QTest::newRow("indexed") << QImage::Format_Indexed8;
        QTest::newRow("grayscale8") << QImage::Format_Grayscale8;
        QTest::newRow("mono") << QImage::Format_Mono;
        QTest::newRow("rgb32") << QImage::Format_RGB32;
        QTest::newRow("argb32") << QImage::Format_ARGB32;
    }

    void caption_keeps_formats()
    {
        QFETCH(QImage::Format, format);
        options.set("caption_color", "#ff0000");
        options.set("caption_text", "Hello");
        QImage image = filled(120, 50, qRgb(255, 255, 255), format);
        // Qt's own conversion to Indexed8 need not give a grey table, so this row takes its image
        // from to_gray8, as the is_gray8 check below requires.
        if (format == QImage::Format_Indexed8)
            image = Xform::to_gray8(image);
        const QImage before = image;
        QVERIFY(Xform::caption(image, "a.jpg"));
        QCOMPARE(image.format(), format);
        QVERIFY(!changed_box(before, image).isEmpty());
        if (format == QImage::Format_Indexed8 || format == QImage::Format_Grayscale8) {
            QVERIFY(Xform::is_gray8(image));
            int darkest = 255;
            for (int y = 0; y < 50; ++y)
                for (int x = 0; x < 120; ++x)
                    darkest = std::min(darkest, qRed(image.pixel(x, y)));
            QCOMPARE(darkest, 54); // red by our grey weights
        }
    }

    void fill_paints_the_part_inside()
    {
        QImage image = filled(50, 50, qRgb(255, 0, 0));
        // The rectangle is x;y;width;height and would reach to 59, ten pixels past the edge. Only
        // 40 to 49 may be painted, and the picture must not grow.
        QVERIFY(Xform::fill(image, "40;40;20;20"));
        QCOMPARE(image.size(), QSize(50, 50));
        QCOMPARE(image.pixel(39, 45), qRgb(255, 0, 0));
        QCOMPARE(image.pixel(40, 40), qRgb(0, 255, 0));
        QCOMPARE(image.pixel(49, 49), qRgb(0, 255, 0));
    }

    void fill_refuses_non_rectangles_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("zero width") << "1;1;0;4";
    }

    void fill_refuses_non_rectangles()
    {
        QFETCH(QString, text);
        QImage image = filled(10, 10, qRgb(255, 0, 0));
        // A refusal has two parts: false is returned, and the picture is left as it was.
        QVERIFY(!Xform::fill(image, text));
        QCOMPARE(image, filled(10, 10, qRgb(255, 0, 0)));
    }

    void fill_keeps_grey_grey()
    {
        QImage image = Xform::to_gray8(filled(10, 10, qRgb(0, 0, 0)));
        QVERIFY(Xform::fill(image, "0;0;5;5"));
        QCOMPARE(image.format(), QImage::Format_Indexed8);
        QVERIFY(Xform::is_gray8(image));
        // Reads the raw index and not the colour: the green fill is stored as grey level 182. The
        // rectangle covers 0 to 4, so (7, 7) keeps its black.
        QCOMPARE(image.pixelIndex(2, 2), 182);
        QCOMPARE(image.pixelIndex(7, 7), 0);
    }

    void null_image_is_never_processed()
    {
        QImage image;
        QVERIFY(!Xform::frame(image));
        QVERIFY(!Xform::caption(image, "a.jpg"));
        QVERIFY(!Xform::fill(image, "0;0;5;5"));
        QVERIFY(image.isNull());
    }
};

// Measuring and drawing text needs a GUI application object, which this macro creates.
QTEST_MAIN(TestXformPaint)
#include "tst_xform_paint.moc"
