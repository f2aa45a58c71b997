/*
 * Runs ExifHeader against small JPEG files assembled byte by byte, covering both the reading of
 * resolution tags and the structural check of EXIF segments. The builders nest: a TIFF structure
 * is wrapped by app1() into a segment, jpeg_with() puts segments into a stream, and write() stores
 * the stream in a temporary folder, since ExifHeader takes a path. The fixture's tiff() serves the
 * ordinary cases in both byte orders, while directory() takes raw counts and offsets so that a row
 * can contradict the real size of its data. Each _data function supplies the rows for the test
 * function of the same name.
 */
#include <QtTest>

#include "platform/exifheader.h"
#include "tests/fixtures/exiffixture.h"

using namespace exif_fixture;

namespace {

// A minimal JPEG stream around the given segments: start of image, the
// segments, a start of scan and the end of image.
QByteArray jpeg_with(const QByteArray& segments)
{
    QByteArray out;
    out.append(char(0xFF)).append(char(0xD8));
    out.append(segments);
    // The scan header's length field, 000C, is 12 and covers itself and the ten bytes after it, so
    // the stream stays consistent for a parser that steps over segments by length.
    out.append(QByteArray::fromHex("FFDA000C03010002110311003F00"));
    out.append(QByteArray::fromHex("FFD9"));
    return out;
}

QByteArray jfif()
{
    return QByteArray::fromHex("FFE000104A46494600010100000100010000");
}

// One 12-byte directory entry. The fields are written exactly as given and never checked against
// the tail, which is how rows claim values that lie outside the segment.
struct Entry {
    quint16 tag;
    quint16 type;
    quint32 count;
    quint32 value; // or offset
};

// A little-endian TIFF structure: one directory at offset 8 holding the
// entries, the offset of the next directory, then tail (at 8 + 2 + 12 n + 4).
QByteArray directory(const QVector<Entry>& entries, quint32 next, const QByteArray& tail = QByteArray())
{
    // The size follows the layout: 8 header bytes, a 2-byte entry count, 12 bytes per entry and a
    // 4-byte next offset. One entry gives 26 bytes, two give 38.
    QByteArray out(8 + 2 + 12 * entries.size() + 4, '\0');
    out[0] = out[1] = 'I';
    put16(out, 2, 42, false);
    put32(out, 4, 8, false);
    put16(out, 8, quint16(entries.size()), false);
    for (int i = 0; i < entries.size(); ++i) {
        const int at = 10 + 12 * i;
        put16(out, at, entries[i].tag, false);
        put16(out, at + 2, entries[i].type, false);
        put32(out, at + 4, entries[i].count, false);
        put32(out, at + 8, entries[i].value, false);
    }
    // The next offset follows the last entry directly, at 22 for one entry, and ends where the
    // tail begins. Zero means that no directory follows.
    put32(out, 10 + 12 * entries.size(), next, false);
    return out + tail;
}

// Where the tail of directory() starts for n entries.
quint32 tail_of(int n)
{
    // Must stay in step with the size computed in directory(), because rows use this result as the
    // offset of data they pass as the tail.
    return quint32(8 + 2 + 12 * n + 4);
}

} // namespace

class TestExifHeader : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    void reads_resolution_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<bool>("has_x");
        QTest::addColumn<quint32>("xn");
        QTest::addColumn<quint32>("xd");
        QTest::addColumn<quint32>("yn");
        QTest::addColumn<quint32>("yd");
        QTest::addColumn<int>("unit");

        // Every tag case runs in both byte orders, so a reader that ignores the order mark fails
        // on one half of the rows.
        for (bool motorola : {false, true}) {
            const QByteArray order = motorola ? "big-endian " : "little-endian ";
            QTest::newRow(order + "300 dpi, no unit")
                << jpeg_with(app1(tiff(resolution(300, 1, 300, 1), motorola))) << true << true
                << 300u << 1u << 300u << 1u << 0;
            // 236/2 is expected back as 236 and 2: fractions are reported as stored, not reduced.
            QTest::newRow(order + "per centimetre, after JFIF")
                << jpeg_with(jfif() + app1(tiff(resolution(118, 1, 236, 2, 3), motorola))) << true
                << true << 118u << 1u << 236u << 2u << 3;
            // A zero denominator still counts as a present tag; callers have to test it before
            // dividing.
            QTest::newRow(order + "zero denominator")
                << jpeg_with(app1(tiff(resolution(72, 0, 72, 1), motorola))) << true << true << 72u
                << 0u << 72u << 1u << 0;
            // An absent resolution reads as 0/0 and an absent unit as 0, while load() still
            // succeeds.
            QTest::newRow(order + "no y resolution")
                << jpeg_with(app1(tiff({{0x011A, 5, {72, 1}}}, motorola))) << true << true << 72u
                << 1u << 0u << 0u << 0;
            QTest::newRow(order + "no x resolution")
                << jpeg_with(app1(tiff({{0x011B, 5, {72, 1}}, {0x0128, 3, {2}}}, motorola)))
                << true << false << 0u << 0u << 72u << 1u << 2;
            QTest::newRow(order + "x resolution of the wrong type")
                << jpeg_with(app1(tiff({{0x011A, 3, {300}}}, motorola))) << true << false << 0u
                << 0u << 0u << 0u << 0;
        }
        // An APP1 segment of another kind (XMP) before the EXIF one.
        const QByteArray xmp = QByteArray::fromHex("FFE1000B") + QByteArray("http://x\0", 9);
        QTest::newRow("after another APP1")
            << jpeg_with(xmp + app1(tiff(resolution(200, 1, 100, 1), false))) << true << true
            << 200u << 1u << 100u << 1u << 0;
    }

    void reads_resolution()
    {
        QFETCH(QByteArray, file);
        ExifHeader header;
        QTEST(header.load(write("a.jpg", file)), "loaded");
        QTEST(header.has_x_resolution(), "has_x");
        QTEST(header.x_resolution().numerator, "xn");
        QTEST(header.x_resolution().denominator, "xd");
        QTEST(header.y_resolution().numerator, "yn");
        QTEST(header.y_resolution().denominator, "yd");
        QTEST(header.resolution_unit(), "unit");
    }

    void odd_files_give_nothing_data()
    {
        QTest::addColumn<QByteArray>("file");
        const QByteArray good = app1(tiff(resolution(300, 1, 300, 1), false));
        QTest::newRow("empty file") << QByteArray();
        QTest::newRow("png signature") << QByteArray::fromHex("89504E470D0A1A0A0000000D49484452");
        QTest::newRow("jpeg without exif") << jpeg_with(jfif());
        QTest::newRow("segment cut short") << jpeg_with(QByteArray()).left(2) + good.left(good.size() / 2);
        // The length field claims 65535 bytes, but only eight follow it.
        QTest::newRow("length beyond the file")
            << QByteArray::fromHex("FFD8FFE1FFFF") + QByteArray("Exif\0\0II", 8);
        // A length counts its own two bytes, so 1 is impossible; a parser that subtracts two from
        // it without a check would go below zero.
        QTest::newRow("length below two") << QByteArray::fromHex("FFD8FFE10001") + good;
        QTest::newRow("exif after the scan")
            << QByteArray::fromHex("FFD8FFDA000C03010002110311003F00") + good;
        QTest::newRow("garbage tiff") << jpeg_with(app1(QByteArray(40, '\x5A')));
        QTest::newRow("directory offset beyond segment")
            << jpeg_with(app1(QByteArray::fromHex("49492A00FFFFFF7F")));
        QTest::newRow("no marker after start") << QByteArray::fromHex("FFD800112233");
        QByteArray truncated = tiff(resolution(300, 1, 300, 1), true);
        truncated.chop(12);   // rationals' data cut off
        QTest::newRow("rational data cut off") << jpeg_with(app1(truncated));
    }

    void odd_files_give_nothing()
    {
        QFETCH(QByteArray, file);
        ExifHeader header;
        // The result of load() is ignored on purpose: a damaged file may load in part, as long as
        // it yields no pair of resolutions with usable denominators.
        header.load(write("odd.jpg", file));
        QVERIFY(!header.has_x_resolution() || header.x_resolution().denominator == 0
                || header.y_resolution().denominator == 0);
    }

    void checks_the_structure_of_every_exif_segment_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("well_formed");
        const QByteArray good = app1(tiff(resolution(300, 1, 300, 1, 2), false));
        // A file with no EXIF segment, JPEG or not, counts as well formed because there is nothing
        // in it to check.
        QTest::newRow("no exif") << jpeg_with(jfif()) << true;
        QTest::newRow("no jpeg") << QByteArray::fromHex("89504E470D0A1A0A0000000D49484452") << true;
        QTest::newRow("little-endian resolution") << jpeg_with(jfif() + good) << true;
        QTest::newRow("big-endian resolution")
            << jpeg_with(app1(tiff(resolution(118, 1, 118, 1, 3), true))) << true;
        // An EXIF directory after the first, holding an exposure time.
        const quint32 sub = tail_of(1);
        // The inner rational has offset 0, so its eight bytes fall on the TIFF header. That is
        // still inside the segment and therefore accepted.
        QTest::newRow("exif directory inside")
            << jpeg_with(app1(directory({{0x8769, 4, 1, sub}}, 0,
                                        QByteArray::fromHex("01009A820500010000000000000000000000"))))
            << true;
        // An exact fit: the thumbnail starts at 38, is 4 bytes long and ends at 42, the last byte
        // of the structure.
        QTest::newRow("thumbnail inside")
            << jpeg_with(app1(directory({{0x0201, 4, 1, tail_of(2)}, {0x0202, 4, 1, 4}}, 0, "abcd"))) << true;

        // The reproduction: 65535 entries claimed in 30 bytes.
        QTest::newRow("entry count beyond the segment")
            << jpeg_with(app1(QByteArray::fromHex("49492A0008000000FFFF") + QByteArray(20, '\0'))) << false;
        // Cut to 22 bytes, the entry is complete but the four bytes of the next offset are gone.
        QTest::newRow("no room for the next offset")
            << jpeg_with(app1(directory({{0x0128, 3, 1, 2}}, 0).left(int(tail_of(1)) - 4))) << false;
        QTest::newRow("value beyond the segment")
            << jpeg_with(app1(directory({{0x011A, 5, 1, 0xFFFF0000u}}, 0, QByteArray(8, '\0')))) << false;
        // 0x20000000 rationals of 8 bytes make 2^32 bytes, which wraps to 0 in 32-bit arithmetic
        // and would then seem to fit.
        QTest::newRow("value length past 32 bits")
            << jpeg_with(app1(directory({{0x011A, 5, 0x20000000u, tail_of(1)}}, 0, QByteArray(8, '\0'))))
            << false;
        QTest::newRow("exif directory beyond the segment")
            << jpeg_with(app1(directory({{0x8769, 4, 1, 0x7FFFFFFFu}}, 0))) << false;
        // The directory claims five entries, 60 bytes, and the segment ends right after the count.
        QTest::newRow("gps directory of no entries' room")
            << jpeg_with(app1(directory({{0x8825, 4, 1, tail_of(1)}}, 0, QByteArray::fromHex("0500")))) << false;
        // The pointer leads back to offset 8, the directory that holds it, so following it without
        // a limit would never end.
        QTest::newRow("directories in a loop") << jpeg_with(app1(directory({{0x8769, 4, 1, 8}}, 0))) << false;
        QTest::newRow("next directory beyond the segment")
            << jpeg_with(app1(directory({{0x0128, 3, 1, 2}}, 0x7FFFFFF0u))) << false;
        QTest::newRow("thumbnail beyond the segment")
            << jpeg_with(app1(directory({{0x0201, 4, 1, tail_of(2)}, {0x0202, 4, 1, 4000}}, 0, "abcd")))
            << false;
        QTest::newRow("no tiff header") << jpeg_with(app1(QByteArray(40, '\x5A'))) << false;
        // The first segment is sound, so the check must go on past it to find the broken one.
        QTest::newRow("second exif segment broken")
            << jpeg_with(good + app1(QByteArray::fromHex("49492A0008000000FFFF") + QByteArray(20, '\0')))
            << false;
        QTest::newRow("segment cut short") << jpeg_with(QByteArray()).left(2) + good.left(good.size() / 2)
                                           << false;
        QByteArray many;
        for (int i = 0; i < 80; ++i)
            many += QByteArray::fromHex("FFE20004ABCD");
        // Each of the 80 small segments is valid, as is the EXIF one after them; the number of
        // headers alone makes the answer false.
        QTest::newRow("more headers than a camera writes") << jpeg_with(many + good) << false;
    }

    void checks_the_structure_of_every_exif_segment()
    {
        QFETCH(QByteArray, file);
        QTEST(ExifHeader::is_well_formed(write("check.jpg", file)), "well_formed");
    }

    void missing_file()
    {
        ExifHeader header;
        QVERIFY(!header.load(dir.filePath("none.jpg")));
        QVERIFY(!header.has_x_resolution());
        // A file that cannot be opened is not well formed, unlike a readable file without EXIF.
        QVERIFY(!ExifHeader::is_well_formed(dir.filePath("none.jpg")));
    }

    void reload_forgets_earlier_tags()
    {
        ExifHeader header;
        QVERIFY(header.load(write("b.jpg", jpeg_with(app1(tiff(resolution(300, 1, 300, 1, 3), false))))));
        QVERIFY(header.has_x_resolution());
        // The same object is loaded again: a failed load must also clear the x and y resolutions
        // and the unit left by the first.
        QVERIFY(!header.load(write("c.jpg", jpeg_with(jfif()))));
        QVERIFY(!header.has_x_resolution());
        QCOMPARE(header.resolution_unit(), 0);
        QCOMPARE(header.y_resolution().denominator, 0u);
    }

private:
    // Creates or overwrites the file and returns its path, or an empty string if opening or
    // writing fails. The file is closed on return, so the reader finds all the bytes on disk.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return QString();
        return path;
    }

    QTemporaryDir dir;
};

// Needs no display: the tests run with a core application and no GUI.
QTEST_GUILESS_MAIN(TestExifHeader)
#include "tst_exifheader.moc"
