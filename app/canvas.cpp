/*
 * Stacks three pictures in one scene (working image, source, dust mask) and turns mouse and key
 * input into crops, picked colours or steps through the file table. A press is offered in turn to
 * file stepping, the source layer, the colour picker, Ctrl drawing, the crop rectangle and last
 * the PictureView base. A Ctrl drawing lives in origin: the press sets it, moves span the crop
 * from it, the release clears it. The table and the edit panel may both be absent, so their
 * pointers are tested first. The source is decoded on demand; an empty pixmap in its layer means
 * it is not loaded.
 */
#include "app/canvas.h"

#include <algorithm>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QTimer>

#include "app/editpanel.h"
#include "app/imageloader.h"
#include "app/rubberrect.h"
#include "app/table.h"
#include "engine/xform.h"
#include "foundation/options.h"
#include "foundation/utility.h"
#include "widgets/waitcursor.h"
#include "widgets/widgetvalue.h"

Canvas* wgt_canvas = nullptr;

// A default QPoint is (0, 0), a real pixel, so the marker has to lie far from the image.
const QPoint Canvas::no_point(-1000000, -1000000);

namespace {

constexpr int flash_ticks = 10;

// The rectangle spanned by two pixels, both included, whichever lies where.
QRect spanned(const QPoint& a, const QPoint& b)
{
    // QRect's two-corner form counts both corners: (5, 9) and (2, 3) give left 2, top 3, width 4,
    // height 7, and two equal points give 1 x 1.
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

bool ctrl_held(const QMouseEvent* event)
{
    return event->modifiers() & Qt::ControlModifier;
}

int current_row()
{
    return wgt_table != nullptr ? wgt_table->current_row() : -1;
}

// Inverting a palette image would invert its colour indexes.
void negate(QImage& image)
{
    if (image.colorCount() > 0)
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                              : QImage::Format_RGB32);
    image.invertPixels();
}

} // namespace

void select_file(bool next)
{
    if (wgt_table == nullptr)
        return;
    // The event queue takes ownership of a posted event and deletes it, so it must come from new
    // and not be kept here.
    QCoreApplication::postEvent(wgt_table, new QKeyEvent(QEvent::KeyPress,
                                                         next ? Qt::Key_Down : Qt::Key_Up,
                                                         Qt::NoModifier, QString(), false, 1));
}

Canvas::Canvas(QWidget* parent) : PictureView(parent), origin(no_point)
{
    crop = new RubberRect(scene());
    // An empty crop rectangle would still catch presses near the origin.
    crop->hide();
    // The two layers are members, so they are destroyed before the base class part, and each
    // item's destructor takes it out of the scene.
    scene()->addItem(&original_layer);
    scene()->addItem(&mask_layer);
    original_layer.hide();
    mask_layer.hide();
}

QRect Canvas::get_crop() const
{
    // The crop is hidden while the source or mask layer is shown, so this gives a null rectangle
    // there even if a crop is set.
    return crop->isVisible() ? crop->rect().toRect() : QRect();
}

void Canvas::set_crop(const QRect& r)
{
    if (r.isNull() || r.width() < RubberRect::minimum_size || r.height() < RubberRect::minimum_size) {
        crop->setRect(QRectF());
        crop->hide();
        if (wgt_table != nullptr)
            wgt_table->set_rect(current_row(), QString(), -1);
        QGuiApplication::changeOverrideCursor(Qt::ArrowCursor);
        return;
    }
    crop->setRect(r);
    // Over the source or mask layer the crop waits until the copy is shown.
    crop->setVisible(!original_layer.isVisible() && !mask_layer.isVisible());
    if (wgt_table != nullptr)
        wgt_table->set_rect(current_row(), rect_to_string(r), -1);
    if (edit_panel != nullptr)
        edit_panel->update_spinners();
}

QImage Canvas::get_cropped_image()
{
    if (!crop->isVisible())
        return QImage();
    const QImage& shown = get_image();
    const QRect r = crop->rect().toRect();
    QImage result;
    // A crop inside the image is a plain copy in the same format. One that sticks out, such as x
    // 90 to 109 on a 100 pixel wide image, is filled in RGB888 and converted back; an indexed
    // image gets its own colour table again, so fill colours are mapped onto that palette.
    if (shown.rect().contains(r)) {
        result = shown.copy(r);
    } else {
        result = shown.convertToFormat(QImage::Format_RGB888);
        Xform::crop_and_fill(result, r);
        if (shown.format() == QImage::Format_Indexed8)
            result = result.convertToFormat(shown.format(), shown.colorTable());
        else
            result = result.convertToFormat(shown.format());
    }
    Xform::copy_dpi(result, shown);
    return result;
}

void Canvas::ensure_loaded(bool force)
{
    // The pixmap is the sign of a finished load. A failed decode leaves it null, so the next call
    // tries again.
    if (!force && !original_layer.pixmap().isNull())
        return;
    const int row = current_row();
    // Without a table current_row() gives -1, so this test also guards the uses of wgt_table
    // below.
    if (row < 0)
        return;
    {
        const WaitCursor wait;
        original_image = ImageLoader::load(wgt_table->source(row));
        if (wgt_table->is_negated(row) && !original_image.isNull())
            negate(original_image);
        original_layer.setPixmap(QPixmap::fromImage(original_image));
    }
    info_text = QString::asprintf("%d x %d    %db", original_image.width(), original_image.height(),
                                  original_image.bitPlaneCount());
}

QImage Canvas::get_original()
{
    ensure_loaded(false);
    // After a reset the layer is empty while the last row's pixels linger.
    return original_layer.pixmap().isNull() ? QImage() : original_image;
}

void Canvas::change_layer(int shown_layer)
{
    layer = shown_layer;
    crop->setVisible(layer == 0 && !crop->rect().isNull());
    picture_item().setVisible(layer == 0);
    original_layer.setVisible(layer == 1);
    mask_layer.setVisible(layer == 2);
    if (layer == 1) {
        // Loading has to come before the background is sized below, since the bounding rectangle
        // is taken from the pixmap set here.
        ensure_loaded(false);
        QGuiApplication::changeOverrideCursor(Qt::ArrowCursor);
    }
    const QGraphicsPixmapItem* shown = &picture_item();
    if (layer == 1)
        shown = &original_layer;
    else if (layer == 2)
        shown = &mask_layer;
    resize_background(shown->boundingRect().size().toSize());
    update_info(QPoint());
}

int Canvas::current_layer() const
{
    return layer;
}

void Canvas::display_color(QPoint point)
{
    if (point == no_point)
        point = to_scene(viewport()->mapFromGlobal(QCursor::pos()));
    QColor colour;
    // The pixmap is tested too, because original_image keeps the previous row's pixels after
    // reset(). Off the picture the colour falls back to the last one stored by pick_color().
    if (original_layer.isVisible() && original_image.rect().contains(point) &&
        !original_layer.pixmap().isNull())
        colour = original_image.pixelColor(point);
    else if (!original_layer.isVisible() && get_image().rect().contains(point))
        colour = get_image().pixelColor(point);
    else
        colour = options.cval("general_pickcolor");
    if (color_button == nullptr)
        return;
    show_color_on_button(color_button, colour);
    color_button->setVisible(true);
    // Pure red reads "#FF0000" in format 0, "255 0 0" in format 1 and "87" in format 2, where
    // qGray computes (11 * 255) / 32 in whole numbers.
    switch (options["display_pickerformat"]) {
    case 0:
        color_button->setText(colour.name().toUpper());
        break;
    case 1:
        color_button->setText(QString::asprintf("%d %d %d", colour.red(), colour.green(), colour.blue()));
        break;
    case 2:
        color_button->setText(QString::number(qGray(colour.rgb())));
        break;
    default:
        break;
    }
}

void Canvas::reset()
{
    crop->hide();
    // Emptying the pixmap, not just hiding the layer, is what makes ensure_loaded(false) decode
    // the next row's source.
    original_layer.setPixmap(QPixmap());
    original_layer.hide();
    mask_layer.setPixmap(QPixmap());
    mask_layer.hide();
    info_text.clear();
    PictureView::reset();
}

void Canvas::set_color_button(QAbstractButton* button)
{
    color_button = button;
}

QAbstractButton* Canvas::get_color_button() const
{
    return color_button;
}

void Canvas::set_mask_picture(const QImage& mask)
{
    mask_layer.setPixmap(QPixmap::fromImage(mask));
}

RubberRect* Canvas::crop_item() const
{
    return crop;
}

void Canvas::slot_flash()
{
    // A direct call starts over; the timer's calls carry the blink on.
    if (sender() == nullptr)
        flash_count = 0;
    if (flash_count == flash_ticks)
        return;
    ++flash_count;
    // Odd counts are lit and even ones dark: 1, 3, 5, 7 and 9 give five blinks, and the last, 10,
    // leaves the crop unlit. An odd flash_ticks would leave it lit.
    crop->flash = flash_count % 2 == 1;
    if (crop->isVisible())
        crop->update();
    QTimer::singleShot(100, this, SLOT(slot_flash()));
    if (picking())
        picker()->click();
}

void Canvas::mousePressEvent(QMouseEvent* event)
{
    // File stepping comes first, so with display_mouseiterate on, a right click changes the row
    // and does not reach the picker's right-click exit below.
    if (steps_files(event))
        return;
    if (original_shown()) {
        PictureView::mousePressEvent(event);
        return;
    }
    if (picking()) {
        if (event->button() == Qt::RightButton) {
            picker()->click();
            return;
        }
        pick_color(to_scene(event->pos()));
    }
    if (ctrl_held(event)) {
        if (event->button() != Qt::LeftButton)
            return;
        crop->show();
        const QPoint start = to_scene(event->pos());
        set_arrow_cursor();
        origin = start;
        // The 1 x 1 start goes through write_drawn_crop() because set_crop() would remove anything
        // under the minimum size.
        write_drawn_crop(QRect(start, start));
        return;
    }
    if (!pass_to_crop(event))
        PictureView::mousePressEvent(event);
}

void Canvas::mouseMoveEvent(QMouseEvent* event)
{
    // Done before the layer test, so the colour readout also follows the pointer over the source
    // picture.
    if (picking())
        display_color(to_scene(event->pos()));
    if (original_shown()) {
        PictureView::mouseMoveEvent(event);
        return;
    }
    // With Ctrl down a move reaches neither the crop nor the base view, even when no drawing is in
    // progress.
    if (ctrl_held(event)) {
        draw_crop(event);
        return;
    }
    if (!pass_to_crop(event))
        PictureView::mouseMoveEvent(event);
}

void Canvas::mouseReleaseEvent(QMouseEvent* event)
{
    if (original_shown()) {
        PictureView::mouseReleaseEvent(event);
        return;
    }
    viewport()->setCursor(Qt::OpenHandCursor);
    if (origin != no_point) {
        // A drawing ends with the least crop size, also when Ctrl was let go
        // before the button.
        finish_drawn_crop(event);
        return;
    }
    if (ctrl_held(event))
        return;
    if (!pass_to_crop(event))
        PictureView::mouseReleaseEvent(event);
}

void Canvas::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends a double click in place of the second press, so stepping is handled here too;
    // otherwise every second quick click would be lost.
    if (steps_files(event))
        return;
    // Two quick picks must not add a crop.
    if (picking())
        return;
    if (edit_panel != nullptr)
        edit_panel->add_crop();
    viewport()->update();
}

void Canvas::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_PageUp)
        select_file(false);
    else if (event->key() == Qt::Key_PageDown)
        select_file(true);
    else
        PictureView::keyPressEvent(event);
}

void Canvas::leaveEvent(QEvent* event)
{
    // With the pointer off the image, this puts the last picked colour back on the button.
    if (picking())
        display_color(no_point);
    PictureView::leaveEvent(event);
}

QString Canvas::size_text() const
{
    switch (layer) {
    case 0: {
        const QImage& shown = get_image();
        return QString::asprintf("%d x %d    %db", shown.width(), shown.height(),
                                 shown.bitPlaneCount());
    }
    case 1:
        return info_text;
    case 2:
        return QString::asprintf("%d x %d", mask_layer.pixmap().width(), mask_layer.pixmap().height());
    default:
        return PictureView::size_text();
    }
}

QAbstractButton* Canvas::picker() const
{
    return edit_panel != nullptr ? edit_panel->picker() : nullptr;
}

bool Canvas::picking() const
{
    return picker() != nullptr && picker()->isChecked();
}

bool Canvas::original_shown() const
{
    return original_layer.isVisible();
}

bool Canvas::steps_files(QMouseEvent* event) const
{
    if (options["display_mouseiterate"] == 0)
        return false;
    if (event->button() == Qt::RightButton) {
        // A right click moves down and Shift with a right click moves up; the middle button below
        // moves up whatever the modifiers.
        select_file(!(event->modifiers() & Qt::ShiftModifier));
        return true;
    }
    if (event->button() == Qt::MiddleButton) {
        select_file(false);
        return true;
    }
    return false;
}

void Canvas::pick_color(const QPoint& point)
{
    const QImage& shown = get_image();
    if (!shown.rect().contains(point))
        return;
    const QColor colour = shown.pixelColor(point);
    if (color_button != nullptr)
        show_color_on_button(color_button, colour);
    // display_color() reads this option back whenever the pointer is off the image.
    options.set("general_pickcolor", colour.name());
}

void Canvas::write_drawn_crop(const QRect& r)
{
    // The rectangle is set before the panel is told, because update_spinners() reads the canvas's
    // crop. The table gets 2 here, where set_crop() passes -1 to keep the row's state.
    crop->setRect(r);
    if (wgt_table != nullptr)
        wgt_table->set_rect(current_row(), rect_to_string(r), 2);
    if (edit_panel != nullptr) {
        edit_panel->update_spinners();
        edit_panel->refresh_states();
    }
}

void Canvas::draw_crop(QMouseEvent* event)
{
    set_arrow_cursor();
    // A move event has no button() of its own, so the held buttons are read. The origin test
    // covers Ctrl going down in the middle of another drag, where no drawing was started.
    if (!(event->buttons() & Qt::LeftButton) || origin == no_point)
        return;
    write_drawn_crop(spanned(origin, to_scene(event->pos())));
}

void Canvas::finish_drawn_crop(QMouseEvent* event)
{
    QRect r = spanned(origin, to_scene(event->pos()));
    // Growth goes right and down, as the top left corner stays. With a minimum of 8, a drag from
    // (50, 50) to (48, 47) spans 3 x 4 and becomes 48 to 55 across and 47 to 54 down.
    r.setWidth(std::max(r.width(), RubberRect::minimum_size));
    r.setHeight(std::max(r.height(), RubberRect::minimum_size));
    origin = no_point;
    write_drawn_crop(r);
}

bool Canvas::pass_to_crop(QMouseEvent* event)
{
    // False means the crop did not take the event, and the callers then hand it to PictureView.
    return crop->process(to_scene(event->pos()), int(event->buttons()), int(event->type()));
}
