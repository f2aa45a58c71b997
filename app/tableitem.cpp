#include "app/tableitem.h"

void TableItem::drawFocus(QPainter*, const QStyleOptionViewItem&, const QRect&) const
{
    // The whole row shows the selection; a frame around one cell would only
    // add noise.
}
