#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

// One retouch step: the patch before and after and its top-left position in
// the image. A step with null patches is empty: painting it changes nothing.
struct Touch {
    Touch() = default;
    explicit Touch(const QRect& r) : pos(r.topLeft()) {}

    bool is_empty() const { return before.isNull() || after.isNull(); }

    QImage before;
    QImage after;
    QPoint pos;
};
