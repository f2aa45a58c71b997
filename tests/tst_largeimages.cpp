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
        QVERIFY(image.u != nullptr);
        QVERIFY(image.u->currAllocator == LargeImages::allocator());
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

    // While a Reuse lives, the next image of a dropped image's size gets its
    // block, still holding its pixels' memory; a small image between them
    // neither takes nor frees it; an image of another size gets a fresh
    // block; and nested reuses keep blocks until the outer one ends.
    void reuse_hands_on_dropped_blocks()
    {
        const LargeImages::Reuse outer;
        cv::Mat first = image_of(4001, 3003);
        const uchar* const block = first.data;
        first.release();
        {
            const LargeImages::Reuse inner;
            cv::Mat second = image_of(4001, 3003);
            QCOMPARE(second.data, block);
            cv::randu(second, 0, 200);
            const cv::Mat copy = second.clone();
            QCOMPARE(cv::norm(second, copy, cv::NORM_INF), 0.0);
        }
        cv::Mat third = image_of(4001, 3003);
        QCOMPARE(third.data, block);
        third.release();
        const cv::Mat small = image_of(31, 17);
        QVERIFY(small.data != block);
        cv::Mat fourth = image_of(4001, 3003);
        QCOMPARE(fourth.data, block);
        fourth.release();
        const cv::Mat other = image_of(4001, 3004);
        QVERIFY(other.data != nullptr);
        QCOMPARE(reinterpret_cast<std::uintptr_t>(other.data) % Platform::large_page_size(), std::uintptr_t(0));
    }

private:
    static cv::Mat image_of(int width, int height)
    {
        cv::Mat image;
        image.allocator = LargeImages::allocator();
        image.create(height, width, CV_8UC1);
        return image;
    }
};

QTEST_GUILESS_MAIN(TestLargeImages)
#include "tst_largeimages.moc"
