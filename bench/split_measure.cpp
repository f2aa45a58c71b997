// How well find_photos finds the prints on drawn flatbed scans that the
// tests do not hold: random layouts of 2 to 6 prints (6 x 4, 5 x 7,
// 3.5 x 5, square, Polaroid, some with white borders), tilts of -6 to +6
// degrees, gaps of 2 to 40 mm, prints over the scan's edge, pale prints on
// the light lid and dark ones on the black lid, A4 at 300 and 600 dpi, JPEG
// q92. Found and drawn rectangles are matched one to one by IoU (greedy,
// best pair first). Box quality: matched pairs count their IoU, missed and
// extra prints 0, as an F1; F1 at IoU 0.85; the share of scans whose count
// is exact. Each lid's figures against the targets 0.95, 0.95 and 90 %.
#include <cmath>
#include <cstdio>
#include <random>

#include <QGuiApplication>

#include "engine/photosplit.h"
#include "tests/fixtures/scans.h"

namespace {

using Scans::Print;
using Scans::Prints;

struct Tally {
    double iou_sum = 0;
    int matched_085 = 0;
    int truths = 0;
    int founds = 0;
    int exact = 0;
    int scans = 0;
};

// A layout that fits the bed, but for a print pushed over its top edge.
Prints random_layout(std::mt19937& random, bool black)
{
    const QVector<QSizeF> sizes{{152, 102}, {102, 152}, {127, 178}, {89, 127}, {127, 89}, {100, 100}, {88, 107}};
    const double gaps[] = {2, 3, 4, 6, 10, 20, 40};
    std::uniform_real_distribution<double> tilt(-6, 6);
    std::uniform_real_distribution<double> chance(0, 1);
    for (;;) {
        Prints p;
        p.bed = black ? Prints::Bed::black : Prints::Bed::light;
        p.dpi = chance(random) < 0.25 ? 600 : 300;
        p.seed = random();
        const int count = 2 + int(random() % 5);
        const int columns = count <= 2 ? 1 + int(random() % 2) : count <= 4 ? 2 : 2 + int(random() % 2);
        QVector<QSizeF> chosen;
        const QSizeF size = sizes[int(random() % sizes.size())];
        const double scale = count > 4 ? 0.7 : count > 2 ? 0.85 : 1.0;
        chosen.append(size * scale);
        if (chance(random) < 0.5)
            chosen.append(sizes[int(random() % sizes.size())] * scale);
        QVector<double> degrees;
        for (int k = 0; k < count; ++k)
            degrees.append(tilt(random));
        const double gap = gaps[random() % 7];
        p.prints = Scans::laid_prints(count, columns, chosen, degrees, gap, p.bed_mm);
        const bool pale = !black && chance(random) < 0.3;
        const bool dark = black && chance(random) < 0.3;
        const bool bordered = !black && chance(random) < 0.25;
        for (Print& print : p.prints) {
            print.seed = random();
            if (pale)
                print.content = Scans::Flatbed::Content::pale_sky;
            if (dark)
                print.content = Scans::Flatbed::Content::sunset;
            if (bordered)
                print.border = 4;
        }
        const QRectF bed(QPointF(0, 0), p.bed_mm);
        bool fits = true;
        double top = 1e9;
        for (const Print& print : p.prints) {
            QPolygonF corners = QTransform()
                                    .translate(print.centre.x(), print.centre.y())
                                    .rotate(print.degrees)
                                    .map(QPolygonF(QRectF(-print.size.width() / 2, -print.size.height() / 2,
                                                          print.size.width(), print.size.height())));
            const QRectF box = corners.boundingRect();
            fits = fits && bed.adjusted(3, 3, -3, -3).contains(box);
            top = std::min(top, box.top());
        }
        if (!fits)
            continue;
        if (chance(random) < 0.2)
            for (Print& print : p.prints)
                print.centre.ry() -= top + 2;
        return p;
    }
}

void measure(Tally& t, const Scans::PrintsScan& scan, const Prints& layout)
{
    const QVector<FoundPhoto> found = find_photos(scan.image, "auto");
    const QPolygonF bed(QRectF(QPointF(0, 0), QSizeF(scan.image.size())));
    QVector<QPolygonF> truths;
    for (const QPolygonF& print : scan.prints)
        truths.append(print.intersected(bed));
    QVector<bool> true_taken(truths.size(), false), found_taken(found.size(), false);
    for (;;) {
        double best = 0;
        int bi = -1, bj = -1;
        for (int i = 0; i < truths.size(); ++i)
            for (int j = 0; j < found.size(); ++j)
                if (!true_taken[i] && !found_taken[j]) {
                    const double iou = Scans::polygon_iou(truths[i], Scans::outline_of(found[j]));
                    if (iou > best)
                        best = iou, bi = i, bj = j;
                }
        if (bi < 0)
            break;
        true_taken[bi] = found_taken[bj] = true;
        if (best < 0.9 && qEnvironmentVariableIsSet("SPLIT_MEASURE_SHOW")) {
            const Print& p = layout.prints[bi];
            std::printf("  scan %d: print %d of %d, %.0f dpi, %.0fx%.0f mm at %.1f deg, content %d: IoU %.3f\n", t.scans,
                        bi, int(truths.size()), layout.dpi, p.size.width(), p.size.height(), p.degrees,
                        int(p.content), best);
            scan.image.save(QString("/tmp/split_shots/measure_%1.jpg").arg(t.scans));
        }
        t.iou_sum += best;
        t.matched_085 += best >= 0.85;
    }
    if (found.size() != truths.size() && qEnvironmentVariableIsSet("SPLIT_MEASURE_SHOW")) {
        std::printf("  scan %d: %d prints, %d found, %.0f dpi, content %d, border %.0f\n", t.scans, int(truths.size()),
                    int(found.size()), layout.dpi, int(layout.prints[0].content), layout.prints[0].border);
        scan.image.save(QString("/tmp/split_shots/count_%1.jpg").arg(t.scans));
    }
    t.truths += truths.size();
    t.founds += found.size();
    t.exact += found.size() == truths.size();
    ++t.scans;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const int per_lid = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    std::mt19937 random(20261225);
    bool all_met = true;
    for (bool black : {false, true}) {
        Tally t;
        for (int i = 0; i < per_lid; ++i)
        {
            const Prints layout = random_layout(random, black);
            measure(t, Scans::prints_scan(layout), layout);
        }
        const double denominator = (t.truths + t.founds) / 2.0;
        const double quality = denominator > 0 ? t.iou_sum / denominator : 0;
        const double f1 = denominator > 0 ? t.matched_085 / denominator : 0;
        const double exact = t.scans > 0 ? 100.0 * t.exact / t.scans : 0;
        const bool met = quality >= 0.95 && f1 >= 0.95 && exact >= 90;
        all_met = all_met && met;
        std::printf("%-10s %3d scans, %3d prints, %3d found: box quality %.3f, F1@0.85 %.3f, exact count %.0f %%  %s\n",
                    black ? "black lid" : "light lid", t.scans, t.truths, t.founds, quality, f1, exact,
                    met ? "(targets met)" : "(TARGET MISSED)");
    }
    return all_met ? 0 : 1;
}
