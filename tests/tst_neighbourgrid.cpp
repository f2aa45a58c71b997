/*
 * Checks a grid that buckets points by square cells against a brute-force scan of the same points.
 * Points come from a rendered dusty scan, are added to the grid under their index in the vector,
 * and each then serves in turn as the centre of a query. The indices the grid hands back are
 * tallied and compared with plain coordinate distances, so the expected result owes nothing to the
 * grid's own cell arithmetic.
 */
#include <QtTest>

#include <cstdlib>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/neighbourgrid.h"
#include "tests/fixtures/dustscans.h"

using DustScans::Medium;
using DustScans::Scene;

namespace {

// The centres of the dust and the fine detail of a drawn dusty scan (stars,
// lashes, twigs), where the finders' candidates lie, and the scan's corners
// and the middles of its last column and row.
std::vector<cv::Point> candidate_centres(QSize size)
{
    DustScans::Wanted w;
    w.size = size;
    w.scenes = {Scene::stars, Scene::foliage, Scene::lashes, Scene::branches};
    w.medium = Medium::print;
    w.specks = 120;
    w.hairs = 4;
    // The fixed seed keeps the points the same from run to run.
    w.seed = 93;
    const DustScans::DustScan scan = DustScans::render(w);
    cv::Mat marks(size.height(), size.width(), CV_8U);
    // Dust and detail share one mask, so a speck touching a twig merges with it and gives one
    // centre.
    for (int y = 0; y < marks.rows; ++y)
        for (int x = 0; x < marks.cols; ++x)
            marks.at<uchar>(y, x) = scan.truth.constScanLine(y)[x] || scan.detail.constScanLine(y)[x] ? 255 : 0;
    cv::Mat labels, stats, centres;
    const int count = cv::connectedComponentsWithStats(marks, labels, stats, centres, 8, CV_32S);
    std::vector<cv::Point> points;
    // Label 0 is the background, so the points start at 1. Centroids are doubles and are cut to
    // whole pixels; two may coincide, which does no harm as points are told apart by index.
    for (int i = 1; i < count; ++i)
        points.emplace_back(int(centres.at<double>(i, 0)), int(centres.at<double>(i, 1)));
    const int right = size.width() - 1, bottom = size.height() - 1;
    for (const cv::Point& p : {cv::Point(0, 0), cv::Point(right, 0), cv::Point(0, bottom), cv::Point(right, bottom),
                               cv::Point(right, bottom / 2), cv::Point(right / 2, bottom)})
        points.push_back(p);
    return points;
}

} // namespace

class TestNeighbourGrid : public QObject {
    Q_OBJECT

private slots:
    void near_points_are_visited_and_far_ones_not_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("reach");
        QTest::newRow("crowd cells") << QSize(700, 500) << 48 << 1;
        QTest::newRow("cells dividing the scan evenly") << QSize(720, 480) << 48 << 1;
        QTest::newRow("small cells") << QSize(700, 500) << 20 << 1;
        QTest::newRow("row-mates three cells away") << QSize(700, 500) << 48 << 3;
        // No two points here lie more than 319 apart, so every query must return every point.
        QTest::newRow("cells wider than the scan") << QSize(320, 240) << 400 << 1;
    }

    // Around every point, the grid visits each point within reach cell
    // sides of it (in both directions), once, and none more than a cell
    // side beyond that; count_near counts the visited that pass its test.
    void near_points_are_visited_and_far_ones_not()
    {
        QFETCH(QSize, size);
        QFETCH(int, side);
        QFETCH(int, reach);
        const std::vector<cv::Point> points = candidate_centres(size);
        // With few points the checks below could pass without testing much.
        QVERIFY(points.size() >= 100);
        NeighbourGrid grid(cv::Size(size.width(), size.height()), side);
        for (size_t i = 0; i < points.size(); ++i)
            grid.add(points[i].x, points[i].y, int(i));
        QCOMPARE(grid.side(), side);
        for (const cv::Point& q : points) {
            std::vector<int> seen(points.size(), 0);
            grid.visit_near(q.x, q.y, [&](int j) { ++seen[size_t(j)]; }, reach);
            int near = 0, missed = 0, twice = 0, far = 0;
            for (size_t j = 0; j < points.size(); ++j) {
                const int dx = std::abs(points[j].x - q.x), dy = std::abs(points[j].y - q.y);
                twice += seen[j] > 1 ? 1 : 0;
                // With side 48 and reach 1, an offset of 48 must be visited and one of 96 must
                // not; 49 to 95 may go either way, depending on where the cell borders fall.
                missed += !seen[j] && dx <= reach * side && dy <= reach * side ? 1 : 0;
                far += seen[j] && (dx >= (reach + 1) * side || dy >= (reach + 1) * side) ? 1 : 0;
                // The radius is one side whatever the reach, so the circle lies inside the square
                // that must be visited; once missed is 0, near is the full count.
                near += seen[j] && dx * dx + dy * dy <= side * side ? 1 : 0;
            }
            QVERIFY2(missed == 0 && twice == 0 && far == 0,
                     qPrintable(QString("around %1, %2: %3 missed, %4 twice, %5 too far").arg(q.x).arg(q.y).arg(missed).arg(twice).arg(far)));
            const int counted = grid.count_near(q.x, q.y, [&](int j) {
                const cv::Point d = points[size_t(j)] - q;
                return d.dot(d) <= side * side;
            }, reach);
            QCOMPARE(counted, near);
        }
    }
};

QTEST_GUILESS_MAIN(TestNeighbourGrid)
#include "tst_neighbourgrid.moc"
