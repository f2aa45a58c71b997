#include "foundation/imageheader.h"

#include "foundation/safefile.h"

ImageHeader::ImageHeader(const QString& path)
{
    // A reader without a file opens nothing and reads nothing.
    if (U::is_regular_file(path))
        reader.setFileName(path);
    reader.setDecideFormatFromContent(true);
}

ImageHeader::ImageHeader(const QFileInfo& entry)
{
    // isFile() follows links and is answered from what the listing read.
    if (entry.isFile())
        reader.setFileName(entry.filePath());
}

bool ImageHeader::can_read() const
{
    return reader.canRead();
}

QString ImageHeader::format() const
{
    return QString::fromLatin1(reader.format());
}

QSize ImageHeader::size() const
{
    return reader.size();
}

QSize ImageHeader::upright_size() const
{
    QSize stored = reader.size();
    if (stored.isValid() && (reader.transformation() & QImageIOHandler::TransformationRotate90))
        stored.transpose();
    return stored;
}
