/*
 * Checks region finding and flood erasing on small made-up images whose answers can be worked out
 * by hand. Most tests draw rectangles of ones with mask(), pass the image to a BlobSet and then
 * read both the blobs and the pixels, since a scan relabels the image it is given. For that reason
 * a test that scans several times builds a new mask for each scan. Two tests use seeded random
 * pixels instead, one with OpenCV as the judge and one with sizes down to a single pixel. The
 * flood tests read the erased list of a FloodFiller, which starts afresh with each erase.
 */
#include <algorithm>
#include <random>
#include <set>
#include <tuple>

#include <QtTest>

#include <opencv2/imgproc.hpp>

#include "engine/blobset.h"
#include "engine/floodfiller.h"
#include "engine/histogram.h"

namespace {

// A mask of w x h with the given inclusive rectangles set to 1.
Image mask(int w, int h, std::initializer_list<std::array<int, 4>> rects)
{
    // Both corners belong to the rectangle, so {3, 2, 3, 2} is one pixel. An empty list gives an
    // all-zero image, used below as a canvas to draw on.
    Image img(w, h);
    img.fill(0);
    for (const auto& r : rects)
        img.fill(r[0], r[1], r[2], r[3], 1);
    return img;
}

int count_value(const Image& img, uchar v)
{
    return int(Histogram(img, nullptr).bins[v]);
}

using Box = std::tuple<int, int, int, int>;

} // namespace

class TestRegions : public QObject {
    Q_OBJECT

private slots:
    void point_distance()
    {
        // A 3-4-5 triangle: the differences are 3 and 4, so the root is exactly 5 and the float
        // comparison needs no tolerance.
        QCOMPARE(Point(1, 2).distance_to(Point(4, 6)), 5.0f);
        QCOMPARE(Point().x, 0);
    }

    void single_pixel()
    {
        Image img = mask(7, 7, {{3, 2, 3, 2}});
        BlobSet set(img);
        QCOMPARE(set.count(), 1);
        const Blob* b = set[0];
        QCOMPARE(b->area, 1);
        // The perimeter matches a count of outer pixel edges: 4 for one pixel here, 8 for the two
        // by two square below.
        QCOMPARE(b->perimeter, 4);
        QCOMPARE(b->diagonal, 1);
        QCOMPARE(b->centre, Point(3, 2));
        QCOMPARE(std::make_tuple(b->left, b->top, b->right, b->bottom), std::make_tuple(3, 2, 3, 2));
        QCOMPARE(int(b->contour.size()), 1);
        QCOMPARE(b->flag, 1);
        // A lone pixel is all outline, so it carries the outline label 2.
        QCOMPARE(int(*img.pointer(3, 2)), 2);
    }

    void two_by_two_square()
    {
        Image img = mask(8, 8, {{3, 3, 4, 4}});
        BlobSet set(img);
        QCOMPARE(set.count(), 1);
        const Blob* b = set[0];
        QCOMPARE(b->area, 4);
        QCOMPARE(b->perimeter, 8);
        QCOMPARE(b->diagonal, 2);
        // The middle of 3 and 4 is 3.5, which comes out as 3 in whole coordinates.
        QCOMPARE(b->centre, Point(3, 3));
        QCOMPARE(b->contour.front(), Point(3, 3));
    }

    void filled_rectangle_and_labels()
    {
        Image img = mask(12, 10, {{2, 3, 8, 7}});
        BlobSet set(img);
        QCOMPARE(set.count(), 1);
        const Blob* b = set[0];
        QCOMPARE(b->area, 7 * 5);
        QCOMPARE(b->width(), 7);
        QCOMPARE(b->height(), 5);
        // For a region 7 wide and 5 high the extent is the longer side.
        QCOMPARE(b->extent(), 7);
        // The outline is labelled 2, the inside stays 1.
        QCOMPARE(count_value(img, 2), 2 * 7 + 2 * 3);
        // The 20 outline pixels and these 15 add up to the area of 35, so labelling has neither
        // lost nor added a pixel.
        QCOMPARE(count_value(img, 1), 5 * 3);
        QCOMPARE(int(*img.pointer(5, 5)), 1);
        QCOMPARE(int(*img.pointer(2, 5)), 2);
    }

    void corner_touching_pixels_are_one_region()
    {
        // The three pixels form a V and meet only at corners. If only shared edges joined pixels,
        // this would give three regions.
        Image img = mask(8, 8, {{2, 2, 2, 2}, {3, 3, 3, 3}, {4, 2, 4, 2}});
        BlobSet set(img);
        QCOMPARE(set.count(), 1);
        QCOMPARE(set[0]->width(), 3);
    }

    void border_pixels_are_cleared()
    {
        // A line on the border vanishes; a block touching it loses its border row.
        Image img = mask(10, 10, {{0, 2, 0, 8}, {4, 0, 6, 3}});
        BlobSet set(img);
        QCOMPARE(set.count(), 1);
        QCOMPARE(set[0]->top, 1);
        // The block covers rows 0 to 3; without row 0 it is 3 columns by 3 rows.
        QCOMPARE(set[0]->area, 3 * 3);
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(int(*img.pointer(i, 0)), 0);
            QCOMPARE(int(*img.pointer(0, i)), 0);
            QCOMPARE(int(*img.pointer(9, i)), 0);
            QCOMPARE(int(*img.pointer(i, 9)), 0);
        }
    }

    void limits_reject_but_still_label()
    {
        Image img = mask(10, 10, {{2, 2, 4, 4}});
        BlobSet set;
        // The square has area 9, one below the limit. It is not counted, yet its 8 outline pixels
        // are still set to 2.
        set.min_area = 10;
        QCOMPARE(set.scan(img), 0);
        QCOMPARE(count_value(img, 2), 8);

        Image again = mask(10, 10, {{2, 2, 4, 4}});
        BlobSet upper;
        // An area of 9 passes this limit, so the rejection must come from the perimeter limit.
        upper.max_area = 9;
        upper.max_perimeter = 7;
        QCOMPARE(upper.scan(again), 0);
        Image third = mask(10, 10, {{2, 2, 4, 4}});
        BlobSet both;
        // Both limits are inclusive: area 9 passes a minimum and a maximum of 9.
        both.min_area = 9;
        both.max_area = 9;
        QCOMPARE(both.scan(third), 1);
    }

    void ring_counts_hole_in_area()
    {
        Image img = mask(12, 12, {{2, 2, 8, 8}});
        img.fill(4, 4, 6, 6, 0);
        BlobSet set(img);
        QCOMPARE(set.count(), 1);
        // The ring has 49 - 9 = 40 set pixels, but the area counts all that the outline encloses,
        // so the 7 by 7 square gives 49.
        QCOMPARE(set[0]->area, 49);
    }

    void region_inside_a_hole_is_its_own()
    {
        Image img = mask(16, 16, {{2, 2, 12, 12}});
        img.fill(4, 4, 10, 10, 0);
        img.fill(6, 6, 8, 8, 1);
        BlobSet set(img);
        QCOMPARE(set.count(), 2);
        // Sorting puts the largest first, so the checks below do not depend on the order in which
        // the scan found the ring and the square in its hole.
        set.sort_on_area();
        QCOMPARE(set[0]->area, 121);
        QCOMPARE(set[1]->area, 9);
        QCOMPARE(set[1]->left, 6);
    }

    void regions_match_connected_components()
    {
        // Sparse noise: every 8-connected component is one region with the
        // same bounds; OpenCV serves as the reference.
        std::mt19937 rng(7);
        for (int round = 0; round < 4; ++round) {
            // Sizes grow from 61 x 47 to 112 x 80 while the density rises from 0.18 to 0.42, so
            // later rounds have larger and more tangled regions.
            const int w = 61 + round * 17, h = 47 + round * 11;
            Image img(w, h);
            std::bernoulli_distribution on(0.18 + 0.08 * round);
            for (int i = 0; i < img.size; ++i)
                img.data[i] = on(rng) ? 1 : 0;
            // The scan clears the border itself. Clearing it here first gives OpenCV the same
            // pixels to work on.
            img.fill_sides(1, 0);
            cv::Mat labels, stats, centroids;
            // The matrix shares the image's memory, so OpenCV has to run before the BlobSet below
            // changes the labels in it.
            const cv::Mat m(h, w, CV_8UC1, img.data);
            const int n = cv::connectedComponentsWithStats(m.clone(), labels, stats, centroids, 8);
            // Multisets ignore the order of discovery but keep repeats, so a region reported twice
            // would still show.
            std::multiset<Box> expected;
            // Label 0 is the background, hence the start at 1 and the n - 1 regions expected.
            for (int i = 1; i < n; ++i) {
                const int l = stats.at<int>(i, cv::CC_STAT_LEFT);
                const int t = stats.at<int>(i, cv::CC_STAT_TOP);
                // OpenCV gives a width, a blob its last column: left 5 and width 3 become right 7.
                expected.insert(Box(l, t, l + stats.at<int>(i, cv::CC_STAT_WIDTH) - 1,
                                    t + stats.at<int>(i, cv::CC_STAT_HEIGHT) - 1));
            }
            BlobSet set(img);
            std::multiset<Box> found;
            for (int i = 0; i < set.count(); ++i) {
                const Blob* b = set[i];
                found.insert(Box(b->left, b->top, b->right, b->bottom));
                for (const Point& p : b->contour)
                    QCOMPARE(int(*img.pointer(p.x, p.y)), 2);
                QVERIFY(b->area >= 1);
            }
            QCOMPARE(set.count(), n - 1);
            QVERIFY(found == expected);
        }
    }

    void scan_survives_any_values()
    {
        // Arbitrary bytes, degenerate sizes: the scan ends and stays inside.
        std::mt19937 rng(3);
        // Values up to 3 include 2, the label the scan itself writes, so the input can look half
        // scanned already.
        std::uniform_int_distribution<int> byte(0, 3);
        for (int w : {1, 2, 3, 40}) {
            for (int h : {1, 2, 3, 30}) {
                Image img(w, h);
                for (int i = 0; i < img.size; ++i)
                    img.data[i] = uchar(byte(rng));
                BlobSet set(img);
                for (int i = 0; i < set.count(); ++i) {
                    // At width 1 or 2 no blob can meet this, so such images must yield none. The
                    // same goes for the height.
                    QVERIFY(set[i]->left >= 1 && set[i]->right <= w - 2);
                    QVERIFY(set[i]->top >= 1 && set[i]->bottom <= h - 2);
                }
            }
        }
        BlobSet none;
        QCOMPARE(none.scan(nullptr, 10, 10), 0);
    }

    void bounds_flags_and_aspect()
    {
        BlobSet empty;
        int l, t, r, b;
        empty.get_bounds(l, t, r, b);
        // With no blobs the starting values come back: left and top huge, right and bottom 0, so
        // left greater than right means empty.
        QCOMPARE(std::make_tuple(l, t, r, b), std::make_tuple(1000000, 1000000, 0, 0));

        Image img = mask(80, 50, {{2, 2, 31, 11}, {40, 2, 49, 31}, {60, 40, 60, 40}});
        BlobSet set(img);
        QCOMPARE(set.count(), 3);
        set.get_bounds(l, t, r, b);
        QCOMPARE(std::make_tuple(l, t, r, b), std::make_tuple(2, 2, 60, 40));
        QCOMPARE(set[0]->aspect(), 3.0);
        QCOMPARE(set[1]->aspect(), 10.0 / 30.0);

        set.set_flags(0);
        set[0]->flag = 1;
        set[2]->flag = 1;
        // Blobs whose flag equals the argument go, here the middle one. The others keep their
        // order and close the gap.
        set.delete_blobs(0);
        QCOMPARE(set.count(), 2);
        QCOMPARE(set[0]->left, 2);
        QCOMPARE(set[1]->left, 60);
    }

    void touches_frame()
    {
        // A scan clears the outermost pixels, so touching starts one pixel further in: at 1 on the
        // left or top, and at 18 on the right for a width of 20.
        const Image img(20, 10);
        Blob b;
        b.left = 2;
        b.top = 2;
        b.right = 17;
        b.bottom = 7;
        QVERIFY(!b.touches_frame(img));
        b.right = 18;
        QVERIFY(b.touches_frame(img));
        b.right = 17;
        b.top = 1;
        QVERIFY(b.touches_frame(img));
    }

    void mark_area_fills_region()
    {
        Image img = mask(12, 12, {{2, 2, 8, 8}});
        img.fill(4, 4, 6, 6, 0);
        BlobSet set(img);
        Image out = mask(12, 12, {});
        set[0]->mark_area(out, 1);
        // The hole is filled as well, in line with the area of 49 the blob reports.
        QCOMPARE(count_value(out, 1), 49);
        QCOMPARE(count_value(out, 3), 0);
    }

    void flood_erase()
    {
        // Zero seed erases nothing.
        Image img = mask(10, 10, {{2, 2, 2, 2}, {3, 3, 3, 3}, {4, 4, 4, 4}, {7, 2, 7, 2}});
        FloodFiller filler(img);
        filler.erase(5, 2);
        QVERIFY(filler.erased.empty());
        // A diagonal chain goes entirely; the separate pixel stays.
        filler.erase(Point(3, 3));
        QCOMPARE(int(filler.erased.size()), 3);
        QCOMPARE(count_value(img, 1), 1);
        Image painted = mask(10, 10, {});
        // The erased list points into the first image, yet the same positions are painted in
        // another one; both are 10 by 10.
        filler.draw(painted, 255);
        QCOMPARE(count_value(painted, 255), 3);
        QCOMPARE(int(*painted.pointer(4, 4)), 255);
        // Outside the image: nothing.
        filler.erase(-4, 50);
        QVERIFY(filler.erased.empty());
    }

    void flood_erase_queues_each_pixel_once()
    {
        // A solid block: each pixel is recorded once, the border is cleared first.
        Image img(40, 30);
        img.fill(1);
        FloodFiller filler(img);
        filler.erase(20, 15);
        QCOMPARE(int(filler.erased.size()), 38 * 28);
        // A set of addresses collapses repeats, so an equal size proves that none of the 1064
        // pixels was recorded twice.
        std::set<uchar*> unique(filler.erased.begin(), filler.erased.end());
        QCOMPARE(int(unique.size()), 38 * 28);
        // The cleared border is missing from the erased list but is zero too, so all 1200 pixels
        // count.
        QCOMPARE(count_value(img, 0), 40 * 30);
    }
};

QTEST_GUILESS_MAIN(TestRegions)
#include "tst_regions.moc"
