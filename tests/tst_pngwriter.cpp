// The file libpng frames around our deflated rows: what libpng refuses or
// limits must not cost the whole file where our encoder wrote it before.
#include <cstring>
#include <new>

#include <QtTest>

#include <zlib.h>

#include "engine/png/pngencoder.h"
#include "engine/png/pnglayout.h"
#include "engine/png/pngwriter.h"

namespace {

quint32 big_endian(const QByteArray& bytes, int at)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData()) + at;
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

// The data of a file's chunks of one type, in order.
QByteArrayList chunks_of(const QByteArray& png, const char* type)
{
    QByteArrayList chunks;
    for (int at = 8; at + 12 <= png.size();) {
        const int length = int(big_endian(png, at));
        if (png.mid(at + 4, 4) == type)
            chunks.append(png.mid(at + 8, length));
        at += length + 12;
    }
    return chunks;
}

} // namespace

class TestPngWriter : public QObject {
    Q_OBJECT

private slots:
    void keys_without_keyword_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("spaces") << "   ";
        QTest::newRow("control characters") << "\t\r";
        QTest::newRow("NUL first") << QString(QChar(0)) + "Title";
        QTest::newRow("printable only after 79 characters") << QString(79, ' ') + "Late";
    }

    // A text whose key leaves libpng no keyword is left out; the file and
    // its other texts are still written.
    void keys_without_keyword()
    {
        QFETCH(QString, key);
        QImage image(20, 10, QImage::Format_RGB32);
        image.fill(qRgb(10, 120, 200));
        image.setText(key, "dropped");
        image.setText("Title", "kept");
        const QByteArray png = PngEncoder::encode(image);
        QVERIFY(!png.isEmpty());
        QCOMPARE(chunks_of(png, "tEXt"), QByteArrayList{QByteArray("Title\0kept", 10)});
        const QImage back = QImage::fromData(png, "png");
        QCOMPARE(back.convertToFormat(QImage::Format_RGB32), image.convertToFormat(QImage::Format_RGB32));
        QCOMPARE(back.text("Title"), QString("kept"));
    }

    // libpng's default limit on the width, a million pixels, is not ours:
    // an image wider still is written whole, every row in its stream.
    void wider_than_a_million_pixels()
    {
        QImage image(1000001, 2, QImage::Format_Grayscale8);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.scanLine(y)[x] = uchar(x * 7 + y);
        const QByteArray png = PngEncoder::encode(image);
        QVERIFY(!png.isEmpty());
        const QByteArray header = chunks_of(png, "IHDR").value(0);
        QCOMPARE(big_endian(header, 0), quint32(image.width()));
        QCOMPARE(big_endian(header, 4), quint32(image.height()));

        const QByteArray stream = chunks_of(png, "IDAT").join();
        const qint64 row = qint64(image.width()) + 1;
        QByteArray rows(int(row * image.height()), Qt::Uninitialized);
        uLongf size = uLongf(rows.size());
        QCOMPARE(uncompress(reinterpret_cast<Bytef*>(rows.data()), &size,
                            reinterpret_cast<const Bytef*>(stream.constData()), uLong(stream.size())),
                 Z_OK);
        QCOMPARE(qint64(size), qint64(rows.size()));
    }

    // The writer keeps what it takes of the layout: the layout may be gone,
    // its memory written over, before the file is written.
    void writes_after_its_layout_is_gone()
    {
        QImage image(3, 2, QImage::Format_RGB32);
        image.fill(qRgb(200, 100, 50));
        alignas(PngLayout) unsigned char storage[sizeof(PngLayout)];
        auto* layout = new (storage) PngLayout(image);
        QVERIFY(layout->taken());
        PngWriter writer(*layout);
        layout->~PngLayout();
        std::memset(storage, 0xff, sizeof storage);

        // Two rows of three RGB pixels, each after its filter byte 0.
        QByteArray rows;
        for (int y = 0; y < 2; ++y) {
            rows.append('\0');
            for (int x = 0; x < 3; ++x)
                rows.append("\xc8\x64\x32", 3);
        }
        QByteArray stream(256, Qt::Uninitialized);
        uLongf size = uLongf(stream.size());
        QCOMPARE(compress(reinterpret_cast<Bytef*>(stream.data()), &size,
                          reinterpret_cast<const Bytef*>(rows.constData()), uLong(rows.size())),
                 Z_OK);
        stream.resize(int(size));
        const QByteArray png = writer.write({stream});
        QVERIFY(!png.isEmpty());
        QCOMPARE(QImage::fromData(png, "png").convertToFormat(QImage::Format_RGB32), image);
    }
};

QTEST_GUILESS_MAIN(TestPngWriter)
#include "tst_pngwriter.moc"
