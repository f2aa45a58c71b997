#pragma once

#include <QPoint>

// Orders widgets as the eye reads a form: by the screen position of their
// top-left corners, top to bottom, then left to right.
template <class T>
struct Comparator {
    bool operator()(const T* first, const T* second) const
    {
        const QPoint a = first->mapToGlobal(QPoint(0, 0));
        const QPoint b = second->mapToGlobal(QPoint(0, 0));
        return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x();
    }
};
