#include "engine/png/pngencoder.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include <QColorSpace>
#include <QMap>

#include "engine/png/banddeflater.h"
#include "engine/png/pnglayout.h"
#include "engine/png/pngrowfilter.h"
#include "engine/png/pngwriter.h"

namespace {

struct FreeDeleter {
    void operator()(uchar* p) const { std::free(p); }
};

quint32 big_endian_at(const QByteArray& bytes, qint64 at)
{
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData()) + at;
    return quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
}

// Whether libpng finds a keyword in the text, which it reads up to the
// first NUL: a printable Latin-1 character. Without one libpng refuses the
// chunk, and with it the whole file.
bool has_keyword(const QByteArray& latin1)
{
    for (const char c : latin1) {
        const uchar ch = uchar(c);
        if (ch == 0)
            return false;
        if ((ch > 32 && ch <= 126) || ch >= 161)
            return true;
    }
    return false;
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

// The image's texts as Qt's writer stores them, in the order of their keys:
// tEXt, or compressed as zTXt from 40 characters on; iTXt, compressed from
// 40 on, for other than Latin-1 text.
void add_texts(const QImage& image, PngWriter& writer)
{
    QMap<QString, QString> texts;
    for (const QString& key : image.textKeys())
        if (!key.isEmpty())
            texts.insert(key, image.text(key));
    for (auto it = texts.constBegin(); it != texts.constEnd(); ++it) {
        const QByteArray key = it.key().left(79).toLatin1();
        if (!has_keyword(key))
            continue;
        const bool compressed = it.value().length() >= 40;
        if (needs_international(it.value()))
            writer.add_international_text(key, it.key().toUtf8(), it.value().toUtf8(), compressed);
        else
            writer.add_text(key, it.value().toLatin1(), compressed);
    }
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

// The colour profile named as Qt's writer names it. libpng leaves it out
// where it is not a well-formed profile of the image's kind of colour.
void set_profile(const QImage& image, PngWriter& writer)
{
    if (!image.colorSpace().isValid())
        return;
    const QByteArray profile = image.colorSpace().iccProfile();
    QByteArray name = profile_description(profile).toLatin1();
    if (!has_keyword(name))
        name = "Custom ICC profile";
    writer.set_profile(name, profile);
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
    PngWriter writer(layout);
    set_profile(image, writer);
    if (image.dotsPerMeterX() > 0 || image.dotsPerMeterY() > 0)
        writer.set_resolution(image.dotsPerMeterX(), image.dotsPerMeterY());
    add_texts(image, writer);
    return writer.write(pieces);
}
