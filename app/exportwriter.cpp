#include "app/exportwriter.h"

#include <limits>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include "app/freeimagebinding.h"
#include "app/imageloader.h"
#include "engine/xform.h"
#include "foundation/imageheader.h"
#include "foundation/logqueue.h"
#include "widgets/logwindow.h"
#include "foundation/options.h"
#include "foundation/safefile.h"
#include "platform/exifheader.h"
#include "platform/guardedfile.h"

std::function<void()> show_log_window = [] {
    if (wnd_log != nullptr)
        wnd_log->show();
};

namespace {

void show_log_window_on_gui_thread()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr)
        return;
    const auto show = [] {
        if (show_log_window)
            show_log_window();
    };
    if (QThread::currentThread() == app->thread())
        show();
    else
        QMetaObject::invokeMethod(app, show, Qt::QueuedConnection);
}

int freeimage_save_flags(int format)
{
    if (format == FreeImageBinding::FIF_TIFF)
        return options["general_tiffcompression"] != 0 ? FreeImageBinding::TIFF_LZW
                                                        : FreeImageBinding::TIFF_NONE;
    if (format == FreeImageBinding::FIF_JPEG) {
        // FreeImage reads 1..100 in the low bits as the quality and 0 as its
        // default; a negative setting asks for the default, as for Qt.
        const int quality = options["general_jpegquality"];
        return quality < 0 ? 0 : qBound(1, quality, 100);
    }
    return 0;
}

// Sets the orientation of the first image directory of an EXIF block as
// stored ("Exif\0\0" and a TIFF structure) to 1, upright; every offset is
// checked against the block. False when the block holds no orientation of
// one 16-bit value.
bool set_upright(QByteArray& raw)
{
    const auto byte = [&](qint64 at) { return uchar(raw.at(int(at))); };
    const qint64 base = 6;
    if (raw.size() < base + 8 || !raw.startsWith(QByteArray("Exif\0\0", 6)))
        return false;
    const bool motorola = raw.at(base) == 'M';
    const auto number = [&](qint64 at, int size) {
        quint32 value = 0;
        for (int k = 0; k < size; ++k)
            value = value << 8 | byte(at + (motorola ? k : size - 1 - k));
        return value;
    };
    const qint64 ifd = base + number(base + 4, 4);
    if (ifd + 2 > raw.size())
        return false;
    const qint64 count = number(ifd, 2);
    for (qint64 e = 0; e < count; ++e) {
        const qint64 entry = ifd + 2 + 12 * e;
        if (entry + 12 > raw.size())
            return false;
        if (number(entry, 2) != 0x0112)
            continue;
        if (number(entry + 2, 2) != 3 || number(entry + 4, 4) != 1)
            return false;
        raw[int(entry + 8)] = char(motorola ? 0 : 1);
        raw[int(entry + 9)] = char(motorola ? 1 : 0);
        return true;
    }
    return false;
}

// The pixels were turned upright when they were loaded: the copied
// orientation must say so, or viewers turn the picture once more. Both the
// parsed main directory and the block as stored, which the JPEG saver
// writes, are set.
void mark_upright(const FreeImageBinding& fi, FreeImageBinding::Bitmap* bitmap)
{
    FreeImageBinding::Tag* tag = nullptr;
    if (fi.get_metadata(FreeImageBinding::FIMD_EXIF_MAIN, bitmap, "Orientation", &tag) && tag != nullptr
        && fi.get_tag_type(tag) == FreeImageBinding::FIDT_SHORT && fi.get_tag_count(tag) == 1) {
        const quint16 upright = 1;
        fi.set_tag_value(tag, &upright);
    }
    tag = nullptr;
    if (fi.get_metadata(FreeImageBinding::FIMD_EXIF_RAW, bitmap, "ExifRaw", &tag) && tag != nullptr
        && fi.get_tag_value(tag) != nullptr) {
        QByteArray raw(static_cast<const char*>(fi.get_tag_value(tag)), int(fi.get_tag_length(tag)));
        if (set_upright(raw))
            fi.set_tag_value(tag, raw.constData());
    }
}

// The chunk of the given type in the PNG bytes, whole (length, type, data,
// check sum); empty when there is none or the bytes are no PNG.
QByteArray png_chunk(const QByteArray& png, const QByteArray& type)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (!png.startsWith(signature))
        return QByteArray();
    qint64 at = signature.size();
    while (at + 12 <= png.size()) {
        const auto* bytes = reinterpret_cast<const uchar*>(png.constData() + at);
        const qint64 length = qint64(bytes[0]) << 24 | bytes[1] << 16 | bytes[2] << 8 | bytes[3];
        if (length > png.size() - at - 12)
            return QByteArray();
        if (png.mid(int(at + 4), 4) == type)
            return png.mid(int(at), int(length + 12));
        at += length + 12;
    }
    return QByteArray();
}

// FreeImage's PNG loader drops the colour profile (iCCP) of the plain
// export it is handed, so its result gets plain's again, right after the
// header, where PNG wants it.
QByteArray with_profile_of(const QByteArray& plain, const QByteArray& encoded)
{
    const QByteArray profile = png_chunk(plain, "iCCP");
    const QByteArray header = png_chunk(encoded, "IHDR");
    if (profile.isEmpty() || header.isEmpty() || !png_chunk(encoded, "iCCP").isEmpty()
        || !png_chunk(encoded, "sRGB").isEmpty())
        return encoded;
    QByteArray result = encoded;
    return result.insert(8 + header.size(), profile);
}

// The encoded export plain, of the format id dst_format, again with every
// metadata model of the source file src, whose bytes are source_bytes, as
// FreeImage saves it; empty when either cannot be decoded or the result
// cannot be encoded (the last is logged). Everything happens in memory, so
// no file is touched until the export is written. The caller holds the
// library's mutex.
QByteArray with_metadata(const FreeImageBinding& fi, const char* src, const QByteArray& source_bytes,
                         int dst_format, const QByteArray& plain, bool alpha)
{
    fi.set_output_message(&FreeImageErrorHandler);
    const int src_format = fi.get_fif_from_filename(src);
    FreeImageBinding::Bitmap* source = src_format >= 0 ? fi.decode(src_format, source_bytes, 0) : nullptr;
    FreeImageBinding::Bitmap* target = source != nullptr && dst_format >= 0 ? fi.decode(dst_format, plain, 0)
                                                                            : nullptr;
    QByteArray encoded;
    if (source != nullptr && target != nullptr) {
        fi.clone_metadata(target, source);
        if (options["metadata_transform"] != 0)
            mark_upright(fi, target);
        fi.set_transparent(target, alpha ? 1 : 0);
        encoded = fi.encode(dst_format, target, freeimage_save_flags(dst_format));
        encoded = with_profile_of(plain, encoded);
        if (encoded.isEmpty())
            LogQueue::warn("Error copying metadata of " + QFile::decodeName(src));
    }
    if (source != nullptr)
        fi.unload(source);
    if (target != nullptr)
        fi.unload(target);
    return encoded;
}

// The whole of a file the metadata copy reads, through the program's guarded
// open; empty when it cannot be read, is refused, or is larger than one
// byte array holds.
QByteArray read_whole(const QString& path)
{
    GuardedFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > std::numeric_limits<int>::max() - 64)
        return QByteArray();
    return file.readAll();
}

// Whether option metadata_copy asks for the metadata of src.
bool wants_metadata(const char* src)
{
    if (options["metadata_copy"] == 0)
        return false;
    const QString suffix = QFileInfo(QFile::decodeName(src)).suffix().toLower();
    return suffix != QLatin1String("png") && suffix != QLatin1String("bmp");
}

// plain with the metadata of src copied in when configured; empty when
// nothing was copied.
QByteArray metadata_copied(const char* src, const char* dst, const QByteArray& plain, bool alpha)
{
    if (!wants_metadata(src))
        return QByteArray();
    // Read once: the bytes checked below are the bytes FreeImage decodes.
    const QString source = QFile::decodeName(src);
    const QByteArray source_bytes = read_whole(source);
    // FreeImage trusts the counts and offsets of an EXIF segment and reads
    // past it where they lie: such a source is not handed over.
    if (!source_bytes.isEmpty() && !ExifHeader::is_well_formed(source_bytes)) {
        LogQueue::warn("Error copying metadata of " + source);
        return QByteArray();
    }
    QMutexLocker locker(&FreeImageBinding::mutex());
    const FreeImageBinding* fi = FreeImageBinding::open();
    if (fi == nullptr) {
        locker.unlock();
        LogQueue::warn("Error loading metadata processor.");
        show_log_window_on_gui_thread();
        return QByteArray();
    }
    if (source_bytes.isEmpty())
        return QByteArray();
    return with_metadata(*fi, src, source_bytes, fi->get_fif_from_filename(dst), plain, alpha);
}

// Every "%SRC" and "%DST" replaced in one pass, so a path that itself
// contains one of the placeholders is taken as it is.
QString substitute(const QString& argument, const QString& src, const QString& dst)
{
    static const QRegularExpression placeholder(QStringLiteral("%(SRC|DST)"));
    QString result;
    int from = 0;
    QRegularExpressionMatchIterator it = placeholder.globalMatch(argument);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        result += argument.mid(from, match.capturedStart() - from);
        result += match.captured(1) == QLatin1String("SRC") ? src : dst;
        from = match.capturedEnd();
    }
    return result + argument.mid(from);
}

// Whether dst reaches a listed source other than src, the row's own (over
// the original file); the source it would replace is logged.
bool replaces_listed_source(const QString& dst, const QString& src, const ListedFiles& listed)
{
    const ListedFiles::Entry* source = listed.find(dst);
    if (source == nullptr || FileIdentity::certainly_same(dst, src))
        return false;
    LogQueue::warn(dst + " would replace the listed source " + source->path
                   + "; nothing was written.");
    return true;
}

} // namespace

bool ExportWriter::export_image(const QString& dst, const QString& work, const QString& src,
                                const ListedFiles& listed)
{
    // Only where dst is certainly work is there nothing to write: a report
    // of success must never stand for a write that did not happen.
    if (dst == work || FileIdentity::certainly_same(dst, work))
        return true;
    if (dst.isEmpty() || replaces_listed_source(dst, src, listed))
        return false;
    QImage image = ImageLoader::load(work);
    if (image.isNull())
        return false;
    QDir().mkpath(QFileInfo(dst).absolutePath());

    // The export keeps the working image's format whatever dst's suffix says.
    QString format = ImageHeader(work).format().toLower();
    if (format.isEmpty())
        format = QFileInfo(dst).suffix();

    // Encoded, and given the source's metadata, in memory: dst is written
    // once, complete, and an earlier dst survives any failure on the way.
    // The source's metadata is read before dst is written, so an export over
    // its own source carries the source's metadata over.
    const QByteArray plain = Xform::encode(image, format, options["general_jpegquality"]);
    if (plain.isEmpty())
        return false;
    const QByteArray src_path = QFile::encodeName(src);
    const QByteArray dst_path = QFile::encodeName(dst);
    const QByteArray full = metadata_copied(src_path.constData(), dst_path.constData(), plain,
                                            image.hasAlphaChannel());
    bool ok = !full.isEmpty() && U::write_file_safely(dst, full);
    if (!ok) {
        ok = U::write_file_safely(dst, plain);
        // No room for the metadata: the plain export is still a whole one.
        if (ok && !full.isEmpty())
            LogQueue::warn("Error copying metadata of " + src);
    }
    if (!ok)
        return false;
    run_tool(src_path.constData(), dst_path.constData());
    return true;
}

void copy_metadata(const char* src, const char* dst, bool alpha)
{
    if (!wants_metadata(src))
        return;
    const QByteArray plain = read_whole(QFile::decodeName(dst));
    const QByteArray full = metadata_copied(src, dst, plain, alpha);
    if (!full.isEmpty() && !U::write_file_safely(QFile::decodeName(dst), full))
        LogQueue::warn("Error copying metadata of " + QFile::decodeName(src));
}

void run_tool(const char* src, const char* dst)
{
    if (options["tool_enabled"] == 0)
        return;
    const QString command = options.sval("tool_command");
    if (command.trimmed().isEmpty())
        return;
    // The command names the program; a command that is no existing file may
    // still carry arguments of its own after the program.
    QString program = command;
    QStringList arguments;
    if (!QFileInfo::exists(command)) {
        arguments = QProcess::splitCommand(command);
        if (arguments.isEmpty())
            return;
        program = arguments.takeFirst();
    }
    const QString source = QFile::decodeName(src);
    const QString target = QFile::decodeName(dst);
    const QStringList configured = QProcess::splitCommand(options.sval("tool_arguments"));
    for (const QString& argument : configured)
        arguments << substitute(argument, source, target);
    // Started directly, never through a shell; the result is not awaited.
    if (!QProcess::startDetached(program, arguments, options.sval("tool_folder")))
        LogQueue::warn("Error starting " + command);
}

void FreeImageErrorHandler(int /*format*/, const char* message)
{
    LogQueue::warn(QString::fromLocal8Bit(message));
}
