#include "engine/xform.h"

#include <atomic>
#include <climits>
#include <cmath>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QThread>

#include "foundation/logqueue.h"
#include "foundation/options.h"
#include "foundation/safefile.h"
#include "platform/exifheader.h"

namespace {

std::atomic<Xform::BusyHook> busy_hook{nullptr};

bool on_gui_thread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

} // namespace

namespace Xform {

QImage read(const QString& path, GreyAs grey, QSize* dpm)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(options["metadata_transform"] != 0);
    QImage image = reader.read();
    if (!image.isNull() && grey == GreyAs::indexed && image.format() == QImage::Format_Grayscale8)
        image = image.convertToFormat(QImage::Format_Indexed8);
    QSize resolution = exif_dpm(path);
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
    if (!writer.write(image))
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
    if (!header.load(path) || !header.has_x_resolution())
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
