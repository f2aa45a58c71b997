#include "platform/exifheader.h"

#include <QByteArray>
#include <QFile>

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

namespace {

// Markers before the EXIF segment are skipped by their lengths without
// reading them; a file that needs more than this many is not a camera JPEG.
const int max_segments = 64;

bool read_bytes(QFile& file, char* out, qint64 n)
{
    return file.read(out, n) == n;
}

// The payload of the first APP1 segment that starts with "Exif\0\0", read
// before the image data begins; empty when there is none.
QByteArray exif_segment(QFile& file)
{
    uchar soi[2];
    if (!read_bytes(file, reinterpret_cast<char*>(soi), 2) || soi[0] != 0xFF || soi[1] != 0xD8)
        return QByteArray();
    for (int segment = 0; segment < max_segments; ++segment) {
        uchar marker[2];
        if (!read_bytes(file, reinterpret_cast<char*>(marker), 2) || marker[0] != 0xFF)
            return QByteArray();
        // Fill bytes before a marker.
        while (marker[1] == 0xFF) {
            if (!read_bytes(file, reinterpret_cast<char*>(marker + 1), 1))
                return QByteArray();
        }
        const uchar kind = marker[1];
        if (kind == 0xD8 || kind == 0x01 || (kind >= 0xD0 && kind <= 0xD7))
            continue;
        // Start of scan, end of image: no header segment follows.
        if (kind == 0xDA || kind == 0xD9 || kind == 0x00)
            return QByteArray();
        uchar length_bytes[2];
        if (!read_bytes(file, reinterpret_cast<char*>(length_bytes), 2))
            return QByteArray();
        const int length = (length_bytes[0] << 8) | length_bytes[1];
        if (length < 2)
            return QByteArray();
        const qint64 payload = length - 2;
        if (kind == 0xE1 && payload >= 6) {
            QByteArray data = file.read(payload);
            if (data.size() != payload)
                return QByteArray();
            if (data.startsWith(QByteArray("Exif\0\0", 6)))
                return data;
            continue;
        }
        if (!file.seek(file.pos() + payload) || file.pos() > file.size())
            return QByteArray();
    }
    return QByteArray();
}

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

} // namespace

bool ExifHeader::load(const QString& path)
{
    *this = ExifHeader();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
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
