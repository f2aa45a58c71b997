#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QTimer>

#include "app/pictureview.h"

class QGraphicsEllipseItem;
class QGraphicsPixmapItem;
class QGraphicsRectItem;
class QLabel;
class RubberRect;
struct Touch;

// The view of the retouching dialog. Alt + click paints out the spot under
// the pointer, Shift + click a disc of the brush size; Ctrl + drag draws a
// rectangular selection that Clean Selection and Restore Selection work in.
// Every step goes to the history (undoer). While Shift or Alt is held an
// outline of the brush follows the pointer, blinking black and white. The
// initial image is kept for comparison and for restoring.
class TouchView : public PictureView {
    Q_OBJECT

public:
    // The size a drawn selection is raised to on release.
    static constexpr int minimum_selection = 8;

    explicit TouchView(QWidget* parent = nullptr);
    ~TouchView() override;

    // Keeps a deep copy of image as the initial image.
    void set_original(const QImage& image);

    // The selection in image pixels, or a null rectangle while it is hidden.
    QRect get_selection() const;
    bool initial_shown() const;
    // The brush outlines: the disc of the circular touch, the window of the
    // magic touch; for checks of what the pointer shows.
    const QGraphicsEllipseItem* circle_outline() const;
    const QGraphicsRectItem* square_outline() const;

    // Diameter of the circular touch in image pixels; set by the dialog.
    int brush = 10;
    // Shows the pointer's image position; null for none; set by the dialog.
    QLabel* info = nullptr;

public slots:
    // Follows the pointer with the outline of the brush held by the keys
    // now down (Shift: disc, Alt: magic window); a size above 0 becomes the
    // brush first.
    void show_brush(int size = -1);
    void slot_unselect();
    void slot_undo();
    void slot_redo();
    void slot_clean();
    void slot_restorerect();
    void slot_restoreall();
    // Swaps the working image and the initial one on screen.
    void slot_toggle();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Records a step already made on the working image and redraws its area.
    void keep(const Touch& step);
    // The selection for Clean and Restore Selection; false, after telling
    // the user how to draw one, when none is shown.
    bool selection_for_use(QRect& r);
    bool anchored() const;

    RubberRect* selection = nullptr;
    QGraphicsEllipseItem* circle = nullptr;
    QGraphicsRectItem* square = nullptr;
    QGraphicsPixmapItem* initial_layer = nullptr;
    QTimer timer;
    QPoint anchor;
    QImage initial;
};
