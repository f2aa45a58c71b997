#pragma once

#include <QGraphicsPixmapItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include "app/imageloader.h"

class QDialog;
class QLabel;

// The next zoom factor from the one nearest to current: one step in
// (direction > 0) or out (direction < 0); -1 at either end or for direction 0.
double get_level(double current, int direction);

// A zoomable view of one image, one scene unit per image pixel, on a grey
// frame. Pictures are decoded in the background; the frame takes the size
// from the file header at once. Base of the crop canvas and the retouching view.
class PictureView : public QGraphicsView {
    Q_OBJECT

public:
    // The zoom factors the steps land on, smallest first.
    static const double zoom_levels[19];

    explicit PictureView(QWidget* parent = nullptr);
    ~PictureView() override;

    // Shows the picture file as soon as it is decoded; clear empties the
    // shown picture at once. An empty path resets the view.
    void load(const QString& path, bool clear);
    // True from load() until its picture has arrived (or was dropped).
    bool is_loading() const;

    // The view's image; a change shows only after set_image.
    QImage& get_image();
    const QImage& get_image() const;
    void set_image(const QImage& image);
    // Shows the image's pixels in r (image pixels) again after they were
    // changed in place: only that part of the shown picture is redrawn,
    // where set_image converts the whole image.
    void show_area(const QRect& r);
    QSize get_image_size() const;
    // Empties the view.
    virtual void reset();
    void resize_background(const QSize& size);

    // The three labels the view writes (pointer position, size, zoom); a view
    // without all three shows no information.
    void set_info_labels(QLabel* position, QLabel* size, QLabel* zoom);
    // Refreshes the labels; point is a viewport position, the null point for none.
    void update_info(const QPoint& point);

    double get_zoom() const;
    void zoom(int direction);
    // Viewport position to scene position, truncated toward zero.
    QPoint to_scene(const QPoint& point) const;
    void set_arrow_cursor();
    // Lets the view follow the pointer and its primary button while the
    // dialog runs modally.
    void bind(QDialog* dialog);

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // One accumulated wheel step made with Ctrl or Shift held.
    void hold_wheeled(QWheelEvent* event);
    // The frame took another size than the picture shown before it (not
    // after a reset): another picture or layer, or the same one turned.
    void shown_size_changed();

public slots:
    void slot_image_load();
    // Fits r (image pixels) grown by 8 on every side, or the whole frame when
    // r is null, into the viewport.
    void fit(const QRect& r = QRect());
    void slot_zoom_in();
    void slot_zoom_out();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;

    // The size label's text; the canvas names the size of its shown layer.
    virtual QString size_text() const;
    QGraphicsPixmapItem& picture_item();
    const ImageLoader& image_loader() const;

private:
    // The scene holds the items below and those subclasses add; members
    // declared after it leave it before it is destroyed, and it deletes the
    // items subclasses allocated.
    QGraphicsScene view_scene;
    QGraphicsRectItem background;
    QGraphicsPixmapItem picture;
    QImage image;
    ImageLoader loader;
    QLabel* position_label = nullptr;
    QLabel* size_label = nullptr;
    QLabel* zoom_label = nullptr;
    bool loading = false;
    // The picture size the frame was last made for; invalid after a reset.
    QSize framed;
};
