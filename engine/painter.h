#pragma once

#include <QImage>
#include <QSize>

class QPainter;

// Paints on an image of any format and gives it a new size, while the image
// keeps its pixel format. QPainter cannot paint on 8-bit indexed images, and
// painting a grey image directly would give Qt's grey rather than ours, so
// those, and every resized target, are painted on an RGB888 buffer that
// replaces the target when painting ends.
class Painter {
public:
    // size: QSize() keeps the target's size, any other size is the size the
    // target has after end(). A new buffer starts filled with the fill
    // colour. A size too large to allocate is refused with a warning; like a
    // 0 x 0 size or a null target it leaves nothing to paint on.
    Painter(QImage* target, const QSize& size = QSize());
    ~Painter();
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    QPainter* operator->() { return painter; }
    // Whether there is a surface: false for a null target, an empty size or
    // a refused size, in which case the target stays as it is.
    bool is_active() const;
    // Puts the result into the target; runs once. False when there was
    // nothing to paint on or no memory for the result: the target then
    // stays as it was.
    bool end();

    // Whether an image of size at depth bits per pixel can be allocated
    // (fewer than 2^31 bytes); logs a warning when it cannot.
    static bool fits(const QSize& size, int depth);

private:
    QPainter* painter;
    QImage* target;
    QImage buffer;
};
