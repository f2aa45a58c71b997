#pragma once

#include <QDialog>
#include <QImage>
#include <QTimer>

#include "dialogs/previewbuffer.h"

namespace Ui {
class ToneDialog;
}

// Saturation, brightness and contrast with shadow and highlight recovery for
// the selected rows. Every change is previewed on the canvas, from a copy of
// the canvas image taken at opening; OK runs the "recolor" commands on the
// selected rows and stores the seven values, Cancel puts the copy back.
class ToneDialog : public QDialog {
    Q_OBJECT

public:
    explicit ToneDialog(QWidget* parent = nullptr);
    ~ToneDialog() override;

    // Runs the dialog; true when accepted, the commands run and the values
    // stored.
    bool execute();

    // The "recolor tone" and "recolor recovery" lines of the values shown,
    // the ones that change something, joined by newlines.
    QString command_text() const;

public slots:
    void reject() override;

private slots:
    void slot_changed();
    void slot_preview();
    void on_btn_defaults_clicked();

private:
    void load_settings();
    void store_settings();

    Ui::ToneDialog* ui;
    QImage opening;
    PreviewBuffer previews;
    QTimer preview_timer;
};
