#include "engine/png/pngencoder.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <QColorSpace>
#include <QMap>

#include <zlib.h>

#include "engine/png/banddeflater.h"
#include "engine/png/pnglayout.h"
#include "engine/png/pngrowfilter.h"

namespace {

struct FreeDeleter {
    void operator()(uchar* p) const { std::free(p); }
};

quint32 big_endian_at(const QByteArray& bytes, qint64 at)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData()) + at;
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

void append_big_endian(QByteArray& out, quint32 value)
{
    out.append(char(value >> 24)).append(char(value >> 16)).append(char(value >> 8)).append(char(value));
}

quint32 chunk_crc(const char* type, const QByteArray& data)
{
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    return quint32(crc32_z(crc, reinterpret_cast<const Bytef*>(data.constData()), size_t(data.size())));
}

QByteArray chunk(const char* type, const QByteArray& data)
{
    QByteArray out;
    out.reserve(data.size() + 12);
    append_big_endian(out, quint32(data.size()));
    out.append(type, 4).append(data);
    append_big_endian(out, chunk_crc(type, data));
    return out;
}

QByteArray zlib_compressed(const QByteArray& data)
{
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(int(size), Qt::Uninitialized);
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.constData()),
                  uLong(data.size()), Z_DEFAULT_COMPRESSION)
        != Z_OK)
        return QByteArray();
    out.resize(int(size));
    return out;
}

// A keyword as libpng writes it: at most 79 printable Latin-1 characters,
// each run of spaces and invalid characters one space, none at either end.
// Empty when nothing is left.
QByteArray keyword(const QByteArray& latin1)
{
    QByteArray key;
    bool space = true;
    for (const char c : latin1) {
        if (key.size() >= 79)
            break;
        const uchar ch = uchar(c);
        if ((ch > 32 && ch <= 126) || ch >= 161) {
            key.append(c);
            space = false;
        } else if (!space) {
            key.append(' ');
            space = true;
        }
    }
    if (key.endsWith(' '))
        key.chop(1);
    return key;
}

QByteArray header_chunk(const PngLayout& layout)
{
    QByteArray data;
    append_big_endian(data, quint32(layout.width()));
    append_big_endian(data, quint32(layout.height()));
    data.append(char(layout.bit_depth())).append(char(layout.colour_type()));
    data.append(3, '\0'); // deflate, adaptive filtering, no interlace
    return chunk("IHDR", data);
}

QByteArray resolution_chunk(const QImage& image)
{
    if (image.dotsPerMeterX() <= 0 && image.dotsPerMeterY() <= 0)
        return QByteArray();
    QByteArray data;
    append_big_endian(data, quint32(image.dotsPerMeterX()));
    append_big_endian(data, quint32(image.dotsPerMeterY()));
    data.append(char(1)); // per metre
    return chunk("pHYs", data);
}

// Whether Qt's writer puts the value in an iTXt chunk: it is not Latin-1
// text of printable characters and line feeds.
bool needs_international(const QString& value)
{
    for (const QChar c : value) {
        const uchar ch = c.cell();
        if (c.row() != 0 || (ch < 0x20 && ch != '\n') || (ch > 0x7e && ch < 0xa0))
            return true;
    }
    return false;
}

// One text as Qt's writer stores it: tEXt, or compressed as zTXt from 40
// characters on; iTXt, compressed from 40 on, for other than Latin-1 text.
QByteArray text_chunk(const QString& key, const QString& value)
{
    const QByteArray name = keyword(key.left(79).toLatin1());
    if (name.isEmpty())
        return QByteArray();
    const bool compressed = value.length() >= 40;
    QByteArray data = name;
    data.append('\0');
    if (needs_international(value)) {
        data.append(char(compressed ? 1 : 0)).append('\0');
        data.append("UTF-8").append('\0').append(key.toUtf8()).append('\0');
        data.append(compressed ? zlib_compressed(value.toUtf8()) : value.toUtf8());
        return chunk("iTXt", data);
    }
    if (!compressed)
        return chunk("tEXt", data.append(value.toLatin1()));
    data.append('\0').append(zlib_compressed(value.toLatin1()));
    return chunk("zTXt", data);
}

QByteArray text_chunks(const QImage& image)
{
    QMap<QString, QString> texts;
    for (const QString& key : image.textKeys())
        if (!key.isEmpty())
            texts.insert(key, image.text(key));
    QByteArray chunks;
    for (auto it = texts.constBegin(); it != texts.constEnd(); ++it)
        chunks.append(text_chunk(it.key(), it.value()));
    return chunks;
}

// The description a colour profile gives itself in its 'desc' tag (ASCII
// in version 2 profiles, the first UTF-16 record in version 4), as Qt
// reads it into a colour space's description.
QString profile_description(const QByteArray& profile)
{
    const qint64 size = profile.size();
    if (size < 132)
        return QString();
    const quint32 tags = big_endian_at(profile, 128);
    for (quint32 i = 0; i < tags && 132 + 12 * qint64(i) + 12 <= size; ++i) {
        const qint64 entry = 132 + 12 * qint64(i);
        if (big_endian_at(profile, entry) != 0x64657363) // 'desc'
            continue;
        const qint64 at = big_endian_at(profile, entry + 4);
        const qint64 length = big_endian_at(profile, entry + 8);
        if (at + length > size || length < 12)
            return QString();
        const quint32 type = big_endian_at(profile, at);
        if (type == 0x64657363) { // textDescriptionType
            const qint64 count = big_endian_at(profile, at + 8);
            if (12 + count > length)
                return QString();
            return QString::fromLatin1(profile.constData() + at + 12, int(count)).section(QChar(0), 0, 0);
        }
        if (type == 0x6D6C7563 && length >= 28) { // multiLocalizedUnicodeType
            const qint64 bytes = big_endian_at(profile, at + 20);
            const qint64 from = big_endian_at(profile, at + 24);
            if (from + bytes > length)
                return QString();
            const auto* units = reinterpret_cast<const uchar*>(profile.constData()) + at + from;
            QString text;
            for (qint64 k = 0; k + 1 < bytes; k += 2)
                text.append(QChar(ushort(units[k] << 8 | units[k + 1])));
            return text.section(QChar(0), 0, 0);
        }
        return QString();
    }
    return QString();
}

// The colour profile as libpng writes it for Qt: only a well-formed profile
// of the image's kind of colour (RGB for colour images, grey for grey ones).
QByteArray profile_chunk(const QImage& image, const PngLayout& layout)
{
    if (!image.colorSpace().isValid())
        return QByteArray();
    const QByteArray profile = image.colorSpace().iccProfile();
    const bool grey = layout.colour_type() == PngLayout::grey || layout.colour_type() == PngLayout::grey_alpha;
    if (profile.size() < 132 || big_endian_at(profile, 0) != quint32(profile.size())
        || profile.mid(36, 4) != "acsp" || profile.mid(16, 4) != (grey ? "GRAY" : "RGB "))
        return QByteArray();
    QByteArray name = keyword(profile_description(profile).toLatin1());
    if (name.isEmpty())
        name = "Custom ICC profile";
    const QByteArray packed = zlib_compressed(profile);
    if (packed.isEmpty())
        return QByteArray();
    return chunk("iCCP", name + '\0' + '\0' + packed);
}

// The deflated rows: each row its filter byte and its filtered bytes.
std::vector<QByteArray> image_data(const PngLayout& layout, qint64 band_bytes)
{
    const int row_bytes = layout.row_bytes();
    BandDeflater deflater(layout.height(), row_bytes + 1, [&layout, row_bytes](int first, int count, uchar* out) {
        // The row above the first is packed too, for the filters.
        const int above = first > 0 ? 1 : 0;
        std::unique_ptr<uchar, FreeDeleter> rows(
            static_cast<uchar*>(std::malloc(size_t(qint64(count + above) * row_bytes))));
        if (!rows || !layout.pack(first - above, count + above, rows.get()))
            return false;
        PngRowFilter filter(row_bytes, layout.pixel_bytes(), layout.filtered());
        for (int y = 0; y < count; ++y) {
            const uchar* row = rows.get() + qint64(y + above) * row_bytes;
            filter.filter(row, y + above > 0 ? row - row_bytes : nullptr, out + qint64(y) * (row_bytes + 1));
        }
        return true;
    });
    if (band_bytes > 0)
        deflater.set_band_bytes(band_bytes);
    return deflater.deflate();
}

} // namespace

bool PngEncoder::takes(const QImage& image)
{
    return PngLayout(image).taken();
}

QByteArray PngEncoder::encode(const QImage& image, qint64 band_bytes)
{
    const PngLayout layout(image);
    if (!layout.taken())
        return QByteArray();
    const std::vector<QByteArray> pieces = image_data(layout, band_bytes);
    if (pieces.empty())
        return QByteArray();
    QByteArray head("\x89PNG\r\n\x1a\n", 8);
    head.append(header_chunk(layout));
    head.append(profile_chunk(image, layout));
    const QByteArray entries = layout.palette_entries();
    if (!entries.isEmpty())
        head.append(chunk("PLTE", entries));
    const QByteArray alphas = layout.transparency();
    if (!alphas.isEmpty())
        head.append(chunk("tRNS", alphas));
    head.append(resolution_chunk(image));
    head.append(text_chunks(image));
    const QByteArray tail = chunk("IEND", QByteArray());

    qint64 size = head.size() + tail.size();
    for (const QByteArray& piece : pieces)
        size += piece.size() + 12;
    if (size > std::numeric_limits<int>::max())
        return QByteArray();
    QByteArray file(int(size), Qt::Uninitialized);
    char* at = file.data();
    const auto put = [&at](const char* bytes, qint64 count) {
        std::memcpy(at, bytes, size_t(count));
        at += count;
    };
    const auto put_number = [&put](quint32 value) {
        const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
        put(bytes, 4);
    };
    put(head.constData(), head.size());
    // One IDAT chunk a band.
    for (const QByteArray& piece : pieces) {
        put_number(quint32(piece.size()));
        put("IDAT", 4);
        put(piece.constData(), piece.size());
        put_number(chunk_crc("IDAT", piece));
    }
    put(tail.constData(), tail.size());
    return file;
}
