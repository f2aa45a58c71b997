/*
 * Draws synthetic flatbed scans and checks that find_photos locates every print and that cut_photo
 * cuts each one out cleanly. The data function describes each scan as a Prints value, built by the
 * small helpers from sizes, tilts and gaps. The test has Scans::prints_scan draw it, and the
 * result carries the true outlines and corner mark colours. Found photos are first counted, then
 * paired with the outlines by overlap, and each cut is then judged by its geometry and by the
 * marks inside it.
 */
#include <cmath>

#include <QtTest>

#include "engine/photosplit.h"
#include "tests/fixtures/scans.h"

// QTest::addColumn and QFETCH pass Prints through QMetaType, which needs this declaration, made
// outside any namespace and before the first use.
Q_DECLARE_METATYPE(Scans::Prints)

// Several prints on drawn flatbed scans: each found, matched one to one with
// a drawn print, and cut out with nothing but its own print inside.
class TestPhotoSplit : public QObject {
    Q_OBJECT

private slots:
    void finds_and_cuts_data();
    void finds_and_cuts();
    void null_scan_finds_nothing();
};

namespace {

using Scans::Print;
using Scans::Prints;

// Width by height in millimetres, the unit the row names give for the gaps.
const QSizeF six_by_four(152, 102);
const QSizeF five_by_seven(127, 178);
const QSizeF three_by_five(89, 127);
const QSizeF square(100, 100);
const QSizeF small(100, 75);
const QSizeF polaroid(88, 107);

// The sizes may be fewer than count: the rows of six prints pass a single size.
Prints laid(int count, int columns, const QVector<QSizeF>& sizes, const QVector<double>& degrees, double gap,
            Prints::Bed bed = Prints::Bed::light)
{
    Prints p;
    p.bed = bed;
    p.prints = Scans::laid_prints(count, columns, sizes, degrees, gap, p.bed_mm);
    return p;
}

Prints with_content(Prints p, Scans::Flatbed::Content content)
{
    for (Print& print : p.prints)
        print.content = content;
    return p;
}

Prints with_border(Prints p, double border)
{
    for (Print& print : p.prints)
        print.border = border;
    return p;
}

// Takes by off each of the four sides: 100 x 80 inset by 1 gives 98 x 78. Centre and angle stay,
// so the outline shrinks evenly.
FoundPhoto inset(FoundPhoto f, double by)
{
    f.width -= 2 * by;
    f.height -= 2 * by;
    return f;
}

// How far the point lies outside the convex polygon; 0 inside.
double outside_by(const QPolygonF& polygon, const QPointF& p)
{
    // The cross product over the edge's length is the signed distance to that edge's line. For the
    // edge (0,0) to (10,0) and the point (5,-2) it is -20 / 10 = -2, so the point lies 2 outside.
    // Starting from 0 makes every inside point give 0.
    double worst = 0;
    for (int i = 0; i < polygon.size(); ++i) {
        const QPointF a = polygon[i];
        const QPointF b = polygon[(i + 1) % polygon.size()];
        const QPointF d = b - a;
        const double length = std::hypot(d.x(), d.y());
        // Corners go clockwise on screen (y down): outside is to the left.
        const double side = (d.x() * (p - a).y() - d.y() * (p - a).x()) / length;
        // A repeated point gives an edge of no length and a side of NaN. With worst as the first
        // argument std::max then keeps worst; swapped, the NaN would be taken.
        worst = std::max(worst, -side);
    }
    return worst;
}

double colour_distance(QRgb a, const QColor& b)
{
    return std::sqrt(std::pow(qRed(a) - b.red(), 2) + std::pow(qGreen(a) - b.green(), 2) +
                     std::pow(qBlue(a) - b.blue(), 2));
}

// Pixels within a colour distance of 60 from the mark's colour inside the rectangle.
int mark_pixels(const QImage& cut, const QRect& area, const QColor& colour)
{
    int n = 0;
    // Clipped to the image, so that pixel() is never asked for a point outside it. QRect's right
    // and bottom are inclusive, hence the <= below.
    const QRect r = area & cut.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += colour_distance(cut.pixel(x, y), colour) < 60;
    return n;
}

} // namespace

void TestPhotoSplit::finds_and_cuts_data()
{
    QTest::addColumn<Prints>("wanted");
    QTest::addColumn<int>("count");
    const Prints::Bed black = Prints::Bed::black;
    QTest::newRow("2 on light lid") << laid(2, 1, {six_by_four}, {2.0, -3.0}, 20) << 2;
    QTest::newRow("3 on light lid") << laid(3, 2, {three_by_five, three_by_five, six_by_four}, {-1.0, 4.0, 0.5}, 20) << 3;
    QTest::newRow("4 on light lid") << laid(4, 2, {three_by_five, square}, {1.5, -2.0, 3.0, -0.5}, 20) << 4;
    QTest::newRow("6 on light lid") << laid(6, 2, {small}, {2.0, -1.0, 0.5, -3.0, 1.0, -2.0}, 10) << 6;
    QTest::newRow("2 on black lid") << laid(2, 1, {six_by_four}, {-2.0, 3.0}, 20, black) << 2;
    QTest::newRow("3 on black lid") << laid(3, 2, {three_by_five, three_by_five, six_by_four}, {1.0, -4.0, 0.5}, 20, black) << 3;
    QTest::newRow("4 on black lid") << laid(4, 2, {three_by_five, square}, {-1.5, 2.0, -3.0, 0.5}, 20, black) << 4;
    QTest::newRow("6 on black lid") << laid(6, 2, {small}, {-2.0, 1.0, -0.5, 3.0, -1.0, 2.0}, 10, black) << 6;
    QTest::newRow("gap 2 mm light") << laid(4, 2, {three_by_five}, {0.5, -0.5, 1.0, 0.0}, 2) << 4;
    QTest::newRow("gap 4 mm light") << laid(4, 2, {three_by_five}, {1.0, 1.0, -1.0, 0.5}, 4) << 4;
    QTest::newRow("gap 2 mm black") << laid(4, 2, {three_by_five}, {-0.5, 0.5, 0.0, 1.0}, 2, black) << 4;
    QTest::newRow("gap 4 mm black") << laid(4, 2, {three_by_five}, {1.0, -1.0, 0.5, 0.5}, 4, black) << 4;
    QTest::newRow("tilts of 6 degrees light") << laid(2, 1, {six_by_four}, {6.0, -6.0}, 20) << 2;
    QTest::newRow("tilts of 6 degrees black") << laid(2, 1, {six_by_four}, {-6.0, 6.0}, 20, black) << 2;
    QTest::newRow("bordered light") << with_border(laid(4, 2, {polaroid, three_by_five}, {1.0, -2.0, 2.5, 0.0}, 15), 4)
                                    << 4;
    QTest::newRow("pale on light lid")
        << with_content(laid(3, 2, {three_by_five, three_by_five, six_by_four}, {2.0, -1.0, 1.5}, 15),
                        Scans::Flatbed::Content::pale_sky)
        << 3;
    QTest::newRow("dark on black lid")
        << with_content(laid(2, 1, {six_by_four}, {1.0, -2.0}, 15, black), Scans::Flatbed::Content::sunset) << 2;
    QTest::newRow("album page") << laid(3, 2, {three_by_five, three_by_five, six_by_four}, {1.0, -2.0, 0.0}, 15,
                                        Prints::Bed::album)
                                << 3;
    {
        Prints p = laid(2, 1, {six_by_four}, {1.0, -1.5}, 20);
        // The upper print pushed over the top edge by 3 mm.
        const double top = p.prints[0].centre.y() - 51;
        // 51 is half the print's height of 102, the tilt ignored. A centre at 71 has its top at
        // 20, so everything moves up by 23 and the top ends at -3. Both prints move alike, which
        // keeps their gap.
        for (Print& print : p.prints)
            print.centre.ry() -= top + 3;
        QTest::newRow("touching the edge") << p << 2;
    }
    {
        Prints p;
        p.prints = {Print()};
        p.prints[0].size = QSizeF(148, 210);
        p.prints[0].degrees = 1.5;
        p.prints[0].content = Scans::Flatbed::Content::page;
        QTest::newRow("text page") << p << 1;
    }
    // With no print drawn, the count is all that the test checks.
    QTest::newRow("empty lid") << Prints() << 0;
    {
        Prints p;
        // The same dirt is tried alone, where it must not pass for a photo, and beside prints,
        // where it must not disturb them.
        p.specks = 40;
        p.hair = true;
        QTest::newRow("dust and a hair") << p << 0;
        Prints q = laid(2, 1, {six_by_four}, {1.0, -1.0}, 20);
        q.specks = 40;
        q.hair = true;
        QTest::newRow("dust and a hair beside prints") << q << 2;
    }
}

void TestPhotoSplit::finds_and_cuts()
{
    QFETCH(Prints, wanted);
    QFETCH(int, count);
    const Scans::PrintsScan scan = Scans::prints_scan(wanted);
    const QVector<FoundPhoto> found = find_photos(scan.image, "auto");
    // When the variable names a folder, the scan at a quarter of its size and each cut are saved
    // there for viewing. The result of saving is not checked, so it can't fail the test.
    const QString shots = qEnvironmentVariable("QUORVANE_SPLIT_SHOTS");
    const QString row = QString(QTest::currentDataTag()).replace(' ', '_');
    for (int i = 0; i < found.size(); ++i)
        qInfo("found %d: %.1f %.1f %.1f x %.1f at %.2f", i, found[i].cx, found[i].cy, found[i].width,
              found[i].height, found[i].angle);
    if (!shots.isEmpty())
        scan.image.scaled(scan.image.size() / 4).save(shots + "/" + row + ".png");
    // Comes after the log and the saved scan, since a failed comparison leaves the function. Equal
    // counts also mean that once each drawn print has its own match, no found photo is left over.
    QCOMPARE(found.size(), count);
    // In scan pixels. Drawn outlines are clipped to it, so a print over the edge is measured by
    // its visible part.
    const QRectF bed(QPointF(0, 0), QSizeF(scan.image.size()));
    QVector<bool> taken(found.size(), false);
    for (int k = 0; k < scan.prints.size(); ++k) {
        const QPolygonF drawn = scan.prints[k].intersected(QPolygonF(bed));
        int best = -1;
        double best_iou = 0;
        for (int i = 0; i < found.size(); ++i) {
            const double iou = Scans::polygon_iou(Scans::outline_of(found[i]), drawn);
            if (!taken[i] && iou > best_iou)
                best = i, best_iou = iou;
        }
        QVERIFY2(best >= 0, qPrintable(QString("print %1 not found").arg(k)));
        taken[best] = true;
        qInfo("print %d: IoU %.4f", k, best_iou);
        // For scale, a centred 102 x 102 outline around a 100 x 100 print gives 10000 / 10404 =
        // 0.961 and passes; 103 x 103 gives 0.943 and fails.
        QVERIFY2(best_iou >= 0.95, qPrintable(QString("print %1: IoU %2").arg(k).arg(best_iou)));
        // No bed, fill or neighbour inside: the cut lies within the drawn
        // print but for its anti-aliased edge.
        for (const QPointF& corner : Scans::outline_of(inset(found[best], 1.0))) {
            // Corners are enough, as no point of a rectangle lies further outside a convex outline
            // than its furthest corner. With the inset of 1, an edge parallel to the drawn one may
            // lie up to 2.5 px beyond it.
            QVERIFY2(outside_by(drawn, corner) <= 1.5,
                     qPrintable(QString("print %1: cut %2 px beyond").arg(k).arg(outside_by(drawn, corner))));
        }
        const QImage cut = cut_photo(scan.image, found[best]);
        QVERIFY(!cut.isNull());
        if (!shots.isEmpty())
            cut.save(shots + "/" + row + "_" + QString::number(k) + ".png");
        // Its own corner marks all there: none of the print cut off beyond
        // its edge; no neighbour's mark.
        const int reach = int(scan.mark_inset + scan.mark_side + 0.01 * std::max(cut.width(), cut.height()));
        // Each square extends past the mark by 1% of the cut's longer side, 20 px for 2000, which
        // leaves room for a slightly shifted or turned cut.
        const QRect corners[] = {QRect(0, 0, reach, reach), QRect(cut.width() - reach, 0, reach, reach),
                                 QRect(0, cut.height() - reach, reach, reach),
                                 QRect(cut.width() - reach, cut.height() - reach, reach, reach)};
        const QPolygonF visible = scan.prints[k].intersected(QPolygonF(bed.adjusted(0, 0, 0, 0)));
        // A print over the scan's edge has lost part of itself, so its corner marks are not
        // demanded. The limit just below 1 allows for rounding in the polygon arithmetic.
        const bool whole = Scans::polygon_iou(visible, scan.prints[k]) > 0.999;
        if (whole)
            for (const QRect& corner : corners)
                QVERIFY2(mark_pixels(cut, corner, scan.corner_marks[k]) > scan.mark_side * scan.mark_side / 4,
                         qPrintable(QString("print %1: a corner mark cut off").arg(k)));
        // One matching pixel anywhere in the cut fails, so each print's mark colour must stay at
        // least 60 from the other prints' marks and pictures.
        for (int other = 0; other < scan.prints.size(); ++other)
            if (other != k)
                QCOMPARE(mark_pixels(cut, cut.rect(), scan.corner_marks[other]), 0);
    }
}

void TestPhotoSplit::null_scan_finds_nothing()
{
    QVERIFY(find_photos(QImage(), "auto").isEmpty());
    // The photo has a real size, so only the null image can make the cut null.
    QVERIFY(cut_photo(QImage(), FoundPhoto{10, 10, 5, 5, 0}).isNull());
}

QTEST_GUILESS_MAIN(TestPhotoSplit)
#include "tst_photosplit.moc"
