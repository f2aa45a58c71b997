#include "platform/exifheader.h"

#include <QBuffer>
#include <QByteArray>
#include <QIODevice>

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include "platform/guardedfile.h"

namespace {

// Markers before the EXIF segment are skipped by their lengths without
// reading them; a file that needs more than this many is not a camera JPEG.
const int max_segments = 64;

bool read_bytes(QIODevice& file, char* out, qint64 n)
{
    return file.read(out, n) == n;
}

// How a walk over a JPEG's header segments ended.
enum class Walk { exif_found, headers_end, not_jpeg, broken };

// Walks the header segments of a JPEG, from the start of the file or from
// where the last walk stopped, up to the next APP1 segment that starts with
// "Exif\0\0", whose payload goes into exif. Segments before it are skipped
// by their lengths without reading them; headers_end at the start of the
// image data or the end of the image.
Walk next_exif_segment(QIODevice& file, QByteArray& exif, int& segments)
{
    if (file.pos() == 0) {
        uchar soi[2];
        if (!read_bytes(file, reinterpret_cast<char*>(soi), 2) || soi[0] != 0xFF || soi[1] != 0xD8)
            return Walk::not_jpeg;
    }
    for (; segments < max_segments; ++segments) {
        uchar marker[2];
        if (!read_bytes(file, reinterpret_cast<char*>(marker), 2) || marker[0] != 0xFF)
            return Walk::broken;
        // Fill bytes before a marker.
        while (marker[1] == 0xFF) {
            if (!read_bytes(file, reinterpret_cast<char*>(marker + 1), 1))
                return Walk::broken;
        }
        const uchar kind = marker[1];
        if (kind == 0xD8 || kind == 0x01 || (kind >= 0xD0 && kind <= 0xD7))
            continue;
        // Start of scan, end of image: no header segment follows.
        if (kind == 0xDA || kind == 0xD9)
            return Walk::headers_end;
        if (kind == 0x00)
            return Walk::broken;
        uchar length_bytes[2];
        if (!read_bytes(file, reinterpret_cast<char*>(length_bytes), 2))
            return Walk::broken;
        const int length = (length_bytes[0] << 8) | length_bytes[1];
        if (length < 2)
            return Walk::broken;
        const qint64 payload = length - 2;
        if (kind == 0xE1 && payload >= 6) {
            QByteArray data = file.read(payload);
            if (data.size() != payload)
                return Walk::broken;
            if (data.startsWith(QByteArray("Exif\0\0", 6))) {
                ++segments;
                exif = data;
                return Walk::exif_found;
            }
            continue;
        }
        if (!file.seek(file.pos() + payload) || file.pos() > file.size())
            return Walk::broken;
    }
    return Walk::broken;
}

// The payload of the first APP1 segment that starts with "Exif\0\0", read
// before the image data begins; empty when there is none.
QByteArray exif_segment(QIODevice& file)
{
    QByteArray exif;
    int segments = 0;
    return next_exif_segment(file, exif, segments) == Walk::exif_found ? exif : QByteArray();
}

// The TIFF structure of an EXIF segment (after "Exif\0\0"), read with every
// offset checked against its end.
class TiffStructure {
public:
    TiffStructure(const uchar* bytes, qint64 size) : data(bytes), end(size) {}

    bool holds_together()
    {
        if (end < 8)
            return false;
        if (data[0] == 'I' && data[1] == 'I')
            intel = true;
        else if (data[0] != 'M' || data[1] != 'M')
            return false;
        return number(2, 2) == 42 && directory_chain(number(4, 4));
    }

private:
    // Directories in all, and the depth of those reached through pointer tags:
    // far more than a camera writes.
    static constexpr int max_directories = 32;
    static constexpr int max_depth = 4;

    // Where a directory's thumbnail lies; -1 while its tag is missing.
    struct Thumbnail {
        qint64 offset = -1;
        qint64 length = -1;
    };

    // A number of size bytes at offset, which the caller has checked.
    quint32 number(qint64 offset, int size) const
    {
        quint32 value = 0;
        for (int k = 0; k < size; ++k)
            value = value << 8 | data[offset + (intel ? size - 1 - k : k)];
        return value;
    }

    bool inside(qint64 offset, qint64 length) const
    {
        return offset >= 0 && length >= 0 && offset <= end && length <= end - offset;
    }

    static int type_size(quint32 type)
    {
        static const int sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
        return type < sizeof(sizes) / sizeof(sizes[0]) ? sizes[type] : 0;
    }

    // A directory and those after it (image 0, then its thumbnail).
    bool directory_chain(quint32 offset, int depth = 0)
    {
        while (offset != 0) {
            if (++directories > max_directories || !inside(offset, 2))
                return false;
            const qint64 count = number(offset, 2);
            // The entries and the offset of the next directory.
            if (!inside(offset + 2, count * 12 + 4))
                return false;
            Thumbnail thumbnail;
            for (qint64 e = 0; e < count; ++e)
                if (!entry(offset + 2 + e * 12, depth, thumbnail))
                    return false;
            // A thumbnail is read from its offset by its length.
            if (thumbnail.offset >= 0 && thumbnail.length >= 0 && !inside(thumbnail.offset, thumbnail.length))
                return false;
            offset = number(offset + 2 + count * 12, 4);
        }
        return true;
    }

    bool entry(qint64 at, int depth, Thumbnail& thumbnail)
    {
        const quint32 tag = number(at, 2);
        const quint32 type = number(at + 2, 2);
        const qint64 bytes = qint64(number(at + 4, 4)) * type_size(type);
        if (bytes > 4 && !inside(number(at + 8, 4), bytes))
            return false;
        if (tag == 0x0201 && bytes == 4)
            thumbnail.offset = number(at + 8, 4);
        if (tag == 0x0202 && bytes == 4)
            thumbnail.length = number(at + 8, 4);
        // The EXIF, GPS and interoperability directories, whose offset
        // readers take from the value whatever its type says.
        if (tag != 0x8769 && tag != 0x8825 && tag != 0xA005)
            return true;
        const quint32 offset = number(at + 8, 4);
        return depth < max_depth && offset != 0 && directory_chain(offset, depth + 1);
    }

    const uchar* data;
    qint64 end;
    bool intel = false;
    int directories = 0;
};

const ExifEntry* entry_of(ExifData* data, ExifTag tag, ExifFormat format, unsigned int bytes)
{
    ExifContent* directory = data->ifd[EXIF_IFD_0];
    if (!directory)
        return nullptr;
    const ExifEntry* entry = exif_content_get_entry(directory, tag);
    if (!entry || entry->format != format || entry->components < 1 || !entry->data
        || entry->size < bytes)
        return nullptr;
    return entry;
}

// Every EXIF segment of the JPEG read from file, from its start.
bool segments_hold_together(QIODevice& file)
{
    QByteArray exif;
    int segments = 0;
    for (;;) {
        switch (next_exif_segment(file, exif, segments)) {
        case Walk::not_jpeg:
        case Walk::headers_end:
            return true;
        case Walk::broken:
            return false;
        case Walk::exif_found: {
            const auto* tiff = reinterpret_cast<const uchar*>(exif.constData()) + 6;
            if (!TiffStructure(tiff, exif.size() - 6).holds_together())
                return false;
            break;
        }
        }
    }
}

} // namespace

bool ExifHeader::is_well_formed(const QString& path)
{
    GuardedFile file(path);
    return file.open(QIODevice::ReadOnly) && segments_hold_together(file);
}

bool ExifHeader::is_well_formed(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    return buffer.open(QIODevice::ReadOnly) && segments_hold_together(buffer);
}

bool ExifHeader::load(const QString& path)
{
    *this = ExifHeader();
    GuardedFile file(path);
    return file.open(QIODevice::ReadOnly) && load(file);
}

bool ExifHeader::load(QIODevice& file)
{
    *this = ExifHeader();
    if (!file.seek(0))
        return false;
    const QByteArray segment = exif_segment(file);
    if (segment.isEmpty())
        return false;

    ExifData* data = exif_data_new();
    if (!data)
        return false;
    // Following the standard would make the library add the tags it deems
    // mandatory (a resolution among them) to a header that lacks them.
    exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(data, reinterpret_cast<const unsigned char*>(segment.constData()),
                        static_cast<unsigned int>(segment.size()));
    const ExifByteOrder order = exif_data_get_byte_order(data);

    if (const ExifEntry* e = entry_of(data, EXIF_TAG_X_RESOLUTION, EXIF_FORMAT_RATIONAL, 8)) {
        const ExifRational r = exif_get_rational(e->data, order);
        x_present = true;
        x_value.numerator = r.numerator;
        x_value.denominator = r.denominator;
    }
    if (const ExifEntry* e = entry_of(data, EXIF_TAG_Y_RESOLUTION, EXIF_FORMAT_RATIONAL, 8)) {
        const ExifRational r = exif_get_rational(e->data, order);
        y_value.numerator = r.numerator;
        y_value.denominator = r.denominator;
    }
    if (const ExifEntry* e = entry_of(data, EXIF_TAG_RESOLUTION_UNIT, EXIF_FORMAT_SHORT, 2))
        unit = exif_get_short(e->data, order);
    exif_data_unref(data);
    return true;
}
