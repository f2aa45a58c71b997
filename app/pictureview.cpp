/*
 * Shows one picture in a zoomable scene, on a grey frame slightly larger than the picture. load()
 * sizes the frame from the file header at once and starts a background decode; slot_image_load()
 * later takes the result and gives it to the scene item. The member image holds the pixels that
 * callers may edit, and show_area() or set_image() brings such edits to the screen. Zooming steps
 * through a fixed table, and update_info() keeps the labels in line with the pointer and the
 * scale.
 */
#include "app/pictureview.h"

#include <cmath>
#include <cstdlib>

#include <QCursor>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QWheelEvent>

#include "app/table.h"
#include "platform/mousebuttons.h"

// Must stay in ascending order, since get_level() takes the neighbouring entry as the next smaller
// or larger step.
const double PictureView::zoom_levels[19] = {0.05, 0.1, 0.15, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8,
                                              1,    1.2, 1.5,  2,   3,   4,   8,   16,  24};

namespace {

// Must equal the length of zoom_levels, which get_level() walks by this count.
constexpr int level_count = 19;
// Qt gives wheel angles in eighths of a degree, so 120 is a notch of 15 degrees.
constexpr int wheel_notch = 120;

// Result labels speak only while exactly one file row is shown; without a
// file table (a view on its own) they always do.
bool one_row_shown()
{
    return wgt_table == nullptr || wgt_table->selected_count() == 1;
}

// A wheel's turn: the vertical part, or the horizontal one of a sideways wheel.
int wheel_delta(const QWheelEvent* event)
{
    const QPoint angle = event->angleDelta();
    // The larger part wins with its sign: (-120, 30) gives -120; on a tie the vertical part is
    // taken.
    return std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y();
}

// Whether a pixmap holds an image of this format as it is, without converting
// it; asked once per format of a tiny image.
bool pixmap_keeps(QImage::Format format)
{
    QImage probe(1, 1, format);
    probe.fill(Qt::white);
    return QPixmap::fromImage(std::move(probe)).toImage().format() == format;
}

// A picture shown through its pixmap, sharing the pixels where the pixmap
// holds them as they are, so a large picture is not copied on the GUI thread.
// The image keeps its own format either way.
QPixmap pixmap_sharing(QImage& image)
{
    static const bool keeps_rgb32 = pixmap_keeps(QImage::Format_RGB32);
    static const bool keeps_premultiplied = pixmap_keeps(QImage::Format_ARGB32_Premultiplied);
    const QImage::Format format = image.format();
    const bool shareable = (format == QImage::Format_RGB32 && keeps_rgb32) ||
                           (format == QImage::Format_ARGB32_Premultiplied && keeps_premultiplied);
    if (!shareable)
        return QPixmap::fromImage(image);
    // Moving the image in lets the pixmap take over its pixels; image is then refilled from the
    // pixmap, as the move leaves it without a picture.
    QPixmap pixmap = QPixmap::fromImage(std::move(image));
    image = pixmap.toImage();
    return pixmap;
}

} // namespace

// Finds the level nearest to current, then steps one entry in direction: 1.3 is nearest to 1.2, so
// up gives 1.5 and down gives 1. The answer is -1 at either end of the table and for direction 0.
double get_level(double current, int direction)
{
    double best_distance = 1000000.0;
    int best = 0;
    for (int i = 0; i < level_count; ++i) {
        const double distance = std::fabs(PictureView::zoom_levels[i] - current);
        // The strict comparison keeps the lower level when two are equally near.
        if (distance < best_distance) {
            best_distance = distance;
            best = i;
        }
    }
    if (direction < 0 && best > 0)
        return PictureView::zoom_levels[best - 1];
    if (direction > 0 && best < level_count - 1)
        return PictureView::zoom_levels[best + 1];
    return -1;
}

PictureView::PictureView(QWidget* parent)
    : QGraphicsView(parent), view_scene(this), loader(this, SLOT(slot_image_load()))
{
    setScene(&view_scene);
    // Added before the picture, so the frame is painted beneath it.
    view_scene.addItem(&background);
    view_scene.addItem(&picture);
    view_scene.setItemIndexMethod(QGraphicsScene::NoIndex);
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    setMouseTracking(true);
    setViewportUpdateMode(BoundingRectViewportUpdate);
    setDragMode(ScrollHandDrag);
    setTransformationAnchor(AnchorUnderMouse);
    setResizeAnchor(AnchorUnderMouse);
    // The pointer's shape is one for the whole program: the crop rectangle
    // and the canvas change this override cursor.
    QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
}

PictureView::~PictureView() = default;

void PictureView::load(const QString& path, bool clear)
{
    if (path.isEmpty()) {
        reset();
        return;
    }
    // Without clear, the old picture stays on screen until its successor arrives.
    if (clear)
        picture.setPixmap(QPixmap());
    loader.load_async(path);
    loading = true;
    // Fitting acts on the frame before the picture arrives: it must already
    // have the picture's sides.
    resize_background(loader.upright_size());
    update_info(QPoint());
}

bool PictureView::is_loading() const
{
    return loading;
}

void PictureView::slot_image_load()
{
    loading = false;
    // With no row or several rows selected, the finished picture is not fetched and the view keeps
    // what it had.
    if (!one_row_shown())
        return;
    image = loader.get();
    picture.setPixmap(pixmap_sharing(image));
    resize_background(picture.pixmap().size());
    viewport()->update();
    update_info(QPoint());
}

// Changes made through this reference do not reach the screen by themselves; show_area() or
// set_image() must follow.
QImage& PictureView::get_image()
{
    return image;
}

const QImage& PictureView::get_image() const
{
    return image;
}

void PictureView::set_image(const QImage& shown)
{
    image = shown;
    picture.setPixmap(QPixmap::fromImage(image));
    resize_background(image.size());
    update_info(QPoint());
}

// Repaints only the changed part of image into the pixmap, which spares converting a large picture
// again for a small edit. An area outside the image does nothing.
void PictureView::show_area(const QRect& r)
{
    const QRect area = r.intersected(image.rect());
    if (area.isEmpty())
        return;
    QPixmap pixmap = picture.pixmap();
    // A pixmap of another size cannot be patched, so the whole picture is set anew.
    if (pixmap.size() != image.size()) {
        set_image(image);
        return;
    }
    // The item lets go of its pixmap while it is painted on, so that the
    // painter does not copy the whole pixmap first.
    picture.setPixmap(QPixmap());
    {
        QPainter painter(&pixmap);
        // Source mode replaces the old pixels, alpha included, instead of blending the new ones
        // over them.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(area.topLeft(), image.copy(area));
    }
    picture.setPixmap(pixmap);
}

QSize PictureView::get_image_size() const
{
    return image.size();
}

void PictureView::reset()
{
    image = QImage();
    picture.setPixmap(QPixmap());
    background.setRect(QRectF());
    // An invalid size makes the next resize_background() count as a first picture, which emits no
    // shown_size_changed().
    framed = QSize();
    viewport()->update();
    update_info(QPoint());
}

void PictureView::resize_background(const QSize& size)
{
    // The frame adds a tenth of the longer side, rounded up to an even number so that it halves
    // exactly: 1015 x 700 gives 101, then 102, hence a frame of 1117 x 802 placed at -51, -51. The
    // picture's own corner thus stays at the scene's origin.
    int pad = std::max(size.width(), size.height()) / 10;
    if (pad % 2 != 0)
        pad += 1;
    background.setRect(0, 0, size.width() + pad, size.height() + pad);
    background.setPos(-pad / 2, -pad / 2);
    background.setPen(QPen(QColor(80, 80, 80)));
    background.setBrush(QBrush(QColor(200, 200, 200)));
    setSceneRect(background.sceneBoundingRect());
    const bool changed = framed.isValid() && size != framed;
    // Stored before the signal, so a slot that resizes the frame again compares with the new size.
    framed = size;
    if (changed)
        emit shown_size_changed();
}

void PictureView::set_info_labels(QLabel* position, QLabel* size, QLabel* zoom)
{
    position_label = position;
    size_label = size;
    zoom_label = zoom;
}

// A null point means that no pointer position is known, and the position label is cleared. The
// labels' common parent is hidden unless exactly one row is shown.
void PictureView::update_info(const QPoint& point)
{
    if (position_label == nullptr || size_label == nullptr || zoom_label == nullptr)
        return;
    QWidget* frame = position_label->parentWidget();
    if (!one_row_shown()) {
        if (frame != nullptr)
            frame->hide();
        return;
    }
    if (frame != nullptr)
        frame->show();
    size_label->setText(loader.info());
    if (!loader.is_valid() || image.isNull()) {
        position_label->clear();
        zoom_label->clear();
        return;
    }
    if (point.isNull()) {
        position_label->clear();
    } else {
        // Taking off half a pixel before rounding names the pixel the pointer lies in: scene x 3.2
        // and 3.7 both give 3.
        const QPoint pixel = (mapToScene(point) - QPointF(0.5, 0.5)).toPoint();
        position_label->setText(QString::asprintf("%d ; %d", pixel.x(), pixel.y()));
    }
    // Measured from the picture as it appears in the viewport: 800 pixels across for an image 1600
    // wide read as 50%.
    const int shown_width = mapFromScene(picture.sceneBoundingRect()).boundingRect().width();
    zoom_label->setText(
        QString::asprintf("%d%% ", int(std::lround(shown_width * 100.0 / image.width()))));
    size_label->setText(size_text());
}

QString PictureView::size_text() const
{
    return loader.info();
}

double PictureView::get_zoom() const
{
    // Without an image there is nothing to measure; 1.0 also keeps zoom() from dividing by zero.
    if (image.width() == 0)
        return 1.0;
    // The image's own outline, so that a picture not yet shown (cleared while
    // its successor decodes) still measures the factor.
    const QRectF outline(0, 0, image.width(), image.height());
    return double(mapFromScene(outline).boundingRect().width()) / image.width();
}

void PictureView::zoom(int direction)
{
    const double current = get_zoom();
    const double next = get_level(current, direction);
    if (next < 0)
        return;
    // scale() multiplies the present transform, so the ratio is passed: going from 0.5 to 0.6
    // scales by 1.2.
    scale(next / current, next / current);
    update_info(QPoint());
}

void PictureView::slot_zoom_in()
{
    zoom(1);
}

void PictureView::slot_zoom_out()
{
    zoom(-1);
}

void PictureView::fit(const QRect& r)
{
    // A null rectangle fits the whole frame; another gets 8 scene units on each side, so 100 x 50
    // is fitted as 116 x 66.
    if (r.isNull())
        fitInView(&background, Qt::KeepAspectRatio);
    else
        fitInView(QRectF(r.adjusted(-8, -8, 8, 8)), Qt::KeepAspectRatio);
    update_info(QPoint());
}

QPoint PictureView::to_scene(const QPoint& point) const
{
    const QPointF scene_point = mapToScene(point);
    // The casts cut toward zero: 12.9 becomes 12 and -0.4 becomes 0.
    return QPoint(static_cast<int>(scene_point.x()), static_cast<int>(scene_point.y()));
}

void PictureView::set_arrow_cursor()
{
    viewport()->setCursor(Qt::ArrowCursor);
}

// Lets the view follow the mouse while the dialog is open: the dialog's timer ticks about every
// 180 ms, and eventFilter() uses each tick to poll the pointer and the button.
void PictureView::bind(QDialog* dialog)
{
    dialog->startTimer(180, Qt::CoarseTimer);
    dialog->installEventFilter(this);
}

bool PictureView::eventFilter(QObject* watched, QEvent* event)
{
    // The primary button as the last tick saw it, for every view.
    static bool was_down = false;
    auto* dialog = qobject_cast<QDialog*>(watched);
    // Any timer event of the dialog serves as a tick; other events pass through untouched.
    if (dialog == nullptr || event->type() != QEvent::Timer)
        return QGraphicsView::eventFilter(watched, event);
    const QPoint global = QCursor::pos();
    // Over the dialog itself the pointer belongs to the dialog, so the view is sent nothing.
    if (dialog->rect().contains(dialog->mapFromGlobal(global)))
        return QGraphicsView::eventFilter(watched, event);
    const QPoint local = viewport()->mapFromGlobal(global);
    const bool down = Platform::mouse_buttons().testFlag(Qt::LeftButton);
    if (viewport()->rect().contains(local)) {
        // The move goes ahead of a press or release, so handlers have the new pointer position
        // first.
        QMouseEvent move(QEvent::MouseMove, local, global, Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(viewport(), &move);
        // Only a change since the last tick makes a press or release; a button held down sends
        // moves alone.
        if (!was_down && down) {
            QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(viewport(), &press);
        } else if (was_down && !down) {
            QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton,
                                Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(viewport(), &release);
        }
    }
    was_down = down;
    return QGraphicsView::eventFilter(watched, event);
}

void PictureView::mousePressEvent(QMouseEvent* event)
{
    update_info(event->pos());
    QGraphicsView::mousePressEvent(event);
}

void PictureView::mouseReleaseEvent(QMouseEvent* event)
{
    update_info(event->pos());
    QGraphicsView::mouseReleaseEvent(event);
}

void PictureView::mouseMoveEvent(QMouseEvent* event)
{
    update_info(event->pos());
    QGraphicsView::mouseMoveEvent(event);
}

void PictureView::wheelEvent(QWheelEvent* event)
{
    // Turns of a fine wheel add up to one step of a common wheel's notch.
    static int accumulated = 0;
    const int delta = wheel_delta(event);
    accumulated += delta;
    // Accepted before the threshold is tested, so partial turns do not travel on to a parent
    // widget.
    event->accept();
    if (std::abs(accumulated) < wheel_notch)
        return;
    // One step per event at most: three turns of 40 make one step, and so does a single turn of
    // 240, as the rest is dropped.
    accumulated = 0;
    if (event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) {
        emit hold_wheeled(event);
        return;
    }
    zoom(delta);
    // zoom() has cleared the position label, so it is filled again from the pointer.
    update_info(event->position().toPoint());
}

void PictureView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Plus)
        zoom(1);
    else if (event->key() == Qt::Key_Minus)
        zoom(-1);
    else
        QGraphicsView::keyPressEvent(event);
}

void PictureView::leaveEvent(QEvent* event)
{
    update_info(QPoint());
    // update_info() returns before clearing this label when not exactly one row is shown, so it is
    // cleared here as well.
    if (position_label != nullptr)
        position_label->clear();
    QGraphicsView::leaveEvent(event);
}

QGraphicsPixmapItem& PictureView::picture_item()
{
    return picture;
}

const ImageLoader& PictureView::image_loader() const
{
    return loader;
}
