#pragma once

#include <vector>

#include <QByteArray>

#include "engine/png/pnglayout.h"

struct png_info_def;
struct png_struct_def;
struct png_text_struct;

// Writes a PNG file in memory through libpng around image data deflated
// elsewhere: the signature and the chunks that describe the image, the
// data as one IDAT chunk a piece, and IEND. libpng frames and checks every
// chunk, cleans the keywords, compresses the texts and the profile, and
// leaves out a colour profile that does not suit the image, as it does for
// Qt's writer.
class PngWriter {
public:
    // Keeps what the file's header, palette and transparency take of the
    // layout; the layout may go before the writer.
    explicit PngWriter(const PngLayout& layout);

    void set_resolution(int x_per_metre, int y_per_metre);
    // name: Latin-1, with at least one printable character.
    void set_profile(const QByteArray& name, const QByteArray& profile);
    // key: Latin-1, with at least one printable character; text: Latin-1
    // (tEXt, or zTXt when compressed).
    void add_text(const QByteArray& key, const QByteArray& text, bool compressed);
    // The same in an iTXt chunk: the key also in UTF-8 as its translation,
    // the text in UTF-8.
    void add_international_text(const QByteArray& key, const QByteArray& utf8_key, const QByteArray& text,
                                bool compressed);

    // The file; empty when libpng refuses a chunk or memory runs out.
    QByteArray write(const std::vector<QByteArray>& image_data) const;

private:
    struct Text {
        QByteArray key;
        QByteArray utf8_key;
        QByteArray text;
        int compression;
    };

    std::vector<png_text_struct> text_entries() const;
    qint64 described_bytes() const;
    // All that libpng is asked, under one recovery point: libpng gives up
    // by a long jump back to it, which must not pass over a C++ object, so
    // all is made before. False when libpng gave up.
    bool write_chunks(png_struct_def* png, png_info_def* info, const std::vector<png_text_struct>& entries,
                      const std::vector<QByteArray>& image_data) const;
    void set_info(png_struct_def* png, png_info_def* info, const std::vector<png_text_struct>& entries) const;

    int width;
    int height;
    int bit_depth;
    PngLayout::ColourType colour_type;
    bool has_resolution = false;
    int x_dpm = 0;
    int y_dpm = 0;
    QByteArray profile_name;
    QByteArray profile;
    std::vector<Text> texts;
    QByteArray palette;
    QByteArray alphas;
};
