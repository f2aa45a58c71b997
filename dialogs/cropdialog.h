#pragma once

#include <QDialog>

// Crop and image sizes over the rows.
// For now a plain window with its title and a Close button; nothing it does
// changes an option, a row or an image.
class CropDialog : public QDialog {
    Q_OBJECT

public:
    explicit CropDialog(QWidget* parent = nullptr);
    // Runs the dialog; the clicked value, 1000000000 for none.
    int execute(bool copy);
};
