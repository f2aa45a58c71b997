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
    out.append(QByteArray::fromHex("FFDA000C03010002110311003F00"));
    out.append(QByteArray::fromHex("FFD9"));
    return out;
}

QByteArray jfif()
{
    return QByteArray::fromHex("FFE000104A46494600010100000100010000");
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

        for (bool motorola : {false, true}) {
            const QByteArray order = motorola ? "big-endian " : "little-endian ";
            QTest::newRow(order + "300 dpi, no unit")
                << jpeg_with(app1(tiff(resolution(300, 1, 300, 1), motorola))) << true << true
                << 300u << 1u << 300u << 1u << 0;
            QTest::newRow(order + "per centimetre, after JFIF")
                << jpeg_with(jfif() + app1(tiff(resolution(118, 1, 236, 2, 3), motorola))) << true
                << true << 118u << 1u << 236u << 2u << 3;
            QTest::newRow(order + "zero denominator")
                << jpeg_with(app1(tiff(resolution(72, 0, 72, 1), motorola))) << true << true << 72u
                << 0u << 72u << 1u << 0;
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
        QTest::newRow("length beyond the file")
            << QByteArray::fromHex("FFD8FFE1FFFF") + QByteArray("Exif\0\0II", 8);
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
        header.load(write("odd.jpg", file));
        QVERIFY(!header.has_x_resolution() || header.x_resolution().denominator == 0
                || header.y_resolution().denominator == 0);
    }

    void missing_file()
    {
        ExifHeader header;
        QVERIFY(!header.load(dir.filePath("none.jpg")));
        QVERIFY(!header.has_x_resolution());
    }

    void reload_forgets_earlier_tags()
    {
        ExifHeader header;
        QVERIFY(header.load(write("b.jpg", jpeg_with(app1(tiff(resolution(300, 1, 300, 1, 3), false))))));
        QVERIFY(header.has_x_resolution());
        QVERIFY(!header.load(write("c.jpg", jpeg_with(jfif()))));
        QVERIFY(!header.has_x_resolution());
        QCOMPARE(header.resolution_unit(), 0);
        QCOMPARE(header.y_resolution().denominator, 0u);
    }

private:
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

QTEST_GUILESS_MAIN(TestExifHeader)
#include "tst_exifheader.moc"
