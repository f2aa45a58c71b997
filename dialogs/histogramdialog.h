#pragma once

#include <QDialog>

// The histograms of the canvas image.
// For now a plain window with its title and a Close button; nothing it does
// changes an option, a row or an image.
class HistogramDialog : public QDialog {
    Q_OBJECT

public:
    explicit HistogramDialog(QWidget* parent = nullptr);
};
