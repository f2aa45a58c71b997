#include "engine/xform.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>

#include <QBuffer>
#include <QColorSpace>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QThread>

#include "engine/png/pngencoder.h"
#include "engine/png/pngprofile.h"
#include "foundation/logqueue.h"
#include "foundation/memoryguard.h"
#include "foundation/memorymargin.h"
#include "foundation/options.h"
#include "foundation/safefile.h"
#include "platform/exifheader.h"
#include "platform/guardedfile.h"

namespace {

std::atomic<Xform::BusyHook> busy_hook{nullptr};

// Whether the JPEG data of bytes ends before its end-of-image marker: the
// segments are walked by their lengths and the entropy-coded data after
// each start of scan up to its next marker (inside it, 0xFF is followed only
// by 0 or a restart marker), so a marker inside an embedded thumbnail or
// trailing bytes after the end do not mislead it.
bool jpeg_truncated(const uchar* bytes, qint64 size)
{
    qint64 at = 2; // after the start-of-image marker
    while (true) {
        while (at < size && bytes[at] != 0xFF)
            ++at; // stray bytes between segments
        while (at < size && bytes[at] == 0xFF)
            ++at; // fill bytes
        if (at >= size)
            return true;
        const uchar marker = bytes[at++];
        if (marker == 0xD9)
            return false;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue; // no length
        if (at + 2 > size)
            return true;
        const qint64 length = qint64(bytes[at]) << 8 | bytes[at + 1];
        if (length < 2 || at + length > size)
            return true;
        at += length;
        if (marker != 0xDA)
            continue;
        // Entropy-coded data up to the next marker that is no restart.
        while (true) {
            const void* next = std::memchr(bytes + at, 0xFF, size_t(size - at));
            if (next == nullptr)
                return true;
            at = static_cast<const uchar*>(next) - bytes;
            if (at + 1 >= size)
                return true;
            const uchar after = bytes[at + 1];
            if (after == 0x00 || (after >= 0xD0 && after <= 0xD7) || after == 0xFF) {
                at += after == 0xFF ? 1 : 2;
                continue;
            }
            break;
        }
    }
}

// A JPEG file cut short decodes with the missing part grey and without an
// error, so it is said here. The file is the one just decoded, read again
// from its start.
void warn_if_truncated(QFile& file, const QByteArray& format)
{
    if (format != "jpeg")
        return;
    const qint64 size = file.size();
    const uchar* mapped = size > 0 ? file.map(0, size) : nullptr;
    bool truncated = false;
    if (mapped != nullptr) {
        truncated = jpeg_truncated(mapped, size);
        file.unmap(const_cast<uchar*>(mapped));
    } else if (file.seek(0)) {
        const QByteArray all = file.readAll();
        truncated = jpeg_truncated(reinterpret_cast<const uchar*>(all.constData()), all.size());
    }
    if (truncated)
        LogQueue::warn("File " + file.fileName() + " is truncated.");
}

// Our own PNG encoder, many times faster than Qt's single-threaded one. A
// failed allocation in it, on this thread or in a band on the pool, is a
// failed write; it calls no OpenCV.
QByteArray encode_png(const QImage& image)
{
    QByteArray encoded;
    if (U::has_memory_margin())
        U::run_memory_guarded([&] { encoded = PngEncoder::encode(image); });
    return encoded;
}

// Qt's PNG reader addresses the rows of the picture it makes in 32 bits, so
// rows that begin 4 GiB or more into it land over the first rows, without an
// error. Its JPEG and TIFF readers place every row right at any size.
bool wraps_at_4_gib(const QByteArray& format)
{
    return format == "png";
}

// The bytes of the picture reader will make, told by its header: the rows,
// each 32-bit aligned, in the format the reader will give. A header that
// names no format counts as one of 8 bytes a pixel, the widest.
qint64 decoded_bytes(const QImageReader& reader)
{
    const QSize size = reader.size();
    if (!size.isValid())
        return 0;
    const QImage::Format format = reader.imageFormat();
    const qint64 bits =
        format == QImage::Format_Invalid ? 64 : QImage::toPixelFormat(format).bitsPerPixel();
    return (qint64(size.width()) * bits + 31) / 32 * 4 * size.height();
}

// Whether the reader would decode the picture wrongly for its size.
bool too_large_for(const QImageReader& reader, const QByteArray& format)
{
    constexpr qint64 four_gib = qint64(1) << 32;
    return wraps_at_4_gib(format) && decoded_bytes(reader) >= four_gib;
}

// Qt's PNG reader leaves out a colour profile over libpng's 8 MB limit for
// a chunk; the picture of such a file gets it from the file here.
void keep_large_profile(QFile& file, QImage& image)
{
    if (image.isNull() || image.colorSpace().isValid())
        return;
    QByteArray profile;
    if (!PngProfile::read(file, profile)) {
        LogQueue::warn(QString("The colour profile of %1 is larger than %2 MB and is left out.")
                           .arg(file.fileName())
                           .arg(PngProfile::largest_bytes / (1024 * 1024)));
        return;
    }
    if (profile.isEmpty())
        return;
    const QColorSpace space = QColorSpace::fromIccProfile(profile);
    if (space.isValid())
        image.setColorSpace(space);
}

// The picture of the opened file, its format told by the content, upright
// when metadata_transform asks for it; null when it cannot be decoded or is
// refused for its size.
QImage decode(QFile& file)
{
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(options["metadata_transform"] != 0);
    const QByteArray format = reader.format(); // no longer known after read()
    if (too_large_for(reader, format)) {
        LogQueue::warn("File " + file.fileName()
                       + " is too large to read: its picture would take 4 GiB or more.");
        return QImage();
    }
    QImage image = reader.read();
    if (!image.isNull())
        warn_if_truncated(file, format);
    if (format == "png")
        keep_large_profile(file, image);
    return image;
}

QSize dpm_of(const ExifHeader& header)
{
    if (!header.has_x_resolution())
        return QSize(0, 0);
    const ExifHeader::Rational x = header.x_resolution();
    const ExifHeader::Rational y = header.y_resolution();
    if (x.denominator == 0 || y.denominator == 0)
        return QSize(0, 0);
    const double metres = header.resolution_unit() == 3 ? 0.01 : 0.0254;
    const double dx = std::round(double(x.numerator) / x.denominator / metres);
    const double dy = std::round(double(y.numerator) / y.denominator / metres);
    // A resolution of zero, or one beyond what a QSize holds, is no resolution.
    if (dx < 1 || dy < 1 || dx > INT_MAX || dy > INT_MAX)
        return QSize(0, 0);
    return QSize(int(dx), int(dy));
}

bool on_gui_thread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

namespace Xform {

QImage read(const QString& path, GreyAs grey, QSize* dpm)
{
    GuardedFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !U::has_memory_margin()) {
        if (dpm != nullptr)
            *dpm = QSize(0, 0);
        return QImage();
    }
    QImage image = decode(file);
    if (!image.isNull() && grey == GreyAs::indexed && image.format() == QImage::Format_Grayscale8)
        image = image.convertToFormat(QImage::Format_Indexed8);
    // From the file already open: the name may by now lead to another file.
    QSize resolution = exif_dpm(file);
    if (resolution == QSize(0, 0))
        resolution = QSize(image.dotsPerMeterX(), image.dotsPerMeterY());
    else if (!image.isNull()) {
        image.setDotsPerMeterX(resolution.width());
        image.setDotsPerMeterY(resolution.height());
    }
    if (dpm != nullptr)
        *dpm = resolution;
    return image;
}

QByteArray encode(const QImage& image, const QString& format, int quality)
{
    if (image.isNull())
        return QByteArray();
    const QString lower = format.toLower();
    if (lower == "png" && PngEncoder::takes(image))
        return encode_png(image);
    const bool tiff = lower.startsWith("tif");
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, tiff ? QByteArray("tiff") : format.toLatin1());
    if (tiff) {
        const int compression = options["general_tiffcompression"];
        if (compression >= 0)
            writer.setCompression(compression);
    } else if (lower != "png") {
        writer.setQuality(quality);
    }
    // The writer looks up its plugin when it writes.
    if (!U::has_memory_margin() || !writer.write(image))
        return QByteArray();
    return encoded;
}

bool write(const QImage& image, const QString& path, QString format, int quality)
{
    // QImage::save would take the format from the suffix when none is named.
    if (format.isEmpty())
        format = QFileInfo(path).suffix();
    // Encoded whole before the file is touched: some image writers (TIFF)
    // seek while writing, and a seek clears the file's error state, so a
    // write that ran out of disk space would otherwise pass as a success.
    const QByteArray encoded = encode(image, format, quality);
    return !encoded.isEmpty() && U::write_file_safely(path, encoded);
}

bool save(const QImage& image, const QString& path, QString format)
{
    if (!make_path(path)) {
        LogQueue::warn("Cannot create directory for " + path);
        return false;
    }
    const QString suffix = QFileInfo(path).suffix();
    if (!suffix.isEmpty())
        format = suffix;
    const BusyHook hook = on_gui_thread() ? busy_hook.load() : nullptr;
    if (hook)
        hook(true);
    const bool ok = options["workspace_format"] == 0 ? write(image, path, format, 100)
                                                     : write(image, path, "PNG", 100);
    if (!ok)
        LogQueue::warn("Error saving file " + path);
    if (hook)
        hook(false);
    return ok;
}

bool make_path(const QString& file)
{
    const QString folder = QFileInfo(file).absolutePath();
    if (QDir(folder).exists())
        return true;
    if (QDir().mkpath(folder)) {
        LogQueue::info("Created directory " + folder);
        return true;
    }
    LogQueue::info("Error creating directory " + folder);
    return false;
}

QSize exif_dpm(const QString& path)
{
    ExifHeader header;
    return header.load(path) ? dpm_of(header) : QSize(0, 0);
}

QSize exif_dpm(QIODevice& file)
{
    ExifHeader header;
    return header.load(file) ? dpm_of(header) : QSize(0, 0);
}

void copy_dpi(QImage& dst, const QImage& src)
{
    dst.setDotsPerMeterX(src.dotsPerMeterX());
    dst.setDotsPerMeterY(src.dotsPerMeterY());
}

void set_save_busy_hook(BusyHook hook)
{
    busy_hook.store(hook);
}

} // namespace Xform
