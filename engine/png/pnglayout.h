#pragma once

#include <QByteArray>
#include <QImage>

// How the rows of a QImage are laid out in a PNG file, as Qt's PNG writer
// lays them out: colour type, bit depth, palette and transparency, and the
// packing of each row. Takes the formats the program's images come in; for
// any other (and for an image with an offset, or an indexed one without
// colours) taken() is false and the image is left to Qt's writer.
class PngLayout {
public:
    // PNG colour types.
    enum ColourType { grey = 0, rgb = 2, palette = 3, grey_alpha = 4, rgb_alpha = 6 };

    explicit PngLayout(const QImage& picture);

    bool taken() const { return packing != Packing::none; }
    int width() const { return image.width(); }
    int height() const { return image.height(); }
    ColourType colour_type() const { return colour; }
    int bit_depth() const { return depth; }
    // Bytes of one packed row and of one pixel (at least 1).
    int row_bytes() const;
    int pixel_bytes() const;
    // Whether the rows are filtered: 8 or 16 bits a sample, no palette.
    bool filtered() const;
    // The PLTE and tRNS chunks' data; empty when the layout has none.
    QByteArray palette_entries() const;
    QByteArray transparency() const;

    // Packs count rows from first on into out, row_bytes() apart. False
    // when a row could not be converted.
    bool pack(int first, int count, uchar* out) const;

private:
    enum class Packing {
        none,
        copy,          // the row's bytes as they are
        swap_bits,     // MonoLSB: bits in the other order
        rgb_of_words,  // RGB32: 0xffRRGGBB words to R, G, B
        rgba_of_words, // ARGB32: 0xAARRGGBB words to R, G, B, A
        premultiplied, // ARGB32_Premultiplied: as ARGB32 after conversion
        big_endian,    // 16-bit samples, all kept
        rgb_of_rgbx64, // RGBX64: three of four 16-bit samples
        premultiplied64, // RGBA64_Premultiplied: as RGBA64 after conversion
    };

    void choose();
    void pack_row(const uchar* from, uchar* out) const;

    const QImage image;
    Packing packing = Packing::none;
    ColourType colour = rgb;
    int depth = 8;
};
