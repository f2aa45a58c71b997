/*
 * Turns mouse and wheel input on a picture into retouch steps, a rectangular selection and a
 * blinking brush outline. Alt and Shift clicks and the clean and restore slots produce a step
 * through Cleaner, and keep() passes it to the history and redraws its area. A Ctrl drag sets the
 * anchor on press, stretches the rectangle on move and fixes it on release. The outline is redrawn
 * from mouse moves, wheel turns and a timer. The history is the program's single global one, and
 * the view built last takes it over.
 */
#include "quickedit/touchview.h"

#include <algorithm>

#include <QCursor>
#include <QElapsedTimer>
#include <QGraphicsEllipseItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPen>
#include <QWheelEvent>

#include "app/rubberrect.h"
#include "engine/cleaner.h"
#include "engine/touch.h"
#include "widgets/prompt.h"
#include "foundation/utility.h"
#include "widgets/waitcursor.h"
#include "quickedit/undoer.h"

namespace {

// Stands for "no drag under way". Its x of 1000000 lies beyond far_away, which is how anchored()
// tells it from a real pixel: an anchor at x = 250 counts as set.
const QPoint no_anchor(1000000, 1000000);
constexpr int far_away = 100000;
constexpr int blink_ms = 150;
constexpr int magic_window = 64;

// The rectangle spanned by two pixels, both included, whichever lies where.
QRect spanned(const QPoint& a, const QPoint& b)
{
    // A QRect made of two corners includes both: pixels (5, 9) and (2, 3) give left 2, top 3,
    // width 4 and height 7.
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

// Black and white in turn, at most one change per blink interval, in step
// across every view.
QColor blink_colour()
{
    // Static, so the rhythm does not depend on how often it is asked: calls at 0, 40 and 150 ms
    // give black, black and white. Quick pointer moves therefore do not speed up the blinking.
    static QElapsedTimer clock;
    static int counter = 0;
    if (!clock.isValid()) {
        clock.start();
        counter = 1;
    } else if (clock.elapsed() >= blink_ms) {
        ++counter;
        clock.restart();
    }
    return counter % 2 == 1 ? Qt::black : Qt::white;
}

void remind_selection(QWidget* parent)
{
    U::Prompt(parent).remind(
        platform_key_names("Hold CTRL down and draw to make a rectangular selection."),
        "Information");
}

} // namespace

TouchView::TouchView(QWidget* parent) : PictureView(parent), anchor(no_anchor)
{
    // The scene owns the items and deletes them with the view.
    circle = new QGraphicsEllipseItem;
    square = new QGraphicsRectItem;
    scene()->addItem(circle);
    scene()->addItem(square);
    circle->hide();
    square->hide();
    selection = new RubberRect(scene());
    selection->linked = false;
    selection->hide();
    initial_layer = new QGraphicsPixmapItem;
    scene()->addItem(initial_layer);
    initial_layer->hide();

    // Needs the circle and the square, so it comes after they are made.
    show_brush();
    // Binds the history to this view and empties it, so patches from an earlier picture cannot be
    // pasted into this one.
    undoer.setup(this);
    // Keeps the outline blinking, and lets it appear or vanish when a key changes while the mouse
    // rests.
    connect(&timer, &QTimer::timeout, this, [this] { show_brush(); });
    timer.start(blink_ms);
}

TouchView::~TouchView()
{
    // The arrow the base view pushed when it was built.
    QGuiApplication::restoreOverrideCursor();
}

void TouchView::set_original(const QImage& original)
{
    initial = original.copy();
    // The pixmap is for showing; the image kept above is what the restore slots take their pixels
    // from.
    initial_layer->setPixmap(QPixmap::fromImage(initial));
}

QRect TouchView::get_selection() const
{
    return selection->isVisible() ? selection->rect().toRect() : QRect();
}

bool TouchView::initial_shown() const
{
    return initial_layer->isVisible();
}

const QGraphicsEllipseItem* TouchView::circle_outline() const
{
    return circle;
}

const QGraphicsRectItem* TouchView::square_outline() const
{
    return square;
}

// Asks for the pointer and the keys itself instead of taking them from an event, because the timer
// and the dialog call it too.
void TouchView::show_brush(int size)
{
    if (size > 0)
        brush = size;
    const QPoint p = viewport()->mapFromGlobal(QCursor::pos());
    if (!viewport()->rect().contains(p)) {
        circle->hide();
        square->hide();
        return;
    }
    const QPen pen(QBrush(blink_colour()), 2.0, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin);
    const QPointF s = mapToScene(p);
    const Qt::KeyboardModifiers keys = QGuiApplication::queryKeyboardModifiers();
    // With both keys down only the disc is shown, although a click then makes both touches.
    if (keys & Qt::ShiftModifier) {
        circle->setPen(pen);
        // Centred on the pointer: a brush of 10 at (50, 50) covers 45 to 55 on both axes.
        circle->setRect(s.x() - brush * 0.5, s.y() - brush * 0.5, brush, brush);
        circle->show();
        square->hide();
    } else if (keys & Qt::AltModifier) {
        square->setPen(pen);
        square->setRect(s.x() - magic_window / 2, s.y() - magic_window / 2, magic_window,
                        magic_window);
        square->show();
        circle->hide();
    } else {
        circle->hide();
        square->hide();
    }
}

void TouchView::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = to_scene(event->pos());
    if (event->button() == Qt::LeftButton) {
        // Each key held acts, so one click may make several steps.
        const Qt::KeyboardModifiers keys = event->modifiers();
        // Each touch is kept before the next one starts, so with Alt and Shift both held the disc
        // works on the result of the magic touch, and undo takes them back one by one.
        if (keys & Qt::AltModifier)
            keep(Cleaner::auto_touch(get_image(), p));
        if (keys & Qt::ShiftModifier)
            keep(Cleaner::manual_touch(get_image(), p, brush));
        if (keys & Qt::ControlModifier) {
            selection->show();
            // The fixed corner of the drag; until the pointer moves the selection is the single
            // pixel under it.
            anchor = p;
            set_arrow_cursor();
            selection->setRect(QRect(p, p));
        }
        selection->process(p, int(event->buttons()), int(event->type()));
    } else if (event->button() == Qt::RightButton) {
        slot_unselect();
    }
    PictureView::mousePressEvent(event);
}

void TouchView::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint p = to_scene(event->pos());
    if ((event->modifiers() & Qt::ControlModifier) && anchored()) {
        QRect r = spanned(anchor, p);
        // A Ctrl click without a drag spans 1 x 1 and becomes 8 x 8. The top left corner stays,
        // and the rectangle grows to the right and downwards.
        r.setWidth(std::max(r.width(), minimum_selection));
        r.setHeight(std::max(r.height(), minimum_selection));
        selection->setRect(r);
    }
    // Cleared at every release, with or without Ctrl, so that a later move cannot stretch the old
    // selection.
    anchor = no_anchor;
    selection->process(p, int(event->buttons()), int(event->type()));
    PictureView::mouseReleaseEvent(event);
}

void TouchView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = to_scene(event->pos());
    if (info != nullptr)
        info->setText(QString::asprintf("%d ; %d", p.x(), p.y()));
    show_brush();
    // While Ctrl is held the move belongs to the drawing of a selection, so neither the
    // selection's own handling nor the base view gets it.
    if (event->modifiers() & Qt::ControlModifier) {
        set_arrow_cursor();
        if ((event->buttons() & Qt::LeftButton) && anchored())
            selection->setRect(spanned(anchor, p));
        return;
    }
    // The base view gets the move only when the selection has not used it.
    if (!selection->process(p, int(event->buttons()), int(event->type())))
        PictureView::mouseMoveEvent(event);
}

void TouchView::wheelEvent(QWheelEvent* event)
{
    // Every turn counts here: the brush follows a fine wheel smoothly.
    if (event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier)) {
        // Accepted, so the turn is not passed on to the parent widget. Receivers must use the
        // event during the signal, as it does not outlive this call.
        event->accept();
        emit hold_wheeled(event);
    } else {
        PictureView::wheelEvent(event);
    }
    // The wheel can change the brush or the part of the picture under a resting pointer, so the
    // outline is placed anew.
    show_brush();
}

void TouchView::keyPressEvent(QKeyEvent* event)
{
    PictureView::keyPressEvent(event);
}

void TouchView::slot_unselect()
{
    selection->hide();
}

void TouchView::slot_undo()
{
    undoer.undo();
}

void TouchView::slot_redo()
{
    undoer.redo();
}

void TouchView::slot_clean()
{
    QRect r;
    if (!selection_for_use(r))
        return;
    // Made only after the selection check, so the reminder is not shown under a wait cursor; it
    // lasts to the end of the slot.
    const WaitCursor wait;
    keep(Cleaner::process_sub(get_image(), r));
}

void TouchView::slot_restorerect()
{
    QRect r;
    if (!selection_for_use(r))
        return;
    // The selection may reach beyond the image; only the part inside is
    // kept, so a far-off selection costs no memory.
    r = r.intersected(get_image().rect()).intersected(initial.rect());
    // On a 100 x 80 image a 20 x 20 selection at (90, 70) is down to 10 x 10 here. A selection
    // wholly outside leaves a step without patches, which is recorded all the same.
    Touch step(r);
    if (!r.isEmpty()) {
        // Must be copied before the paste overwrites these pixels, since undo paints them back.
        step.before = get_image().copy(r);
        step.after = initial.copy(r);
        // Out of memory the image stays as it was, and so does the step.
        if (!Cleaner::paste(get_image(), step.after, step.pos))
            step = Touch(r);
    }
    keep(step);
}

void TouchView::slot_restoreall()
{
    // The view gets a copy of its own, so the initial image remains for further restoring. The
    // history goes with the old picture, so this cannot be undone.
    set_image(initial.copy());
    undoer.reset();
}

// Only visibility changes, and the two items are set opposite to each other; the working image and
// its history are untouched.
void TouchView::slot_toggle()
{
    const bool was_shown = initial_layer->isVisible();
    initial_layer->setVisible(!was_shown);
    picture_item().setVisible(was_shown);
}

void TouchView::keep(const Touch& step)
{
    undoer.store(step);
    // A step without a result patch changed nothing, so there is nothing to redraw.
    if (!step.after.isNull())
        show_area(QRect(step.pos, step.after.size()));
}

// Leaves r alone when it returns false, so callers must stop then. The rectangle is rounded to
// whole pixels and may reach beyond the image.
bool TouchView::selection_for_use(QRect& r)
{
    if (!selection->isVisible()) {
        remind_selection(this);
        return false;
    }
    r = selection->rect().toRect();
    return true;
}

bool TouchView::anchored() const
{
    return anchor.x() <= far_away;
}
