#include <random>

#include <QtTest>

#include "engine/blobset.h"
#include "engine/maskregions.h"

Q_DECLARE_METATYPE(Image)

// The band labelling finds the regions the outline tracer finds: the same
// regions in the same order, with the same bounds, the same area (holes and
// what lies in them included) and the tracer's start pixel as first pixel,
// on hand-made masks and on seeded ones cut into many bands.
class TestMaskRegions : public QObject {
    Q_OBJECT

private slots:
    void hand_made_masks_data();
    void hand_made_masks();
    void same_regions_as_the_tracer_data();
    void same_regions_as_the_tracer();
    void mask_is_only_read();
};

namespace {

using Pixels = QVector<QPoint>;

Image mask_of(int w, int h, const Pixels& ones)
{
    Image mask(w, h);
    mask.fill(0);
    for (const QPoint& p : ones)
        mask.set_value(p.x(), p.y(), 1);
    return mask;
}

Pixels rectangle(int x0, int y0, int x1, int y1)
{
    Pixels pixels;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            pixels << QPoint(x, y);
    return pixels;
}

// The outline of the inclusive rectangle, one pixel thick.
Pixels ring(int x0, int y0, int x1, int y1)
{
    Pixels pixels;
    for (const QPoint& p : rectangle(x0, y0, x1, y1))
        if (p.x() == x0 || p.x() == x1 || p.y() == y0 || p.y() == y1)
            pixels << p;
    return pixels;
}

// Region as "left top right bottom first-x first-y".
QString text_of(const MaskRegions::Region& r)
{
    return QString("%1 %2 %3 %4 %5 %6")
        .arg(r.left).arg(r.top).arg(r.right).arg(r.bottom).arg(r.first.x).arg(r.first.y);
}

QString text_of(const Blob& b)
{
    return QString("%1 %2 %3 %4 %5 %6")
        .arg(b.left).arg(b.top).arg(b.right).arg(b.bottom)
        .arg(b.contour.front().x).arg(b.contour.front().y);
}

QStringList labelled(const Image& mask, int min_area, int bands, int max_area = 0x7ffffff)
{
    MaskRegions regions;
    regions.band_count = bands;
    regions.scan(mask, min_area, max_area);
    QStringList list;
    for (const MaskRegions::Region& r : regions.regions)
        list << text_of(r);
    return list;
}

QStringList traced(Image mask, int min_area, int max_area = 0x7ffffff)
{
    BlobSet blobs;
    blobs.min_area = min_area;
    blobs.max_area = max_area;
    blobs.scan(mask);
    QStringList list;
    for (const Blob* b : blobs.items)
        list << text_of(*b);
    return list;
}

void draw(Image& mask, const Pixels& pixels, uchar v = 1)
{
    for (const QPoint& p : pixels)
        mask.set_value(p.x(), p.y(), v);
}

// A mask of noise at the given density with shapes drawn over it: rings,
// rings inside the holes of rings with islands inside those, one-pixel
// diagonal strokes, blocks on the top rows and on the frame. Only 0s and
// 1s, as thresholding makes them: the tracer takes values above 1 for
// pixels it has traced already.
Image seeded_mask(quint32 seed)
{
    std::mt19937 random(seed);
    const auto pick = [&](int lo, int hi) {
        return std::uniform_int_distribution<int>(lo, hi)(random);
    };
    const int w = pick(3, 160);
    const int h = pick(3, 120);
    Image mask(w, h);
    const int density = pick(0, 100);
    for (int i = 0; i < mask.size; ++i)
        mask.data[i] = pick(0, 99) < density ? 1 : 0;
    const int shapes = pick(0, 12);
    for (int s = 0; s < shapes; ++s) {
        const int x = pick(-2, w);
        const int y = pick(-2, h);
        const int size = pick(1, 40);
        switch (pick(0, 5)) {
        case 0: // a ring, perhaps with a clear hole
            draw(mask, rectangle(x + 1, y + 1, x + size - 2, y + size - 2), 0);
            draw(mask, ring(x, y, x + size, y + size));
            break;
        case 1: // nested rings, an island at the centre
            for (int k = 0; k * 2 < size; k += 2) {
                draw(mask, ring(x + k, y + k, x + size - k, y + size - k));
                draw(mask, ring(x + k + 1, y + k + 1, x + size - k - 1, y + size - k - 1), 0);
            }
            break;
        case 2: { // a diagonal stroke, either way
            const int dx = pick(0, 1) ? 1 : -1;
            Pixels stroke;
            for (int k = 0; k < size; ++k)
                stroke << QPoint(x + dx * k, y + k);
            draw(mask, stroke);
            break;
        }
        case 3: // a block on the top rows
            draw(mask, rectangle(x, pick(0, 2), x + size / 2, pick(0, 4)));
            break;
        case 4: // a block on the frame
            draw(mask, rectangle(pick(0, 1) ? 0 : w - 1 - size / 3, y, pick(0, 1) ? size / 3 : w - 1,
                                 y + size));
            break;
        default: // a solid block with a clear cross in it
            draw(mask, rectangle(x, y, x + size, y + size / 2));
            draw(mask, rectangle(x + size / 2, y, x + size / 2, y + size / 2), 0);
            draw(mask, rectangle(x, y + size / 4, x + size, y + size / 4), 0);
            break;
        }
    }
    return mask;
}

} // namespace

void TestMaskRegions::hand_made_masks_data()
{
    QTest::addColumn<Image>("mask");
    QTest::addColumn<int>("min_area");
    QTest::addColumn<QStringList>("regions");

    QTest::newRow("single pixel") << mask_of(5, 5, {{2, 2}}) << 1 << QStringList{"2 2 2 2 2 2"};
    QTest::newRow("single pixel under the limit") << mask_of(5, 5, {{2, 2}}) << 2 << QStringList{};
    // A 7 x 7 ring of 24 pixels encloses 49.
    QTest::newRow("ring: its hole is in its area")
        << mask_of(12, 12, ring(2, 3, 8, 9)) << 49 << QStringList{"2 3 8 9 2 3"};
    QTest::newRow("ring: no more than its outline encloses")
        << mask_of(12, 12, ring(2, 3, 8, 9)) << 50 << QStringList{};
    QTest::newRow("16-pixel ring enclosing 25 is kept at 19")
        << mask_of(9, 9, ring(2, 2, 6, 6)) << 19 << QStringList{"2 2 6 6 2 2"};
    QTest::newRow("12-pixel ring enclosing 16 is not")
        << mask_of(9, 9, ring(2, 2, 5, 5)) << 19 << QStringList{};
    // 11 x 11 around a 7 x 7 ring around one pixel.
    const Pixels nested = ring(1, 1, 11, 11) + ring(3, 3, 9, 9) + Pixels{{6, 6}};
    QTest::newRow("ring in a ring's hole, island in its hole")
        << mask_of(13, 13, nested) << 1
        << QStringList{"1 1 11 11 1 1", "3 3 9 9 3 3", "6 6 6 6 6 6"};
    QTest::newRow("what lies in a hole is in the area")
        << mask_of(13, 13, nested) << 121 << QStringList{"1 1 11 11 1 1"};
    QTest::newRow("but no more") << mask_of(13, 13, nested) << 122 << QStringList{};
    const Pixels stroke{{6, 1}, {5, 2}, {4, 3}, {3, 4}, {2, 5}};
    QTest::newRow("diagonal stroke encloses its pixels")
        << mask_of(8, 8, stroke) << 5 << QStringList{"2 1 6 5 6 1"};
    QTest::newRow("diagonal stroke, not its bounds") << mask_of(8, 8, stroke) << 6 << QStringList{};
    // A diagonal ring: its 4-connected inside is a hole, its corners are not.
    const Pixels diamond{{4, 1}, {5, 2}, {6, 3}, {5, 4}, {4, 5}, {3, 4}, {2, 3}, {3, 2}};
    QTest::newRow("diamond encloses its centre") << mask_of(9, 9, diamond) << 13
                                                 << QStringList{"2 1 6 5 4 1"};
    QTest::newRow("diamond, not its corners") << mask_of(9, 9, diamond) << 14 << QStringList{};
    // The outermost rows and columns count as 0.
    QTest::newRow("region on the frame loses its frame pixels")
        << mask_of(6, 6, rectangle(0, 0, 2, 5)) << 8 << QStringList{"1 1 2 4 1 1"};
    QTest::newRow("one pixel wide on the frame is gone")
        << mask_of(6, 6, rectangle(5, 0, 5, 5)) << 0 << QStringList{};
    QTest::newRow("too small to have an inside") << mask_of(2, 9, rectangle(0, 0, 1, 8)) << 0
                                                 << QStringList{};
}

void TestMaskRegions::hand_made_masks()
{
    QFETCH(Image, mask);
    QFETCH(int, min_area);
    QFETCH(QStringList, regions);
    for (int bands : {1, 3, mask.height})
        QCOMPARE(labelled(mask, min_area, bands), regions);
    QCOMPARE(traced(mask, min_area), regions);
}

void TestMaskRegions::same_regions_as_the_tracer_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed = 1; seed <= 400; ++seed)
        QTest::newRow(qPrintable(QString("seed %1").arg(seed))) << seed;
}

void TestMaskRegions::same_regions_as_the_tracer()
{
    QFETCH(quint32, seed);
    const Image mask = seeded_mask(seed);
    // Limits below, between and above the pixel counts and bounds of the
    // rings, nested rings and specks.
    const QVector<QPair<int, int>> limits{{0, 0x7ffffff}, {2, 0x7ffffff}, {19, 0x7ffffff},
                                          {60, 0x7ffffff}, {400, 0x7ffffff}, {0, 30},
                                          {19, 200}};
    for (const auto& limit : limits) {
        const QStringList expected = traced(mask, limit.first, limit.second);
        for (int bands : {1, 2, 7, mask.height})
            QCOMPARE(labelled(mask, limit.first, bands, limit.second), expected);
    }
}

void TestMaskRegions::mask_is_only_read()
{
    const Image mask = seeded_mask(7);
    Image copy = mask;
    MaskRegions regions;
    regions.scan(copy, 0);
    QVERIFY(std::equal(mask.data, mask.data + mask.size, copy.data));
}

QTEST_GUILESS_MAIN(TestMaskRegions)
#include "tst_maskregions.moc"
