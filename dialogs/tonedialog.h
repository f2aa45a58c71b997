#pragma once

#include <QDialog>

// The tone dialog over the canvas image.
// For now a plain window with its title and a Close button; nothing it does
// changes an option, a row or an image.
class ToneDialog : public QDialog {
    Q_OBJECT

public:
    explicit ToneDialog(QWidget* parent = nullptr);
    // Runs the dialog; true when its commands ran.
    bool execute();
};
