#include "engine/png/pngprofile.h"

#include <QIODevice>

#include <zlib.h>

#include "foundation/memoryguard.h"

namespace {

const QByteArray signature("\x89PNG\r\n\x1a\n", 8);

quint32 big_endian(const QByteArray& bytes, int at)
{
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData() + at);
    return quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | b[3];
}

struct Chunk {
    QByteArray data;
    // Its data is too long to inflate within the limit.
    bool too_large = false;
};

// The iCCP chunk; empty when the file has none before its image data or
// cannot be read. Reads only the chunks' headers on the way.
Chunk profile_chunk(QIODevice& device)
{
    Chunk chunk;
    if (!device.seek(0) || device.read(signature.size()) != signature)
        return chunk;
    while (true) {
        const QByteArray header = device.read(8);
        if (header.size() != 8)
            return chunk;
        const quint32 length = big_endian(header, 0);
        const QByteArray type = header.mid(4);
        if (type == "IDAT" || type == "IEND" || length > 0x7fffffffu)
            return chunk;
        if (type == "iCCP") {
            // Deflate makes no stream much longer than its input, so data
            // beyond this inflates beyond the limit.
            chunk.too_large = length > quint32(PngProfile::largest_bytes) + 1024 * 1024;
            if (!chunk.too_large
                && !U::run_memory_guarded([&] { chunk.data = device.read(qint64(length)); }))
                chunk.data.clear();
            if (chunk.data.size() != int(length))
                chunk.data.clear();
            return chunk;
        }
        if (!device.seek(device.pos() + qint64(length) + 4))
            return chunk;
    }
}

enum class Inflated { whole, too_large, broken };

// Inflates the zlib stream into out, never beyond one byte over the limit.
Inflated inflate_limited(const char* data, int size, QByteArray& out)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return Inflated::broken;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    stream.avail_in = uInt(size);
    Inflated result = Inflated::broken;
    const bool allocated = U::run_memory_guarded([&] {
        QByteArray piece(1024 * 1024, Qt::Uninitialized);
        int status = Z_OK;
        while (status == Z_OK) {
            stream.next_out = reinterpret_cast<Bytef*>(piece.data());
            stream.avail_out = uInt(piece.size());
            status = inflate(&stream, Z_NO_FLUSH);
            out.append(piece.constData(), piece.size() - int(stream.avail_out));
            if (out.size() > PngProfile::largest_bytes) {
                result = Inflated::too_large;
                return;
            }
        }
        result = status == Z_STREAM_END ? Inflated::whole : Inflated::broken;
    });
    inflateEnd(&stream);
    return allocated ? result : Inflated::broken;
}

} // namespace

bool PngProfile::read(QIODevice& device, QByteArray& profile)
{
    profile.clear();
    const Chunk chunk = profile_chunk(device);
    if (chunk.too_large)
        return false;
    // The profile's name, its end, the compression method 0 and the stream.
    const int name_end = chunk.data.indexOf('\0');
    if (name_end < 1 || name_end + 2 > chunk.data.size() || chunk.data.at(name_end + 1) != 0)
        return true;
    QByteArray inflated;
    const Inflated result = inflate_limited(chunk.data.constData() + name_end + 2,
                                            chunk.data.size() - name_end - 2, inflated);
    if (result == Inflated::too_large)
        return false;
    if (result == Inflated::whole)
        profile = inflated;
    return true;
}
