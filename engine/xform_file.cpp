#include "engine/xform.h"

#include <atomic>
#include <climits>
#include <cmath>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>
#include <QThread>

#include "foundation/logqueue.h"
#include "foundation/options.h"
#include "platform/exifheader.h"

namespace {

std::atomic<Xform::BusyHook> busy_hook{nullptr};

bool on_gui_thread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// Encodes the image in memory, then writes it through a temporary file beside
// path that replaces path only once every byte is on disk, so a failed or
// interrupted write leaves any earlier file as it was. Encoding first matters:
// some image writers (TIFF) seek while writing, and a seek clears the file's
// error state, so a write that ran out of disk space would otherwise commit
// a truncated file as a success.
bool write_whole(const QImage& image, const QString& path, const QByteArray& format,
                 int quality, int compression)
{
    if (image.isNull())
        return false;
    QByteArray encoded;
    {
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        writer.setQuality(quality);
        if (compression >= 0)
            writer.setCompression(compression);
        if (!writer.write(image))
            return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(encoded) != encoded.size() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace

namespace Xform {

bool write(const QImage& image, const QString& path, QString format, int quality)
{
    // QImage::save would take the format from the suffix when none is named.
    if (format.isEmpty())
        format = QFileInfo(path).suffix();
    const QString lower = format.toLower();
    if (lower.startsWith("tif"))
        return write_whole(image, path, "tiff", -1, options["general_tiffcompression"]);
    if (lower == "png")
        return write_whole(image, path, format.toLatin1(), -1, -1);
    return write_whole(image, path, format.toLatin1(), quality, -1);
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
