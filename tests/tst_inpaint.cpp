/*
 * Checks Inpaint::inpaint, which fills the masked pixels of an 8-bit picture from their
 * surroundings, mainly by demanding the same result as OpenCV's own function to the last level.
 * Pictures and masks come from seeded generators, so every run sees the same data. Further tests
 * cover the picture's edges, work in place, rejected arguments and the queue that sets the filling
 * order. The stopping tests use two shared globals: the timer, which they force to expire, and
 * operation_info[0], where the work publishes how much is still waiting.
 */
#include <chrono>
#include <thread>

#include <QtTest>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include "engine/inpaint.h"
#include "foundation/timeout.h"
#include "tests/fixtures/resetglobals.h"

namespace {

// A scan-like picture: smooth shading, a few hard-edged shapes and noise.
cv::Mat make_picture(int w, int h, int channels, unsigned seed)
{
    // The seed fixes the whole picture. Adding or moving a draw from the generator changes
    // everything after it, and with it the data of every test using this function.
    cv::RNG rng(seed);
    cv::Mat img(h, w, CV_8UC(channels));
    for (int y = 0; y < h; ++y) {
        uchar* row = img.ptr<uchar>(y);
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                // The channel shifts both waves, so the colours differ and mixed-up channels would
                // show. With noise the sum runs from -22 to 202, and saturate_cast holds the
                // negative part at 0.
                const double v = 90 + 60 * std::sin(0.11 * x + 0.7 * c) + 40 * std::cos(0.07 * y - 0.3 * c);
                row[x * channels + c] = cv::saturate_cast<uchar>(v + rng.uniform(-12, 13));
            }
    }
    for (int i = 0; i < 4; ++i) {
        // The upper limit of uniform is not included, so the corners stay inside the picture. The
        // shapes may overlap.
        const cv::Point a(rng.uniform(0, w), rng.uniform(0, h));
        const cv::Point b(rng.uniform(0, w), rng.uniform(0, h));
        cv::rectangle(img, a, b, cv::Scalar(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256)),
                      cv::FILLED);
    }
    return img;
}

// Specks of a few pixels, single pixels, a line, some on the image's edges.
cv::Mat make_mask(int w, int h, int specks, unsigned seed)
{
    cv::RNG rng(seed);
    cv::Mat mask = cv::Mat::zeros(h, w, CV_8UC1);
    for (int i = 0; i < specks; ++i) {
        const cv::Point c(rng.uniform(0, w), rng.uniform(0, h));
        // Runs from 0 to 3; zero marks a single pixel and the others are a circle's radius.
        const int r = rng.uniform(0, 4);
        if (r == 0)
            mask.at<uchar>(c) = uchar(rng.uniform(1, 256));
        else
            cv::circle(mask, c, r, cv::Scalar(255), cv::FILLED);
    }
    // The line uses 7 and the single pixels random values from 1 up, because any non-zero mask
    // value has to mean "fill", not just 255.
    cv::line(mask, cv::Point(rng.uniform(0, w), 0), cv::Point(rng.uniform(0, w), h - 1), cv::Scalar(7), 1);
    // From here on one pixel is set on the top, left, bottom and right edge and in the last
    // corner, so each mask reaches the borders whatever the random specks do.
    mask.at<uchar>(0, w / 2) = 255;
    mask.at<uchar>(h / 2, 0) = 255;
    mask.at<uchar>(h - 1, w / 3) = 255;
    mask.at<uchar>(h / 3, w - 1) = 255;
    mask.at<uchar>(h - 1, w - 1) = 255;
    return mask;
}

int differing(const cv::Mat& a, const cv::Mat& b, int* largest)
{
    cv::Mat d;
    cv::absdiff(a, b, d);
    // minMaxLoc and countNonZero want a single channel. The result therefore counts channel
    // values, and one colour pixel can add up to 3.
    d = d.reshape(1);
    double mx = 0;
    cv::minMaxLoc(d, nullptr, &mx);
    *largest = int(mx);
    return cv::countNonZero(d);
}

} // namespace

class TestInpaint : public QObject {
    Q_OBJECT

private slots:
    void init() { reset_globals(); }
    // Runs after a failed test as well, so an expired timer cannot stop the work of the next one.
    void cleanup() { sentineltimer.disable(); }

    void matches_the_library_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("method");
        QTest::addColumn<double>("radius");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("specks");
        QTest::addColumn<unsigned>("seed");
        // These numbers go to both Inpaint and cv::inpaint, so the two enumerations must keep
        // equal values.
        const int methods[2] = {Inpaint::NS, Inpaint::TELEA};
        const char* names[2] = {"ns", "telea"};
        for (int m = 0; m < 2; ++m)
            for (int cn : {1, 3}) {
                const QByteArray base = QByteArray(names[m]) + (cn == 1 ? " grey" : " colour");
                QTest::newRow(base + " sparse") << cn << methods[m] << 5.0 << 97 << 83 << 25 << 1u;
                QTest::newRow(base + " dense") << cn << methods[m] << 5.0 << 64 << 71 << 120 << 2u;
                QTest::newRow(base + " radius 3") << cn << methods[m] << 3.0 << 50 << 40 << 30 << 3u;
                // The library rounds the radius to whole pixels and keeps it within 1 to 100. So
                // 0.4 and the 150 below test the two limits.
                QTest::newRow(base + " radius 0.4") << cn << methods[m] << 0.4 << 40 << 30 << 30 << 4u;
                QTest::newRow(base + " radius 150") << cn << methods[m] << 150.0 << 30 << 20 << 6 << 5u;
                // Only three columns wide, so the neighbourhood of every pixel runs over a side of
                // the picture.
                QTest::newRow(base + " thin") << cn << methods[m] << 5.0 << 3 << 40 << 8 << 6u;
            }
    }

    // The library implements the same marching and estimates on 8-bit images.
    void matches_the_library()
    {
        QFETCH(int, channels);
        QFETCH(int, method);
        QFETCH(double, radius);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, specks);
        QFETCH(unsigned, seed);
        const cv::Mat img = make_picture(width, height, channels, seed);
        // A shifted seed keeps the mask from repeating the random numbers that shaped the picture.
        const cv::Mat mask = make_mask(width, height, specks, seed + 100);

        cv::Mat expected;
        cv::inpaint(img, mask, expected, radius, method);
        cv::Mat ours;
        QCOMPARE(Inpaint::inpaint(img, mask, ours, radius, method), int(Inpaint::OK));
        int largest = 0;
        const int n = differing(ours, expected, &largest);
        // The comparison below would report only the count. The largest difference tells a
        // rounding error of one level from a wrong filling order.
        if (n)
            qWarning("%d values differ, by up to %d", n, largest);
        QCOMPARE(n, 0);
    }

    void works_in_place()
    {
        const cv::Mat img = make_picture(60, 50, 3, 9);
        const cv::Mat mask = make_mask(60, 50, 20, 19);
        cv::Mat expected;
        cv::inpaint(img, mask, expected, 5, cv::INPAINT_NS);
        cv::Mat m = img.clone();
        // Source and output are the same matrix, so filled values must not be mistaken for
        // original ones. The result has to equal that of separate matrices.
        QCOMPARE(Inpaint::inpaint(m, mask, m, 5, Inpaint::NS), int(Inpaint::OK));
        int largest = 0;
        QCOMPARE(differing(m, expected, &largest), 0);
    }

    void empty_mask_leaves_the_image()
    {
        const cv::Mat img = make_picture(40, 30, 3, 11);
        cv::Mat out;
        // Nothing to fill is a success and not an error, and the output, empty until now, still
        // has to receive the picture.
        QCOMPARE(Inpaint::inpaint(img, cv::Mat::zeros(30, 40, CV_8UC1), out, 5, Inpaint::NS),
                 int(Inpaint::OK));
        int largest = 0;
        QCOMPARE(differing(out, img, &largest), 0);
    }

    // Pixels on the image's edges are filled like all others, so no white
    // pre-fill is ever left behind there.
    void edge_pixels_are_filled()
    {
        cv::Mat img(20, 20, CV_8UC1, cv::Scalar(100));
        cv::Mat mask = cv::Mat::zeros(20, 20, CV_8UC1);
        // Points are given as x, y: one on the top, left, bottom and right edge, and a corner,
        // which has neighbours on two sides only.
        const cv::Point edges[5] = {{7, 0}, {0, 9}, {7, 19}, {19, 9}, {0, 0}};
        for (const cv::Point& p : edges) {
            // White stands out from the flat 100, so a pixel left unfilled misses the tolerance by
            // far.
            img.at<uchar>(p) = 255;
            mask.at<uchar>(p) = 1;
        }
        for (int method : {Inpaint::NS, Inpaint::TELEA}) {
            cv::Mat out;
            Inpaint::inpaint(img, mask, out, 5, method);
            // Telea's half-level offset may round a flat 100 up to 101.
            for (const cv::Point& p : edges)
                QVERIFY(std::abs(int(out.at<uchar>(p)) - 100) <= 1);
        }
    }

    void passed_deadline_fills_nothing_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("method");
        QTest::newRow("ns grey") << 1 << int(Inpaint::NS);
        QTest::newRow("ns colour") << 3 << int(Inpaint::NS);
        QTest::newRow("telea grey") << 1 << int(Inpaint::TELEA);
        QTest::newRow("telea colour") << 3 << int(Inpaint::TELEA);
    }

    void passed_deadline_fills_nothing()
    {
        QFETCH(int, channels);
        QFETCH(int, method);
        const cv::Mat img = make_picture(80, 60, channels, 21);
        const cv::Mat mask = make_mask(80, 60, 30, 22);
        // A value the work cannot leave as a remaining count, so a later positive one proves that
        // it was published during this call.
        operation_info[0] = -1;
        // Expires the timer before the work starts, so the very first poll already has to stop it.
        sentineltimer.force();
        cv::Mat out;
        // Stopping early is not an error: the caller still gets OK and a complete picture.
        QCOMPARE(Inpaint::inpaint(img, mask, out, 5, method), int(Inpaint::OK));
        int largest = 0;
        QCOMPARE(differing(out, img, &largest), 0);
        // The poll published how much was still waiting.
        QVERIFY(operation_info[0].load() > 0);
    }

    // A Cancel during the work stops it part way: some pixels are filled,
    // the rest keep their value.
    void cancel_stops_a_long_inpainting()
    {
        const int w = 400;
        const int h = 300;
        cv::Mat img(h, w, CV_8UC1, cv::Scalar(100));
        cv::Mat mask = cv::Mat::zeros(h, w, CV_8UC1);
        // Masks 360 * 260 = 93600 of the 120000 pixels and leaves a border of 26400 at level 100
        // to fill from.
        cv::rectangle(mask, cv::Rect(20, 20, 360, 260), cv::Scalar(255), cv::FILLED);
        img.setTo(255, mask);
        sentineltimer.start(60);
        // Set before the thread starts; a count left by an earlier test would end its first loop
        // at once.
        operation_info[0].store(-1);
        // Cancel once the marching has filled something: its first poll
        // publishes the queue, and a later one publishes less. Cancelling at
        // the first poll could stop it before any pixel is filled.
        std::thread cancel([] {
            int first = 0;
            // Skips the starting -1 and keeps the first published count for comparison.
            while ((first = operation_info[0].load()) <= 0)
                std::this_thread::yield();
            // A smaller count means that pixels have left the queue.
            while (operation_info[0].load() >= first)
                std::this_thread::yield();
            sentineltimer.force();
        });
        // A wide radius makes the whole area take far longer than the wait.
        cv::Mat out = img.clone();
        Inpaint::inpaint(out, mask, out, 30, Inpaint::NS);
        // Joined before the checks, because a failing QVERIFY returns from the function, and
        // destroying a thread that was not joined ends the program.
        cancel.join();
        const int white = cv::countNonZero(out == 255);
        const int grey = cv::countNonZero(out == 100);
        QVERIFY(white > 0);
        // The unmasked border alone gives 26400, so one more proves that at least one masked pixel
        // was filled.
        QVERIFY(grey > w * h - 360 * 260);
        // Filling from a flat 100 gives exactly 100, so each pixel is either done or still white,
        // with no half-finished level between.
        QCOMPARE(white + grey, w * h);
    }

    // After a stop, masked pixels never reached go back to the originals
    // given, not the pre-fill.
    void stop_puts_back_the_unreached_pixels()
    {
        const cv::Mat original = make_picture(80, 60, 3, 31);
        const cv::Mat mask = make_mask(80, 60, 30, 32);
        cv::Mat filled = original.clone();
        // Only masked pixels turn white. The picture passed in thus no longer holds their values,
        // and they can come back only from the last argument.
        filled.setTo(cv::Scalar(255, 255, 255), mask);
        // Already expired, so no masked pixel is reached and the output has to equal the original
        // everywhere.
        sentineltimer.force();
        cv::Mat out;
        Inpaint::inpaint(filled, mask, out, 5, Inpaint::TELEA, original);
        int largest = 0;
        QCOMPARE(differing(out, original, &largest), 0);
    }

    void equal_distances_leave_in_push_order()
    {
        Inpaint::CvPriorityQueueFloat q;
        // The non-zero pixels of the mask set the capacity; with none there is nothing to queue
        // and Init reports false.
        QVERIFY(!q.Init(cv::Mat::zeros(3, 3, CV_8UC1)));
        QVERIFY(q.Init(cv::Mat::ones(3, 3, CV_8UC1)));
        QCOMPARE(q.capacity(), 9);
        const float d[9] = {2, 1, 2, 0.5f, 1, 2, 1, 0.5f, 3};
        // The row serves as a label for the order of pushing.
        for (int i = 0; i < 9; ++i)
            QVERIFY(q.Push(i, 0, d[i]));
        // A full queue refuses the tenth entry instead of growing or writing past its end.
        QVERIFY(!q.Push(9, 0, 0));
        // Nearest first: 0.5 was pushed as 3 and 7, then 1 as 1, 4 and 6, then 2 as 0, 2 and 5,
        // and finally 3 as 8. Ties have to keep this order, since each filled pixel feeds the next
        // and another order would give other values than the library.
        const int expected[9] = {3, 7, 1, 4, 6, 0, 2, 5, 8};
        for (int i = 0; i < 9; ++i) {
            int row = -1;
            int col = -1;
            QVERIFY(q.Pop(&row, &col));
            QCOMPARE(row, expected[i]);
        }
        int row = 0;
        int col = 0;
        QVERIFY(!q.Pop(&row, &col));
        QCOMPARE(q.count(), 0);
    }

    void bad_arguments_leave_the_output()
    {
        const cv::Mat img = make_picture(10, 10, 3, 1);
        const cv::Mat mask = cv::Mat::ones(10, 10, CV_8UC1);
        // Starts with a known colour, so a rejected call that cleared or reallocated the output
        // would be noticed.
        cv::Mat out(10, 10, CV_8UC3, cv::Scalar(1, 2, 3));
        const cv::Mat before = out.clone();
        // Each call has one fault and is otherwise valid, so the code returned can only come from
        // that check. Here the mask is one row short.
        QCOMPARE(Inpaint::inpaint(img, cv::Mat::ones(9, 10, CV_8UC1), out, 5, 0), int(Inpaint::UNMATCHED_SIZES));
        QCOMPARE(Inpaint::inpaint(cv::Mat(10, 10, CV_16UC1), mask, out, 5, 0), int(Inpaint::UNSUPPORTED_IMAGE));
        QCOMPARE(Inpaint::inpaint(img, cv::Mat::ones(10, 10, CV_16UC1), out, 5, 0), int(Inpaint::UNSUPPORTED_MASK));
        // The methods in use are 0 and 1, so 2 is the first number past them.
        QCOMPARE(Inpaint::inpaint(img, mask, out, 5, 2), int(Inpaint::BAD_METHOD));
        int largest = 0;
        QCOMPARE(differing(out, before, &largest), 0);
        QCOMPARE(QString(Inpaint::error_text(Inpaint::UNMATCHED_SIZES)),
                 QString("All the input and output images must have the same size"));
    }
};

QTEST_GUILESS_MAIN(TestInpaint)
#include "tst_inpaint.moc"
