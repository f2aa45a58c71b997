// Our PNG encoder against the two readers that matter, Qt's and libpng's,
// and against Qt's own writer, whose files it replaces: for every layout the
// program writes, the same pixels, the same colour type and depth, and the
// same ancillary chunks come back.
#include <csetjmp>
#include <cstring>

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>
#include <QThreadPool>
#include <QtConcurrent>
#include <QtTest>

#include <png.h>
#include <zlib.h>

#include "engine/png/banddeflater.h"
#include "engine/png/pngencoder.h"
#include "engine/xform.h"
#include "foundation/options.h"
#include "tests/fixtures/resetglobals.h"

namespace {

// A small deterministic generator for the test pictures.
class Dice {
public:
    // The seed alone fixes the whole sequence, so a picture comes out the same on each run and a
    // failure can be repeated.
    explicit Dice(quint32 seed) : state(seed) {}
    quint32 next()
    {
        // The unsigned product wraps at 32 bits, which is part of the generator. The low bits of
        // such a generator repeat after few steps, so the shift drops eight of them and 24 bits
        // are left. Seed 1 gives state 1015568748 and returns 3967065.
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }

private:
    quint32 state;
};

// Smooth gradients with grain and a few flat patches, so that rows pick
// different filters and repeat in places.
QImage colour_picture(QSize size, bool alpha, quint32 seed = 1)
{
    // The format has an alpha channel even for an opaque picture, whose alpha is then 255
    // throughout. Callers convert when they need a layout without alpha.
    QImage image(size, QImage::Format_ARGB32);
    Dice dice(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // Grain runs from -4 to 4. It is drawn for flat pixels too, though they don't use it,
            // so the patches don't shift the sequence.
            const int grain = int(dice.next() % 9) - 4;
            // Blocks of 16 by 16 pixels are flat where their column and row add up to a multiple
            // of five. At x = 80, y = 0 the sum is 5 + 0, so the block is flat.
            const bool flat = (x / 16 + y / 16) % 5 == 0;
            // The clamp matters at the edges: at x = 0 a grain of -4 would give a negative value
            // and spill into the other channels.
            const int r = flat ? 200 : qBound(0, x * 255 / size.width() + grain, 255);
            const int g = flat ? 40 : qBound(0, y * 255 / size.height() + grain, 255);
            const int b = flat ? 90 : qBound(0, (x + y) % 256 + grain, 255);
            // Only a picture with alpha takes this second draw, so from the second pixel on its
            // grain differs from that of the opaque picture of the same seed.
            const int a = alpha ? int(dice.next() % 256) : 255;
            row[x] = qRgba(r, g, b, a);
        }
    }
    return image;
}

// Makes a 16-bit picture with gradients in red and blue and noise in green and alpha, then
// converts it. Noise fills the low bytes too, so a loss of the lower eight bits would show.
QImage deep_picture(QSize size, QImage::Format format)
{
    QImage image(size, QImage::Format_RGBA64);
    Dice dice(7);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgba64*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = QRgba64::fromRgba64(quint16(x * 65535 / size.width()), quint16(dice.next()),
                                         quint16(y * 65535 / size.height()), quint16(dice.next()));
    }
    // The conversion may change values, as premultiplying does, or drop the alpha. Tests therefore
    // compare with the returned image and not with the gradients above.
    return image.convertToFormat(format);
}

// Makes an image of colour indexes from the given table. The table must not be empty, and for the
// 1-bit formats it must have at most two entries, since the index is taken modulo its size.
QImage indexed_picture(QSize size, QImage::Format format, const QVector<QRgb>& table)
{
    QImage image(size, format);
    // A new QImage holds undefined bytes. A 1-bit row of 97 pixels ends in a byte with seven
    // unused bits that setPixel never touches, so they are cleared here.
    image.fill(0);
    // The table must be set before the pixels: setPixel refuses an index that lies outside the
    // table of an Indexed8 image.
    image.setColorTable(table);
    Dice dice(3);
    // Each run of three pixels mixes two neighbouring indexes. At x = 7 the index is 2 or 3, and
    // with a table of three colours the 3 wraps to 0.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, uint((x / 3 + dice.next() % 2) % table.size()));
    return image;
}

// Entry i is the grey of value i, so index and grey level are the same number. The count must not
// pass 256, where the levels would start again at 0.
QVector<QRgb> grey_ramp(int count)
{
    QVector<QRgb> table;
    for (int i = 0; i < count; ++i)
        table.append(qRgb(i, i, i));
    return table;
}

// The reference file from Qt's own writer, with its default settings. A failed write gives an
// empty array.
QByteArray qt_png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    return writer.write(image) ? bytes : QByteArray();
}

// Decodes with the PNG reader named outright, so no other format is guessed. A file that can't be
// read gives a null image, which callers must check for.
QImage read_back(const QByteArray& png)
{
    QBuffer buffer;
    // The data has to be set while the buffer is still closed, as QBuffer refuses it once open.
    buffer.setData(png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    return reader.read();
}

// Reads four bytes, highest first, without a bounds check: the caller must make sure that at + 4
// lies within the array. The bytes 00 00 01 02 give 258.
quint32 big_endian(const QByteArray& bytes, int at)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData()) + at;
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

// One chunk without its length and checksum. The checksums are left to libpng, which verifies them
// in read_with_libpng.
struct Chunk {
    QByteArray type;
    QByteArray data;
};

QList<Chunk> chunks_of(const QByteArray& png)
{
    QList<Chunk> chunks;
    // The walk starts behind the 8-byte signature. A chunk takes 12 bytes besides its data:
    // length, type and checksum of four each. IHDR with 13 data bytes at 8 puts the next chunk at
    // 33.
    for (int at = 8; at + 12 <= png.size();) {
        const int length = int(big_endian(png, at));
        chunks.append({png.mid(at + 4, 4), png.mid(at + 8, length)});
        at += length + 12;
    }
    return chunks;
}

// The chunk types in order, runs of IDAT as one.
QByteArrayList chunk_types(const QByteArray& png)
{
    QByteArrayList types;
    // Two writers may cut the same stream into different numbers of IDAT chunks, so a run counts
    // once. An IDAT that came after another chunk would still be listed again.
    for (const Chunk& chunk : chunks_of(png))
        if (types.isEmpty() || chunk.type != "IDAT" || types.last() != "IDAT")
            types.append(chunk.type);
    return types;
}

QByteArray image_stream(const QByteArray& png)
{
    // The PNG format treats the data of all IDAT chunks, joined in order, as one zlib stream; a
    // cut between chunks has no meaning.
    QByteArray stream;
    for (const Chunk& chunk : chunks_of(png))
        if (chunk.type == "IDAT")
            stream.append(chunk.data);
    return stream;
}

// zlib's own decoder, which checks the Adler-32 checksum; empty when the
// stream is broken or holds other than expected bytes.
QByteArray inflated(const QByteArray& stream, qint64 expected)
{
    QByteArray out(int(expected), Qt::Uninitialized);
    // On the way in this is the room in the output, on the way out the bytes produced.
    uLongf size = uLongf(expected);
    const int result = uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                                  reinterpret_cast<const Bytef*>(stream.constData()), uLong(stream.size()));
    // A stream that holds more than expected doesn't fit and fails in zlib. One that holds less
    // succeeds with a smaller size, which only the second test catches.
    return result == Z_OK && qint64(size) == expected ? out : QByteArray();
}

// What libpng reads from a file, strictly: every benign error an error, the
// samples as stored (no transformation).
struct LibpngRead {
    // Stays false until the last step of the read, so fields filled before an error can't pass for
    // a complete result.
    bool ok = false;
    int warnings = 0;
    quint32 width = 0, height = 0;
    int depth = 0, colour = 0;
    QByteArray rows, palette, transparency;
    quint32 x_per_metre = 0, y_per_metre = 0;
    // Stays -1 when the file has no pHYs chunk, which keeps that apart from libpng's value 0 for
    // an unknown unit.
    int unit = -1;
    QMap<QByteArray, QPair<int, QByteArray>> texts; // key: compression, text
    QByteArray profile_name, profile;
};

// The place in the file that libpng has read up to. It only points to the bytes, which must
// outlive the read.
struct Source {
    const QByteArray* bytes;
    int at;
};

// libpng's read callback. It must deliver exactly length bytes or not return at all: png_error
// jumps back to the setjmp in read_with_libpng.
void read_from(png_structp png, png_bytep out, png_size_t length)
{
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    // The sum is taken in 64 bits, so a large length can't overflow the int position.
    if (source->at + qint64(length) > source->bytes->size())
        png_error(png, "read past the end");
    std::memcpy(out, source->bytes->constData() + source->at, length);
    source->at += int(length);
}

// The error pointer is the LibpngRead given to png_create_read_struct. Warnings are counted there
// so that a test can demand none.
void count_warning(png_structp png, png_const_charp)
{
    ++static_cast<LibpngRead*>(png_get_error_ptr(png))->warnings;
}

// Copies what libpng has gathered in info. The pointers it hands out belong to that structure, so
// this must run before it is destroyed, and after png_read_end so that chunks behind the image are
// included.
void read_details(png_structp png, png_infop info, LibpngRead& result)
{
    png_uint_32 x = 0, y = 0;
    int unit = -1;
    if (png_get_pHYs(png, info, &x, &y, &unit)) {
        result.x_per_metre = x;
        result.y_per_metre = y;
        result.unit = unit;
    }
    png_colorp entries = nullptr;
    int count = 0;
    // The count is of entries, each of three bytes for red, green and blue.
    if (png_get_PLTE(png, info, &entries, &count))
        result.palette = QByteArray(reinterpret_cast<const char*>(entries), count * 3);
    png_bytep alphas = nullptr;
    int alpha_count = 0;
    // For images without a palette libpng reports transparency as a single colour and leaves this
    // pointer null, hence the second test.
    if (png_get_tRNS(png, info, &alphas, &alpha_count, nullptr) && alphas != nullptr)
        result.transparency = QByteArray(reinterpret_cast<const char*>(alphas), alpha_count);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profile_length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &profile_length)) {
        result.profile_name = name;
        result.profile = QByteArray(reinterpret_cast<const char*>(profile), int(profile_length));
    }
    png_textp texts = nullptr;
    const int text_count = png_get_text(png, info, &texts, nullptr);
    for (int i = 0; i < text_count; ++i) {
        // libpng keeps the length of an iTXt text, whose compression value is above 0, in a field
        // of its own and sets the other to 0. Reading the wrong one would give an empty text.
        const size_t length = texts[i].compression > 0 ? texts[i].itxt_length : texts[i].text_length;
        // The map sorts by key and keeps the last of equal keys, so the order of the texts in the
        // file is not compared through it.
        result.texts.insert(texts[i].key, {texts[i].compression, QByteArray(texts[i].text, int(length))});
    }
}

// No C++ object is made between setjmp and the calls that may jump back.
bool read_with_libpng(const QByteArray& file, LibpngRead& result)
{
    Source source{&file, 0};
    // Passing the result as error pointer is what lets count_warning reach it. Without an error
    // handler of our own, libpng prints the message and jumps.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &result, nullptr, count_warning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (info == nullptr) {
        // Serves both failures: with no read structure there is nothing to free, and with no info
        // structure only the first is freed.
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    std::vector<png_bytep> rows;
    // The first pass returns 0 and goes on. Any libpng error below comes back here with another
    // value, and the structures are freed on that path too.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_benign_errors(png, 0);
    png_set_read_fn(png, &source, read_from);
    // Reads the signature and the chunks up to the first IDAT. The header values below are only
    // known after it.
    png_read_info(png, info);
    result.width = png_get_image_width(png, info);
    result.height = png_get_image_height(png, info);
    result.depth = png_get_bit_depth(png, info);
    result.colour = png_get_color_type(png, info);
    // The length of a row as stored, without filter byte or padding: 97 pixels take 13 bytes at
    // one bit and 291 bytes as 8-bit RGB.
    const size_t stride = png_get_rowbytes(png, info);
    // libpng leaves the bits after a row's last pixel as it finds them.
    result.rows.fill('\0', int(stride * result.height));
    rows.resize(result.height);
    // The pointers lead into result.rows, which must not be resized or shared from here until the
    // image is read.
    for (png_uint_32 y = 0; y < result.height; ++y)
        rows[y] = reinterpret_cast<png_bytep>(result.rows.data()) + y * stride;
    png_read_image(png, rows.data());
    // Reads on to IEND, so damage behind the image is found as well and late chunks reach info.
    png_read_end(png, info);
    read_details(png, info, result);
    png_destroy_read_struct(&png, &info, nullptr);
    result.ok = true;
    return true;
}

// The returned flag may be dropped here because ok carries the same answer.
LibpngRead libpng_read(const QByteArray& file)
{
    LibpngRead result;
    read_with_libpng(file, result);
    return result;
}

// Pixels in a form that holds every layout's values exactly.
QImage comparable(const QImage& image)
{
    // Grayscale16 has a depth of only 16, so the test for 64 would miss it and the conversion to
    // ARGB32 would cut its samples to eight bits.
    const bool deep = image.format() == QImage::Format_Grayscale16 || image.depth() == 64;
    return image.convertToFormat(deep ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
}

} // namespace

// QtTest runs each slot once for every row of the slot of the same name ending in _data. A failed
// check ends only the current row.
class TestPngEncoder : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Test mode comes before the options are set up, so that standard paths looked up from
        // here on are test locations and not the user's own.
        QStandardPaths::setTestModeEnabled(true);
        options.initialize();
    }

    // Runs before every test row, not just every slot, so no row sees globals changed by the one
    // before.
    void init() { reset_globals(); }

    // Each row gives an image and the PNG colour type and depth expected for it: 0 is grey, 2 RGB,
    // 3 palette and 6 RGB with alpha.
    void layouts_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<int>("colour_type");
        QTest::addColumn<int>("depth");
        // The odd width brings out row ends: a 1-bit row ends in a byte with one used bit, and an
        // RGB888 row of 291 bytes is padded to 292 in QImage.
        const QSize size(97, 61);
        const QImage opaque = colour_picture(size, false);
        const QImage alpha = colour_picture(size, true);
        QTest::newRow("RGB888") << opaque.convertToFormat(QImage::Format_RGB888) << 2 << 8;
        QTest::newRow("RGB32") << opaque.convertToFormat(QImage::Format_RGB32) << 2 << 8;
        QTest::newRow("ARGB32") << alpha << 6 << 8;
        QTest::newRow("ARGB32 premultiplied") << alpha.convertToFormat(QImage::Format_ARGB32_Premultiplied) << 6
                                              << 8;
        QTest::newRow("grey") << opaque.convertToFormat(QImage::Format_Grayscale8) << 0 << 8;
        QTest::newRow("grey 16-bit") << deep_picture(size, QImage::Format_Grayscale16) << 0 << 16;
        QTest::newRow("indexed, grey ramp") << indexed_picture(size, QImage::Format_Indexed8, grey_ramp(256)) << 0
                                            << 8;
        QTest::newRow("indexed, part of the grey ramp")
            << indexed_picture(size, QImage::Format_Indexed8, grey_ramp(16)) << 0 << 8;
        // Here index 0 is white, so the indexes can't be written as grey levels and a palette is
        // expected, unlike for the ramps above.
        const QVector<QRgb> reversed{qRgb(255, 255, 255), qRgb(128, 128, 128), qRgb(0, 0, 0)};
        QTest::newRow("indexed, greys out of order")
            << indexed_picture(size, QImage::Format_Indexed8, reversed) << 3 << 8;
        const QVector<QRgb> colours{qRgb(200, 10, 10), qRgba(10, 200, 10, 128), qRgb(10, 10, 200),
                                    qRgba(0, 0, 0, 0), qRgb(250, 250, 20)};
        QTest::newRow("palette with transparency") << indexed_picture(size, QImage::Format_Indexed8, colours) << 3
                                                   << 8;
        QTest::newRow("palette, converted") << opaque.convertToFormat(QImage::Format_Indexed8) << 3 << 8;
        const QVector<QRgb> two{qRgb(255, 255, 255), qRgb(0, 0, 0)};
        QTest::newRow("1-bit") << indexed_picture(size, QImage::Format_Mono, two) << 3 << 1;
        QTest::newRow("1-bit, least bit first") << indexed_picture(size, QImage::Format_MonoLSB, two) << 3 << 1;
        const QVector<QRgb> see_through{qRgba(0, 0, 0, 0), qRgb(30, 60, 90)};
        QTest::newRow("1-bit with transparency") << indexed_picture(size, QImage::Format_Mono, see_through) << 3
                                                 << 1;
        QTest::newRow("1-bit, dithered") << opaque.convertToFormat(QImage::Format_Mono) << 3 << 1;
        QTest::newRow("RGB 16-bit") << deep_picture(size, QImage::Format_RGBX64) << 2 << 16;
        QTest::newRow("RGBA 16-bit") << deep_picture(size, QImage::Format_RGBA64) << 6 << 16;
        // PNG stores colours not multiplied by alpha, so the premultiplied rows test the
        // conversion back as well.
        QTest::newRow("RGBA 16-bit premultiplied") << deep_picture(size, QImage::Format_RGBA64_Premultiplied) << 6
                                                   << 16;
        QTest::newRow("one pixel") << colour_picture(QSize(1, 1), true) << 6 << 8;
        QTest::newRow("one pixel, 1-bit") << indexed_picture(QSize(1, 1), QImage::Format_Mono, two) << 3 << 1;
    }

    // Qt reads our file to the image it reads from Qt's own file, and to
    // the pixels written.
    void layouts()
    {
        QFETCH(QImage, image);
        QVERIFY(PngEncoder::takes(image));
        const QByteArray ours = PngEncoder::encode(image);
        const QByteArray theirs = qt_png(image);
        QVERIFY(!ours.isEmpty());
        const QImage back = read_back(ours);
        QVERIFY(!back.isNull());
        QCOMPARE(back, read_back(theirs));
        // The reader may choose another format than the image had, for example after premultiplied
        // input, so both sides are brought to a common one first.
        QCOMPARE(comparable(back), comparable(image));
        // Comparing images compares the colours of pixels, not entries that no pixel uses. The
        // full grey ramp has 256 entries, but a width of 97 reaches only indexes 0 to 33.
        QCOMPARE(back.colorTable(), read_back(theirs).colorTable());
    }

    void layouts_libpng_data() { layouts_data(); }

    // libpng reads our file strictly, to the samples, palette and
    // transparency it reads from Qt's file.
    void layouts_libpng()
    {
        QFETCH(QImage, image);
        QFETCH(int, colour_type);
        QFETCH(int, depth);
        const LibpngRead ours = libpng_read(PngEncoder::encode(image));
        const LibpngRead theirs = libpng_read(qt_png(image));
        QVERIFY(ours.ok);
        QVERIFY(theirs.ok);
        QCOMPARE(ours.warnings, 0);
        QCOMPARE(ours.colour, colour_type);
        QCOMPARE(ours.depth, depth);
        QCOMPARE(ours.colour, theirs.colour);
        QCOMPARE(ours.depth, theirs.depth);
        QCOMPARE(ours.width, quint32(image.width()));
        QCOMPARE(ours.height, quint32(image.height()));
        QCOMPARE(ours.palette, theirs.palette);
        QCOMPARE(ours.transparency, theirs.transparency);
        QVERIFY(ours.rows == theirs.rows);
    }

    void same_chunks_data()
    {
        QTest::addColumn<QImage>("image");
        QImage plain = colour_picture(QSize(40, 30), false).convertToFormat(QImage::Format_RGB888);
        // The two resolutions differ so that swapped axes would show.
        plain.setDotsPerMeterX(11811);
        plain.setDotsPerMeterY(5906);
        QTest::newRow("resolution") << plain;
        for (const auto space : {QColorSpace::SRgb, QColorSpace::AdobeRgb, QColorSpace::DisplayP3}) {
            QImage profiled = plain;
            profiled.setColorSpace(space);
            QTest::newRow(qPrintable(QString("profile %1").arg(int(space)))) << profiled;
        }
        QImage loaded = plain;
        // Going through the profile's bytes gives a colour space known only by its ICC data, as
        // one read from a file would be, and not by a named constant.
        loaded.setColorSpace(QColorSpace::fromIccProfile(QColorSpace(QColorSpace::ProPhotoRgb).iccProfile()));
        QTest::newRow("profile read from a file") << loaded;
        QImage grey = plain.convertToFormat(QImage::Format_Grayscale8);
        grey.setColorSpace(QColorSpace::SRgb);
        QTest::newRow("grey with a colour profile") << grey;
        QImage palette = indexed_picture(QSize(40, 30), QImage::Format_Indexed8, {qRgb(1, 2, 3), qRgba(4, 5, 6, 7)});
        palette.setColorSpace(QColorSpace::AdobeRgb);
        palette.setText("Title", "palette");
        QTest::newRow("palette, profile and text") << palette;
        QImage texts = plain;
        texts.setText("Title", "A scan");
        // These characters lie outside ASCII but within Latin-1; the euro sign in the next two
        // texts does not. The texts so cover both character ranges, short and long.
        texts.setText("Comment", QString(60, QChar(0xe9)));
        texts.setText("Author", QString::fromUtf8("Zo\xc3\xab \xe2\x82\xac"));
        texts.setText("Description", QString::fromUtf8("\xe2\x82\xac") + QString(50, 'x'));
        texts.setText("Lines", "one\ntwo");
        texts.setText("Tab", "a\tb");
        // PNG keywords may not start or end with spaces or hold several in a row, and may have at
        // most 79 bytes. This key and the next break those rules, and the outcome must match Qt's.
        texts.setText("  Padded  key  ", "kept");
        texts.setText(QString(100, 'k'), "long key");
        QTest::newRow("texts") << texts;
    }

    // The ancillary chunks Qt's writer adds are there, in its order, and
    // read back as written.
    void same_chunks()
    {
        QFETCH(QImage, image);
        const QByteArray ours = PngEncoder::encode(image);
        const QByteArray theirs = qt_png(image);
        QCOMPARE(chunk_types(ours), chunk_types(theirs));

        const QImage back = read_back(ours);
        const QImage qt_back = read_back(theirs);
        QCOMPARE(back.dotsPerMeterX(), image.dotsPerMeterX());
        QCOMPARE(back.dotsPerMeterY(), image.dotsPerMeterY());
        QCOMPARE(back.colorSpace(), qt_back.colorSpace());
        // The key lists are compared first, so the loop over one list covers both files.
        QCOMPARE(back.textKeys(), qt_back.textKeys());
        for (const QString& key : back.textKeys())
            QCOMPARE(back.text(key), qt_back.text(key));

        const LibpngRead mine = libpng_read(ours);
        const LibpngRead reference = libpng_read(theirs);
        QVERIFY(mine.ok);
        QCOMPARE(mine.warnings, 0);
        QCOMPARE(mine.x_per_metre, quint32(image.dotsPerMeterX()));
        QCOMPARE(mine.y_per_metre, quint32(image.dotsPerMeterY()));
        QCOMPARE(mine.unit, PNG_RESOLUTION_METER);
        QCOMPARE(mine.profile_name, reference.profile_name);
        QCOMPARE(mine.profile, reference.profile);
        QCOMPARE(mine.texts.keys(), reference.texts.keys());
        for (const QByteArray& key : mine.texts.keys())
            QCOMPARE(mine.texts.value(key), reference.texts.value(key));
    }

    // Checks against fixed values and not against Qt's file, so a mistake shared by both writers
    // would still be seen.
    void texts_as_written()
    {
        QImage image = colour_picture(QSize(8, 8), false);
        const QString international = QString::fromUtf8("\xc3\xa9t\xc3\xa9 \xe2\x82\xac");
        image.setText("Short", "plain text");
        image.setText("Long", QString(45, 'z'));
        image.setText("World", international);
        const QImage back = read_back(PngEncoder::encode(image));
        QCOMPARE(back.text("Short"), QString("plain text"));
        QCOMPARE(back.text("Long"), QString(45, 'z'));
        QCOMPARE(back.text("World"), international);
        // The text chunks follow the sorted keys, not the order of setting: Long is compressed as
        // zTXt, Short is plain tEXt, and World needs iTXt for its euro sign.
        QCOMPARE(chunk_types(PngEncoder::encode(image)),
                 (QByteArrayList{"IHDR", "pHYs", "zTXt", "tEXt", "iTXt", "IDAT", "IEND"}));
    }

    void colour_profile_as_written()
    {
        QImage image = colour_picture(QSize(8, 8), false);
        image.setColorSpace(QColorSpace::AdobeRgb);
        const QImage back = read_back(PngEncoder::encode(image));
        QCOMPARE(back.colorSpace(), QColorSpace(QColorSpace::AdobeRgb));
        const LibpngRead read = libpng_read(PngEncoder::encode(image));
        QCOMPARE(read.profile, QColorSpace(QColorSpace::AdobeRgb).iccProfile());
        QCOMPARE(read.profile_name, QByteArray("Adobe RGB"));
    }

    void bands_data()
    {
        QTest::addColumn<int>("band_bytes");
        // Rows of 1201 bytes: bands of one row, of a few rows (the window
        // reaching back over many bands), and bands larger than the window.
        QTest::newRow("one row a band") << 1;
        QTest::newRow("4 KiB bands") << 4096;
        QTest::newRow("20 KiB bands") << 20 * 1024;
        QTest::newRow("100 KiB bands") << 100 * 1024;
    }

    // An image of many bands, rows repeating at a distance that the 32 KiB
    // window spans but a band does not: exact pixels back, and matches
    // reaching into the bands before, so the file is about as small as one
    // band's.
    void bands()
    {
        QFETCH(int, band_bytes);
        QImage image(400, 300, QImage::Format_RGB888);
        const QImage pattern = colour_picture(QSize(400, 20), false, 9).convertToFormat(QImage::Format_RGB888);
        // The pattern returns every 20 rows, which is 20 × 1201 = 24020 bytes and so within the
        // window of 32768. Both images have the same width and format, so their lines are equally
        // long.
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(image.scanLine(y), pattern.constScanLine(y % 20), size_t(image.bytesPerLine()));
        // The limit is far above the 360300 bytes of rows, which makes this the unsplit file to
        // measure against.
        const QByteArray whole = PngEncoder::encode(image, qint64(1) << 30);
        const QByteArray banded = PngEncoder::encode(image, band_bytes);
        const int idats = chunks_of(banded).count() - 3; // IHDR, pHYs, IEND
        // Half the rough number of bands is asked for, as rounding to whole rows changes the
        // count. Bands of 4096 bytes give 360000 / 4096 = 87, so at least 43 IDAT chunks; an
        // ignored band size would fail here.
        QVERIFY2(idats >= qMin(300, 360000 / band_bytes) / 2, qPrintable(QString::number(idats)));
        QCOMPARE(read_back(banded).convertToFormat(QImage::Format_RGB888), image);
        const LibpngRead read = libpng_read(banded);
        QVERIFY(read.ok);
        QCOMPARE(read.warnings, 0);
        QVERIFY(!inflated(image_stream(banded), qint64(300) * 1201).isEmpty());
        // Each sync flush costs a few bytes.
        QVERIFY2(banded.size() <= whole.size() + 12 * idats + 64,
                 qPrintable(QString("%1 against %2").arg(banded.size()).arg(whole.size())));
    }

    // The file does not depend on how many threads deflate it.
    void same_bytes_on_one_thread()
    {
        // The rows hold 500 × 2801 = 1400500 bytes, so bands of 64 KiB give some twenty pieces
        // that threads can finish in any order.
        const QImage image = colour_picture(QSize(700, 500), true);
        const QByteArray many = PngEncoder::encode(image, 64 * 1024);
        QThreadPool* pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        const QByteArray one = PngEncoder::encode(image, 64 * 1024);
        // The pool is shared by the whole process, so its limit is restored before the check,
        // which would leave the function on failure.
        pool->setMaxThreadCount(threads);
        QVERIFY(many == one);
    }

    // The executor's job calls the encoder from a pool thread; with every
    // other thread of the pool busy (here: none other), it still finishes.
    void encodes_from_the_only_pool_thread()
    {
        const QImage image = colour_picture(QSize(300, 200), false);
        // The expected bytes are made before the pool is narrowed, so this call can't be caught by
        // the condition under test.
        const QByteArray expected = PngEncoder::encode(image, 4096);
        QThreadPool* pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        QFuture<QByteArray> job = QtConcurrent::run([&image] { return PngEncoder::encode(image, 4096); });
        // Waiting with a time limit turns a deadlock into a failed check. The answer is taken
        // before the limit is raised again, so a job freed only by the extra threads still counts
        // as stuck.
        const bool finished = QTest::qWaitFor([&job] { return job.isFinished(); }, 60000);
        pool->setMaxThreadCount(threads);
        QVERIFY(finished);
        QVERIFY(job.result() == expected);
    }

    void deflater_streams_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("record_bytes");
        QTest::addColumn<int>("band_bytes");
        QTest::newRow("one record") << 1 << 10 << 1024;
        QTest::newRow("one band") << 50 << 100 << 1000000;
        QTest::newRow("tiny records, many bands") << 5000 << 3 << 100;
        // A record of 40000 bytes is longer than the 32768 bytes that deflate can look back over.
        QTest::newRow("records wider than the window") << 20 << 40000 << 50000;
        QTest::newRow("band of one record each") << 64 << 1000 << 1;
    }

    // zlib's decoder reads the bands as one stream with a right checksum.
    void deflater_streams()
    {
        QFETCH(int, records);
        QFETCH(int, record_bytes);
        QFETCH(int, band_bytes);
        // Noise with stretches that repeat, some far back.
        QByteArray all(records * record_bytes, Qt::Uninitialized);
        Dice dice(11);
        // One stretch of 700 bytes in three copies what lies 20000 bytes back, close enough for
        // the window. At i = 21000, 21000 / 700 = 30 is divisible by 3, so byte 1000 is copied.
        // Only the two rows with more than 20000 bytes get such repeats.
        for (int i = 0; i < all.size(); ++i)
            all[i] = (i / 700) % 3 == 0 && i >= 20000 ? all[i - 20000] : char(dice.next() % 7);
        // The deflater asks for count records starting at first and gives the place to put them;
        // true means they were delivered. The data is captured by reference and must stay
        // unchanged until deflate returns.
        BandDeflater deflater(records, record_bytes, [&](int first, int count, uchar* out) {
            std::memcpy(out, all.constData() + qint64(first) * record_bytes, size_t(count) * record_bytes);
            return true;
        });
        deflater.set_band_bytes(band_bytes);
        QByteArray stream;
        for (const QByteArray& piece : deflater.deflate())
            stream.append(piece);
        // A broken stream comes back empty from inflated and can't equal the data, so this one
        // comparison covers the decoding, the length and the checksum.
        QVERIFY(inflated(stream, all.size()) == all);
    }

    void deflater_failure()
    {
        // The source refuses any range that reaches past record 50 of 100. Early bands can
        // succeed, yet the result must be empty and not a stream cut short.
        BandDeflater deflater(100, 10, [](int first, int count, uchar*) { return first + count <= 50; });
        deflater.set_band_bytes(100);
        QVERIFY(deflater.deflate().empty());
    }

    void fallback_data()
    {
        QTest::addColumn<QImage>("image");
        const QImage picture = colour_picture(QSize(30, 20), true);
        QTest::newRow("RGB16") << picture.convertToFormat(QImage::Format_RGB16);
        QTest::newRow("BGR888") << picture.convertToFormat(QImage::Format_BGR888);
        QTest::newRow("RGBA8888") << picture.convertToFormat(QImage::Format_RGBA8888);
        QTest::newRow("A2RGB30") << picture.convertToFormat(QImage::Format_A2RGB30_Premultiplied);
        QImage moved = picture;
        // The same picture without an offset is taken, as the ARGB32 row of layouts shows, so the
        // offset alone makes the encoder decline.
        moved.setOffset(QPoint(5, 7));
        QTest::newRow("offset") << moved;
        QImage no_colours(30, 20, QImage::Format_Indexed8);
        no_colours.fill(0);
        QTest::newRow("indexed without colours") << no_colours;
    }

    // Layouts the encoder leaves alone still write, through Qt's writer.
    void fallback()
    {
        QFETCH(QImage, image);
        QVERIFY(!PngEncoder::takes(image));
        // An empty result is how encode declines an image, so a caller must check for it before
        // using the bytes.
        QVERIFY(PngEncoder::encode(image).isEmpty());
        const QByteArray written = Xform::encode(image, "png", 100);
        QVERIFY(!written.isEmpty());
        // The bytes must equal those of a writer with default settings, so the quality of 100
        // passed above must make no difference for PNG.
        QCOMPARE(written, qt_png(image));
        QVERIFY(!read_back(written).isNull());
    }

    // The working copies, exports and pasted images all encode through
    // Xform::encode, whatever the case of the format's name.
    void write_path_uses_the_encoder_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("png") << "png";
        QTest::newRow("PNG") << "PNG";
    }

    void write_path_uses_the_encoder()
    {
        QFETCH(QString, format);
        const QImage image = colour_picture(QSize(300, 200), false).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(Xform::encode(image, format, 100), PngEncoder::encode(image));
        QTemporaryDir dir;
        // The name has no suffix, so the format can only come from the argument.
        const QString path = dir.filePath("0000ABCD");
        QVERIFY(Xform::save(image, path, format));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), PngEncoder::encode(image));
    }
};

QTEST_GUILESS_MAIN(TestPngEncoder)
#include "tst_pngencoder.moc"
