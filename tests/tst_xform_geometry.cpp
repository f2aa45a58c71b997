/*
 * Checks the geometric side of Xform through Qt Test: resizing, turning, turning with a cut-out,
 * cropping and padding, for the pixel formats the program stores. Tests build a picture with
 * pattern or grainy, set the options the operation reads, call Xform on the image in place, and
 * compare size, format, pixels and metadata with positions worked out by hand or with Qt's own
 * transformation. Options are global, so they are reset and given a known fill colour before each
 * run. In the format tables Format_Invalid is a key for a grey palette image, which stored_format
 * translates back.
 */
#include <cmath>

#include <QColorSpace>
#include <QPainter>
#include <QStandardPaths>
#include <QtTest>

#include "engine/xform.h"
#include "foundation/logqueue.h"
#include "foundation/options.h"
#include "foundation/utility.h"
#include "tests/fixtures/resetglobals.h"

// Test columns and QFETCH carry their values through Qt's meta-type system. The declarations have
// to stand outside any namespace.
Q_DECLARE_METATYPE(QImage::Format)
Q_DECLARE_METATYPE(QTransform)

namespace {

// A small picture whose pixels all differ, in the given format; grey and
// 1-bit formats get a pattern of their own.
QImage pattern(int w, int h, QImage::Format format)
{
    QImage rgb(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            rgb.setPixel(x, y, qRgb(x * 30 % 256, y * 40 % 256, (x * 7 + y * 11) % 256));
    switch (format) {
    case QImage::Format_Mono: {
        // The conversion supplies a 1-bit image with its two-colour table; the loop then
        // overwrites each bit with a fixed pattern, so dithering has no influence on the tests.
        QImage mono = rgb.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                mono.setPixel(x, y, uint((x * 3 + y * 5 + x * y) % 3 == 0));
        return mono;
    }
    case QImage::Format_Grayscale8:
        // Goes through to_gray8 first, so that the greys follow Xform's weights and not those of
        // Qt's own conversion.
        return Xform::to_gray8(rgb).convertToFormat(QImage::Format_Grayscale8);
    case QImage::Format_Invalid: // grey indexed
        return Xform::to_gray8(rgb);
    case QImage::Format_Indexed8: {
        QImage indexed(w, h, QImage::Format_Indexed8);
        indexed.setColorTable({qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(10, 200, 30), qRgb(90, 90, 0)});
        // One step right moves the index by 1 and one step down by 2, modulo 4, so direct
        // neighbours differ and the index stays inside the four-colour table.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                indexed.setPixel(x, y, uint((x + 2 * y) % 4));
        return indexed;
    }
    default:
        return rgb.convertToFormat(format);
    }
}

// Translates a table key into the format an image really has. Format_Indexed8 is already taken by
// colour palettes, so grey palettes need a key of their own; compare image.format() with this
// result, not with the key.
QImage::Format stored_format(QImage::Format format)
{
    return format == QImage::Format_Invalid ? QImage::Format_Indexed8 : format;
}

// Shared by several _data slots. A test using these rows has to fetch a column called "format" and
// be ready for the grey palette key.
void add_format_rows()
{
    QTest::addColumn<QImage::Format>("format");
    QTest::newRow("mono") << QImage::Format_Mono;
    QTest::newRow("grey indexed") << QImage::Format_Invalid;
    QTest::newRow("colour indexed") << QImage::Format_Indexed8;
    QTest::newRow("grayscale8") << QImage::Format_Grayscale8;
    QTest::newRow("rgb888") << QImage::Format_RGB888;
    QTest::newRow("rgb32") << QImage::Format_RGB32;
    QTest::newRow("argb32") << QImage::Format_ARGB32;
}

bool is_grey(QImage::Format format)
{
    return format == QImage::Format_Invalid || format == QImage::Format_Grayscale8;
}

// Must agree with the general_fillcolor that init sets, or the padding and corner checks compare
// against the wrong colour.
QRgb fill_colour()
{
    return qRgb(0, 255, 0);
}

// A small integer hash: noise that makes every interpolation weight count.
uint noise(int x, int y)
{
    // Unsigned arithmetic wraps around by definition, so the same coordinates give the same noise
    // on each run and a failure can be repeated.
    uint h = uint(x) * 374761393u + uint(y) * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

// Grain on gradients in the given format; grey and 1-bit formats via pattern's rules.
QImage grainy(int w, int h, QImage::Format format)
{
    QImage rgb(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        QRgb* p = reinterpret_cast<QRgb*>(rgb.scanLine(y));
        for (int x = 0; x < w; ++x) {
            // One hash feeds four channels from separate bits: 0 to 5 for red, 8 to 13 for green,
            // 16 to 23 for blue and 24 to 30 for alpha. Alpha stays between 128 and 255, so
            // formats that keep it get translucent pixels but no fully transparent ones. Red and
            // green may wrap: 250 plus grain of 10 becomes 4, a hard edge that exposes wrong
            // interpolation.
            const uint n = noise(x, y);
            p[x] = qRgba(int((x * 255 / w + (n & 63)) % 256), int((y * 255 / h + (n >> 8 & 63)) % 256),
                         int(n >> 16 & 255), 128 + int(n >> 24 & 127));
        }
    }
    switch (format) {
    case QImage::Format_Mono:
        return rgb.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    case QImage::Format_Grayscale8:
        return Xform::to_gray8(rgb).convertToFormat(QImage::Format_Grayscale8);
    case QImage::Format_Invalid: // grey indexed
        return Xform::to_gray8(rgb);
    case QImage::Format_Indexed8:
        return rgb.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
    default:
        return rgb.convertToFormat(format);
    }
}

} // namespace

class TestXformGeometry : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
    }

    void init()
    {
        reset_globals();
        // Has to follow the reset, which would otherwise put the default colour back.
        options.set("general_fillcolor", "#00ff00");
    }

    void same_angle_only_zero_equals_zero()
    {
        QVERIFY(Xform::same_angle(0.0, 0.0));
        // The tolerance grows with the angles themselves: 1e-11 is lost beside 90, but next to
        // zero even 1e-300 counts as a turn. A tiny angle is therefore not mistaken for no
        // rotation.
        QVERIFY(!Xform::same_angle(1e-300, 0.0));
        QVERIFY(Xform::same_angle(90.0, 90.0 + 1e-11));
        QVERIFY(!Xform::same_angle(90.0, 90.0001));
    }

    void resize_sizes_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QSize>("input");
        QTest::addColumn<QSize>("output");
        // The types choose what is given: 0 the width, 1 the height, 2 both, 3 the longer side and
        // 4 the shorter. Except for 2, the other side follows in proportion, here 300 * 200 / 400
        // = 150.
        QTest::newRow("width 50 %") << 0 << "50 %" << "" << "" << QSize(400, 300) << QSize(200, 150);
        // A target side under 8 pixels is ignored and the picture keeps its size.
        QTest::newRow("width under 8") << 0 << "7 px" << "" << "" << QSize(400, 300) << QSize(400, 300);
        QTest::newRow("height") << 1 << "" << "150 px" << "" << QSize(400, 300) << QSize(200, 150);
        QTest::newRow("both") << 2 << "120 px" << "80 px" << "" << QSize(400, 300) << QSize(120, 80);
        // The px+ unit adds to the present side, and the number may be negative: 40 + 10 is 50 and
        // 30 - 20 is 10.
        QTest::newRow("both px+") << 2 << "10 px+" << "-20 px+" << "" << QSize(40, 30) << QSize(50, 10);
        QTest::newRow("longer side") << 3 << "" << "" << "100 px" << QSize(300, 400) << QSize(75, 100);
        QTest::newRow("longer of square") << 3 << "" << "" << "50 %" << QSize(200, 200) << QSize(100, 100);
        // The width is the shorter side and goes from 300 to 100; the height follows as 400 * 100
        // / 300 = 133.3, stored as 133.
        QTest::newRow("shorter side") << 4 << "" << "" << "100 px" << QSize(300, 400) << QSize(100, 133);
        // Two percent of 300 is 6, which falls under the limit of 8 after the percentage is worked
        // out.
        QTest::newRow("shorter under 8") << 4 << "" << "" << "2 %" << QSize(300, 400) << QSize(300, 400);
    }

    void resize_sizes()
    {
        QFETCH(int, type);
        QFETCH(QString, width);
        QFETCH(QString, height);
        QFETCH(QString, value);
        QFETCH(QSize, input);
        QFETCH(QSize, output);
        options.set("resize_type", type);
        options.set("resize_width", width);
        options.set("resize_height", height);
        options.set("resize_value", value);
        QImage image(input, QImage::Format_RGB888);
        image.fill(Qt::red);
        // The return value tells whether the picture changed, so the rows that are refused expect
        // false.
        QCOMPARE(Xform::resize(image), input != output);
        QCOMPARE(image.size(), output);
        QCOMPARE(image.format(), QImage::Format_RGB888);
    }

    void resize_keeps_format_data() { add_format_rows(); }

    void resize_keeps_format()
    {
        QFETCH(QImage::Format, format);
        options.set("resize_type", 0);
        options.set("resize_width", "50 %");
        QImage image = pattern(40, 30, format);
        QVERIFY(Xform::resize(image));
        QCOMPARE(image.size(), QSize(20, 15));
        QCOMPARE(image.format(), stored_format(format));
        if (is_grey(format))
            QVERIFY(Xform::is_gray8(image));
    }

    // The picture's colour space goes with it through every transformation,
    // whatever path the format takes (Qt's own turn for 1-bit pixels, the
    // warp through RGB888 and back for palettes, a new canvas).
    void transformations_keep_the_colour_space_data()
    {
        QTest::addColumn<QImage::Format>("format");
        QTest::addColumn<QString>("operation");
        const std::pair<const char*, QImage::Format> formats[] = {
            {"mono", QImage::Format_Mono},        {"grey indexed", QImage::Format_Invalid},
            {"colour indexed", QImage::Format_Indexed8}, {"grayscale8", QImage::Format_Grayscale8},
            {"rgb888", QImage::Format_RGB888},    {"rgb32", QImage::Format_RGB32},
            {"argb32", QImage::Format_ARGB32}};
        // Seven formats times nine operations give 63 rows, named after both parts so that a
        // failure shows the exact pair.
        for (const auto& format : formats)
            for (const char* operation : {"rotate 90", "rotate 180", "rotate -90", "rotate 2",
                                          "rotate_and_copy 2", "crop beyond the picture",
                                          "resize", "letterbox", "frame"})
                QTest::newRow(qPrintable(QString("%1, %2").arg(format.first, operation)))
                    << format.second << QString(operation);
    }

    void transformations_keep_the_colour_space()
    {
        QFETCH(QImage::Format, format);
        QFETCH(QString, operation);
        QImage image = pattern(40, 30, format);
        const QColorSpace space(QColorSpace::AdobeRgb);
        image.setColorSpace(space);
        options.set("resize_width", "50 %");
        // Stays false if a row names an operation that no branch below handles, so a misspelt name
        // fails and does not pass unnoticed.
        bool done = false;
        // The space after the word keeps rotate_and_copy out of this branch. The text behind the
        // space is the angle, such as -90.
        if (operation.startsWith("rotate "))
            done = Xform::rotate(image, operation.section(' ', 1).toDouble());
        else if (operation == "rotate_and_copy 2")
            done = Xform::rotate_and_copy(image, 2, QRect(3, 4, 30, 20));
        else if (operation == "crop beyond the picture")
            done = Xform::crop(image, "-5;-5;50;40");
        else if (operation == "resize")
            done = Xform::resize(image);
        else if (operation == "letterbox") {
            options.set("resize_preserveaspect", 1);
            options.set("resize_height", "80 %");
            done = Xform::resize(image);
        } else if (operation == "frame")
            done = Xform::frame(image);
        QVERIFY(done);
        QCOMPARE(image.colorSpace(), space);
    }

    void resize_letterbox_fits_and_fills()
    {
        options.set("resize_type", 2);
        options.set("resize_width", "100 px");
        options.set("resize_height", "100 px");
        options.set("resize_preserveaspect", 1);
        QImage image(200, 100, QImage::Format_RGB888);
        image.fill(Qt::red);
        QVERIFY(Xform::resize(image));
        QCOMPARE(image.size(), QSize(100, 100));
        QCOMPARE(image.format(), QImage::Format_RGB888);
        // A picture of 200 by 100 fits the square as 100 by 50, leaving 25 rows above and below.
        // Rows 25 to 74 are the picture, and the checks sit on both sides of each border.
        QCOMPARE(image.pixel(50, 24), fill_colour());
        QCOMPARE(image.pixel(50, 25), qRgb(255, 0, 0));
        QCOMPARE(image.pixel(0, 74), qRgb(255, 0, 0));
        QCOMPARE(image.pixel(99, 75), fill_colour());

        // Without the aspect option the same target stretches the picture, so red reaches the
        // first and last rows.
        options.set("resize_preserveaspect", 0);
        image = QImage(200, 100, QImage::Format_RGB888);
        image.fill(Qt::red);
        QVERIFY(Xform::resize(image));
        QCOMPARE(image.size(), QSize(100, 100));
        QCOMPARE(image.pixel(50, 0), qRgb(255, 0, 0));
        QCOMPARE(image.pixel(50, 99), qRgb(255, 0, 0));
    }

    void resize_refuses_huge_target()
    {
        options.set("resize_type", 0);
        // The height would follow to 45000 rows. The call must give up before changing the image
        // and leave a warning for the user.
        options.set("resize_width", "60000 px");
        QImage image(40, 30, QImage::Format_RGB888);
        image.fill(Qt::red);
        QVERIFY(!Xform::resize(image));
        QCOMPARE(image.size(), QSize(40, 30));
        QVERIFY(LogQueue::take_warning());
    }

    void quarter_turns_move_pixels_exactly_data()
    {
        QTest::addColumn<QImage::Format>("format");
        QTest::addColumn<double>("degrees");
        const struct {
            const char* name;
            QImage::Format format;
        } formats[] = {{"mono", QImage::Format_Mono},         {"grey indexed", QImage::Format_Invalid},
                       {"colour indexed", QImage::Format_Indexed8}, {"grayscale8", QImage::Format_Grayscale8},
                       {"rgb888", QImage::Format_RGB888},     {"rgb32", QImage::Format_RGB32},
                       {"argb32", QImage::Format_ARGB32}};
        for (const auto& f : formats)
            for (double degrees : {90.0, -90.0, 180.0, -180.0, 270.0, -270.0, 450.0})
                QTest::addRow("%s %g", f.name, degrees) << f.format << degrees;
    }

    void quarter_turns_move_pixels_exactly()
    {
        QFETCH(QImage::Format, format);
        QFETCH(double, degrees);
        const QImage original = pattern(7, 5, format);
        QImage image = original;
        QVERIFY(Xform::rotate(image, degrees));
        QCOMPARE(image.format(), stored_format(format));
        // Brings any multiple of 90 into 0 to 3, although % keeps the sign in C++: -90 gives -1,
        // then 3, and 450 gives 5, then 1.
        const int quarter = ((int(degrees) / 90) % 4 + 4) % 4; // clockwise quarters
        const int w = original.width(), h = original.height();
        QCOMPARE(image.size(), quarter % 2 ? QSize(h, w) : QSize(w, h));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Follows one pixel through the turn. In the 7 by 5 picture the top left pixel
                // goes to (4, 0) for one quarter, to (6, 4) for two and to (0, 6) for three. None
                // of the angles is a full turn, so the last case means three quarters.
                const QPoint to = quarter == 1   ? QPoint(h - 1 - y, x)
                                  : quarter == 2 ? QPoint(w - 1 - x, h - 1 - y)
                                                 : QPoint(y, w - 1 - x);
                QCOMPARE(image.pixel(to), original.pixel(x, y));
            }
        }
    }

    // The same image as Qt's own quarter turn: pixels, palette and the
    // metadata it keeps, also for images larger than a tile of the turn;
    // and the colour space, which it does not always keep.
    void quarter_turns_equal_qt_data()
    {
        QTest::addColumn<QImage::Format>("format");
        QTest::addColumn<QSize>("size");
        const struct {
            const char* name;
            QImage::Format format;
        } formats[] = {{"colour indexed", QImage::Format_Indexed8}, {"grayscale8", QImage::Format_Grayscale8},
                       {"rgb16", QImage::Format_RGB16},             {"argb8565", QImage::Format_ARGB8565_Premultiplied},
                       {"rgb888", QImage::Format_RGB888},           {"rgb32", QImage::Format_RGB32},
                       {"argb32", QImage::Format_ARGB32},           {"rgba64", QImage::Format_RGBA64},
                       {"mono", QImage::Format_Mono}};
        for (const auto& f : formats)
            for (const QSize& size : {QSize(1, 1), QSize(7, 5), QSize(131, 77), QSize(3, 200)})
                QTest::addRow("%s %dx%d", f.name, size.width(), size.height()) << f.format << size;
    }

    void quarter_turns_equal_qt()
    {
        QFETCH(QImage::Format, format);
        QFETCH(QSize, size);
        QImage original = grainy(size.width(), size.height(), format);
        // The two resolutions differ on purpose, so that mixing up the axes in a quarter turn
        // shows.
        original.setDotsPerMeterX(3937);
        original.setDotsPerMeterY(2000);
        original.setDevicePixelRatio(2);
        original.setText("Comment", "turned");
        original.setColorSpace(QColorSpace::SRgb);
        for (double degrees : {90.0, 180.0, -90.0}) {
            const QImage expected = original.transformed(QTransform().rotate(degrees), Qt::SmoothTransformation);
            QImage image = original;
            QVERIFY(Xform::rotate(image, degrees));
            // QImage's == looks at the picture and not at resolution, text or offset, which is why
            // these are compared one by one below. The palette is checked too, since two tables in
            // different order can show the same picture.
            QVERIFY2(image == expected, qPrintable(QString::number(degrees)));
            QCOMPARE(image.dotsPerMeterX(), expected.dotsPerMeterX());
            QCOMPARE(image.dotsPerMeterY(), expected.dotsPerMeterY());
            QCOMPARE(image.devicePixelRatio(), expected.devicePixelRatio());
            QCOMPARE(image.text(), expected.text());
            QCOMPARE(image.offset(), expected.offset());
            QCOMPARE(image.colorTable(), expected.colorTable());
            // Qt's turn drops the colour space of whole-byte pixels; the
            // picture's colours mean nothing without it, so ours keeps it.
            QCOMPARE(image.colorSpace(), original.colorSpace());
        }
    }

    void rotate_by_zero_changes_nothing()
    {
        QImage image = pattern(7, 5, QImage::Format_RGB888);
        const QImage before = image;
        // Turning by zero counts as success, unlike a resize that changes nothing, which returns
        // false.
        QVERIFY(Xform::rotate(image, 0.0));
        QCOMPARE(image, before);
    }

    void rotate_any_angle_data() { add_format_rows(); }

    void rotate_any_angle()
    {
        QFETCH(QImage::Format, format);
        QImage image(60, 40, QImage::Format_RGB888);
        image.fill(qRgb(200, 40, 40));
        // A 1-bit image can show black exactly, which the reddish fill cannot promise after
        // thresholding.
        if (format == QImage::Format_Mono)
            image.fill(Qt::black);
        if (is_grey(format))
            image = Xform::to_gray8(image);
        // A grey palette image is left as to_gray8 made it. Converting it to Indexed8 is
        // pointless, and the grayscale8 row needs this second step to get its real format.
        if (format == QImage::Format_Grayscale8 || !is_grey(format))
            image = image.convertToFormat(stored_format(format));
        const QImage original = image;
        const QTransform t = QTransform().rotate(10);
        QVERIFY(Xform::rotate(image, 10));
        QCOMPARE(image.format(), original.format());
        // The size is checked twice: against Xform's own prediction, which callers can use before
        // turning, and against the image Qt really produces.
        QCOMPARE(image.size(), Xform::xformed_size(original, t, Qt::FastTransformation));
        QCOMPARE(image.size(), original.transformed(t).size());
        // The picture has one colour, so its centre must come through interpolation unchanged
        // wherever the exact centre falls.
        QCOMPARE(image.pixel(image.width() / 2, image.height() / 2), original.pixel(30, 20));
        // The corner outside the turned picture shows the fill colour, as
        // near as the format can show it.
        const QRgb corner = image.pixel(0, 0);
        // One bit cannot show green, so the corner takes the nearer of its two colours, white.
        // Grey images take the fill colour's grey, and a colour palette has to offer the exact
        // green.
        if (format == QImage::Format_Mono)
            QCOMPARE(corner, qRgb(255, 255, 255));
        else if (is_grey(format))
            QCOMPARE(qRed(corner), Xform::gray_value(fill_colour()));
        else
            QCOMPARE(corner, fill_colour());
        if (is_grey(format))
            QVERIFY(Xform::is_gray8(image));
    }

    // The turned picture lies where Qt's own transformation puts it.
    void rotate_matches_qt_data()
    {
        QTest::addColumn<double>("degrees");
        QTest::newRow("10") << 10.0;
        QTest::newRow("-33") << -33.0;
        QTest::newRow("135") << 135.0;
    }

    void rotate_matches_qt()
    {
        QFETCH(double, degrees);
        QImage image(80, 50, QImage::Format_RGB888);
        // Red reaches 237, green 245 and blue stays between 68 and 188, so no channel wraps. On
        // such smooth slopes small differences in interpolation stay small, and only a misplaced
        // picture gives a large one.
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 80; ++x)
                image.setPixel(x, y, qRgb(x * 3, y * 5, 128 + int(60 * std::sin(x * 0.1 + y * 0.05))));
        const QImage turned_by_qt = image.transformed(QTransform().rotate(degrees), Qt::SmoothTransformation);
        QImage reference(turned_by_qt.size(), QImage::Format_RGB888);
        // Qt leaves the area around the turned picture transparent, so its result is painted over
        // the fill colour to be comparable with Xform's.
        reference.fill(fill_colour());
        {
            // The braces end the painter before the reference is read.
            QPainter p(&reference);
            p.drawImage(0, 0, turned_by_qt);
        }
        QVERIFY(Xform::rotate(image, degrees));
        QCOMPARE(image.size(), reference.size());
        double total = 0;
        // The outer two rows and columns are left out, which is why 4 is taken from each side in
        // the mean below.
        for (int y = 2; y < image.height() - 2; ++y)
            for (int x = 2; x < image.width() - 2; ++x) {
                const QRgb a = image.pixel(x, y), b = reference.pixel(x, y);
                const int d = std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                              std::abs(qBlue(a) - qBlue(b));
                total += d;
            }
        // The sum covers three channels, so a limit of 2.5 means less than one level per channel
        // on average.
        const double mean = total / ((image.width() - 4) * (image.height() - 4));
        QVERIFY2(mean < 2.5, qPrintable(QString::number(mean)));
    }

    // Turning only the cut-out gives the very pixels of the whole turn's
    // copy, inside and across the turned image's edges.
    void rotate_and_copy_equals_rotate_then_copy_data()
    {
        add_format_rows();
        QTest::newRow("argb32 premultiplied") << QImage::Format_ARGB32_Premultiplied;
        QTest::newRow("rgba8888") << QImage::Format_RGBA8888;
        QTest::newRow("rgb16") << QImage::Format_RGB16;
    }

    void rotate_and_copy_equals_rotate_then_copy()
    {
        QFETCH(QImage::Format, format);
        for (const QSize& size : {QSize(61, 43), QSize(523, 311)}) {
            QImage original = grainy(size.width(), size.height(), format);
            original.setDotsPerMeterX(3937);
            original.setDotsPerMeterY(2000);
            // Besides small and large slanted turns the list holds 0 and 90, which need no
            // interpolation, so the shortcuts have to agree with the whole turn as well.
            for (double degrees : {2.0, -2.0, 0.7, -33.3, 44.99, 135.0, -179.5, 0.0, 90.0}) {
                const QSize turned = Xform::xformed_size(original, QTransform().rotate(degrees),
                                                         Qt::FastTransformation);
                const int w = turned.width(), h = turned.height();
                // The rectangles lie inside the turned image, match it, begin before its top left
                // corner, run past its bottom right corner and miss it entirely. With two sizes
                // and nine angles that makes 90 comparisons per format.
                for (const QRect& rect : {QRect(w / 5, h / 6, w / 2, h / 2), QRect(0, 0, w, h),
                                          QRect(-7, -5, w / 2, h / 3), QRect(w / 2, h / 2, w, h),
                                          QRect(w + 3, 2, 20, 10)}) {
                    QImage expected = original;
                    QVERIFY(Xform::rotate(expected, degrees));
                    // QImage::copy sets pixels beyond the image to 0, so rotate_and_copy must do
                    // the same there. The fill colour belongs just to the corners within the
                    // turned image.
                    expected = expected.copy(rect);
                    QImage image = original;
                    QVERIFY(Xform::rotate_and_copy(image, degrees, rect));
                    const QString what = QString("%1 x %2, %3 degrees, %4")
                                             .arg(size.width()).arg(size.height()).arg(degrees)
                                             .arg(rect_to_string(rect));
                    QVERIFY2(image == expected, qPrintable(what));
                    QCOMPARE(image.dotsPerMeterX(), expected.dotsPerMeterX());
                    QCOMPARE(image.dotsPerMeterY(), expected.dotsPerMeterY());
                }
            }
        }
    }

    // Rows wider than the vector remap takes: the plain remap path.
    void rotate_and_copy_of_wide_rows()
    {
        const QImage original = grainy(11100, 9, QImage::Format_RGB888);
        QImage expected = original;
        // Such a small angle still lifts the far end by about 10 rows, since 11100 * sin(0.05°) is
        // 9.7. The turned image is about 19 rows high, and the cut-out lies within it.
        QVERIFY(Xform::rotate(expected, 0.05));
        const QRect rect(5000, 2, 6000, 9);
        expected = expected.copy(rect);
        QImage image = original;
        QVERIFY(Xform::rotate_and_copy(image, 0.05, rect));
        QVERIFY(image == expected);
    }

    void rotate_and_copy_refuses_null_nan_and_empty()
    {
        QImage null;
        QVERIFY(!Xform::rotate_and_copy(null, 10, QRect(0, 0, 5, 5)));
        QImage image = pattern(7, 5, QImage::Format_RGB888);
        const QImage before = image;
        // NaN compares unequal to everything, so a test for special angles cannot catch it and it
        // needs a check of its own.
        QVERIFY(!Xform::rotate_and_copy(image, std::nan(""), QRect(0, 0, 5, 5)));
        QVERIFY(!Xform::rotate_and_copy(image, 10, QRect(0, 0, 0, 5)));
        QCOMPARE(image, before);
    }

    void rotate_refuses_null_and_nan()
    {
        QImage null;
        QVERIFY(!Xform::rotate(null, 10));
        QVERIFY(null.isNull());
        QImage image = pattern(7, 5, QImage::Format_RGB888);
        QVERIFY(!Xform::rotate(image, std::nan("")));
        QCOMPARE(image.size(), QSize(7, 5));
    }

    void xformed_size_matches_qt_data()
    {
        QTest::addColumn<QTransform>("t");
        QTest::addColumn<int>("mode");
        QTest::newRow("identity") << QTransform() << int(Qt::SmoothTransformation);
        QTest::newRow("translate") << QTransform::fromTranslate(3.5, -2) << int(Qt::FastTransformation);
        QTest::newRow("mirror both") << QTransform::fromScale(-1, -1) << int(Qt::FastTransformation);
        // The same factors come in both modes, because Qt may round a size differently for fast
        // and smooth scaling.
        QTest::newRow("scale fast") << QTransform::fromScale(0.37, 1.61) << int(Qt::FastTransformation);
        QTest::newRow("scale smooth") << QTransform::fromScale(0.37, 1.61) << int(Qt::SmoothTransformation);
        QTest::newRow("mirror x") << QTransform::fromScale(-1, 1) << int(Qt::SmoothTransformation);
        QTest::newRow("rotate 90") << QTransform().rotate(90) << int(Qt::FastTransformation);
        QTest::newRow("rotate -90") << QTransform().rotate(-90) << int(Qt::SmoothTransformation);
        QTest::newRow("rotate 10") << QTransform().rotate(10) << int(Qt::FastTransformation);
        QTest::newRow("rotate 45 smooth") << QTransform().rotate(45) << int(Qt::SmoothTransformation);
        QTest::newRow("shear") << QTransform().shear(0.3, 0.1) << int(Qt::FastTransformation);
    }

    void xformed_size_matches_qt()
    {
        QFETCH(QTransform, t);
        QFETCH(int, mode);
        // The pixels are left unset, as the sizes alone are compared. Odd sides make rounding
        // matter more than even ones would.
        const QImage image(301, 199, QImage::Format_RGB32);
        const auto m = Qt::TransformationMode(mode);
        QCOMPARE(Xform::xformed_size(image, t, m), image.transformed(t, m).size());
    }

    void crop_inside_copies_the_region()
    {
        QImage image = pattern(20, 10, QImage::Format_RGB888);
        const QImage expected = image.copy(3, 2, 10, 5);
        // The text lists x, y, width and height. A rectangle inside the image needs no padding, so
        // the result must equal a plain copy.
        QVERIFY(Xform::crop(image, "3;2;10;5"));
        QCOMPARE(image, expected);
    }

    void crop_refuses_non_rectangles_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("three parts") << "1;2;3";
        // A rectangle with four parts is still refused if a side is zero or negative, and the
        // image stays as it was.
        QTest::newRow("zero width") << "0;0;0;5";
        QTest::newRow("negative height") << "0;0;5;-3";
    }

    void crop_refuses_non_rectangles()
    {
        QFETCH(QString, text);
        QImage image = pattern(20, 10, QImage::Format_RGB888);
        const QImage before = image;
        QVERIFY(!Xform::crop(image, text));
        QCOMPARE(image, before);
    }

    void crop_refuses_huge_rectangle()
    {
        QImage image = pattern(20, 10, QImage::Format_RGB888);
        // Two sides of 100000 would mean ten thousand million pixels. The request is refused with
        // a warning before the image is replaced.
        QVERIFY(!Xform::crop(image, "0;0;100000;100000"));
        QCOMPARE(image.size(), QSize(20, 10));
        QVERIFY(LogQueue::take_warning());
    }

    void crop_and_fill_pads_with_fill_colour()
    {
        QImage image(100, 100, QImage::Format_RGB888);
        image.fill(Qt::red);
        // The picture starts at (10, 10) in the new image and ends at (109, 109), so the checks at
        // 9 and 110 lie just outside it.
        QVERIFY(Xform::crop_and_fill(image, QRect(-10, -10, 120, 120)));
        QCOMPARE(image.size(), QSize(120, 120));
        QCOMPARE(image.format(), QImage::Format_RGB888);
        QCOMPARE(image.pixel(9, 60), fill_colour());
        QCOMPARE(image.pixel(60, 9), fill_colour());
        QCOMPARE(image.pixel(10, 10), qRgb(255, 0, 0));
        QCOMPARE(image.pixel(109, 109), qRgb(255, 0, 0));
        QCOMPARE(image.pixel(110, 60), fill_colour());
        QCOMPARE(image.pixel(119, 119), fill_colour());
    }

    void crop_and_fill_pads_with_edge_colours()
    {
        options.set("general_padcolor", 1);
        QImage image(100, 100, QImage::Format_RGB888);
        image.fill(qRgb(128, 128, 128));
        // The painter is a temporary and finishes with this statement, so the image is free again
        // for the crop below.
        QPainter(&image).fillRect(30, 30, 40, 40, Qt::red);
        QVERIFY(Xform::crop_and_fill(image, QRect(-10, -10, 120, 120)));
        QCOMPARE(image.size(), QSize(120, 120));
        for (const QPoint& p : {QPoint(0, 0), QPoint(119, 119), QPoint(119, 60), QPoint(60, 119),
                                QPoint(0, 60), QPoint(60, 0), QPoint(119, 0)})
            QCOMPARE(image.pixel(p), qRgb(128, 128, 128));
        // This is pixel (50, 50) of the source, within the red square. The square stays clear of
        // the edges, so it must not colour the padding.
        QCOMPARE(image.pixel(60, 60), qRgb(255, 0, 0));
    }

    // The prevailing colour of an edge strip ignores scattered pixels and
    // averages colours that share the strip evenly.
    void edge_padding_takes_prevailing_colour()
    {
        options.set("general_padcolor", 1);
        QImage image(100, 100, QImage::Format_RGB888);
        image.fill(qRgb(0, 0, 200));
        // Marks one pixel in every third row, 34 in total, within the first seven columns, so that
        // the left strip has stray pixels to ignore.
        for (int y = 0; y < 100; y += 3) // a tenth at most of the strip
            image.setPixel(y % 7, y, qRgb(250, 250, 0));
        QPainter(&image).fillRect(92, 50, 8, 50, qRgb(200, 0, 0));
        // The rectangle is wider than the picture but no taller, so padding appears on the left
        // and right alone.
        QVERIFY(Xform::crop_and_fill(image, QRect(-10, 0, 120, 100)));
        QCOMPARE(image.pixel(0, 20), qRgb(0, 0, 200));
        // The right edge is blue in its upper half and red in its lower, and the two average to
        // (100, 0, 100). One colour serves the whole side: row 20 gets it although the picture
        // beside it is blue.
        QCOMPARE(image.pixel(119, 20), qRgb(100, 0, 100));
        QCOMPARE(image.pixel(119, 99), qRgb(100, 0, 100));
    }

    void crop_and_fill_outside_the_image_is_fill_colour()
    {
        options.set("general_padcolor", 1);
        QImage image(50, 50, QImage::Format_RGB888);
        image.fill(Qt::red);
        // The rectangle does not touch the picture, so there is no edge to take a colour from, and
        // the fill colour is used although edge colours are switched on.
        QVERIFY(Xform::crop_and_fill(image, QRect(200, 200, 30, 20)));
        QCOMPARE(image.size(), QSize(30, 20));
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x)
                QCOMPARE(image.pixel(x, y), fill_colour());
    }

    void crop_and_fill_keeps_format_data() { add_format_rows(); }

    void crop_and_fill_keeps_format()
    {
        QFETCH(QImage::Format, format);
        QImage image = pattern(20, 10, format);
        const QImage original = image;
        // The rectangle starts left of and above the picture, which forces padding. The first
        // source pixel moves to (2, 1).
        QVERIFY(Xform::crop(image, "-2;-1;15;8"));
        QCOMPARE(image.format(), stored_format(format));
        QCOMPARE(image.size(), QSize(15, 8));
        if (format != QImage::Format_Indexed8)
            QCOMPARE(image.pixel(2, 1), original.pixel(0, 0));
        if (is_grey(format))
            QVERIFY(Xform::is_gray8(image));
    }

    void null_image_is_never_processed()
    {
        QImage image;
        // A null image is refused by each operation and stays null, so callers can pass on a
        // failed load and just look at the result.
        QVERIFY(!Xform::resize(image));
        QVERIFY(!Xform::crop(image, "0;0;5;5"));
        QVERIFY(!Xform::crop_and_fill(image, QRect(0, 0, 5, 5)));
        QVERIFY(image.isNull());
    }
};

// Supplies main with the application object. The moc include must stay below the class, because
// the generated code needs its full definition.
QTEST_MAIN(TestXformGeometry)
#include "tst_xform_geometry.moc"
