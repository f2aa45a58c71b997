/*
 * Lets QPainter draw either straight on the target or on an RGB888 buffer, chosen once in the
 * constructor. With a buffer, the target changes only in end(), which converts the result back to
 * the target's format. The destructor calls end() too, so the target image must outlive the
 * Painter.
 */
#include "engine/painter.h"

#include <algorithm>
#include <climits>

#include <QPainter>

#include "engine/xform.h"
#include "foundation/logqueue.h"
#include "foundation/options.h"

namespace {

// A new RGB888 surface of size filled with the fill colour, or null when
// the size is empty or refused. depth is that of the final image, which
// must fit as well.
QImage new_buffer(const QSize& size, int depth)
{
    // The empty size is tested first, so it is turned down without the warning that fits logs.
    if (size.width() <= 0 || size.height() <= 0 || !Painter::fits(size, std::max(24, depth)))
        return QImage();
    QImage image(size, QImage::Format_RGB888);
    if (image.isNull()) {
        LogQueue::warn(QString("Not enough memory for an image of %1 x %2 pixels")
                           .arg(size.width())
                           .arg(size.height()));
        return image;
    }
    image.fill(options.cval("general_fillcolor"));
    return image;
}

bool painted_through_buffer(const QImage& image)
{
    return image.format() == QImage::Format_Indexed8 ||
           image.format() == QImage::Format_Grayscale8;
}

} // namespace

Painter::Painter(QImage* target_image, const QSize& size)
    : painter(new QPainter), target(target_image)
{
    if (!target || target->isNull()) {
        target = nullptr;
        return;
    }
    // A resized buffer holds only the fill colour, none of the target's old pixels; the conversion
    // below keeps them.
    if (size != QSize())
        buffer = new_buffer(size, target->depth());
    else if (painted_through_buffer(*target))
        buffer = target->convertToFormat(QImage::Format_RGB888);
    else {
        painter->begin(target);
        return;
    }
    if (buffer.isNull())
        return;
    Xform::copy_dpi(buffer, *target);
    painter->begin(&buffer);
}

Painter::~Painter()
{
    end();
    delete painter;
}

bool Painter::is_active() const
{
    return target && painter->isActive();
}

bool Painter::end()
{
    if (!target)
        return false;
    const bool painted = painter->isActive();
    // The painter must let go of the buffer before it is converted and released.
    if (painted)
        painter->end();
    bool done = painted;
    if (!buffer.isNull()) {
        QImage result;
        if (target->format() == QImage::Format_Grayscale8)
            result = Xform::to_gray8(buffer).convertToFormat(QImage::Format_Grayscale8);
        else if (target->format() == QImage::Format_Indexed8 && target->isGrayscale())
            result = Xform::to_gray8(buffer);
        else
            result = buffer.convertToFormat(target->format());
        // Dropped before the result is tested, so a failed conversion loses the painting but
        // leaves the target untouched.
        buffer = QImage();
        if (result.isNull()) {
            LogQueue::warn("Not enough memory to finish painting an image");
            done = false;
        } else {
            *target = result;
        }
    }
    // Marks the work as done: a second call, such as the destructor's, returns at once.
    target = nullptr;
    return done;
}

bool Painter::fits(const QSize& size, int depth)
{
    // Rows are padded to 4 bytes: 5 pixels at 24 bits are 120 bits, stored in 16 bytes. The 64-bit
    // product keeps large sizes from overflowing before the comparison.
    const qint64 line = (qint64(size.width()) * depth + 31) / 32 * 4;
    const qint64 bytes = line * size.height();
    if (size.width() > 0 && size.height() > 0 && bytes <= qint64(INT_MAX))
        return true;
    LogQueue::warn(QString("Image of %1 x %2 pixels is too large").arg(size.width()).arg(size.height()));
    return false;
}
