#include "app/imageloader.h"

#include <QImageReader>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent>

#include "engine/xform.h"
#include "foundation/safefile.h"

QString format_information(QSize size, int bits)
{
    QString text = QString::asprintf("%d x %d", size.width(), size.height());
    if (bits > 0)
        text += QStringLiteral("    %1b").arg(bits);
    return text;
}

namespace {

// The views' decoding threads. Two keep a second picture coming while one is
// decoded, and bound the decodes in flight, each as large as its picture,
// however fast rows are stepped through; they leave the global pool to the
// batch work.
// Made on first use, so it is destroyed, waiting for a running decode, before
// the settings that decode reads.
QThreadPool& decode_pool()
{
    static QThreadPool pool;
    static const bool sized = (pool.setMaxThreadCount(2), true);
    Q_UNUSED(sized);
    return pool;
}

QImage load_unless_superseded(const std::shared_ptr<std::atomic<quint64>>& newest,
                              quint64 request, const QString& path)
{
    if (newest->load() != request)
        return QImage();
    return ImageLoader::load(path);
}

} // namespace

ImageLoader::ImageLoader(QObject* receiver, const char* member)
    : newest(std::make_shared<std::atomic<quint64>>(0))
{
    QObject::connect(&watcher, SIGNAL(finished()), receiver, member);
}

ImageLoader::~ImageLoader()
{
    // Requests still waiting for a thread are dropped unread.
    ++*newest;
}

QImage ImageLoader::load(const QString& path)
{
    return Xform::read(path, Xform::GreyAs::indexed);
}

QSize ImageLoader::load_async(const QString& path)
{
    // A FIFO, device or socket is never opened: it could block the window.
    QImageReader reader(U::is_regular_file(path) ? path : QString());
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    info_text = size.isValid() ? format_information(size, 0) : QString();
    valid = reader.canRead();
    const quint64 request = ++*newest;
    watcher.setFuture(
        QtConcurrent::run(&decode_pool(), &load_unless_superseded, newest, request, path));
    return size;
}

QImage ImageLoader::get()
{
    QFuture<QImage> future = watcher.future();
    future.waitForFinished();
    const QImage image = future.resultCount() > 0 ? future.result() : QImage();
    valid = !image.isNull();
    info_text = valid ? format_information(image.size(), image.bitPlaneCount()) : QString();
    return image;
}

QString ImageLoader::info() const
{
    return info_text;
}

bool ImageLoader::is_valid() const
{
    return valid;
}
