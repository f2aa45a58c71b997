#include "app/imageloader.h"

#include <QImageReader>
#include <QObject>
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

ImageLoader::ImageLoader(QObject* receiver, const char* member)
{
    QObject::connect(&watcher, SIGNAL(finished()), receiver, member);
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
    watcher.setFuture(QtConcurrent::run(&ImageLoader::load, path));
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
