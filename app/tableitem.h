#pragma once

#include <QItemDelegate>

// The file table's delegate: draws cells as usual but never a focus frame.
class TableItem : public QItemDelegate {
    Q_OBJECT

public:
    using QItemDelegate::QItemDelegate;

protected:
    void drawFocus(QPainter* painter, const QStyleOptionViewItem& option,
                   const QRect& rect) const override;
};
