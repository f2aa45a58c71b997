/*
 * Turns the pointer events of a view into moves of one rectangle's edges and paints it with its
 * handles. A press keeps the handle under the pointer in active and the point in last; a move
 * shifts the edges by the distance from last, stops them at the minimum size and sets the new
 * rectangle; a release clears active. While a handle is held and linked is set, the result also
 * goes to the table. Hit testing and painting share handle_corner() and take item and scene
 * coordinates as equal, so the item has to stay at the scene origin.
 */
#include "app/rubberrect.h"

#include <algorithm>

#include <QCursor>
#include <QEvent>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QPainter>

#include "app/editpanel.h"
#include "app/pictureview.h"
#include "app/table.h"
#include "foundation/utility.h"

namespace {

constexpr double handle_pixels = 24.0;

// In handle index order; opposite handles i and i + 4 share a shape.
const Qt::CursorShape handle_cursors[9] = {
    Qt::SizeFDiagCursor, Qt::SizeVerCursor, Qt::SizeBDiagCursor,
    Qt::SizeHorCursor,   Qt::SizeFDiagCursor, Qt::SizeVerCursor,
    Qt::SizeBDiagCursor, Qt::SizeHorCursor,   Qt::SizeAllCursor};

// Top-left corner of handle square index (edge s) on the rectangle X, Y, W, H;
// the centre square is placed by the caller.
QPointF handle_corner(int index, double x, double y, double w, double h, double s)
{
    // The squares lie inside the rectangle: on 0, 0, 100, 60 with s = 12, index 2 gives (88, 0)
    // and index 5 gives (44, 48).
    switch (index) {
    case 0: return {x, y};
    case 1: return {x + w / 2 - s / 2, y};
    case 2: return {x + w - s, y};
    case 3: return {x + w - s, y + h / 2 - s / 2};
    case 4: return {x + w - s, y + h - s};
    case 5: return {x + w / 2 - s / 2, y + h - s};
    case 6: return {x, y + h - s};
    case 7: return {x, y + h / 2 - s / 2};
    default: return {x + w / 2 - s / 2, y + h / 2 - s / 2};
    }
}

// A corner belongs to two sides, a middle handle to one and the centre to none, so adjust() leaves
// a plain move alone.
bool is_bottom(int index) { return index == 4 || index == 5 || index == 6; }
bool is_top(int index) { return index == 0 || index == 1 || index == 2; }
bool is_left(int index) { return index == 0 || index == 6 || index == 7; }
bool is_right(int index) { return index == 2 || index == 3 || index == 4; }

// The rectangle dragged by handle `active` over d, from x, y, w, h.
QRect dragged(int active, int x, int y, int w, int h, const QPoint& d)
{
    const int dx = d.x();
    const int dy = d.y();
    // A moved left or top edge also takes its shift out of the size, which holds the opposite
    // edge: x 10, w 100 and dx 5 give x 15, w 95, right edge still 110. The size may turn negative
    // here; adjust() mends that.
    switch (active) {
    case 0: return QRect(x + dx, y + dy, w - dx, h - dy);
    case 1: return QRect(x, y + dy, w, h - dy);
    case 2: return QRect(x, y + dy, w + dx, h - dy);
    case 3: return QRect(x, y, w + dx, h);
    case 4: return QRect(x, y, w + dx, h + dy);
    case 5: return QRect(x, y, w, h + dy);
    case 6: return QRect(x + dx, y, w - dx, h + dy);
    case 7: return QRect(x + dx, y, w - dx, h);
    case 8: return QRect(x + dx, y + dy, w, h);
    default: return QRect(x, y, w, h);
    }
}

} // namespace

RubberRect::RubberRect(QGraphicsScene* scene) : QGraphicsRectItem(nullptr)
{
    if (scene == nullptr)
        return;
    // Looked up once: without a view at this moment, sizes stay in scene units.
    if (!scene->views().isEmpty())
        view = scene->views().first();
    scene->addItem(this);
}

double RubberRect::scene_per_pixel() const
{
    if (view == nullptr)
        return 1.0;
    return (view->mapToScene(QPoint(1000, 0)).x() - view->mapToScene(QPoint(0, 0)).x()) / 1000.0;
}

double RubberRect::handle_size(const QRect& r) const
{
    double s = handle_pixels;
    if (view != nullptr)
        s = view->mapToScene(QPoint(int(handle_pixels), 0)).x() - view->mapToScene(QPoint(0, 0)).x();
    const double m = std::min(r.width(), r.height());
    // At zoom 0.5, 24 viewport pixels are 48 units; on a rectangle of 100 by 60 the edge is then
    // cut to 15, so that the squares along a side do not overlap.
    if (4 * s > m)
        s = m / 4;
    return s;
}

QRectF RubberRect::hotspot(int index) const
{
    const QRect r = sceneBoundingRect().toRect();
    const double x = r.left();
    const double y = r.top();
    const double w = r.width();
    const double h = r.height();
    const double s = handle_size(r);
    if (index >= 0 && index < 8)
        return QRectF(handle_corner(index, x, y, w, h, s), QSizeF(s, s));
    return QRectF(x + w / 2 - s, y + h / 2 - s, 2 * s, 2 * s);
}

int RubberRect::hotspot(const QPoint& p) const
{
    // QRectF::contains() counts the edges, so where two squares touch the lower index wins.
    for (int index = 0; index <= 8; ++index) {
        if (hotspot(index).contains(QPointF(p)))
            return index;
    }
    return -1;
}

void RubberRect::set_cursor(int index) const
{
    const Qt::CursorShape shape = index >= 0 && index <= 8 ? handle_cursors[index] : Qt::ArrowCursor;
    // This replaces an override cursor already set and has no effect when there is none.
    QGuiApplication::changeOverrideCursor(QCursor(shape));
}

void RubberRect::adjust(QRectF& r, int index)
{
    if (is_bottom(index)) {
        if (r.height() < minimum_size)
            r.setBottom(r.top() + minimum_size);
    } else if (is_top(index)) {
        if (r.height() < minimum_size)
            r.setTop(r.bottom() - minimum_size);
    }
    // Dragging the left edge of x 10, w 100 by 120 gives x 130, w -20, right edge 110; the left
    // edge then goes to 102.
    if (is_left(index)) {
        if (r.width() < minimum_size)
            r.setLeft(r.right() - minimum_size);
    } else if (is_right(index)) {
        if (r.width() < minimum_size)
            r.setRight(r.left() + minimum_size);
    }
}

bool RubberRect::process(const QPoint& p, int buttons, int type)
{
    Q_UNUSED(buttons);
    if (!isVisible())
        return false;
    const int h = hotspot(p);
    set_cursor(std::max(active, h));
    if (type == QEvent::MouseMove) {
        // The bounds include the outline: with the default pen one unit wide, 10, 20, 100, 50
        // becomes 10, 20, 101, 51 after rounding. Without taking one off, the rectangle would grow
        // with every move.
        const QRectF whole = QRectF(QRectF(sceneBoundingRect().toRect()).adjusted(0, 0, -1, -1));
        QRectF moved(dragged(active, int(whole.left()), int(whole.top()), int(whole.width()),
                             int(whole.height()), p - last));
        adjust(moved, active);
        setRect(moved);
        last = p;
    } else if (type == QEvent::MouseButtonPress) {
        active = h;
        last = p;
    } else if (type == QEvent::MouseButtonRelease) {
        active = -1;
        set_cursor(h);
    }
    // On release active is already -1, so the table keeps what the last press or move wrote.
    if (active >= 0 && linked)
        write_to_table();
    return active >= 0 || h >= 0;
}

void RubberRect::write_to_table() const
{
    // State 2 marks a crop made by the user. Unless exactly one row is selected, current_row() is
    // -1 and set_rect() does nothing.
    if (wgt_table != nullptr)
        wgt_table->set_rect(wgt_table->current_row(), rect_to_string(rect().toRect()), 2);
    if (edit_panel != nullptr)
        edit_panel->update_spinners();
}

int RubberRect::active_handle() const
{
    return active;
}

void RubberRect::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    const QColor colour = flash ? Qt::red : Qt::white;
    // Width 0 makes a cosmetic pen, one device pixel wide at any zoom.
    painter->setPen(QPen(QBrush(colour), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    // Inverting keeps the white lines visible on any picture.
    if (!flash)
        painter->setCompositionMode(QPainter::CompositionMode_Exclusion);
    const QRect r = sceneBoundingRect().toRect().adjusted(0, 0, -1, -1);
    painter->drawRect(r);
    const double s = handle_size(r) / 2;
    const double x = r.left();
    const double y = r.top();
    const double w = r.width();
    const double h = r.height();
    for (int index = 0; index <= 8; ++index)
        painter->fillRect(QRectF(handle_corner(index, x, y, w, h, s), QSizeF(s, s)), colour);
    if (flash)
        return;

    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    // The cast of a null view is null too; scene_per_pixel() then gives 1.
    auto* picture_view = dynamic_cast<PictureView*>(view);
    const double zoom = picture_view != nullptr ? picture_view->get_zoom() : 1 / scene_per_pixel();
    const double g = zoom > 0 ? 1 / zoom : 1;
    const int inset = int(g);
    painter->drawRect(r.adjusted(inset, inset, -inset, -inset));
    for (int index = 0; index <= 8; ++index) {
        const QPointF corner = handle_corner(index, x, y, w, h, s);
        painter->drawRect(QRectF(corner.x() + g, corner.y() + g, s - 2 * g, s - 2 * g));
    }
}
