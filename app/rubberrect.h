#pragma once

#include <QGraphicsRectItem>
#include <QPoint>
#include <QRectF>

class QGraphicsScene;
class QGraphicsView;

// A rectangle with nine handles (corners clockwise from the top left, then
// the side middles between them, the centre last: indexes 0 to 8) that turns
// the pointer events its view passes on into moves of its edges. Scene units
// are image pixels; the rectangle is not held inside the image.
class RubberRect : public QGraphicsRectItem {
public:
    static constexpr int minimum_size = 8;

    // The scene should already be shown by its view; the item adds itself
    // to the scene, which owns it.
    explicit RubberRect(QGraphicsScene* scene);

    // Edge of a hit square: 24 viewport pixels in scene units, at most a
    // quarter of r's shorter side.
    double handle_size(const QRect& r) const;
    QRectF hotspot(int index) const;
    // The handle under scene point p, or -1.
    int hotspot(const QPoint& p) const;
    void set_cursor(int index) const;
    // Stops the dragged side minimum_size units from the opposite one.
    static void adjust(QRectF& r, int index);
    // One pointer event at scene point p with its Qt event type; true when it
    // concerned the rectangle (the caller then does not pass it on).
    bool process(const QPoint& p, int buttons, int type);
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
               QWidget* widget) override;

    // The handle being dragged, -1 when none.
    int active_handle() const;

    // Draw plain red instead of inverting (the canvas's blink).
    bool flash = false;
    // Write every handle press and drag step to the table's current row.
    bool linked = true;

private:
    // Scene units per viewport pixel; 1 without a view.
    double scene_per_pixel() const;
    void write_to_table() const;

    QPoint last;
    QGraphicsView* view = nullptr;
    int active = -1;
};
