#include <QFontDatabase>
#include <QPainter>
#include <QtTest>

#include "engine/cropper.h"
#include "engine/image.h"
#include "foundation/options.h"
#include "foundation/utility.h"
#include "tests/fixtures/resetglobals.h"
#include "tests/fixtures/scans.h"

// Document crop detection on clean pages drawn here: anti-aliased text in
// dark grey, flat grey marks, a grey page number under black text. The crop
// must take in all of each page's ink, whatever its grey. And on the
// fixtures' small pages, the crops and painted-out masses that the detection
// found when it still traced every outline.
class TestDocumentCrop : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void crop_holds_all_ink_data();
    void crop_holds_all_ink();
    void fixture_pages_data();
    void fixture_pages();
};

namespace {

const QString serif_file = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";
QString serif_family;

const int text_lines = 61;

// Words of a made-up text, so that lines have the ragged ends and the
// spread of letter shapes of real ones.
QString line_of_text(int line, int width, const QFontMetrics& metrics)
{
    static const char* const words[] = {
        "the",     "scanner", "quietly",   "returned", "of",    "a",       "page",  "margin",
        "whose",   "letters", "Hampshire", "by",       "and",   "figures", "were",  "drawn",
        "under",   "gravel",  "judgement", "in",       "xylem", "works",   "fog",   "Quebec",
        "bright",  "mixing",  "zephyrs",   "jumped",   "over",  "kinds",   "with",  "yet"};
    const int count = int(sizeof words / sizeof words[0]);
    QString text;
    for (int k = 0;; ++k) {
        const QString word = words[(line * 7 + k * 13 + k * k) % count];
        const QString longer = text.isEmpty() ? word : text + " " + word;
        if (metrics.horizontalAdvance(longer) > width)
            break;
        text = longer;
    }
    // The last line of a paragraph is short.
    if (line % 9 == 8)
        text = text.left(text.size() / 2).trimmed();
    return text;
}

// A white 2200 x 3000 page with 61 lines of 30-point serif text in #303030,
// scaled to about 2000 x 2660; only lines from first_line on are drawn (the
// others stay blank, where they would be).
QImage text_page(int first_line)
{
    QFont font(serif_family);
    font.setPointSize(30);
    font.setStyleStrategy(QFont::PreferAntialias);
    // 30 points at 96 dots per inch.
    const int dots_per_metre = 3780;
    QImage probe(1, 1, QImage::Format_RGB32);
    probe.setDotsPerMeterX(dots_per_metre);
    probe.setDotsPerMeterY(dots_per_metre);
    const QFontMetrics metrics(font, &probe);
    const int line_width = 2100;
    QImage block(line_width, text_lines * metrics.lineSpacing(), QImage::Format_RGB32);
    block.setDotsPerMeterX(dots_per_metre);
    block.setDotsPerMeterY(dots_per_metre);
    block.fill(Qt::white);
    {
        QPainter painter(&block);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font);
        painter.setPen(QColor("#303030"));
        for (int line = first_line; line < text_lines; ++line)
            painter.drawText(0, line * metrics.lineSpacing() + metrics.ascent(),
                             line_of_text(line, line_width, metrics));
    }
    QImage page(2200, 3000, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.drawImage(QPoint(100, 170), block.scaled(2000, 2660, Qt::IgnoreAspectRatio,
                                                     Qt::SmoothTransformation));
    painter.end();
    return page.convertToFormat(QImage::Format_Grayscale8);
}

QImage white_page()
{
    return Scans::bed({2200, 3000}, 255);
}

// Blocks and rules of one flat grey, as a form printed in a single grey.
QImage flat_grey_marks()
{
    QImage page = white_page();
    for (int k = 0; k < 12; ++k)
        Scans::fill(page, QRect(300 + 40 * (k % 3), 500 + 180 * k, 1200 - 60 * (k % 4), 24), 90);
    Scans::fill(page, QRect(400, 2800 - 300, 300, 120), 90);
    return page;
}

// Black text lines with a small grey page number centred under them.
QImage grey_page_number()
{
    QImage page = white_page();
    for (int k = 0; k < 40; ++k)
        Scans::fill(page, QRect(250, 300 + 60 * k, 1700 - 37 * (k % 5), 28), 0);
    Scans::fill(page, QRect(1060, 2750, 60, 40), 100);
    return page;
}

// The bounds of every pixel darker than the paper, as crop text.
QRect ink_bounds(const QImage& page)
{
    QRect bounds;
    for (int y = 0; y < page.height(); ++y) {
        const uchar* p = page.constScanLine(y);
        for (int x = 0; x < page.width(); ++x)
            if (p[x] < 255)
                bounds |= QRect(x, y, 1, 1);
    }
    return bounds;
}

QRect detect_document(const QImage& page)
{
    Image grey;
    to_gray_image(grey, page);
    Cropper job;
    job.detect_crop(grey, "document");
    return string_to_rect(job.crop);
}

// The crop text, and how many pixels the first pass painted white.
QString detect_and_paint(const QImage& page)
{
    Image grey;
    to_gray_image(grey, page);
    const Image before = grey;
    Cropper job;
    job.detect_crop(grey, "document");
    int painted = 0;
    for (int i = 0; i < grey.size; ++i)
        painted += grey.data[i] != before.data[i];
    return job.crop + QString(" painted %1").arg(painted);
}

} // namespace

void TestDocumentCrop::initTestCase()
{
    const int id = QFontDatabase::addApplicationFont(serif_file);
    QVERIFY2(id >= 0, qPrintable("needs " + serif_file + " (fonts-liberation2)"));
    serif_family = QFontDatabase::applicationFontFamilies(id).value(0);
    QVERIFY(!serif_family.isEmpty());
}

void TestDocumentCrop::init()
{
    reset_globals();
}

void TestDocumentCrop::crop_holds_all_ink_data()
{
    QTest::addColumn<QImage>("page");
    QTest::newRow("61 lines of dark grey text") << text_page(0);
    QTest::newRow("its lower 23 lines") << text_page(text_lines - 23);
    QTest::newRow("flat grey marks") << flat_grey_marks();
    QTest::newRow("grey page number under black text") << grey_page_number();
}

// The crop reaches each side of the ink to within the anti-aliased fringe:
// at most 2 pixels of the faintest edge pixels may stay outside.
void TestDocumentCrop::crop_holds_all_ink()
{
    QFETCH(QImage, page);
    const QRect ink = ink_bounds(page);
    QVERIFY(!ink.isEmpty());
    const QRect crop = detect_document(page);
    const int fringe = 2;
    QVERIFY2(crop.isValid() && crop.contains(ink.adjusted(fringe, fringe, -fringe, -fringe))
                 && ink.contains(crop),
             qPrintable(QString("ink %1, crop %2").arg(rect_to_string(ink), rect_to_string(crop))));
}

// Crop text, and how many pixels the first pass painted white.
void TestDocumentCrop::fixture_pages_data()
{
    QTest::addColumn<QImage>("page");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain text") << Scans::text_page() << "130;160;741;1168 painted 0";
    QTest::newRow("dense text") << Scans::dense_text_page() << "70;80;863;1329 painted 0";
    QTest::newRow("lid shadow") << Scans::lid_shadow_page() << "130;160;741;1168 painted 133100";
    QTest::newRow("dark bed beyond") << Scans::dark_bed_page() << "130;160;741;1168 painted 286804";
    QTest::newRow("blank") << Scans::blank_page() << "0;0;1100;1500 painted 0";
    QTest::newRow("dots of 18 pixels") << Scans::dots_page(18) << "0;0;1100;1500 painted 0";
    QTest::newRow("dots of 19 pixels") << Scans::dots_page(19) << "300;400;490;528 painted 0";
    QTest::newRow("rings of side 4, 12 pixels enclosing 16") << Scans::ring_dots_page(4) << "0;0;1100;1500 painted 0";
    QTest::newRow("rings of side 5, 16 pixels enclosing 25") << Scans::ring_dots_page(5) << "300;400;490;529 painted 0";
}

void TestDocumentCrop::fixture_pages()
{
    QFETCH(QImage, page);
    QFETCH(QString, expected);
    QCOMPARE(detect_and_paint(page), expected);
}

QTEST_MAIN(TestDocumentCrop)
#include "tst_documentcrop.moc"
