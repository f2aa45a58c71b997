#include "engine/png/pngwriter.h"

#include <csetjmp>
#include <limits>

#include <png.h>

#include "foundation/memoryguard.h"

namespace {

struct Output {
    QByteArray bytes;
    bool failed = false;
};

void append_to_output(png_structp png, png_bytep data, size_t length)
{
    auto* output = static_cast<Output*>(png_get_io_ptr(png));
    if (output->failed || length > size_t(std::numeric_limits<int>::max() - output->bytes.size())) {
        output->failed = true;
        return;
    }
    const auto* bytes = reinterpret_cast<const char*>(data);
    output->failed = !U::run_memory_guarded([output, bytes, length] { output->bytes.append(bytes, int(length)); });
}

// libpng's messages say nothing a user could act on: a refused chunk is a
// failed write, which the caller reports.
[[noreturn]] void give_up(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void ignore_warning(png_structp, png_const_charp) {}

} // namespace

PngWriter::PngWriter(const PngLayout& layout)
    : width(layout.width()), height(layout.height()), bit_depth(layout.bit_depth()),
      colour_type(layout.colour_type()), palette(layout.palette_entries()), alphas(layout.transparency())
{
}

void PngWriter::set_resolution(int x_per_metre, int y_per_metre)
{
    has_resolution = true;
    x_dpm = x_per_metre;
    y_dpm = y_per_metre;
}

void PngWriter::set_profile(const QByteArray& name, const QByteArray& icc_profile)
{
    profile_name = name;
    profile = icc_profile;
}

void PngWriter::add_text(const QByteArray& key, const QByteArray& text, bool compressed)
{
    texts.push_back({key, QByteArray(), text, compressed ? PNG_TEXT_COMPRESSION_zTXt : PNG_TEXT_COMPRESSION_NONE});
}

void PngWriter::add_international_text(const QByteArray& key, const QByteArray& utf8_key, const QByteArray& text,
                                       bool compressed)
{
    texts.push_back({key, utf8_key, text, compressed ? PNG_ITXT_COMPRESSION_zTXt : PNG_ITXT_COMPRESSION_NONE});
}

QByteArray PngWriter::write(const std::vector<QByteArray>& image_data) const
{
    qint64 data_bytes = 0;
    for (const QByteArray& piece : image_data)
        data_bytes += piece.size() + 12;
    const qint64 file_bytes = data_bytes + described_bytes();
    if (file_bytes > std::numeric_limits<int>::max())
        return QByteArray();
    Output output;
    output.bytes.reserve(int(file_bytes));

    const std::vector<png_text> entries = text_entries();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, give_up, ignore_warning);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool written = false;
    if (info != nullptr) {
        png_set_write_fn(png, &output, append_to_output, nullptr);
        written = write_chunks(png, info, entries, image_data);
    }
    png_destroy_write_struct(&png, &info);
    if (!written || output.failed)
        return QByteArray();
    return output.bytes;
}

// libpng copies the texts it is set, so the entries only point into ours.
std::vector<png_text> PngWriter::text_entries() const
{
    std::vector<png_text> entries;
    for (const Text& t : texts) {
        png_text entry{};
        entry.compression = t.compression;
        entry.key = const_cast<char*>(t.key.constData());
        entry.text = const_cast<char*>(t.text.constData());
        if (t.compression > 0) {
            entry.lang = const_cast<char*>("UTF-8");
            entry.lang_key = const_cast<char*>(t.utf8_key.constData());
        }
        entries.push_back(entry);
    }
    return entries;
}

// The chunks before the image data, their compressed parts counted as they
// are, with a margin: enough that the file's buffer is allocated once.
qint64 PngWriter::described_bytes() const
{
    qint64 bytes = 4096 + palette.size() + alphas.size() + profile.size();
    for (const Text& t : texts)
        bytes += 256 + t.key.size() + t.utf8_key.size() + t.text.size();
    return bytes;
}

bool PngWriter::write_chunks(png_structp png, png_infop info, const std::vector<png_text>& entries,
                             const std::vector<QByteArray>& image_data) const
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    set_info(png, info, entries);
    png_write_info(png, info);
    for (const QByteArray& piece : image_data)
        png_write_chunk(png, reinterpret_cast<png_const_bytep>("IDAT"),
                        reinterpret_cast<png_const_bytep>(piece.constData()), size_t(piece.size()));
    // libpng's own end refuses image data that it did not write itself.
    png_write_chunk(png, reinterpret_cast<png_const_bytep>("IEND"), nullptr, 0);
    return true;
}

void PngWriter::set_info(png_structp png, png_infop info, const std::vector<png_text>& entries) const
{
    // The file can be as large as our deflater makes it.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // A chunk that does not suit the image (a colour profile of another
    // kind of colour) is left out, the file still written.
    png_set_benign_errors(png, 1);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), bit_depth, colour_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    if (!profile.isEmpty())
        png_set_iCCP(png, info, profile_name.constData(), PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(profile.constData()), png_uint_32(profile.size()));
    if (!palette.isEmpty())
        png_set_PLTE(png, info, reinterpret_cast<png_const_colorp>(palette.constData()), palette.size() / 3);
    if (!alphas.isEmpty())
        png_set_tRNS(png, info, reinterpret_cast<png_const_bytep>(alphas.constData()), alphas.size(), nullptr);
    if (has_resolution)
        png_set_pHYs(png, info, png_uint_32(x_dpm), png_uint_32(y_dpm), PNG_RESOLUTION_METER);
    if (!entries.empty())
        png_set_text(png, info, entries.data(), int(entries.size()));
}
