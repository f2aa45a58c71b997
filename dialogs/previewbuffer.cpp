#include "dialogs/previewbuffer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/rowbands.h"

void PreviewBuffer::set_source(const QImage& image)
{
    source = image;
    buffers[0] = buffers[1] = QImage();
    next = 0;
}

QImage PreviewBuffer::take()
{
    if (source.isNull())
        return QImage();
    QImage copy = std::move(buffers[next]);
    buffers[next] = QImage();
    // A buffer still shared (someone kept the shown image) or of another
    // size is not written into: a new one is made instead.
    if (copy.size() != source.size() || copy.format() != source.format() || !copy.isDetached())
        copy = QImage(source.size(), source.format());
    if (copy.isNull())
        return QImage();
    copy.setColorTable(source.colorTable());
    copy.setDotsPerMeterX(source.dotsPerMeterX());
    copy.setDotsPerMeterY(source.dotsPerMeterY());
    // Row addresses from the buffers' starts: the bands must not touch the
    // images themselves, whose detach bookkeeping is not thread-safe.
    uchar* to = copy.bits();
    const uchar* from = source.constBits();
    const qsizetype to_line = copy.bytesPerLine();
    const qsizetype from_line = source.bytesPerLine();
    const size_t line = size_t(std::min(to_line, from_line));
    for_row_bands(source.height(), source.width(), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y)
            std::memcpy(to + y * to_line, from + y * from_line, line);
    });
    return copy;
}

void PreviewBuffer::give_back(const QImage& shown)
{
    buffers[next] = shown;
    next = 1 - next;
}
