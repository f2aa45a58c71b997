#include <QtTest>

#include <cmath>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/lineends.h"

namespace {

// Shapes are drawn this many times finer and averaged down, then cut where
// they cover half a pixel: the ragged outline a candidate's threshold gives.
const int fine = 4;

using Lines = std::vector<std::vector<cv::Point2d>>;

cv::Mat shape_of(const Lines& lines, double width, cv::Size size)
{
    cv::Mat drawn(size.height * fine, size.width * fine, CV_8U, cv::Scalar(0));
    for (const std::vector<cv::Point2d>& line : lines) {
        std::vector<cv::Point> points;
        for (const cv::Point2d& p : line)
            points.emplace_back(int(std::lround(p.x * fine)), int(std::lround(p.y * fine)));
        cv::polylines(drawn, points, false, cv::Scalar(255), int(std::lround(width * fine)), cv::LINE_8);
    }
    cv::Mat small;
    cv::resize(drawn, small, size, 0, 0, cv::INTER_AREA);
    return small >= 128;
}

std::vector<cv::Point2d> arc(cv::Point2d centre, double radius, double from, double to)
{
    std::vector<cv::Point2d> line;
    for (int k = 0; k <= 40; ++k) {
        const double a = from + (to - from) * k / 40.0;
        line.push_back(centre + radius * cv::Point2d(std::cos(a), std::sin(a)));
    }
    return line;
}

// A lid's line with count lashes growing out of it, curving as they go.
Lines lid_with_lashes(int count)
{
    const cv::Point2d centre(50, 130);
    Lines lines{arc(centre, 80, -2.1, -1.0)};
    for (int i = 0; i < count; ++i) {
        const double a = -2.0 + 0.9 * i / count;
        const cv::Point2d root = centre + 80 * cv::Point2d(std::cos(a), std::sin(a));
        lines.push_back({root, root + cv::Point2d(-6 + 2 * i, -12), root + cv::Point2d(-14 + 3 * i, -22)});
    }
    return lines;
}

// A hair from left to right with count lashes crossing it, each going on
// ten pixels to either side of it.
Lines hair_across_lashes(int count)
{
    Lines lines{{{5, 50}, {50, 54}, {95, 50}}};
    for (int i = 0; i < count; ++i) {
        const double x = 10 + 80.0 * i / std::max(1, count - 1);
        lines.push_back({{x - 2, 40}, {x, 52}, {x + 3, 63}});
    }
    return lines;
}

} // namespace

Q_DECLARE_METATYPE(Lines)

class TestLineEnds : public QObject {
    Q_OBJECT

private slots:
    void ends_are_counted_data()
    {
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("least");
        QTest::addColumn<int>("most");
        QTest::newRow("a straight hair") << Lines{{{5, 10}, {95, 40}}} << 3.0 << 2 << 2;
        QTest::newRow("a curled hair") << Lines{arc({50, 50}, 30, 0, 4.5)} << 4.0 << 2 << 2;
        QTest::newRow("a hair crossing itself")
            << Lines{{{10, 10}, {80, 80}, {80, 30}, {10, 80}}} << 2.5 << 2 << 2;
        QTest::newRow("two hairs crossing") << Lines{{{5, 5}, {90, 90}}, {{5, 90}, {90, 5}}} << 3.0 << 4 << 4;
        QTest::newRow("a lid with eight lashes") << lid_with_lashes(8) << 2.5 << 9 << 10;
        QTest::newRow("a speck") << Lines{{{40, 40}, {48, 44}}} << 14.0 << 0 << 2;
    }

    // A hair has two free ends however it curls, a comb of lashes on their
    // lid one for each lash and the lid's own, and a speck none or the two
    // of its short middle line.
    void ends_are_counted()
    {
        QFETCH(Lines, lines);
        QFETCH(double, width);
        QFETCH(int, least);
        QFETCH(int, most);
        const int ends = LineEnds::count(shape_of(lines, width, cv::Size(100, 100)), 4);
        QVERIFY2(ends >= least && ends <= most, qPrintable(QString::number(ends)));
    }

    void spines_and_legs_are_measured_data()
    {
        QTest::addColumn<Lines>("lines");
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("least_length");
        QTest::addColumn<bool>("short_legs");
        QTest::newRow("a straight hair") << Lines{{{5, 10}, {95, 40}}} << 3.0 << 85 << true;
        QTest::newRow("a hair across eight lashes") << hair_across_lashes(8) << 2.5 << 85 << true;
        QTest::newRow("a lid with eight lashes") << lid_with_lashes(8) << 2.5 << 60 << false;
        QTest::newRow("two hairs crossing") << Lines{{{5, 5}, {90, 90}}, {{5, 90}, {90, 5}}} << 3.0 << 80 << false;
    }

    // The longest way along a shape's middle line (in steps to one of the
    // eight neighbours), and how far its other ends stray from it: a hair
    // runs on through the lashes it crosses, each a short leg of it (at most
    // a fifth of its length), where the lashes of a lid are as long as the
    // lid they leave, and two hairs cross at their middles.
    void spines_and_legs_are_measured()
    {
        QFETCH(Lines, lines);
        QFETCH(double, width);
        QFETCH(int, least_length);
        QFETCH(bool, short_legs);
        const LineEnds::Spine spine = LineEnds::spine(shape_of(lines, width, cv::Size(100, 100)), 4);
        QVERIFY2(spine.length >= least_length, qPrintable(QString::number(spine.length)));
        QCOMPARE(spine.longest_leg * 5 <= spine.length, short_legs);
    }

    // A shape of no pixels, or of one, has no branch to end.
    void tiny_shapes_have_no_ends()
    {
        QCOMPARE(LineEnds::count(cv::Mat(10, 10, CV_8U, cv::Scalar(0)), 3), 0);
        cv::Mat dot(10, 10, CV_8U, cv::Scalar(0));
        dot.at<uchar>(5, 5) = 255;
        QCOMPARE(LineEnds::count(dot, 3), 0);
        QCOMPARE(LineEnds::spine(cv::Mat(10, 10, CV_8U, cv::Scalar(0)), 3).length, 0);
        QCOMPARE(LineEnds::spine(dot, 3).longest_leg, 0);
    }
};

QTEST_APPLESS_MAIN(TestLineEnds)
#include "tst_lineends.moc"
