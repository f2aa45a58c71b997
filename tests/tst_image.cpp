/*
 * Checks Image and Histogram with pictures small enough to work out by hand. Two helpers supply
 * the input: one makes a flat picture, the other a one-row picture holding chosen counts of chosen
 * levels, which it hands back as a Histogram. Image tests read raw pixels or count them through a
 * Histogram, so a fault in Histogram can also show up in the Image tests. Table-driven tests pair
 * a function with its _data partner, and the Otsu threshold is also compared with OpenCV's on a
 * histogram without ties.
 */
#include <cstring>

#include <QtTest>

#include "engine/histogram.h"
#include "engine/image.h"

#include <opencv2/imgproc.hpp>

// Lets a Histogram travel in a QVariant, which addColumn and QFETCH need for the "hist" columns.
// The macro specialises a Qt template, so it has to stand outside any namespace.
Q_DECLARE_METATYPE(Histogram)

namespace {

// The constructor is given no pixel value, so the fill is what makes the content known.
Image filled(int w, int h, uchar v)
{
    Image img(w, h);
    img.fill(v);
    return img;
}

// A histogram of n pixels at each given level.
Histogram levels(std::initializer_list<std::pair<int, int>> counts)
{
    // The pixels are counted first because the image is a single row of exactly n: levels({{0,
    // 10}, {255, 10}}) gives a 20 x 1 picture. Levels are narrowed to uchar, so they must lie in 0
    // to 255.
    int n = 0;
    for (const auto& c : counts)
        n += c.second;
    Image img(n, 1);
    int i = 0;
    for (const auto& c : counts)
        for (int k = 0; k < c.second; ++k)
            img.data[i++] = uchar(c.first);
    // A null mask counts every pixel.
    return Histogram(img, nullptr);
}

} // namespace

class TestImage : public QObject {
    Q_OBJECT

private slots:
    // resize tells by its result whether the dimensions changed. With equal dimensions it must
    // keep both the buffer and its content, so a caller may hold on to the data pointer.
    void resize_to_same_size_keeps_pixels()
    {
        Image img(4, 3);
        img.fill(9);
        const uchar* before = img.data;
        QVERIFY(!img.resize(4, 3));
        QCOMPARE(img.data, before);
        // Index 11 is the last of the 4 * 3 pixels.
        QCOMPARE(int(img.data[11]), 9);
        QVERIFY(img.resize(5, 3));
        QCOMPARE(img.size, 15);
        // max_x and max_y are the last valid coordinates, one less than width and height.
        QCOMPARE(img.max_x, 4);
        QCOMPARE(img.max_y, 2);
    }

    void non_positive_sizes_are_empty_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::newRow("0 x 0") << 0 << 0;
        QTest::newRow("negative width") << -5 << 10;
        QTest::newRow("zero height") << 10 << 0;
        // 70000 * 70000 is 4.9 thousand million, beyond a 32-bit int, so both sides are valid
        // alone but their product is not. Such an image must come out empty instead of getting a
        // wrapped size.
        QTest::newRow("too many pixels") << 70000 << 70000;
    }

    void non_positive_sizes_are_empty()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        Image img(w, h);
        QVERIFY(img.is_empty());
        // Even for -5 x 10 the size is 0, not -50, so loops bounded by size do not run.
        QCOMPARE(img.size, 0);
        QVERIFY(img.data == nullptr);
        // Operations on an empty image do nothing rather than touch memory.
        img.fill(1);
        img.fill(0, 0, 5, 5, 1);
        img.fill_sides(2, 1);
        img.edge(10, 1);
        Image part;
        img.sub_image(part, 0, 0, 3, 3);
        QVERIFY(part.is_empty());
        Image copy(img);
        QVERIFY(copy.is_empty());
        QCOMPARE(Histogram(img, 0, 0, 3, 3, true).total, qint64(0));
        QCOMPARE(Histogram(img, nullptr).total, qint64(0));
    }

    void copy_is_deep_and_grab_leaves_other_empty()
    {
        Image a = filled(3, 2, 7);
        Image b(a);
        // Writing to the copy and then reading the source shows that the two do not share a
        // buffer.
        b.data[0] = 1;
        QCOMPARE(int(a.data[0]), 7);
        Image c(1, 1);
        // Assignment has to replace a smaller existing buffer: c starts with one pixel and must
        // end with six.
        c = a;
        QCOMPARE(c.width, 3);
        QCOMPARE(int(c.data[5]), 7);

        Image d;
        d.grab_buffer(a);
        QCOMPARE(d.size, 6);
        QVERIFY(a.data == nullptr);
        // The image that gave up its buffer is marked by -1, unlike the 0 of an image built with
        // bad dimensions. Both count as empty, and copying either must work.
        QCOMPARE(a.width, -1);
        QCOMPARE(a.size, -1);
        Image e(a);
        QVERIFY(e.is_empty());
    }

    void threshold_and_invert()
    {
        Image img(3, 1);
        img.data[0] = 127;
        img.data[1] = 128;
        img.data[2] = 0;
        Image out(3, 1);
        // Values below the threshold get the first result and all others the second, so 127
        // becomes 1 while 128, equal to the threshold, becomes 0.
        out.threshold(img.data, 128, 1, 0);
        QCOMPARE(int(out.data[0]), 1);
        QCOMPARE(int(out.data[1]), 0);
        QCOMPARE(int(out.data[2]), 1);
        // The overload without a source works on the image's own pixels and must agree with the
        // one above.
        img.threshold(128, 1, 0);
        QCOMPARE(std::memcmp(img.data, out.data, 3), 0);

        Image v(2, 1);
        v.data[0] = 0;
        v.data[1] = 7;
        // The copy is taken before v is inverted, so both modes start from 0 and 7. With true the
        // result is logical, 7 to 0 and 0 to 1; with false it is 255 - v, so 7 becomes 248.
        Image w(v);
        v.invert(true);
        QCOMPARE(int(v.data[0]), 1);
        QCOMPARE(int(v.data[1]), 0);
        w.invert(false);
        QCOMPARE(int(w.data[0]), 255);
        QCOMPARE(int(w.data[1]), 248);
    }

    void or_with_merges_masks()
    {
        Image a(2, 1), b(2, 1);
        a.data[0] = 1;
        a.data[1] = 0;
        b.data[0] = 2;
        b.data[1] = 4;
        // The bits are combined, not added or replaced: 1 | 2 is 3 and 0 | 4 is 4.
        a.or_with(b.data);
        QCOMPARE(int(a.data[0]), 3);
        QCOMPARE(int(a.data[1]), 4);
    }

    void rectangle_fill_clamps_and_orders_corners()
    {
        Image img = filled(6, 5, 0);
        img.fill(10, 3, 4, -2, 1);   // reversed and outside: columns 4..5, rows 0..3
        int ones = 0;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x) {
                const bool inside = x >= 4 && y <= 3;
                QCOMPARE(int(*img.pointer(x, y)), inside ? 1 : 0);
                ones += *img.pointer(x, y);
            }
        // Two columns by four rows.
        QCOMPARE(ones, 8);
        // Writes outside must be dropped. Rows lie one after another, so x = 6 in row 0 would
        // otherwise land on pixel (0, 1), and the search for level 9 below would find it.
        img.set_value(-1, 0, 9);
        img.set_value(6, 0, 9);
        img.set_value(0, 5, 9);
        QCOMPARE(Histogram(img, nullptr).bins[9], qint64(0));
    }

    void fill_sides_sets_band()
    {
        Image img = filled(7, 6, 0);
        img.fill_sides(2, 1);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 7; ++x) {
                // For 7 x 6 and a band of 2 the inner part is columns 2 to 4 and rows 2 to 3.
                const bool band = x < 2 || y < 2 || x > 4 || y > 3;
                QCOMPARE(int(*img.pointer(x, y)), band ? 1 : 0);
            }
        Image thin = filled(3, 3, 0);
        // A band wider than the picture covers it all, so the 9 pixels are set and nothing outside
        // is touched.
        thin.fill_sides(5, 1);
        QCOMPARE(Histogram(thin, nullptr).bins[1], qint64(9));
    }

    void sub_image_clamps()
    {
        Image img(5, 4);
        for (int i = 0; i < img.size; ++i)
            img.data[i] = uchar(i);
        Image part;
        // The corners are inclusive and the far one is cut to (4, 3), which leaves 2 x 2. Each
        // pixel holds its own index, so (3, 2) reads 2 * 5 + 3 = 13 and (4, 3) reads 3 * 5 + 4 =
        // 19.
        img.sub_image(part, 3, 2, 9, 9);
        QCOMPARE(part.width, 2);
        QCOMPARE(part.height, 2);
        QCOMPARE(int(*part.pointer(0, 0)), 13);
        QCOMPARE(int(*part.pointer(1, 1)), 19);
    }

    void spot_averages_odd_block()
    {
        Image img = filled(9, 9, 0);
        // 5 x 5 block centred on (4, 4): 24 pixels at 10 and one at 35.
        img.fill(2, 2, 6, 6, 10);
        *img.pointer(4, 4) = 35;
        // The sum 275 over 25 pixels gives 11. An even side of 4 is widened to 5, so that the
        // block has a centre pixel, and both calls agree.
        QCOMPARE(int(img.spot(4, 4, 4)), (24 * 10 + 35) / 25);
        QCOMPARE(int(img.spot(4, 4, 5)), (24 * 10 + 35) / 25);
        // Truncated mean: four pixels of 10 in a 3 x 3 block.
        QCOMPARE(int(img.spot(2, 2, 3)), 40 / 9);
    }

    void edge_marks_differences_right_and_below()
    {
        Image img = filled(4, 3, 0);
        *img.pointer(2, 1) = 50;
        img.edge(10, 1);
        // (1,1) differs from its right, (2,0) from below, (2,1) from its right
        // and below; last column and last row cleared.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x) {
                const bool marked = (x == 1 && y == 1) || (x == 2 && y == 0) || (x == 2 && y == 1);
                QCOMPARE(int(*img.pointer(x, y)), marked ? 1 : 0);
            }
        // Without differences no pixel gets the mark, and the old level 200 must be gone too: all
        // 12 pixels become 0.
        Image flat = filled(4, 3, 200);
        flat.edge(10, 255);
        QCOMPARE(Histogram(flat, nullptr).bins[0], qint64(12));
    }

    void histogram_rectangle_outside_and_mask()
    {
        Image img(6, 5);
        for (int i = 0; i < img.size; ++i)
            img.data[i] = uchar(i % 3);
        // Corners are inclusive, so columns 1 to 3 and rows 1 to 2 hold 6 pixels and the outside
        // has 30 - 6 = 24. Adding the two must give the whole picture bin by bin, which shows that
        // no pixel is missed or counted twice.
        const Histogram inside(img, 1, 1, 3, 2, true);
        const Histogram outside(img, 1, 1, 3, 2, false);
        QCOMPARE(inside.total, qint64(6));
        QCOMPARE(outside.total, qint64(24));
        Histogram sum = inside;
        sum += outside;
        const Histogram whole(img, nullptr);
        for (int v = 0; v < 256; ++v)
            QCOMPARE(sum.bins[v], whole.bins[v]);
        QCOMPARE(sum.total, whole.total);

        Image mask = filled(6, 5, 0);
        // Any non-zero mask value selects a pixel, so 1 and 9 work alike. The pixels chosen have
        // the levels 0 % 3 = 0 and 4 % 3 = 1.
        mask.data[0] = 1;
        mask.data[4] = 9;
        const Histogram masked(img, mask.data);
        QCOMPARE(masked.total, qint64(2));
        QCOMPARE(masked.bins[0], qint64(1));
        QCOMPARE(masked.bins[1], qint64(1));
    }

    void frame_counts_strips_and_meeting_pixels_twice()
    {
        const int w = 12, h = 10, n = 2;
        Image img = filled(w, h, 0);
        const Histogram frame = Histogram::of_frame(img, n);
        // Here this is 2 * 8 * 3 + 2 * 3 * 6 = 84. Each strip is n + 1 pixels thick and leaves out
        // n pixels at both of its ends.
        QCOMPARE(frame.total, qint64(2 * (w - 2 * n) * (n + 1) + 2 * (n + 1) * (h - 2 * n)));
        *img.pointer(n, n) = 255;
        *img.pointer(0, 0) = 100;
        *img.pointer(w - 1, h - 1) = 100;
        const Histogram marked = Histogram::of_frame(img, n);
        // Pixel (2, 2) belongs to the top strip and to the left one, so it counts twice. The
        // picture's corners belong to no strip, so level 100 is not seen.
        QCOMPARE(marked.bins[255], qint64(2));
        QCOMPARE(marked.bins[100], qint64(0));
    }

    void quantiles_data()
    {
        QTest::addColumn<Histogram>("hist");
        QTest::addColumn<double>("f");
        QTest::addColumn<int>("dark");
        QTest::addColumn<int>("light");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("right");
        // The columns follow from t, the fraction f of the total cut to a whole number. dark and
        // light stop where the count from their end reaches t, left and right where it exceeds t.
        // In "spread" t is 30: level 10 already reaches it, but only level 20, with 70 pixels,
        // exceeds it. In the nine-pixel row 0.9 is cut to 0, which dark and light meet at once at
        // 0 and 255.
        QTest::newRow("100 at 40") << levels({{40, 100}}) << 0.1 << 40 << 40 << 40 << 40;
        QTest::newRow("100 at 40, f 0") << levels({{40, 100}}) << 0.0 << 0 << 255 << 40 << 40;
        QTest::newRow("9 pixels: t is 0") << levels({{40, 9}}) << 0.1 << 0 << 255 << 40 << 40;
        QTest::newRow("two ends") << levels({{0, 10}, {255, 10}}) << 0.5 << 0 << 255 << 255 << 0;
        QTest::newRow("spread") << levels({{10, 30}, {20, 40}, {30, 30}}) << 0.3 << 10 << 30 << 20
                                << 20;
        QTest::newRow("empty") << Histogram() << 0.1 << 0 << 255 << 255 << 0;
    }

    void quantiles()
    {
        QFETCH(Histogram, hist);
        QFETCH(double, f);
        // QTEST compares with the named column of the current row.
        QTEST(hist.dark(f), "dark");
        QTEST(hist.light(f), "light");
        QTEST(hist.left(f), "left");
        QTEST(hist.right(f), "right");
    }

    void otsu_data()
    {
        QTest::addColumn<Histogram>("hist");
        QTest::addColumn<int>("threshold");
        QTest::newRow("one level") << levels({{40, 100}}) << 40;
        // Every split from 10 to 199 separates the two levels equally well. The middle of that run
        // is expected, not its first or last split.
        QTest::newRow("tie across the gap") << levels({{10, 100}, {200, 100}}) << 105;
        QTest::newRow("adjacent levels") << levels({{10, 5}, {11, 5}}) << 10;
        QTest::newRow("empty") << Histogram() << 0;
        // Every split from 50 to 199 separates {20, 50} from {200, 210} alike.
        QTest::newRow("tie between modes") << levels({{20, 50}, {50, 50}, {200, 50}, {210, 50}})
                                           << 125;
    }

    void otsu()
    {
        QFETCH(Histogram, hist);
        QTEST(int(hist.otsu()), "threshold");
    }

    void otsu_matches_reference_without_ties()
    {
        // Two overlapping humps over every level: no two splits score alike.
        std::vector<uchar> pixels;
        for (int v = 0; v < 256; ++v) {
            // The constant 3 keeps every level occupied, so no empty gap can make neighbouring
            // splits equal, and v % 7 breaks the regularity. At v = 60 this is 3 + 400 + 0 + 4 =
            // 407 pixels.
            const int n = 3 + int(400 * std::exp(-(v - 60) * (v - 60) / 800.0))
                          + int(250 * std::exp(-(v - 170) * (v - 170) / 1200.0)) + v % 7;
            pixels.insert(pixels.end(), size_t(n), uchar(v));
        }
        Image grey(int(pixels.size()), 1);
        std::memcpy(grey.data, pixels.data(), pixels.size());
        Histogram h(grey, nullptr);
        // The matrix only wraps the pixels of grey, so grey has to outlive it.
        const cv::Mat mat(1, grey.width, CV_8UC1, grey.data);
        cv::Mat out;
        // With THRESH_OTSU the threshold passed in is ignored and the computed one is returned.
        const double reference = cv::threshold(mat, out, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
        QCOMPARE(int(h.otsu()), int(reference));
    }

    void clear_and_trim()
    {
        Histogram h = levels({{100, 3}, {150, 4}, {200, 5}});
        // Reversed limits are not swapped: 150 lies between them and survives. Only the 5 pixels
        // at 200 go, and the total drops from 12 to 7.
        h.clear(200, 100);
        QCOMPARE(h.bins[200], qint64(0));
        QCOMPARE(h.bins[100], qint64(3));
        QCOMPARE(h.total, qint64(7));
        h.clear(0, 255);
        QCOMPARE(h.total, qint64(0));

        // total / 256 = 4, limit 4 * 0.5 = 2: bins of 1 go, bins of 2 stay.
        Histogram t;
        t.bins[0] = 1021;
        t.bins[5] = 1;
        t.bins[6] = 2;
        // The bins were written directly, so the total must be brought up to date before trim
        // derives its limit from it.
        t.update();
        t.trim(0.5);
        QCOMPARE(t.bins[5], qint64(0));
        QCOMPARE(t.bins[6], qint64(2));
        QCOMPARE(t.total, qint64(1023));
    }

    void highest_prefers_first()
    {
        Histogram h = levels({{3, 5}, {7, 5}, {9, 2}});
        QCOMPARE(h.highest(0, 255), 3);
        // Starting at 4 leaves out level 3, so its equal at 7 wins. max_level, by contrast,
        // returns the largest count and not a level.
        QCOMPARE(h.highest(4, 255), 7);
        QCOMPARE(h.max_level(), qint64(5));
    }

    void plot()
    {
        // A full-scale count of zero or less gives an all-black plot, whether or not there are
        // pixels.
        Image black = Histogram().plot(-1);
        QCOMPARE(black.width, 256);
        QCOMPARE(black.height, 128);
        QCOMPARE(Histogram(black, nullptr).bins[0], qint64(256 * 128));
        QCOMPARE(Histogram(levels({{5, 10}}).plot(0), nullptr).bins[0], qint64(256 * 128));

        const Image p = levels({{5, 10}, {6, 5}}).plot(10);
        auto column = [&p](int x) {
            int white = 0;
            for (int y = 0; y < 128; ++y)
                white += *p.pointer(x, y) == 255;
            return white;
        };
        // A count equal to the full scale fills the column: 10 * 127 / 10 = 127 rows plus the
        // bottom one. That bottom row is white even for an empty bin, as column 0 shows.
        QCOMPARE(column(5), 128);
        QCOMPARE(column(6), 64);   // 5 * 127 / 10 = 63 rows above the bottom one
        QCOMPARE(column(0), 1);
        // Counts above the level are cut at the top of the plot.
        const Image tall = levels({{5, 30}}).plot(10);
        // Row 0 is the top. Uncut, 30 * 127 / 10 would be 381 rows in a plot of 128.
        QCOMPARE(int(*tall.pointer(5, 0)), 255);
    }

    void big_counts_do_not_overflow()
    {
        // 64-bit sums: a quantile far above 2^31 stays exact.
        Histogram h;
        h.bins[10] = 3000000000LL;
        h.bins[20] = 3000000000LL;
        h.update();
        QCOMPARE(h.total, qint64(6000000000LL));
        // Half of the total is exactly the first bin, so level 10 reaches it. At 0.51 the target
        // is 3060000000 and the second bin is needed.
        QCOMPARE(h.dark(0.5), 10);
        QCOMPARE(h.dark(0.51), 20);
        QCOMPARE(int(h.otsu()), 15);
    }
};

// No window system is needed. The class is declared in a source file, so the generated code has to
// be included after it.
QTEST_GUILESS_MAIN(TestImage)
#include "tst_image.moc"
