/*
 * Writes JPEG files with chosen EXIF fields and reads single fields back as text. The image is
 * encoded in memory, libexif builds the EXIF block, and the block is inserted as a segment near
 * the start before the bytes go to disk. Both directions use only the first image directory, IFD
 * 0.
 */
#include "exiffixture.h"

#include <cstdlib>
#include <cstring>

#include <QBuffer>
#include <QFile>

#include <libexif/exif-data.h>
#include <libexif/exif-entry.h>
#include <libexif/exif-utils.h>

namespace {

const ExifByteOrder order = EXIF_BYTE_ORDER_INTEL;

// The entry is added before it is initialised, because libexif takes the byte order from the data
// the entry belongs to. The directory holds its own reference, so the pointer stays valid after
// the unref for as long as data lives.
ExifEntry* add_entry(ExifData* data, ExifTag tag)
{
    ExifEntry* entry = exif_entry_new();
    exif_content_add_entry(data->ifd[EXIF_IFD_0], entry);
    exif_entry_initialize(entry, tag);
    exif_entry_unref(entry);
    return entry;
}

void add_rational(ExifData* data, ExifTag tag, int numerator)
{
    ExifEntry* entry = add_entry(data, tag);
    // Whole numbers only: 300 is stored as 300/1.
    exif_set_rational(entry->data, order, ExifRational{ExifLong(numerator), 1});
}

// Fills the entry by hand, because the size depends on the text. The extra byte is the closing
// zero, already there from calloc: "abc" takes 4 components. The entry owns the buffer and frees
// it.
void add_text(ExifData* data, ExifTag tag, const QByteArray& text)
{
    ExifEntry* entry = exif_entry_new();
    entry->tag = tag;
    entry->format = EXIF_FORMAT_ASCII;
    entry->components = ulong(text.size() + 1);
    entry->size = uint(text.size() + 1);
    entry->data = static_cast<unsigned char*>(std::calloc(1, entry->size));
    std::memcpy(entry->data, text.constData(), size_t(text.size()));
    exif_content_add_entry(data->ifd[EXIF_IFD_0], entry);
    exif_entry_unref(entry);
}

QByteArray make_exif(const ExifFields& fields)
{
    ExifData* data = exif_data_new();
    exif_data_set_byte_order(data, order);
    exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    // Fields of zero or less, and an empty description, are left out of the block.
    if (fields.orientation > 0)
        exif_set_short(add_entry(data, EXIF_TAG_ORIENTATION)->data, order, ExifShort(fields.orientation));
    if (fields.x_resolution > 0)
        add_rational(data, EXIF_TAG_X_RESOLUTION, fields.x_resolution);
    if (fields.y_resolution > 0)
        add_rational(data, EXIF_TAG_Y_RESOLUTION, fields.y_resolution);
    if (fields.resolution_unit > 0)
        exif_set_short(add_entry(data, EXIF_TAG_RESOLUTION_UNIT)->data, order,
                       ExifShort(fields.resolution_unit));
    if (!fields.description.isEmpty())
        add_text(data, EXIF_TAG_IMAGE_DESCRIPTION, fields.description.toUtf8());
    unsigned char* bytes = nullptr;
    unsigned int size = 0;
    exif_data_save_data(data, &bytes, &size);
    // Copies the bytes, as the buffer from libexif is freed next.
    const QByteArray block(reinterpret_cast<const char*>(bytes), int(size));
    std::free(bytes);
    exif_data_unref(data);
    return block;
}

} // namespace

bool write_jpeg_with_exif(const QImage& image, const QString& path, const ExifFields& fields, int quality)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "jpeg", quality))
        return false;
    const QByteArray exif = make_exif(fields);
    QByteArray segment("\xFF\xE1", 2);
    // The length counts its own two bytes but not the marker: a block of 100 bytes gives 102,
    // written as 0x00 0x66. JPEG wants the high byte first, whatever the byte order inside the
    // block.
    const int length = exif.size() + 2;
    segment.append(char(length >> 8)).append(char(length & 0xFF)).append(exif);
    // Position 2 is just behind the two-byte start-of-image marker.
    jpeg.insert(2, segment);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(jpeg) == jpeg.size();
}

QString exif_text(const QString& path, int tag)
{
    ExifData* data = exif_data_new_from_file(QFile::encodeName(path).constData());
    // A null string comes back both when no EXIF data could be loaded and when the tag is absent.
    if (data == nullptr)
        return QString();
    QString text;
    ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], ExifTag(tag));
    if (entry != nullptr) {
        // Zero-filled, and libexif is told its size, so longer values are cut to fit.
        char value[256] = {};
        exif_entry_get_value(entry, value, sizeof value);
        text = QString::fromUtf8(value);
    }
    exif_data_unref(data);
    return text;
}
