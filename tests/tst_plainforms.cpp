// The region scan, the mass fill, the slide search, thresholds and
// histograms take short cuts (jumps between start pixels, bit rows, row
// bands, prefix sums). Each must give exactly what the plain pixel-by-pixel
// form gives; the plain forms are written out here as the oracle and both
// run on many random masks and images, small and large enough for bands.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <QtTest>

#include "engine/blobset.h"
#include "engine/cropper.h"
#include "engine/floodfiller.h"
#include "engine/histogram.h"
#include "foundation/options.h"
#include "tests/fixtures/resetglobals.h"

namespace {

// One traced region. right and bottom are the last pixels inside it, not one past them, and
// contour keeps the order of the walk.
struct PlainBlob {
    int area = 0;
    int perimeter = 0;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    Point centre;
    std::vector<Point> contour;
};

// The contour walk one step at a time, as described for the regions.
bool plain_trace(uchar* data, int w, int h, int x0, int y0, PlainBlob& blob)
{
    // Directions are 0 up, 1 right, 2 down and 3 left. The walk keeps background on its right
    // hand: it tries the pixel diagonally ahead on that side and turns right if it goes there,
    // then the pixel straight ahead, and otherwise turns left on the spot. The pixel directly to
    // the right needs no test, as the previous step has already found it empty.
    static const int a_dx[4] = {1, 1, -1, -1};
    static const int a_dy[4] = {-1, 1, 1, -1};
    static const int b_dx[4] = {0, 1, 0, -1};
    static const int b_dy[4] = {-1, 0, 1, 0};
    static const int after_a[4] = {1, 2, 3, 0};
    static const int after_turn[4] = {3, 0, 1, 2};
    blob = PlainBlob();
    int minx = x0, maxx = x0, maxy = y0;
    qint64 sum_x = 0, sum_y = 0, area = 0, steps = 0;
    int x = x0, y = y0, dir = 3;
    bool skip = false;
    // A walk passes at most four sides of each pixel, so this bound is reached only if it fails to
    // close.
    const qint64 limit = 4 * qint64(w) * h + 8;
    for (;;) {
        // Going above the start row means that the start was not the top of its region, so the
        // region is given up. Pixels marked so far keep their 2, and the label comparison includes
        // them.
        if (y < y0 || steps >= limit)
            return false;
        ++steps;
        // Adds up top edges while going left and bottom edges while going right, so the total is
        // minus the enclosed area, holes included. A single pixel in row 5 gives 5 - 6 = -1, hence
        // area 1, and takes four steps, hence perimeter 4.
        if (dir == 1)
            area -= y + 1;
        else if (dir == 3)
            area += y;
        uchar* p = data + qptrdiff(y) * w + x;
        // A turn on the spot visits the same pixel again, so it counts as a step but is not
        // recorded twice. A pixel passed in both directions, as on a one pixel wide line, does
        // enter the contour twice.
        if (!skip) {
            minx = std::min(minx, x);
            maxx = std::max(maxx, x);
            maxy = std::max(maxy, y);
            sum_x += x;
            sum_y += y;
            *p = 2;
            blob.contour.emplace_back(x, y);
        }
        skip = false;
        // There is no bounds check: plain_scan() has zeroed the border, so a set pixel always has
        // all its neighbours inside the image.
        if (p[a_dy[dir] * w + a_dx[dir]] != 0) {
            x += a_dx[dir];
            y += a_dy[dir];
            dir = after_a[dir];
        } else if (p[b_dy[dir] * w + b_dx[dir]] != 0) {
            x += b_dx[dir];
            y += b_dy[dir];
            // Coming straight back to the start must not add it to the contour a second time.
            skip = x == x0 && y == y0;
        } else {
            dir = after_turn[dir];
            skip = true;
        }
        // The direction has to match too, because a region that is narrow at its start can pass
        // that pixel before the walk is complete.
        if (x == x0 && y == y0 && dir == 3)
            break;
    }
    blob.area = int(std::min<qint64>(std::abs(area), 0x7fffffff));
    blob.perimeter = int(steps);
    blob.left = minx;
    blob.right = maxx;
    blob.top = y0;
    blob.bottom = maxy;
    const qint64 n = qint64(blob.contour.size());
    // The mean of the contour points, not of the filled area, cut to whole pixels. The first step
    // always records a point, so n is never zero.
    blob.centre = Point(int(sum_x / n), int(sum_y / n));
    return true;
}

// The scan's walk pixel by pixel.
std::vector<PlainBlob> plain_scan(Image& img, int min_area)
{
    const int w = img.width;
    const int h = img.height;
    uchar* data = img.data;
    // A zero border keeps the contour walk inside the image and separates the end of one row from
    // the start of the next, so the scan below can use a single running index.
    for (int y = 0; y < h; ++y)
        data[qptrdiff(y) * w] = data[qptrdiff(y) * w + w - 1] = 0;
    std::fill(data, data + w, uchar(0));
    std::fill(data + qptrdiff(h - 1) * w, data + qptrdiff(h) * w, uchar(0));
    std::vector<PlainBlob> found;
    if (w < 3 || h < 3)
        return found;
    const qptrdiff end = qptrdiff(h - 1) * w;
    qptrdiff i = w;
    while (i < end) {
        if (data[i] == 0) {
            ++i;
            continue;
        }
        // A value above 1 is a contour already walked, or was in the mask from the start. The rest
        // of this run is passed over up to its next zero.
        if (data[i] > 1) {
            while (i < end && data[i] != 0)
                ++i;
            ++i;
            continue;
        }
        // Looks along the run for a pixel that can start a region: its value is exactly 1 and the
        // three pixels above it are empty.
        while (i < end && data[i] != 0) {
            if (data[i] == 1 && data[i - w - 1] == 0 && data[i - w] == 0 && data[i - w + 1] == 0)
                break;
            ++i;
        }
        if (i >= end)
            break;
        if (data[i] == 0) {
            ++i;
            continue;
        }
        // Looks ahead in the same run. If a value above 1 comes before the next zero, as in 1 1 2,
        // the run is not traced and the scan goes on behind that pixel.
        qptrdiff j = i;
        while (data[j] != 0 && data[j] <= 1)
            ++j;
        if (data[j] > 1) {
            i = j + 1;
            continue;
        }
        PlainBlob blob;
        // The walk marks its contour even if the region is then dropped for being too small, so
        // labels do not depend on min_area.
        if (plain_trace(data, w, h, int(i % w), int(i / w), blob) && blob.area >= min_area)
            found.push_back(blob);
        ++i;
    }
    return found;
}

// The slide search of one side with block means read from the image.
int plain_side(const Image& grey, char direction, double quantile, int n, int delta, int level,
               int edge)
{
    // S and N move through the rows, E and W through the columns; S and E start at index 0, the
    // other two at the far end.
    const bool columns = direction == 'S' || direction == 'N';
    const bool forward = direction == 'S' || direction == 'E';
    const int length = columns ? grey.height : grey.width;
    const int across = columns ? grey.width : grey.height;
    // Makes the block side odd so that it has a middle pixel: 2 becomes 3, 4 becomes 5 and 7 stays
    // 7.
    const int side = n | 1;
    const int reach = side / 2;
    // With no room for a single block the caller's value is returned unchanged.
    if (length < side || across < side)
        return edge;
    // The search covers the first 40 percent of the length, counted from the side it starts at.
    const int depth = int(length * 0.4);
    const int step = forward ? 1 : -1;
    const int first = forward ? n / 2 : length - 1 - n / 2;
    const int limit = forward ? depth : length - 1 - depth;
    std::vector<int> found;
    // Search lines lie three block sizes apart: for n = 2 they are 1, 7, 13 and so on.
    for (int line = n / 2; line < across - n / 2; line += 3 * n) {
        const auto mean = [&](int at) {
            // Near the ends the block is moved inwards instead of being cut, so the mean is always
            // over side * side pixels. The look ahead below can ask for such positions.
            at = std::max(reach, std::min(length - 1 - reach, at));
            int total = 0;
            for (int a = at - reach; a <= at + reach; ++a)
                for (int k = line - reach; k <= line + reach; ++k)
                    total += columns ? *grey.pointer(k, a) : *grey.pointer(a, k);
            return total / (side * side);
        };
        for (int p = first; forward ? p < limit : p > limit; p += step) {
            const int v = mean(p);
            // A block already brighter than level puts the edge right here. Otherwise the block 2
            // * n further on is compared, and a rise of more than delta puts the edge halfway:
            // with n = 7, delta = 20 and means of 12 at 3 and 40 at 17, the edge is 10.
            if (v > level) {
                found.push_back(p);
                break;
            }
            if (v + delta < mean(p + 2 * n * step)) {
                found.push_back(p + n * step);
                break;
            }
        }
    }
    const int k = int(found.size());
    if (k == 0)
        return edge;
    if (k == 1)
        return found[0];
    if (k == 2)
        return (found[0] + found[1]) / 2;
    // From three finds on a quantile is taken, counted from the side where the search began. Ten
    // finds at 0.25 give index 2 going forward and index 7 going backward.
    std::sort(found.begin(), found.end());
    return found[size_t(forward ? int(k * quantile) : int(k * (1 - quantile)))];
}

// A random mask: noise of a random density, blocks, or noise with some
// values above 1.
Image random_mask(std::mt19937& rng, int w, int h)
{
    Image img(w, h);
    std::uniform_real_distribution<double> u(0, 1);
    const int kind = int(rng() % 4);
    const double density = u(rng);
    for (int i = 0; i < img.size; ++i) {
        const int x = i % w;
        const int y = i / w;
        double p = density;
        // Kind 1 makes blocks of 7 x 5 pixels with a little noise in and around them; the other
        // kinds use the same density all over.
        if (kind == 1)
            p = (x / 7 + y / 5) % 3 == 0 ? 0.97 : 0.03;
        uchar v = u(rng) < p ? 1 : 0;
        if (kind == 2 && v && u(rng) < 0.1)
            v = uchar(2 + rng() % 254);
        // Kind 3 has no pixel equal to 1, so the scan can find no start in it.
        if (kind == 3 && v)
            v = 255;
        img.data[i] = v;
    }
    return img;
}

// The small sizes begin at 1 x 1, so images too small to have an inside are tested as well.
QSize random_size(std::mt19937& rng, int round)
{
    // Every 75th image is just large enough for the work to run in row bands.
    if (round % 75 == 0)
        return QSize(1100 + int(rng() % 100), 960 + int(rng() % 40));
    return QSize(1 + int(rng() % 220), 1 + int(rng() % 120));
}

} // namespace

class TestPlainForms : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Sends Qt's standard paths to test locations, away from the user's own files.
        QStandardPaths::setTestModeEnabled(true);
    }

    void init() { reset_globals(); }

    void scan_matches_the_pixel_walk()
    {
        // A fixed seed repeats the same rounds on the next run, so the round number in a failure
        // message is enough to find the case again.
        std::mt19937 rng(20240611);
        for (int round = 0; round < 300; ++round) {
            const QSize size = random_size(rng, round);
            Image fast = random_mask(rng, size.width(), size.height());
            // Taken before either scan runs, since both write into their mask.
            Image plain = fast;
            // With 2 or 3 single pixels are dropped, with 0 or 1 they are kept.
            const int min_area = int(rng() % 4);
            BlobSet set;
            set.min_area = min_area;
            set.scan(fast);
            const std::vector<PlainBlob> expected = plain_scan(plain, min_area);
            QVERIFY2(std::memcmp(fast.data, plain.data, size_t(std::max(fast.size, 0))) == 0,
                     qPrintable(QString("labels differ in round %1").arg(round)));
            // Regions are compared by index, so the fast scan must also find them in the same
            // order.
            QCOMPARE(set.count(), int(expected.size()));
            for (int i = 0; i < set.count(); ++i) {
                const Blob& b = *set[i];
                const PlainBlob& e = expected[size_t(i)];
                QCOMPARE(b.area, e.area);
                QCOMPARE(b.perimeter, e.perimeter);
                QCOMPARE(std::make_tuple(b.left, b.top, b.right, b.bottom),
                         std::make_tuple(e.left, e.top, e.right, e.bottom));
                QCOMPARE(b.centre, e.centre);
                // The contours must agree point by point, including where they start and which way
                // they run.
                QVERIFY(b.contour == e.contour);
            }
        }
    }

    void mass_fill_matches_erase_then_draw()
    {
        std::mt19937 rng(77);
        for (int round = 0; round < 300; ++round) {
            const QSize size = random_size(rng, round);
            Image fast = random_mask(rng, size.width(), size.height());
            Image plain = fast;
            Image painted_fast(fast.width, fast.height);
            // Random contents reveal a pixel painted by mistake as well as one that was missed.
            for (int i = 0; i < painted_fast.size; ++i)
                painted_fast.data[i] = uchar(rng());
            Image painted_plain = painted_fast;
            FloodFiller fast_filler(fast);
            FloodFiller plain_filler(plain);
            // All four fills work on the same mask, so later ones may start where an earlier one
            // has already erased.
            for (int seed = 0; seed < 4; ++seed) {
                const Point p(int(rng() % uint(fast.width)), int(rng() % uint(fast.height)));
                fast_filler.erase_and_draw(p, painted_fast, 255);
                // draw() paints what erase() has just collected, so the order matters. The
                // combined call must leave the same mask and painting, and its own erased list
                // empty.
                plain_filler.erase(p);
                plain_filler.draw(painted_plain, 255);
                QVERIFY(fast_filler.erased.empty());
                QVERIFY2(std::memcmp(fast.data, plain.data, size_t(std::max(fast.size, 0))) == 0
                             && std::memcmp(painted_fast.data, painted_plain.data,
                                            size_t(std::max(fast.size, 0)))
                                 == 0,
                         qPrintable(QString("fill differs in round %1").arg(round)));
            }
        }
    }

    void slide_search_matches_block_means()
    {
        std::mt19937 rng(5);
        for (int round = 0; round < 81; ++round) {
            const QSize size = random_size(rng, round);
            const int w = size.width();
            const int h = size.height();
            Image grey(w, h);
            // A dark, slightly noisy ground with values up to 66, on which up to three even
            // rectangles are laid.
            const int bed = int(rng() % 60);
            for (int i = 0; i < grey.size; ++i)
                grey.data[i] = uchar(bed + int(rng() % 8));
            for (int r = int(rng() % 4); r > 0; --r) {
                const int x0 = int(rng() % uint(w));
                const int y0 = int(rng() % uint(h));
                const int level = int(rng() % 236);
                grey.fill(x0, y0, x0 + int(rng() % uint(w)), y0 + int(rng() % uint(h)),
                          uchar(level));
            }
            for (const int s : {1, 3, 4, 5}) {
                options.set("auto_strength", s);
                struct Row {
                    double q;
                    int n, delta, level;
                };
                const Histogram all(grey, nullptr);
                // The values that go with each strength. For 1 and 3 the level follows the
                // darkness of the image itself; for 4 and 5 it is fixed.
                const Row row = s == 1 ? Row{0.01, 2, 2, all.dark(0.05) + 4}
                    : s == 3           ? Row{0.1, 4, 6, all.dark(0.1) + 4}
                    : s == 4           ? Row{0.25, 7, 20, 50}
                                       : Row{0.25, 7, 25, 55};
                for (const char d : {'E', 'S', 'W', 'N'}) {
                    // No search result equals -7, so finding it afterwards means that no edge was
                    // found and the value was left alone.
                    int edge = -7;
                    Cropper::do_scan(edge, grey, d);
                    QCOMPARE(edge, plain_side(grey, d, row.q, row.n, row.delta, row.level, -7));
                }
            }
        }
    }

    void threshold_and_histograms_match_plain_counts()
    {
        std::mt19937 rng(11);
        Image img(1300, 1000);
        for (int i = 0; i < img.size; ++i)
            img.data[i] = uchar(rng() % 256);
        Image out(img.width, img.height);
        out.threshold(img.data, 100, 7, 9);
        Image in_place = img;
        in_place.threshold(100, 7, 9);
        // The limit itself belongs to the upper group: 99 becomes 7 and 100 becomes 9.
        for (int i = 0; i < img.size; ++i)
            QCOMPARE(int(out.data[i]), img.data[i] < 100 ? 7 : 9);
        QVERIFY(std::memcmp(out.data, in_place.data, size_t(img.size)) == 0);

        // Both corners belong to the rectangle, which is therefore 1174 x 853 pixels; none of its
        // sides touches the image border.
        const int x1 = 37, y1 = 51, x2 = 1210, y2 = 903;
        qint64 inside[256] = {};
        qint64 outside[256] = {};
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                const bool in = x >= x1 && x <= x2 && y >= y1 && y <= y2;
                ++(in ? inside : outside)[*img.pointer(x, y)];
            }
        // The last argument chooses between the pixels inside the rectangle and those outside.
        // Together they must give the histogram of the whole image.
        const Histogram hin(img, x1, y1, x2, y2, true);
        const Histogram hout(img, x1, y1, x2, y2, false);
        const Histogram hall(img, nullptr);
        for (int v = 0; v < 256; ++v) {
            QCOMPARE(hin.bins[v], inside[v]);
            QCOMPARE(hout.bins[v], outside[v]);
            QCOMPARE(hall.bins[v], inside[v] + outside[v]);
        }
    }
};

// Nothing here needs a window, so the tests run without a display.
QTEST_GUILESS_MAIN(TestPlainForms)
#include "tst_plainforms.moc"
