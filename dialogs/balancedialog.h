#pragma once

#include <QDialog>

// The white-balance dialog over the canvas image.
// For now a plain window with its title and a Close button; nothing it does
// changes an option, a row or an image.
class BalanceDialog : public QDialog {
    Q_OBJECT

public:
    explicit BalanceDialog(QWidget* parent = nullptr);
    // Runs the dialog; true when its command ran.
    bool execute();
};
