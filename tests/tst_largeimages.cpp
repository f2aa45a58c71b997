#include <QtTest>

#include <cstdint>

#include <opencv2/core.hpp>

#include "engine/largeimages.h"
#include "platform/largepages.h"

class TestLargeImages : public QObject {
    Q_OBJECT

private slots:
    void images_hold_their_pixels_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("type");
        QTest::newRow("scan of 8-bit pixels") << 4001 << 3003 << CV_8UC1;
        QTest::newRow("labels of a scan") << 2999 << 1501 << CV_32SC1;
        QTest::newRow("small") << 31 << 17 << CV_8UC3;
    }

    // A Mat from the allocator is an ordinary Mat to OpenCV: filled by its
    // functions, copied, shared and dropped; a large one starts on a large
    // page.
    void images_hold_their_pixels()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, type);
        cv::Mat source(height, width, type);
        cv::randu(source, 0, 200);
        cv::Mat image;
        image.allocator = LargeImages::allocator();
        cv::add(source, cv::Scalar::all(7), image);
        QVERIFY(image.allocator == LargeImages::allocator());
        cv::Mat expected;
        cv::add(source, cv::Scalar::all(7), expected);
        QCOMPARE(cv::norm(image, expected, cv::NORM_INF), 0.0);
        if (image.total() * image.elemSize() >= size_t(8) << 20)
            QCOMPARE(reinterpret_cast<std::uintptr_t>(image.data) % Platform::large_page_size(), std::uintptr_t(0));
        cv::Mat shared = image;
        image.release();
        QCOMPARE(cv::norm(shared, expected, cv::NORM_INF), 0.0);
        const cv::Mat copy = shared.clone();
        shared.release();
        QCOMPARE(cv::norm(copy, expected, cv::NORM_INF), 0.0);
    }
};

QTEST_GUILESS_MAIN(TestLargeImages)
#include "tst_largeimages.moc"
