#include "app/exportwriter.h"

#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMutexLocker>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include "app/freeimagebinding.h"
#include "app/imageloader.h"
#include "engine/xform.h"
#include "foundation/logqueue.h"
#include "foundation/logwindow.h"
#include "foundation/options.h"
#include "platform/exifheader.h"

std::function<void()> show_log_window = [] {
    if (wnd_log != nullptr)
        wnd_log->show();
};

namespace {

bool same_file(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    const QString canonical = QFileInfo(a).canonicalFilePath();
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

// Creates a new, empty, hidden file beside path that carries path's suffix
// (readers and FreeImage pick the format by it). Created exclusively, so no
// existing file is ever taken. The empty text when none can be made.
QString create_sibling(const QString& path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    const QString suffix = info.suffix();
    // Shortened so that the marks added below keep long names within the
    // file system's limit.
    const QString stem = (suffix.isEmpty() ? name : name.left(name.size() - suffix.size() - 1)).left(160);
    const QString tail = suffix.isEmpty() ? QString() : "." + suffix;
    const QDir folder = info.absoluteDir();
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString token = QString::number(QRandomGenerator::global()->generate(), 36);
        QFile file(folder.filePath("." + stem + "~" + token + tail));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return file.fileName();
        if (!file.exists())
            return QString(); // the folder does not take files
    }
    return QString();
}

// Moves from over to in one step: to is either the old or the new file.
bool replace_file(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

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

// Encodes bitmap in memory and writes it over dst, the export's own
// temporary, only once every byte is on disk: the library's savers do not
// report a full disk, and a failing re-save leaves the plain export as it was.
bool save_over(const FreeImageBinding& fi, int format, FreeImageBinding::Bitmap* bitmap, const char* dst)
{
    const QByteArray encoded = fi.encode(format, bitmap, freeimage_save_flags(format));
    if (encoded.isEmpty())
        return false;
    QSaveFile file(QFile::decodeName(dst));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(encoded) != encoded.size() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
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

} // namespace

bool ExportWriter::export_image(const QString& dst, const QString& work, const QString& src)
{
    if (same_file(dst, work))
        return true;
    if (dst.isEmpty())
        return false;
    QImage image = ImageLoader::load(work);
    if (image.isNull())
        return false;
    QDir().mkpath(QFileInfo(dst).absolutePath());

    // The export keeps the working image's format whatever dst's suffix says.
    QImageReader reader(work);
    reader.setDecideFormatFromContent(true);
    const QString format = QString::fromLatin1(reader.format()).toLower();

    // Written and completed beside dst, then moved over it: an earlier dst
    // survives any failure on the way.
    const QString temporary = create_sibling(dst);
    if (temporary.isEmpty())
        return false;
    bool ok = Xform::write(image, temporary, format, options["general_jpegquality"]);
    if (ok) {
        copy_metadata(QFile::encodeName(src).constData(), QFile::encodeName(temporary).constData(),
                      image.hasAlphaChannel());
        ok = replace_file(temporary, dst);
    }
    if (!ok) {
        QFile::remove(temporary);
        return false;
    }
    run_tool(QFile::encodeName(src).constData(), QFile::encodeName(dst).constData());
    return true;
}

void copy_metadata(const char* src, const char* dst, bool alpha)
{
    if (options["metadata_copy"] == 0)
        return;
    const QString suffix = QFileInfo(QFile::decodeName(src)).suffix().toLower();
    if (suffix == QLatin1String("png") || suffix == QLatin1String("bmp"))
        return;
    // FreeImage trusts the counts and offsets of an EXIF segment and reads
    // past it where they lie: such a source is not handed over.
    if (!ExifHeader::is_well_formed(QFile::decodeName(src))) {
        LogQueue::warn("Error copying metadata of " + QFile::decodeName(src));
        return;
    }

    QMutexLocker locker(&FreeImageBinding::mutex());
    const FreeImageBinding* fi = FreeImageBinding::open();
    if (fi == nullptr) {
        locker.unlock();
        LogQueue::warn("Error loading metadata processor.");
        show_log_window_on_gui_thread();
        return;
    }
    fi->set_output_message(&FreeImageErrorHandler);
    const int src_format = fi->get_fif_from_filename(src);
    const int dst_format = fi->get_fif_from_filename(dst);
    FreeImageBinding::Bitmap* source = src_format >= 0 ? fi->load(src_format, src, 0) : nullptr;
    FreeImageBinding::Bitmap* target = source != nullptr && dst_format >= 0 ? fi->load(dst_format, dst, 0)
                                                                            : nullptr;
    if (source != nullptr && target != nullptr) {
        fi->clone_metadata(target, source);
        fi->set_transparent(target, alpha ? 1 : 0);
        if (!save_over(*fi, dst_format, target, dst))
            LogQueue::warn("Error copying metadata of " + QFile::decodeName(src));
    }
    if (source != nullptr)
        fi->unload(source);
    if (target != nullptr)
        fi->unload(target);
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
