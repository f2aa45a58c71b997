#pragma once

#include <QColor>
#include <QDialog>
#include <QImage>
#include <QPixmap>
#include <QTimer>

#include "dialogs/previewbuffer.h"

namespace Ui {
class BalanceDialog;
}

// White balance for the selected rows: the colour that should become white
// is picked on a thumbnail, taken from the last colour picked on the canvas
// or the brightest pixel, or typed. Each choice is previewed on the canvas
// from a copy taken at opening; OK runs "recolor balance" on the selected
// rows, Cancel puts the copy back. The colour is offered again at the next
// opening.
class BalanceDialog : public QDialog {
    Q_OBJECT

public:
    explicit BalanceDialog(QWidget* parent = nullptr);
    ~BalanceDialog() override;

    // Runs the dialog; true when a balance command was run.
    bool execute();

    // The point of the opening copy under a point of the thumbnail, clamped
    // into the image; (-1, -1) when the point lies off the thumbnail.
    QPoint image_point(const QPoint& thumbnail_point) const;

    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void slot_preview();
    void on_btn_defaults_clicked();
    void on_btn_none_clicked();
    void on_btn_brightest_clicked();
    void on_spn_red_valueChanged(int value);
    void on_spn_green_valueChanged(int value);
    void on_spn_blue_valueChanged(int value);

private:
    void take_color_from_spin_boxes();
    void make_thumbnail();

    Ui::BalanceDialog* ui;
    QImage opening;
    PreviewBuffer previews;
    QPixmap thumbnail;
    QTimer preview_timer;
};
