/*
 * Builds small synthetic scans with square specks at known places, runs them through Cleaner and
 * checks the resulting pixels, formats, masks and undo patches. The settings reach Cleaner through
 * the shared options object, and the deadline through the shared timer, so each test sets these
 * before it calls in. Whole images go through process, which may keep a mask that outlives the
 * call; rectangles, clicks and brush strokes return a Touch with the patch before and after the
 * change. Expected results rest on the background being one exact grey, so a removed speck can be
 * told by plain comparison.
 */
#include <cstring>

#include <QtTest>

#include "engine/cleaner.h"
#include "foundation/options.h"
#include "foundation/timeout.h"
#include "tests/fixtures/resetglobals.h"

namespace {

// Mid-grey leaves room on both sides: the usual dark speck is 40 (88 below) and the light one 220
// (92 above).
const int flat = 128;

// A flat scan, or one with grain of +-noise, with square specks of the
// given grey level (3 x 3 pixels).
QImage dusty(int w, int h, QImage::Format format, const QVector<QPoint>& specks, int level, int noise = 0)
{
    // Drawing happens in RGB888 and the conversion comes last, because setPixelColor does not work
    // on palette images.
    QImage img(w, h, QImage::Format_RGB888);
    img.fill(QColor(flat, flat, flat));
    // The fixed seed gives the same grain on each run, so a tolerance that holds once keeps
    // holding.
    quint32 seed = 12345;
    for (int y = 0; noise && y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Unsigned arithmetic wraps at 32 bits, which the generator relies on. With noise 8
            // the remainder is 0 to 16, so the grey runs from 120 to 136.
            seed = seed * 1103515245u + 12345u;
            const int v = flat + int((seed >> 16) % quint32(2 * noise + 1)) - noise;
            img.setPixelColor(x, y, QColor(v, v, v));
        }
    // Specks are painted after the grain, so their level is exact. A centre must lie at least one
    // pixel inside the image, or some of its nine pixels fall outside.
    for (const QPoint& p : specks)
        for (int y = p.y() - 1; y <= p.y() + 1; ++y)
            for (int x = p.x() - 1; x <= p.x() + 1; ++x)
                img.setPixelColor(x, y, QColor(level, level, level));
    return format == QImage::Format_RGB888 ? img : img.convertToFormat(format);
}

// Entry i is grey i, so in an image using this palette the stored byte equals the grey level.
QVector<QRgb> grey_palette()
{
    QVector<QRgb> palette;
    for (int i = 0; i < 256; ++i)
        palette.append(qRgb(i, i, i));
    return palette;
}

// qGray weights the channels 11, 16 and 5 out of 32, so a pixel with equal channels gives back its
// own level, while a tinted one gives a mix.
int grey_at(const QImage& img, QPoint p)
{
    return qGray(img.pixel(p));
}

// True when every pixel is the flat grey.
bool is_flat(const QImage& img)
{
    // The match is exact, so this suits images without grain in formats that can hold grey 128
    // unchanged.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (img.pixel(x, y) != qRgb(flat, flat, flat))
                return false;
    return true;
}

// Compares colours, not bytes or formats: a grey image and an RGB one showing the same picture are
// equal, and so are two null images.
bool same_pixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y))
                return false;
    return true;
}

// As the tests use them, type 0 takes dark specks, 1 light ones and 2 both; output 0 cleans
// without keeping a mask, 1 cleans and keeps it, 2 returns the mask in place of the image.
void set_options(int type, int output, int strength = 3)
{
    options.set("dust_type", type);
    options.set("dust_outputmask", output);
    options.set("dust_strength", strength);
}

} // namespace

// Qt Test finds the private slots itself; a slot ending in _data supplies the rows for the slot of
// the same name without that ending.
class TestCleaner : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function and again before each data row. The reset comes first, as it
    // would otherwise undo the options set here, and a mask kept by the previous row is dropped.
    void init()
    {
        reset_globals();
        set_options(0, 0);
        Cleaner::clear_mask();
    }

    void specks_by_dust_type_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<int>("result_format");
        const int grey = QImage::Format_Grayscale8;
        const int rgb = QImage::Format_RGB888;
        const int rgb32 = QImage::Format_RGB32;
        // Rows that keep the speck matter as much as those that remove it: they show that the type
        // setting is obeyed. The last column records that Grayscale8 stays as it is while RGB32
        // and palette images come back as RGB888.
        QTest::newRow("dark, dark type") << grey << 40 << 0 << true << grey;
        QTest::newRow("dark, light type") << grey << 40 << 1 << false << grey;
        QTest::newRow("dark, either type") << grey << 40 << 2 << true << grey;
        QTest::newRow("light, light type") << grey << 220 << 1 << true << grey;
        QTest::newRow("light, dark type") << grey << 220 << 0 << false << grey;
        QTest::newRow("light, either type") << grey << 220 << 2 << true << grey;
        QTest::newRow("colour dark") << rgb32 << 40 << 0 << true << rgb;
        QTest::newRow("colour light kept") << rgb << 220 << 0 << false << rgb;
        QTest::newRow("indexed grey palette") << int(QImage::Format_Indexed8) << 40 << 0 << true << rgb;
    }

    void specks_by_dust_type()
    {
        QFETCH(int, format);
        QFETCH(int, level);
        QFETCH(int, type);
        QFETCH(bool, removed);
        QFETCH(int, result_format);
        set_options(type, 0);
        const QPoint speck(60, 50);
        QImage img = dusty(128, 112, QImage::Format(format), {speck}, level);
        // The palette made by the plain conversion is replaced by one running through all the
        // greys, so this row tests a palette of 256 greys rather than a table of the few colours
        // in use.
        if (format == QImage::Format_Indexed8)
            img = img.convertToFormat(QImage::Format_RGB32).convertToFormat(QImage::Format_Indexed8, grey_palette());
        // A plain copy shares its pixels with img, so a write through a raw pointer that skipped
        // detaching would show up in original as well.
        const QImage original = img;
        Cleaner::process(img);
        QCOMPARE(int(img.format()), result_format);
        QCOMPARE(img.size(), original.size());
        if (removed)
            QVERIFY(is_flat(img));
        else
            QVERIFY(same_pixels(img, original));
        // The image handed in, shared with `original`, was never written.
        QCOMPARE(grey_at(original, speck), level);
    }

    void refused_images_are_left_alone_data()
    {
        QTest::addColumn<QImage>("image");
        // Grey 40 lies nearer to (40, 0, 0) than to 128 grey, so the speck lands on the red entry
        // and the palette is truly not all grey.
        QImage colour_palette = dusty(64, 64, QImage::Format_RGB32, {{30, 30}}, 40)
                                    .convertToFormat(QImage::Format_Indexed8, {qRgb(128, 128, 128), qRgb(40, 0, 0)});
        QTest::newRow("colour palette") << colour_palette;
        QTest::newRow("1-bit") << dusty(64, 64, QImage::Format_RGB32, {{30, 30}}, 40).convertToFormat(QImage::Format_Mono);
        // These two have no specks, since a side of three pixels is the point of the row.
        QTest::newRow("3 pixels high") << dusty(64, 3, QImage::Format_Grayscale8, {}, 40);
        QTest::newRow("3 pixels wide") << dusty(3, 64, QImage::Format_RGB888, {}, 40);
        QTest::newRow("null") << QImage();
    }

    void refused_images_are_left_alone()
    {
        QFETCH(QImage, image);
        // A kept mask from before must survive too.
        set_options(0, 1);
        // Mode 1 stays on for the second call too, so a refused image that was processed after all
        // would replace this mask and fail the last check.
        QImage scan = dusty(64, 64, QImage::Format_Grayscale8, {{30, 30}}, 40);
        Cleaner::process(scan);
        const QImage kept = Cleaner::get_mask();
        QVERIFY(!kept.isNull());

        QImage img = image;
        Cleaner::process(img);
        // For the null row this compares two invalid formats, and same_pixels then has no pixels
        // to visit.
        QCOMPARE(img.format(), image.format());
        QVERIFY(same_pixels(img, image));
        QCOMPARE(Cleaner::get_mask(), kept);
    }

    // Every format the cleaner accepts comes back cleaned, none crashes.
    void other_formats_are_cleaned()
    {
        const QImage::Format formats[] = {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB16,
                                          QImage::Format_RGBA64, QImage::Format_Grayscale16,
                                          QImage::Format_BGR888, QImage::Format_MonoLSB};
        for (QImage::Format f : formats) {
            // One bit per pixel can hold only black or white, so the MonoLSB speck is drawn black;
            // the grey around it turns into a pattern of both.
            QImage img = dusty(96, 96, f, {{40, 40}}, f == QImage::Format_MonoLSB ? 0 : 40);
            Cleaner::process(img);
            QCOMPARE(int(img.format()), int(QImage::Format_RGB888));
            // Compared with a background pixel instead of flat, as RGB16 loses precision: 128
            // comes back as 132 in red and blue and 130 in green. MonoLSB has no even background
            // to compare with.
            if (f != QImage::Format_MonoLSB)
                QCOMPARE(grey_at(img, {40, 40}), grey_at(img, {5, 5}));
        }
    }

    // A cleaning cut short by the deadline leaves the spots it did not reach
    // as they were, never white.
    void deadline_leaves_unreached_spots_as_they_were()
    {
        QImage img = dusty(128, 112, QImage::Format_Grayscale8, {{60, 50}, {30, 80}}, 40);
        const QImage original = img.copy();
        // The deadline is made to count as passed before either call starts, so neither of them
        // may change a spot.
        sentineltimer.force();
        Cleaner::process(img);
        // The brush gets a copy of its own, so its result is judged apart from that of the full
        // scan.
        QImage step_image = original.copy();
        const Touch step = Cleaner::manual_touch(step_image, {60, 50}, 8);
        // A failing QVERIFY leaves the function at once, so the timer is switched off before the
        // first check to keep the forced state out of later tests.
        sentineltimer.disable();
        QVERIFY(same_pixels(img, original));
        // The brush still reports its patch although no pixel changed, so an empty step means a
        // refused touch, not a fruitless one.
        QVERIFY(!step.is_empty());
        QVERIFY(same_pixels(step_image, original));
    }

    void mask_output_modes()
    {
        const QPoint speck(60, 50);
        const QImage scan = dusty(128, 112, QImage::Format_RGB888, {speck}, 40);

        // 1: cleaned, and the final mask is kept for display.
        set_options(0, 1);
        QImage img = scan;
        Cleaner::process(img);
        QVERIFY(is_flat(img));
        const QImage mask = Cleaner::get_mask();
        QCOMPARE(mask.format(), QImage::Format_RGB888);
        QCOMPARE(mask.size(), scan.size());
        // In the mask, spots are white and all else is black.
        QCOMPARE(mask.pixel(speck), qRgb(255, 255, 255));
        QCOMPARE(mask.pixel(5, 5), qRgb(0, 0, 0));
        QVERIFY(Cleaner::mask_has_spots());

        // draw_mask paints the kept spots red, clipped to a smaller image.
        QImage shown(80, 60, QImage::Format_Grayscale8);
        shown.fill(0);
        Cleaner::draw_mask(shown);
        QCOMPARE(shown.pixel(speck), qRgb(255, 0, 0));
        QCOMPARE(shown.pixel(10, 10), qRgb(0, 0, 0));

        // 2: the mask takes the image's place; the kept mask stays.
        set_options(0, 2);
        // Starting again from the uncleaned scan gives the same spots as before, so the returned
        // image can be compared with the mask kept by mode 1.
        img = scan;
        Cleaner::process(img);
        QCOMPARE(img, mask);
        QCOMPARE(Cleaner::get_mask(), mask);

        // 0: cleaned, nothing kept.
        set_options(0, 0);
        // This run must also drop the mask left by mode 1, unlike mode 2, which leaves it in
        // place.
        img = scan;
        Cleaner::process(img);
        QVERIFY(is_flat(img));
        QVERIFY(Cleaner::get_mask().isNull());
        QVERIFY(!Cleaner::mask_has_spots());

        // 1 on a clean scan: a mask is kept, but it marks no spot.
        set_options(0, 1);
        img = dusty(128, 112, QImage::Format_RGB888, {}, 40);
        Cleaner::process(img);
        // A mask without spots differs from no mask at all, so callers need mask_has_spots to tell
        // whether there is anything to show.
        QVERIFY(!Cleaner::get_mask().isNull());
        QVERIFY(!Cleaner::mask_has_spots());

        Cleaner::clear_mask();
        QVERIFY(Cleaner::get_mask().isNull());
    }

    // The spot analysis never reaches the outermost rows and columns.
    void specks_on_the_border_are_kept()
    {
        // Each centre is one pixel from an edge, so its square covers the edge itself: x 0 to 2
        // for the first, and y 109 to 111 for the last in a height of 112.
        QImage img = dusty(128, 112, QImage::Format_Grayscale8, {{1, 50}, {60, 1}, {126, 50}, {60, 110}}, 40);
        const QImage original = img;
        Cleaner::process(img);
        for (const QPoint& p : {QPoint(0, 50), QPoint(60, 0), QPoint(127, 50), QPoint(60, 111)})
            QCOMPARE(grey_at(img, p), 40);
    }

    // At strength 1 the 4001 largest regions are cleaned; equal ones in
    // scan order, so the same image always gives the same result.
    void region_cap_keeps_the_first_of_equal_regions()
    {
        set_options(0, 0, 1);
        const int pitch = 24;
        // 66 x 66 makes 4356 specks, 355 more than the cap. All have the same size and level, so
        // size alone cannot decide which are cleaned.
        const int n = 66;
        QVector<QPoint> specks;
        // Rows form the outer loop, so the index in specks is the scan order. The cap then falls
        // at 60 full rows (3960) plus 41 specks of the next.
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                specks.append(QPoint(20 + i * pitch, 20 + j * pitch));
        QImage img = dusty(40 + n * pitch, 40 + n * pitch, QImage::Format_Grayscale8, specks, 90);
        Cleaner::process(img);
        int cleaned = 0;
        for (int k = 0; k < specks.size(); ++k) {
            const bool gone = grey_at(img, specks[k]) == flat;
            QCOMPARE(gone, k < 4001);
            cleaned += gone;
        }
        // Guards the test itself: with fewer than 4001 specks the loop above would pass without
        // reaching the cap.
        QCOMPARE(cleaned, 4001);
    }

    void process_sub_reports_the_step_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("grey") << int(QImage::Format_Grayscale8);
        QTest::newRow("rgb32") << int(QImage::Format_RGB32);
        QTest::newRow("indexed") << int(QImage::Format_Indexed8);
    }

    void process_sub_reports_the_step()
    {
        QFETCH(int, format);
        QImage img = dusty(200, 160, QImage::Format_RGB32, {{60, 50}, {150, 120}}, 40);
        img = format == QImage::Format_Indexed8 ? img.convertToFormat(QImage::Format_Indexed8, grey_palette())
                                                : img.convertToFormat(QImage::Format(format));
        const QImage original = img.copy();
        // Covers x 20 to 119 and y 10 to 99, so the speck at (60, 50) is inside and the one at
        // (150, 120) outside.
        const QRect rect(20, 10, 100, 90);
        const Touch step = Cleaner::process_sub(img, rect);
        QCOMPARE(step.pos, rect.topLeft());
        QCOMPARE(step.before.size(), rect.size());
        QCOMPARE(step.after.size(), rect.size());
        // The before patch keeps the image's own format, which lets undo copy raw rows with no
        // conversion.
        QCOMPARE(int(step.before.format()), format);
        // The speck inside is gone, the one outside is not.
        QCOMPARE(grey_at(img, {60, 50}), flat);
        QCOMPARE(grey_at(img, {150, 120}), 40);
        QVERIFY(same_pixels(img.copy(rect), step.after));
        // Painting the before patch back restores the image exactly.
        QImage undone = img;
        // scanLine detaches undone from img before the first write. Offsets are in bytes: at 32
        // bits, left 20 starts at byte 80 and a row of 100 pixels takes 400, while at 8 bits they
        // are 20 and 100.
        for (int y = 0; y < rect.height(); ++y)
            std::memcpy(undone.scanLine(rect.top() + y) + rect.left() * undone.depth() / 8,
                        step.before.constScanLine(y), size_t(rect.width() * undone.depth() / 8));
        QVERIFY(undone == original);

        // An empty rectangle or a null image gives an empty step, so callers can use is_empty to
        // skip recording an undo.
        QVERIFY(Cleaner::process_sub(img, QRect()).is_empty());
        QImage none;
        QVERIFY(Cleaner::process_sub(none, rect).is_empty());
    }

    void process_sub_cleans_only_inside_the_image()
    {
        // A crop reaching far past the image (text from outside) is cut to
        // the image instead of becoming a canvas millions of pixels high.
        QImage img = dusty(200, 160, QImage::Format_RGB32, {{60, 50}, {150, 120}}, 40);
        // The image has 160 rows, so from row 80 on just 80 are left and the height of 20000000
        // becomes 80.
        const Touch step = Cleaner::process_sub(img, QRect(100, 80, 100, 20000000));
        QCOMPARE(step.pos, QPoint(100, 80));
        QCOMPARE(step.before.size(), QSize(100, 80));
        QCOMPARE(grey_at(img, {150, 120}), flat);
        QCOMPARE(grey_at(img, {60, 50}), 40);
        QVERIFY(Cleaner::process_sub(img, QRect(500, 500, 10, 10)).is_empty());
    }

    void auto_touch_window_by_distance_data()
    {
        QTest::addColumn<QPoint>("click");
        QTest::addColumn<int>("window");
        // In these rows the window is the largest of 64, 32 and 16 that does not exceed the
        // distance to the nearest border. At x 189 in a width of 200 that distance is 10, too
        // little for 16, so the touch is refused.
        QTest::newRow("70 from every border") << QPoint(70, 70) << 64;
        QTest::newRow("40 from the left") << QPoint(40, 100) << 32;
        QTest::newRow("20 from the top") << QPoint(100, 20) << 16;
        QTest::newRow("10 from the right") << QPoint(189, 100) << 0;
        QTest::newRow("outside") << QPoint(-5, 100) << 0;
    }

    void auto_touch_window_by_distance()
    {
        QFETCH(QPoint, click);
        QFETCH(int, window);
        // A refused click gets a speck in the middle instead, because one drawn at (-5, 100) would
        // lie outside the image.
        QImage img = dusty(200, 200, QImage::Format_Grayscale8, {QPoint(100, 100)}, 40);
        if (window)
            img = dusty(200, 200, QImage::Format_Grayscale8, {click}, 40);
        const QImage original = img.copy();
        const Touch step = Cleaner::auto_touch(img, click);
        if (!window) {
            QVERIFY(step.is_empty());
            QVERIFY(img == original);
            return;
        }
        // The window is centred on the click: at (70, 70) with 64 it starts at (38, 38).
        QCOMPARE(step.pos, click - QPoint(window / 2, window / 2));
        QCOMPARE(step.before.size(), QSize(window, window));
        QCOMPARE(grey_at(img, click), flat);
        QVERIFY(same_pixels(img.copy(QRect(step.pos, step.after.size())), step.after));
    }

    void auto_touch_by_dust_type_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("removed");
        QTest::newRow("dark, dark type") << 40 << 0 << true;
        QTest::newRow("light, dark type") << 220 << 0 << false;
        QTest::newRow("light, light type") << 220 << 1 << true;
        QTest::newRow("dark, either") << 40 << 2 << true;
        QTest::newRow("light, either") << 220 << 2 << true;
    }

    void auto_touch_by_dust_type()
    {
        QFETCH(int, level);
        QFETCH(int, type);
        QFETCH(bool, removed);
        set_options(type, 0);
        const QPoint click(100, 100);
        // With both kinds wanted a window needs grain to tell the spot apart.
        QImage img = dusty(200, 200, QImage::Format_RGB32, {click}, level, 8);
        const Touch step = Cleaner::auto_touch(img, click);
        // Holds for the row that keeps its speck too: a touch that was carried out returns a step
        // even when it found nothing to remove.
        QVERIFY(!step.is_empty());
        if (removed)
            QVERIFY(std::abs(grey_at(img, click) - flat) <= 12);
        else
            QCOMPARE(grey_at(img, click), level);
        // A speck far from the click (more than a quarter window) is kept.
        QImage two = dusty(200, 200, QImage::Format_RGB32, {click + QPoint(27, 0)}, level, 8);
        Cleaner::auto_touch(two, click);
        QCOMPARE(grey_at(two, click + QPoint(27, 0)), level);
    }

    void manual_touch_patch()
    {
        QImage big(1000, 1000, QImage::Format_RGB888);
        big.fill(QColor(flat, flat, flat));
        Touch step = Cleaner::manual_touch(big, {100, 100}, 32);
        // The patch reaches twice the brush size to each side: 100 - 64 = 36, and 2 x 64 + 1 = 129
        // pixels.
        QCOMPARE(step.pos, QPoint(36, 36));
        QCOMPARE(step.before.size(), QSize(129, 129));
        QCOMPARE(step.after.size(), QSize(129, 129));

        // Near the top-left corner the patch is cut at the image's edges.
        QImage img = dusty(300, 300, QImage::Format_Grayscale8, {{22, 21}}, 40);
        const QImage original = img.copy();
        step = Cleaner::manual_touch(img, {20, 20}, 32);
        QCOMPARE(step.pos, QPoint(0, 0));
        // From (20, 20) the patch would start at -44 and is cut to 0; its far edge stays at 84,
        // which leaves 85 pixels.
        QCOMPARE(step.before.size(), QSize(85, 85));
        QCOMPARE(grey_at(img, {22, 21}), flat);
        QVERIFY(same_pixels(img.copy(QRect(step.pos, step.after.size())), step.after));
        QVERIFY(same_pixels(step.before, original.copy(QRect(0, 0, 85, 85))));

        // Closer to the border than 0.6 times the size: nothing.
        QVERIFY(Cleaner::manual_touch(img, {18, 100}, 32).is_empty());
        QVERIFY(Cleaner::manual_touch(img, {100, 281}, 32).is_empty());
        QVERIFY(!Cleaner::manual_touch(img, {19, 280}, 32).is_empty());
    }

    // Grey scans from the view come as indexed images: the patch must land
    // in them all the same.
    void touches_change_indexed_images()
    {
        QImage img = dusty(200, 200, QImage::Format_RGB32, {{100, 100}, {50, 150}}, 40)
                         .convertToFormat(QImage::Format_Indexed8, grey_palette());
        Cleaner::auto_touch(img, {100, 100});
        // The format must survive the touch, since the caller goes on using the same indexed
        // image.
        QCOMPARE(img.format(), QImage::Format_Indexed8);
        QCOMPARE(grey_at(img, {100, 100}), flat);
        Cleaner::manual_touch(img, {50, 150}, 10);
        QCOMPARE(grey_at(img, {50, 150}), flat);
    }
};

// QImage works without a GUI application, so these tests run with no display. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestCleaner)
#include "tst_cleaner.moc"
