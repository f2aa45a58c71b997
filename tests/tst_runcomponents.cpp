/*
 * Compares a run-based labelling of connected pixels with OpenCV's on drawn scans, noise and edge
 * cases. A data row gives an image and, where wanted, another one that the same labeller works on
 * first, so that anything it keeps between calls would show. Component numbers may differ between
 * the two, so the labels are matched pixel by pixel, and boxes, areas and centres are compared
 * through that match.
 */
#include <QtTest>

#include <map>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/runcomponents.h"
#include "tests/fixtures/dustscans.h"

using DustScans::Medium;
using DustScans::Scene;

// Lets a matrix be a column of test data; without it addColumn and QFETCH of this type do not
// compile.
Q_DECLARE_METATYPE(cv::Mat)

namespace {

// The dark marks and dark detail of a drawn dusty scan: its pixels well
// below a closing, the kind of sparse, ragged set the dust detector labels.
cv::Mat scan_marks(QSize size, int level)
{
    DustScans::Wanted w;
    w.size = size;
    w.scenes = {Scene::stars, Scene::foliage, Scene::lashes, Scene::branches};
    w.medium = Medium::print;
    w.specks = 60;
    w.hairs = 4;
    w.scratches = 2;
    w.seed = 91;
    const QImage grey = DustScans::render(w).image.convertToFormat(QImage::Format_Grayscale8);
    // Uses the image's own memory, so grey has to outlive picture. The line length is passed
    // because QImage pads its lines to four bytes, which can exceed the width.
    const cv::Mat picture(grey.height(), grey.width(), CV_8UC1, const_cast<uchar*>(grey.constBits()),
                          size_t(grey.bytesPerLine()));
    cv::Mat closed;
    // Closing fills dark marks too small for the 9 x 9 square, so the difference is their depth: a
    // 100 lifted to 115 gives 15 and is set at level 12.
    cv::morphologyEx(picture, closed, cv::MORPH_CLOSE, cv::Mat::ones(9, 9, CV_8U));
    return closed - picture >= level;
}

cv::Mat noise(QSize size, int percent)
{
    cv::Mat m(size.height(), size.width(), CV_8UC1);
    cv::RNG rng(7);
    // The upper bound is left out, so values are 0..99 and a limit of 60 sets about 60 % of the
    // pixels.
    rng.fill(m, cv::RNG::UNIFORM, 0, 100);
    return m < percent;
}

} // namespace

class TestRunComponents : public QObject {
    Q_OBJECT

private slots:
    void components_equal_the_library_ones_data()
    {
        QTest::addColumn<cv::Mat>("binary");
        // An image labelled first by the same labeller, or none.
        QTest::addColumn<cv::Mat>("before");
        const cv::Mat none;
        const cv::Mat marks = scan_marks(QSize(700, 500), 12);
        const cv::Mat grain = scan_marks(QSize(700, 500), 4);
        QTest::newRow("scan marks") << marks << none;
        QTest::newRow("scan detail and grain") << grain << none;
        QTest::newRow("marks after grain") << marks << grain;
        QTest::newRow("grain after marks") << grain << marks;
        QTest::newRow("after another size") << noise(QSize(333, 257), 3) << marks;
        QTest::newRow("sparse noise") << noise(QSize(333, 257), 3) << none;
        QTest::newRow("dense noise") << noise(QSize(333, 257), 60) << none;
        // One diagonal whose pixels touch at corners alone, a single component with 8 neighbours.
        // The transpose equals the matrix, so the sum is 2 there: set means non-zero, not 1.
        QTest::newRow("diagonal neighbours") << cv::Mat(cv::Mat::eye(130, 130, CV_8U) + cv::Mat::eye(130, 130, CV_8U).t())
                                             << none;
        QTest::newRow("all set") << cv::Mat(cv::Mat::ones(70, 90, CV_8U)) << none;
        QTest::newRow("none set") << cv::Mat(cv::Mat::zeros(70, 90, CV_8U)) << noise(QSize(90, 70), 30);
        QTest::newRow("one row") << noise(QSize(301, 1), 40) << none;
        QTest::newRow("one column") << noise(QSize(1, 301), 40) << none;
        QTest::newRow("one pixel set") << cv::Mat(cv::Mat::ones(1, 1, CV_8U)) << none;
    }

    // The same components with the same boxes, areas and centres as
    // OpenCV's 8-connected labelling, whatever their numbers, and the same
    // runs; nothing left of an image labelled before.
    void components_equal_the_library_ones()
    {
        QFETCH(cv::Mat, binary);
        QFETCH(cv::Mat, before);
        RunComponents components;
        cv::Mat stats, centres;
        if (!before.empty())
            components.label(before, stats, centres);
        const int count = components.label(binary, stats, centres);
        const cv::Mat labels = components.labels();
        cv::Mat their_labels, their_stats, their_centres;
        const int their_count = cv::connectedComponentsWithStats(binary, their_labels, their_stats, their_centres, 8, CV_32S);
        QCOMPARE(count, their_count);
        QCOMPARE(labels.type(), CV_32S);
        QCOMPARE(labels.size(), binary.size());
        // One label of theirs to one of ours, and the background to 0.
        std::map<int, int> theirs_of;
        std::map<int, int> ours_of;
        for (int y = 0; y < binary.rows; ++y)
            for (int x = 0; x < binary.cols; ++x) {
                const int ours = labels.at<int>(y, x);
                const int theirs = their_labels.at<int>(y, x);
                QCOMPARE(ours == 0, binary.at<uchar>(y, x) == 0);
                // emplace keeps the first pair, so a later pixel with another partner fails. Both
                // directions are needed: a component of theirs split into our 1 and 2 passes here
                // and fails in the next line.
                QCOMPARE(theirs_of.emplace(ours, theirs).first->second, theirs);
                QCOMPARE(ours_of.emplace(theirs, ours).first->second, ours);
            }
        int in_runs = 0;
        for (const RunComponents::Run& run : components.runs())
            for (int x = run.start; x < run.end; ++x) {
                QCOMPARE(labels.at<int>(run.y, x), run.label);
                ++in_runs;
            }
        QCOMPARE(in_runs, cv::countNonZero(binary));
        // Pairs come from pixels, so with no zero pixel in the image the background row of the
        // statistics is not compared.
        for (const auto& pair : theirs_of) {
            for (int s = 0; s < 5; ++s)
                QCOMPARE(stats.at<int>(pair.first, s), their_stats.at<int>(pair.second, s));
            QCOMPARE(centres.at<double>(pair.first, 0), their_centres.at<double>(pair.second, 0));
            QCOMPARE(centres.at<double>(pair.first, 1), their_centres.at<double>(pair.second, 1));
        }
    }
};

QTEST_GUILESS_MAIN(TestRunComponents)
#include "tst_runcomponents.moc"
