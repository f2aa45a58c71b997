#pragma once

#include <QDialog>

namespace Ui {
class CropDialog;
}

// The smallest and largest crop and image sizes over the selected or all
// rows of the file table. A click on a figure takes it and closes the
// dialog; in copy mode the value also goes to the clipboard.
class CropDialog : public QDialog {
    Q_OBJECT

public:
    // The result when no value was taken.
    static constexpr int NONE = 1000000000;

    // A null parent means the main window.
    explicit CropDialog(QWidget* parent = nullptr);
    ~CropDialog() override;

    // Runs the dialog; copy mode also puts the taken value on the clipboard.
    // The taken value, or NONE.
    int execute(bool copy);

public slots:
    void slot_clicked();
    void slot_fill();

private:
    // Keeps the width and lets the height grow to what the texts need.
    void fit_height();

    Ui::CropDialog* ui;
};
