#include "app/imageloader.h"

#include <atomic>

#include <QMutex>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent>

#include "engine/xform.h"
#include "foundation/imageheader.h"
#include "foundation/options.h"

QString format_information(QSize size, int bits)
{
    QString text = QString::asprintf("%d x %d", size.width(), size.height());
    if (bits > 0)
        text += QStringLiteral("    %1b").arg(bits);
    return text;
}

// The numbered requests of one loader and the picture of the newest. A
// request whose number is no longer the newest has been superseded: it is not
// decoded when it has not started yet, and its picture is dropped at once
// when it has, so no superseded picture lingers in memory.
struct ImageLoader::Requests {
    std::atomic<quint64> newest{0};
    QMutex mutex;
    QImage picture;
};

namespace {

std::atomic<int> begun{0};

void load_unless_superseded(const std::shared_ptr<ImageLoader::Requests>& requests,
                            quint64 request, const QString& path)
{
    if (requests->newest.load() != request)
        return;
    ++begun;
    QImage picture = ImageLoader::load(path);
    QMutexLocker locker(&requests->mutex);
    if (requests->newest.load() == request)
        requests->picture = std::move(picture);
}

} // namespace

ImageLoader::ImageLoader(QObject* receiver, const char* member)
    : requests(std::make_shared<Requests>())
{
    QObject::connect(&watcher, SIGNAL(finished()), receiver, member);
}

ImageLoader::~ImageLoader()
{
    // Requests still waiting for a thread are dropped unread.
    ++requests->newest;
}

QImage ImageLoader::load(const QString& path)
{
    return Xform::read(path, Xform::GreyAs::indexed);
}

QSize ImageLoader::load_async(const QString& path)
{
    const ImageHeader header(path);
    const QSize size = header.size();
    // load() turns the picture upright when asked to, so the frame waiting
    // for it must be turned likewise.
    upright = options["metadata_transform"] != 0 ? header.upright_size() : size;
    info_text = size.isValid() ? format_information(size, 0) : QString();
    valid = header.can_read();
    quint64 request = 0;
    {
        QMutexLocker locker(&requests->mutex);
        request = ++requests->newest;
        requests->picture = QImage();
    }
    watcher.setFuture(
        QtConcurrent::run(&decoding_threads(), &load_unless_superseded, requests, request, path));
    return size;
}

QSize ImageLoader::upright_size() const
{
    return upright;
}

QImage ImageLoader::get()
{
    watcher.future().waitForFinished();
    QImage image;
    {
        QMutexLocker locker(&requests->mutex);
        image = std::move(requests->picture);
        requests->picture = QImage();
    }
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

// Two threads keep a second picture coming while one is decoded, and bound
// the decodes in flight, each as large as its picture, however fast rows are
// stepped through; they leave the global pool to the batch work. Made on
// first use, so it is destroyed, waiting for a running decode, before the
// settings that decode reads.
QThreadPool& ImageLoader::decoding_threads()
{
    static QThreadPool pool;
    static const bool sized = (pool.setMaxThreadCount(2), true);
    Q_UNUSED(sized);
    return pool;
}

int ImageLoader::decodes_begun()
{
    return begun.load();
}
