#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/cropper.h"
#include "foundation/options.h"
#include "foundation/timeout.h"
#include "tests/fixtures/resetglobals.h"
#include "tests/fixtures/scans.h"

// Automatic crop detection on synthetic scans whose expected crop follows
// from the method: photos on light and dark beds, slides, document pages, the
// stops that keep the whole image, and the auto options.
class TestCropDetect : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void photo_on_light_bed();
    void photo_on_dark_bed();
    void strength_outside_table_is_clamped();
    void slide_strip();
    void slide_strip_weak_strength();
    void slide_with_nothing_found();
    void slide_search_positions_data();
    void slide_search_positions();
    void document_page();
    void blank_document_page();
    void deadline_before_document_detection();
    void stops_data();
    void stops();
    void detected_size_limit_data();
    void detected_size_limit();
    void auto_adjust_on_detected_photo();
    void auto_options_data();
    void auto_options();
    void force_size_data();
    void force_size();
    void is_uniform_data();
    void is_uniform();

private:
    QString detect(const QImage& scan, const QString& mode, const QString& before = QString());

    QTemporaryDir dir;
    int files = 0;
};

namespace {

QString text(int left, int top, int right, int bottom)
{
    return QString("%1;%2;%3;%4").arg(left).arg(top).arg(right - left + 1).arg(bottom - top + 1);
}

QString grown(const QRect& r, int by)
{
    return text(r.left() - by, r.top() - by, r.right() + by, r.bottom() + by);
}

// key=value pairs separated by "|".
void set_options(const QString& pairs)
{
    for (const QString& pair : pairs.split('|', Qt::SkipEmptyParts)) {
        const int eq = pair.indexOf('=');
        options.set(pair.left(eq), pair.mid(eq + 1));
    }
}

} // namespace

void TestCropDetect::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(dir.isValid());
}

void TestCropDetect::init()
{
    reset_globals();
}

QString TestCropDetect::detect(const QImage& scan, const QString& mode, const QString& before)
{
    const QString name = QString("scan%1").arg(++files);
    Cropper job;
    job.source = Scans::save(scan, dir.path(), name);
    job.target = dir.path() + "/work-" + name;
    job.crop = before;
    job.detect_crop(mode);
    return job.crop;
}

// The mask finds the photo's pixels; each side then steps out to the first
// line of plain bed, one pixel beyond the photo.
void TestCropDetect::photo_on_light_bed()
{
    QImage scan = Scans::bed({400, 300}, 235, 3);
    const QRect photo(80, 60, 200, 150);
    Scans::picture(scan, photo, 20, 180);
    QCOMPARE(detect(scan, "light"), grown(photo, 1));
    // Any mode but dark and document is the light variant.
    QCOMPARE(detect(scan, "other"), grown(photo, 1));
}

void TestCropDetect::photo_on_dark_bed()
{
    options.set("auto_slide", 0);
    QImage scan = Scans::bed({400, 300}, 12, 3);
    const QRect photo(90, 50, 220, 170);
    Scans::picture(scan, photo, 100, 230);
    QCOMPARE(detect(scan, "dark"), grown(photo, 1));
    // The light variant sees no photo on a dark bed.
    QCOMPARE(detect(scan, "light"), QString("0;0;400;300"));
}

void TestCropDetect::strength_outside_table_is_clamped()
{
    QImage scan = Scans::bed({400, 300}, 235, 3);
    const QRect photo(80, 60, 200, 150);
    Scans::picture(scan, photo, 20, 180);
    options.set("auto_strength", 9);
    QCOMPARE(detect(scan, "light"), grown(photo, 1));
    options.set("auto_strength", -3);
    QCOMPARE(detect(scan, "light"), grown(photo, 1));
}

// Three slides in a row on a black bed. Each search line first sees a slide
// in the block 2n = 14 further in, whose far column is 17 pixels ahead; the
// position recorded is n = 7 ahead, so every edge lies 10 pixels outside.
void TestCropDetect::slide_strip()
{
    QImage scan = Scans::bed({600, 300}, 8, 1);
    for (int i = 0; i < 3; ++i)
        Scans::picture(scan, QRect(60 + 180 * i, 60, 140, 180), 200, 240);
    QCOMPARE(detect(scan, "dark"), text(50, 50, 569, 249));
}

// Strength 1: 3 x 3 blocks, lines 6 apart, delta 2, level from the scan's own
// histogram (dark(0.05) + 4 = 11 on this bed of 8 +- 1). The block 2n = 4
// further in reaches the slide 5 pixels ahead; the position recorded is
// n = 2 ahead, 3 pixels outside the slide.
void TestCropDetect::slide_strip_weak_strength()
{
    options.set("auto_strength", 1);
    QImage scan = Scans::bed({600, 300}, 8, 1);
    for (int i = 0; i < 3; ++i)
        Scans::picture(scan, QRect(60 + 180 * i, 60, 140, 180), 200, 240);
    QCOMPARE(detect(scan, "dark"), text(57, 57, 562, 242));
}

void TestCropDetect::slide_with_nothing_found()
{
    QCOMPARE(detect(Scans::bed({300, 200}, 8, 1), "dark"), QString("0;0;300;200"));
}

// Bars on a black bed, one per search line of strength 4 (rows 3, 24, 45,
// ...; 7 x 7 blocks): a bar starting at x records x - 10 for the left edge,
// one ending at x records x + 10 for the right edge.
void TestCropDetect::slide_search_positions_data()
{
    QTest::addColumn<QVector<int>>("starts");   // per line: first bar column, -1 for none
    QTest::addColumn<QVector<int>>("ends");     // per line: last bar column
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");

    const QVector<int> none(10, -1);
    QTest::newRow("nothing found keeps the edges") << none << none << -7 << -7;
    QVector<int> one = none, one_end = none;
    one[3] = 70;
    one_end[3] = 150;
    QTest::newRow("one position") << one << one_end << 60 << 160;
    QVector<int> two_starts = none, two_ends = none;
    two_starts[1] = 60;
    two_starts[2] = 71;
    two_ends[1] = 120;
    two_ends[2] = 140;
    QTest::newRow("two positions are averaged") << two_starts << two_ends << 55 << 140;
    QVector<int> starts, ends;
    for (int k = 0; k < 10; ++k) {
        starts << 60 + 3 * k;
        ends << 139 - 3 * k;
    }
    // Positions 50, 53, ... 77: index 2 for the left edge; 122, 125, ... 149:
    // index 7 for the right edge.
    QTest::newRow("ten positions take the quantile") << starts << ends << 56 << 143;
    QVector<int> border = none;
    border[4] = 0;
    QVector<int> border_end = none;
    border_end[4] = 199;
    // The first block is already brighter than the level: its centre, 3.
    QTest::newRow("picture at the border") << border << border_end << 3 << 196;
}

void TestCropDetect::slide_search_positions()
{
    QFETCH(QVector<int>, starts);
    QFETCH(QVector<int>, ends);
    QFETCH(int, left);
    QFETCH(int, right);
    QImage scan = Scans::bed({200, 213}, 8);
    for (int k = 0; k < 10; ++k) {
        const int y = 3 + 21 * k;
        if (starts[k] >= 0)
            Scans::fill(scan, QRect(QPoint(starts[k], y - 3), QPoint(ends[k], y + 3)), 200);
    }
    Image grey;
    to_gray_image(grey, scan);
    int edge = -7;
    Cropper::do_scan(edge, grey, 'E');
    QCOMPARE(edge, left);
    edge = -7;
    Cropper::do_scan(edge, grey, 'W');
    QCOMPARE(edge, right);
}

// A page of text lines with a dark strip along the left side (the bed beyond
// the page), a short rule in the top band, a thin rule and a dot in the right
// band, and a mark cut by the top edge.
void TestCropDetect::document_page()
{
    QImage page = Scans::bed({800, 1000}, 253, 2);
    Scans::fill(page, QRect(2, 2, 70, 996), 20);        // edge strip, reaches past the band
    Scans::fill(page, QRect(150, 200, 400, 8), 30);     // text lines
    Scans::fill(page, QRect(150, 230, 350, 8), 30);
    Scans::fill(page, QRect(150, 260, 300, 8), 30);
    Scans::fill(page, QRect(300, 700, 100, 50), 40);    // picture block
    Scans::fill(page, QRect(200, 20, 150, 2), 30);      // rule in the top band
    Scans::fill(page, QRect(770, 300, 2, 150), 30);     // rule in the right band
    Scans::fill(page, QRect(760, 600, 8, 8), 30);       // dot in the right band
    Scans::fill(page, QRect(400, 0, 10, 10), 30);       // cut by the frame
    Scans::fill(page, QRect(100, 850, 4, 4), 30);       // 16 pixels: below the dot size
    QCOMPARE(detect(page, "document"), text(150, 200, 767, 749));
}

void TestCropDetect::blank_document_page()
{
    QCOMPARE(detect(Scans::bed({400, 500}, 253, 2), "document", "1;2;30;40"),
             QString("0;0;400;500"));
}

void TestCropDetect::deadline_before_document_detection()
{
    QImage page = Scans::bed({400, 500}, 253, 2);
    Scans::fill(page, QRect(100, 100, 200, 10), 30);
    sentineltimer.force();
    QCOMPARE(detect(page, "document", "1;2;30;40"), QString("1;2;30;40"));
    sentineltimer.disable();
    QCOMPARE(detect(page, "document", "1;2;30;40"), text(100, 100, 299, 109));
}

void TestCropDetect::stops_data()
{
    QTest::addColumn<QImage>("scan");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("expected");

    QImage light_bed = Scans::bed({200, 200}, 175, 5);
    Scans::picture(light_bed, QRect(50, 50, 100, 100), 200, 250);
    QTest::newRow("dark variant, bed too light") << light_bed << "dark" << "0;0;200;200";

    QImage grey_bed = Scans::bed({200, 200}, 150, 5);
    Scans::picture(grey_bed, QRect(50, 50, 100, 100), 200, 250);
    QTest::newRow("dark variant, bed just dark enough") << grey_bed << "dark"
                                                        << text(49, 49, 150, 150);

    QImage dark_bed = Scans::bed({200, 200}, 90, 3);
    Scans::picture(dark_bed, QRect(50, 50, 100, 100), 10, 60);
    QTest::newRow("light variant, bed too dark") << dark_bed << "light" << "0;0;200;200";

    QTest::newRow("nothing on the bed") << Scans::bed({400, 300}, 235, 3) << "light"
                                        << "0;0;400;300";

    QImage speck = Scans::bed({400, 300}, 235, 3);
    Scans::fill(speck, QRect(200, 150, 3, 3), 20);
    QTest::newRow("region below the minimum size") << speck << "light" << "0;0;400;300";

    QTest::newRow("7 pixels wide") << Scans::bed({7, 500}, 235) << "light" << "";
    QTest::newRow("7 pixels high, document") << Scans::bed({500, 7}, 235) << "document" << "";
    QTest::newRow("8 x 8 runs the method") << Scans::bed({8, 8}, 235) << "light" << "0;0;8;8";
}

void TestCropDetect::stops()
{
    QFETCH(QImage, scan);
    QFETCH(QString, mode);
    QFETCH(QString, expected);
    options.set("auto_slide", 0);
    QCOMPARE(detect(scan, mode, "1;2;30;40"), expected);
}

void TestCropDetect::detected_size_limit_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<QString>("expected");
    // A photo of side n is found with one pixel of bed on every side.
    QTest::newRow("9 x 9 becomes the crop") << 7 << text(199, 149, 207, 157);
    QTest::newRow("8 x 8 keeps the whole image") << 6 << "0;0;400;300";
}

void TestCropDetect::detected_size_limit()
{
    QFETCH(int, side);
    QFETCH(QString, expected);
    QImage scan = Scans::bed({400, 300}, 235, 3);
    Scans::fill(scan, QRect(200, 150, side, side), 40);
    QCOMPARE(detect(scan, "light"), expected);
}

void TestCropDetect::auto_adjust_on_detected_photo()
{
    options.set("auto_adjust", 1);
    options.set("auto_horizontaladjust", "5 px");
    options.set("auto_verticaladjust", "10 %");
    QImage scan = Scans::bed({400, 300}, 235, 3);
    const QRect photo(80, 60, 200, 150);
    Scans::picture(scan, photo, 20, 180);
    QCOMPARE(detect(scan, "light"), text(74, 29, 285, 240));
}

void TestCropDetect::auto_options_data()
{
    QTest::addColumn<QString>("settings");
    QTest::addColumn<QRect>("before");   // edges as left, top, right, bottom in a QRect's corners
    QTest::addColumn<QRect>("after");

    const auto edges = [](int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r, b)); };
    const QRect inside = edges(100, 100, 399, 399);

    QTest::newRow("nothing on") << "" << inside << inside;
    QTest::newRow("adjust grows")
        << "auto_adjust=1|auto_horizontaladjust=10 px|auto_verticaladjust=5 px" << inside
        << edges(90, 95, 409, 404);
    QTest::newRow("adjust shrinks by a share")
        << "auto_adjust=1|auto_horizontaladjust=-1 %|auto_verticaladjust=-10 px" << inside
        << edges(110, 110, 389, 389);
    QTest::newRow("adjust stays inside the image")
        << "auto_adjust=1|auto_horizontaladjust=50 px|auto_verticaladjust=50 px"
        << edges(5, 30, 990, 790) << edges(0, 0, 999, 799);
    QTest::newRow("adjust off ignores its amounts")
        << "auto_adjust=0|auto_horizontaladjust=50 px" << inside << inside;
    QTest::newRow("whole image skips adjust")
        << "auto_adjust=1|auto_horizontaladjust=-50 px|auto_verticaladjust=-50 px"
        << edges(0, 0, 999, 799) << edges(0, 0, 999, 799);
    QTest::newRow("limit by a share of the width")
        << "auto_limit=1|auto_depth=10 %" << edges(300, 50, 700, 500) << edges(100, 50, 899, 699);
    QTest::newRow("limit in pixels")
        << "auto_limit=1|auto_depth=20 px" << edges(10, 30, 985, 770) << edges(10, 20, 985, 779);
    QTest::newRow("reshape inside")
        << "auto_reshape=1|reshape_waspect=3|reshape_haspect=2|reshape_type=0"
        << edges(0, 0, 299, 299) << edges(0, 50, 299, 249);
    QTest::newRow("reshape outside")
        << "auto_reshape=1|reshape_waspect=3|reshape_haspect=2|reshape_type=1"
        << edges(0, 0, 299, 299) << edges(-75, 0, 374, 299);
    QTest::newRow("reshape outside widens a tall box")
        << "auto_reshape=1|reshape_waspect=1|reshape_haspect=2|reshape_type=1"
        << edges(100, 100, 199, 499) << edges(50, 100, 249, 499);
    QTest::newRow("reshape of a zero ratio ends at 8 wide")
        << "auto_reshape=1|reshape_waspect=0|reshape_type=0" << edges(0, 0, 299, 299)
        << edges(146, 0, 153, 299);
    QTest::newRow("adjust, limit and reshape in order")
        << "auto_adjust=1|auto_horizontaladjust=10 px|auto_verticaladjust=10 px"
           "|auto_limit=1|auto_depth=50 px|auto_reshape=1|reshape_waspect=1|reshape_haspect=1"
        << edges(100, 20, 850, 700) << edges(130, 10, 869, 749);

    const QString fixed = "auto_fixed=1|auto_width=200 px|auto_height=100 px|auto_anchor=";
    const QRect box = edges(100, 100, 499, 399);   // centre (299, 249)
    const QRect anchored[9] = {
        edges(100, 100, 299, 199), edges(199, 100, 398, 199), edges(300, 100, 499, 199),
        edges(100, 199, 299, 298), edges(199, 199, 398, 298), edges(300, 199, 499, 298),
        edges(100, 300, 299, 399), edges(199, 300, 398, 399), edges(300, 300, 499, 399),
    };
    for (int anchor = 0; anchor < 9; ++anchor)
        QTest::addRow("fixed size, anchor %d", anchor) << fixed + QString::number(anchor) << box
                                                       << anchored[anchor];
    QTest::newRow("fixed size, anchor 9 changes nothing") << fixed + "9" << box << box;
    QTest::newRow("fixed size also on the whole image")
        << fixed + "4" << edges(0, 0, 999, 799) << edges(399, 349, 598, 448);
    QTest::newRow("fixed size by share, nothing else applies")
        << "auto_fixed=1|auto_width=50 %|auto_height=50 %|auto_anchor=0|auto_adjust=1"
           "|auto_horizontaladjust=10 px|auto_limit=1|auto_depth=1 px"
        << box << edges(100, 100, 599, 499);
}

void TestCropDetect::auto_options()
{
    QFETCH(QString, settings);
    QFETCH(QRect, before);
    QFETCH(QRect, after);
    set_options(settings);
    const Image grey(1000, 800);
    int left = before.left();
    int top = before.top();
    int right = before.right();
    int bottom = before.bottom();
    Cropper::apply_auto_options(grey, left, top, right, bottom);
    QCOMPARE(QRect(QPoint(left, top), QPoint(right, bottom)), after);
}

void TestCropDetect::force_size_data()
{
    QTest::addColumn<QRect>("before");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<QRect>("after");
    const auto edges = [](int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r, b)); };

    QTest::newRow("anchor 8 keeps right and bottom")
        << edges(10, 20, 109, 219) << 50 << 60 << 8 << edges(60, 160, 109, 219);
    QTest::newRow("anchor 4 moves an unchanged height by rounding")
        << edges(0, 0, 99, 99) << 50 << 100 << 4 << edges(24, -1, 73, 98);
    QTest::newRow("right size is never moved") << edges(0, 0, 99, 99) << 100 << 100 << 4
                                               << edges(0, 0, 99, 99);
    QTest::newRow("anchor -1 changes nothing") << edges(0, 0, 99, 99) << 50 << 50 << -1
                                               << edges(0, 0, 99, 99);
    QTest::newRow("anchor 2 grows to the left") << edges(100, 0, 199, 99) << 300 << 100 << 2
                                                << edges(-100, 0, 199, 99);
    QTest::newRow("sizes past the integer range saturate")
        << edges(100, 0, 199, 99) << INT_MAX << 100 << 0 << edges(100, 0, INT_MAX, 99);
}

void TestCropDetect::force_size()
{
    QFETCH(QRect, before);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, anchor);
    QFETCH(QRect, after);
    int left = before.left();
    int top = before.top();
    int right = before.right();
    int bottom = before.bottom();
    Cropper::force_size(left, top, right, bottom, width, height, anchor);
    QCOMPARE(QRect(QPoint(left, top), QPoint(right, bottom)), after);
}

void TestCropDetect::is_uniform_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("spread");
    QTest::addColumn<int>("bed");
    QTest::addColumn<bool>("uniform");
    QTest::newRow("bed at the level") << 200 << 3 << 200 << true;
    QTest::newRow("bed 30 off the level") << 230 << 0 << 200 << true;
    QTest::newRow("bed 31 off the level") << 231 << 0 << 200 << false;
    QTest::newRow("bed spread over 30 levels") << 200 << 15 << 200 << false;
}

void TestCropDetect::is_uniform()
{
    QFETCH(int, level);
    QFETCH(int, spread);
    QFETCH(int, bed);
    QFETCH(bool, uniform);
    const QImage scan = Scans::bed({100, 60}, bed, spread, 7);
    Image grey;
    to_gray_image(grey, scan);
    // A column, a row, and a rectangle reaching past the image (clamped).
    QCOMPARE(Cropper::is_uniform(grey, 50, 0, 50, 59, level, 4), uniform);
    QCOMPARE(Cropper::is_uniform(grey, 0, 30, 99, 30, level, 4), uniform);
    QCOMPARE(Cropper::is_uniform(grey, -10, -10, 120, 80, level, 4), uniform);
}

QTEST_GUILESS_MAIN(TestCropDetect)
#include "tst_cropdetect.moc"
