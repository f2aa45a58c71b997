/*
 * Decides once, from a QImage's format, how its pixels become PNG rows, then packs ranges of rows
 * on request. The constructor settles packing, colour and depth together, and the size, palette
 * and filter queries are derived from them. Rows go from pack to pack_row one at a time, except
 * that premultiplied images are first converted and handed to a second layout. Nothing changes
 * after construction, so calls for different bands share no mutable state. A layout that is not
 * taken packs nothing, so taken() has to be asked first.
 */
#include "engine/png/pnglayout.h"

#include <algorithm>
#include <cstring>

namespace {

// Swaps the halves, then the pairs, then the single bits: 0x01 becomes 0x10, then 0x40, then 0x80.
uchar reversed_bits(uchar b)
{
    b = uchar((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uchar((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return uchar((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Shifts instead of copying memory, so the high byte comes first whatever the host's byte order:
// 0x1234 gives 0x12, 0x34.
void put_samples(const quint16* samples, int count, uchar* out)
{
    for (int i = 0; i < count; ++i) {
        out[2 * i] = uchar(samples[i] >> 8);
        out[2 * i + 1] = uchar(samples[i]);
    }
}

int channels_of(PngLayout::ColourType colour)
{
    switch (colour) {
    case PngLayout::rgb:
        return 3;
    case PngLayout::grey_alpha:
        return 2;
    case PngLayout::rgb_alpha:
        return 4;
    default:
        return 1;
    }
}

} // namespace

PngLayout::PngLayout(const QImage& picture) : image(picture)
{
    if (!image.isNull() && image.offset().isNull())
        choose();
}

void PngLayout::choose()
{
    const auto take = [this](Packing how, ColourType type, int bits) {
        packing = how;
        colour = type;
        depth = bits;
    };
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        // One bit can index two colours at most; any other count leaves packing at none.
        if (image.colorCount() >= 1 && image.colorCount() <= 2)
            take(image.format() == QImage::Format_Mono ? Packing::copy : Packing::swap_bits, palette, 1);
        break;
    case QImage::Format_Indexed8:
        // As Qt's writer: a palette that is the grey ramp from 0 on is grey.
        if (image.colorCount() >= 1 && image.colorCount() <= 256)
            take(Packing::copy, image.isGrayscale() ? grey : palette, 8);
        break;
    case QImage::Format_Grayscale8:
        take(Packing::copy, grey, 8);
        break;
    case QImage::Format_Grayscale16:
        take(Packing::big_endian, grey, 16);
        break;
    case QImage::Format_RGB888:
        take(Packing::copy, rgb, 8);
        break;
    case QImage::Format_RGB32:
        take(Packing::rgb_of_words, rgb, 8);
        break;
    case QImage::Format_ARGB32:
        take(Packing::rgba_of_words, rgb_alpha, 8);
        break;
    case QImage::Format_ARGB32_Premultiplied:
        take(Packing::premultiplied, rgb_alpha, 8);
        break;
    case QImage::Format_RGBX64:
        take(Packing::rgb_of_rgbx64, rgb, 16);
        break;
    case QImage::Format_RGBA64:
        take(Packing::big_endian, rgb_alpha, 16);
        break;
    case QImage::Format_RGBA64_Premultiplied:
        take(Packing::premultiplied64, rgb_alpha, 16);
        break;
    default:
        break;
    }
}

int PngLayout::row_bytes() const
{
    // Rounds up to whole bytes: 10 pixels of 1 bit give (10 + 7) / 8 = 2. The product is 64-bit
    // because at 64 bits a pixel an int would overflow from 33554432 pixels on.
    return int((qint64(width()) * channels_of(colour) * depth + 7) / 8);
}

int PngLayout::pixel_bytes() const
{
    // The filters reach back this far for the pixel on the left. One bit a pixel divides to 0 and
    // is raised to 1; four 16-bit samples give 8.
    return std::max(1, channels_of(colour) * depth / 8);
}

bool PngLayout::filtered() const
{
    // An Indexed8 image taken as grey passes this test, one with a palette does not.
    return colour != palette && depth >= 8;
}

QByteArray PngLayout::palette_entries() const
{
    if (colour != palette)
        return QByteArray();
    QByteArray entries;
    // Alpha is dropped here; transparency() carries it, in the same order of entries.
    for (const QRgb c : image.colorTable())
        entries.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
    return entries;
}

QByteArray PngLayout::transparency() const
{
    if (colour != palette)
        return QByteArray();
    // Up to the last entry that is not opaque; the rest are opaque.
    const QVector<QRgb> table = image.colorTable();
    // Alphas 0, 255, 128, 255 give three bytes: the opaque second one stays because alphas match
    // palette entries by position. A wholly opaque table gives none, and PngWriter then sets no
    // tRNS.
    int count = table.size();
    while (count > 0 && qAlpha(table[count - 1]) == 255)
        --count;
    QByteArray alphas;
    for (int i = 0; i < count; ++i)
        alphas.append(char(qAlpha(table[i])));
    return alphas;
}

bool PngLayout::pack(int first, int count, uchar* out) const
{
    if (packing == Packing::premultiplied || packing == Packing::premultiplied64) {
        // Converted as Qt's writer converts them, a stretch of rows at a time.
        const QImage rows(image.constScanLine(first), width(), count, image.bytesPerLine(), image.format());
        const QImage straight = rows.convertToFormat(packing == Packing::premultiplied ? QImage::Format_ARGB32
                                                                                       : QImage::Format_RGBA64);
        if (straight.isNull())
            return false;
        // The converted rows count from 0 in an image of their own. Its format, ARGB32 or RGBA64,
        // is one that choose packs directly, so the call goes only one level deep and the row
        // length stays the same.
        PngLayout plain(straight);
        return plain.pack(0, count, out);
    }
    for (int y = 0; y < count; ++y)
        pack_row(image.constScanLine(first + y), out + qint64(y) * row_bytes());
    return true;
}

void PngLayout::pack_row(const uchar* from, uchar* out) const
{
    const int w = width();
    const auto* words = reinterpret_cast<const QRgb*>(from);
    const auto* samples = reinterpret_cast<const quint16*>(from);
    switch (packing) {
    case Packing::copy:
        // Copies the packed length, not the stride: RGB888 at width 3 takes 9 bytes and leaves any
        // padding behind.
        std::memcpy(out, from, size_t(row_bytes()));
        break;
    case Packing::swap_bits:
        for (int i = 0; i < row_bytes(); ++i)
            out[i] = reversed_bits(from[i]);
        break;
    case Packing::rgb_of_words:
        for (int x = 0; x < w; ++x) {
            out[3 * x] = uchar(qRed(words[x]));
            out[3 * x + 1] = uchar(qGreen(words[x]));
            out[3 * x + 2] = uchar(qBlue(words[x]));
        }
        break;
    case Packing::rgba_of_words:
        for (int x = 0; x < w; ++x) {
            out[4 * x] = uchar(qRed(words[x]));
            out[4 * x + 1] = uchar(qGreen(words[x]));
            out[4 * x + 2] = uchar(qBlue(words[x]));
            out[4 * x + 3] = uchar(qAlpha(words[x]));
        }
        break;
    case Packing::big_endian:
        put_samples(samples, row_bytes() / 2, out);
        break;
    case Packing::rgb_of_rgbx64:
        // Skips each pixel's fourth sample: pixel 2 reads samples 8 to 10 and fills bytes 12 to
        // 17.
        for (int x = 0; x < w; ++x)
            put_samples(samples + 4 * x, 3, out + 6 * x);
        break;
    default:
        break;
    }
}
