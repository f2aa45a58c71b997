#include <QtTest>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/squarefilter.h"
#include "tests/fixtures/dustscans.h"

using DustScans::Medium;
using DustScans::Scene;

Q_DECLARE_METATYPE(cv::Mat)

namespace {

// The grey of a drawn dusty scan of the given size: grain, noise, JPEG
// blocks, specks and fine detail, the content the filters see in the
// detector.
cv::Mat scan_grey(QSize size)
{
    DustScans::Wanted w;
    w.size = size;
    w.scenes = {Scene::stars, Scene::foliage, Scene::skin, Scene::branches};
    w.medium = Medium::print;
    w.specks = 40;
    w.hairs = 3;
    w.seed = 77;
    const QImage grey = DustScans::render(w).image.convertToFormat(QImage::Format_Grayscale8);
    return cv::Mat(grey.height(), grey.width(), CV_8UC1, const_cast<uchar*>(grey.constBits()), size_t(grey.bytesPerLine()))
        .clone();
}

// A tiny image of every level (the drawn scans start at some pixels a side).
cv::Mat noise(QSize size)
{
    cv::Mat m(size.height(), size.width(), CV_8UC1);
    cv::RNG rng(5);
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

cv::Mat square(int reach)
{
    return cv::getStructuringElement(cv::MORPH_RECT, cv::Size(2 * reach + 1, 2 * reach + 1));
}

bool same(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
}

} // namespace

class TestSquareFilter : public QObject {
    Q_OBJECT

private slots:
    void filters_equal_the_library_ones_data()
    {
        QTest::addColumn<cv::Mat>("image");
        QTest::addColumn<int>("reach");
        // Sizes around the bands of rows and the vector width, sides from
        // one pixel to wider than the image.
        QTest::newRow("scan 27 px") << scan_grey(QSize(613, 421)) << 13;
        QTest::newRow("scan 3 px") << scan_grey(QSize(613, 421)) << 1;
        QTest::newRow("scan 1 px") << scan_grey(QSize(300, 200)) << 0;
        QTest::newRow("scan 6 px") << scan_grey(QSize(257, 129)) << 2;
        QTest::newRow("scan 15 px") << scan_grey(QSize(260, 300)) << 7;
        QTest::newRow("one row") << noise(QSize(301, 1)) << 13;
        QTest::newRow("one column") << noise(QSize(1, 301)) << 13;
        QTest::newRow("one pixel") << noise(QSize(1, 1)) << 13;
        QTest::newRow("narrower than the side") << noise(QSize(17, 140)) << 13;
    }

    // The faster minimum and maximum give the library's morphology to the
    // pixel, edges included.
    void filters_equal_the_library_ones()
    {
        QFETCH(cv::Mat, image);
        QFETCH(int, reach);
        cv::Mat ours, theirs, between;
        SquareFilter::erode(image, ours, reach);
        cv::erode(image, theirs, square(reach), cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
        QVERIFY(same(ours, theirs));
        SquareFilter::dilate(image, ours, reach);
        cv::dilate(image, theirs, square(reach), cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
        QVERIFY(same(ours, theirs));
        SquareFilter::open(image, ours, between, reach);
        cv::morphologyEx(image, theirs, cv::MORPH_OPEN, square(reach), cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
        QVERIFY(same(ours, theirs));
        SquareFilter::close(image, ours, between, reach);
        cv::morphologyEx(image, theirs, cv::MORPH_CLOSE, square(reach), cv::Point(-1, -1), 1, cv::BORDER_REPLICATE);
        QVERIFY(same(ours, theirs));
        // In place, as the detector opens and closes.
        cv::Mat copy = image.clone();
        SquareFilter::close(copy, copy, between, reach);
        QVERIFY(same(copy, theirs));
    }

    void mean_of_difference_equals_subtract_and_blur_data()
    {
        QTest::addColumn<cv::Mat>("image");
        QTest::addColumn<int>("side");
        QTest::newRow("scan 3 px") << scan_grey(QSize(613, 421)) << 3;
        QTest::newRow("scan 5 px") << scan_grey(QSize(260, 300)) << 5;
        QTest::newRow("scan 1 px") << scan_grey(QSize(200, 100)) << 1;
        QTest::newRow("one row") << noise(QSize(301, 1)) << 3;
        QTest::newRow("one column") << noise(QSize(1, 301)) << 3;
        QTest::newRow("one pixel") << noise(QSize(1, 1)) << 3;
    }

    // The difference to a background, cut at 0 and softened, as the
    // library's subtraction and box filter give it, both ways round.
    void mean_of_difference_equals_subtract_and_blur()
    {
        QFETCH(cv::Mat, image);
        QFETCH(int, side);
        cv::Mat background, between;
        SquareFilter::close(image, background, between, 4);
        cv::Mat ours, theirs;
        SquareFilter::mean_of_difference(background, image, ours, side);
        cv::subtract(background, image, theirs);
        cv::blur(theirs, theirs, cv::Size(side, side), cv::Point(-1, -1), cv::BORDER_REPLICATE);
        QVERIFY(same(ours, theirs));
        QVERIFY(cv::countNonZero(ours) > 0 || image.total() < 4);
        SquareFilter::mean_of_difference(image, background, ours, side);
        cv::subtract(image, background, theirs);
        cv::blur(theirs, theirs, cv::Size(side, side), cv::Point(-1, -1), cv::BORDER_REPLICATE);
        QVERIFY(same(ours, theirs));
    }
};

QTEST_GUILESS_MAIN(TestSquareFilter)
#include "tst_squarefilter.moc"
