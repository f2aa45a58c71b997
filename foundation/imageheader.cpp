#include "foundation/imageheader.h"

#include <QBuffer>
#include <QByteArray>

#include "foundation/memorymargin.h"

ImageHeader::ImageHeader(const QString& path) : file(path)
{
    // A reader without a device reads nothing.
    if (file.open(QIODevice::ReadOnly))
        reader.setDevice(&file);
    reader.setDecideFormatFromContent(true);
}

ImageHeader::ImageHeader(const QFileInfo& entry) : file(entry)
{
    if (file.open(QIODevice::ReadOnly))
        reader.setDevice(&file);
}

ImageHeader::~ImageHeader() = default;

// Each question may be the one that looks up the plugin, so each asks for
// the margin first; without it the file reads as one without a header.
bool ImageHeader::can_read() const
{
    return U::has_memory_margin() && reader.canRead();
}

QString ImageHeader::format() const
{
    return U::has_memory_margin() ? QString::fromLatin1(reader.format()) : QString();
}

QSize ImageHeader::size() const
{
    return U::has_memory_margin() ? reader.size() : QSize();
}

QSize ImageHeader::upright_size() const
{
    if (!U::has_memory_margin())
        return QSize();
    QSize stored = reader.size();
    if (stored.isValid() && (reader.transformation() & QImageIOHandler::TransformationRotate90))
        stored.transpose();
    return stored;
}

void ImageHeader::load_plugins()
{
    // Bytes that no plugin reads, told by content: every plugin is asked.
    QByteArray nothing(64, '\0');
    QBuffer buffer(&nothing);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.canRead();
}
