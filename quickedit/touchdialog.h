#pragma once

#include <memory>

#include <QDialog>
#include <QImage>
#include <QTimer>

class QWheelEvent;
class TouchView;

namespace Ui {
class TouchDialog;
}

// "Touch Dust Spots": a maximised dialog in which the user retouches dust
// by hand on one image (the caller's, written back only by OK). The
// processing deadline is switched off when it opens, so that no retouch is
// cut short; the executor starts it again for its next job.
class TouchDialog : public QDialog {
    Q_OBJECT

public:
    TouchDialog(QWidget* parent, QImage& image);
    ~TouchDialog() override;

    TouchView* view() const;

public slots:
    void accept() override;
    void slot_polished();
    // Shift + wheel changes the brush by 4 a turn.
    void slot_hold_wheeled(QWheelEvent* event);
    // The initial image goes back to the working copy by itself.
    void slot_restoretoggle();
    // Five white flashes of the image button within a second.
    void slot_flash(bool restart = false);
    void on_btn_ok_clicked();
    void on_btn_cancel_clicked();
    void on_btn_help_clicked();
    void on_btn_image_clicked();
    void on_spn_size_valueChanged(int);

protected:
    // Escape takes the selection away and leaves the dialog open.
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::unique_ptr<Ui::TouchDialog> ui;
    QImage& image;
    QTimer timer;
};
