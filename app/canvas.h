#pragma once

#include <QGraphicsPixmapItem>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include "app/pictureview.h"

class QAbstractButton;
class RubberRect;

// Moves the file table's selection one row down (next) or up, as the arrow
// keys do; posted, so it happens once control returns to the event loop.
void select_file(bool next);

// The main window's image view: the shown row's working copy with its crop
// rectangle (layer 0), the row's source picture (layer 1) and the last dust
// mask (layer 2). Hand edits of the crop go straight to the file table's
// current row as a user crop.
class Canvas : public PictureView {
    Q_OBJECT

public:
    // No point: where no drawing with Ctrl is in progress, and what
    // display_color reads as the pointer's present position.
    static const QPoint no_point;

    explicit Canvas(QWidget* parent = nullptr);

    // The shown crop in image pixels, or a null rectangle.
    QRect get_crop() const;
    // Shows r and writes it to the current row keeping its state; a null
    // rectangle or one under 8 x 8 removes the crop.
    void set_crop(const QRect& r);
    // The pixels under the crop, filled where it leaves the image; null
    // without a crop.
    QImage get_cropped_image();
    // Decodes the current row's source into layer 1 (inverted when the row is
    // negated) unless it is there already or force is set.
    void ensure_loaded(bool force);
    QImage get_original();
    void change_layer(int layer);
    int current_layer() const;
    // Shows the colour at scene point on the colour button; no_point means
    // the pointer's present position.
    void display_color(QPoint point);
    void reset() override;

    // The main window's colour button that shows picked colours.
    void set_color_button(QAbstractButton* button);
    QAbstractButton* get_color_button() const;
    // Gives layer 2 its picture (shown when that layer is chosen).
    void set_mask_picture(const QImage& mask);
    RubberRect* crop_item() const;

public slots:
    // Blinks the crop red five times over a second.
    void slot_flash();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    QString size_text() const override;

private:
    QAbstractButton* picker() const;
    bool picking() const;
    bool original_shown() const;
    bool steps_files(QMouseEvent* event) const;
    void pick_color(const QPoint& point);
    void write_drawn_crop(const QRect& r);
    void draw_crop(QMouseEvent* event);
    void finish_drawn_crop(QMouseEvent* event);
    bool pass_to_crop(QMouseEvent* event);

    RubberRect* crop = nullptr;
    QPoint origin;
    QGraphicsPixmapItem original_layer;
    QGraphicsPixmapItem mask_layer;
    QString info_text;
    QImage original_image;
    QAbstractButton* color_button = nullptr;
    int layer = 0;
    int flash_count = 0;
};

// The main window's canvas; null until the main window is built.
extern Canvas* wgt_canvas;
