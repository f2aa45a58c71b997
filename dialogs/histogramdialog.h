#pragma once

#include <QColor>
#include <QDialog>
#include <QImage>
#include <QPixmap>

#include "engine/histogram.h"
#include "engine/image.h"

namespace Ui {
class HistogramDialog;
}

// A 256 x 128 histogram plot as a 256 x 72 pixmap: lit pixels in the colour,
// the rest black.
QPixmap colored_plot_pixmap(const Image& plot, const QColor& colour);
// The 8-bit image as 24-bit RGB, its grey value in all three channels.
QImage gray_to_rgb_image(const Image& image);

// The luminance, red, green and blue histograms of the image on the canvas,
// on one common vertical scale, with the bin under the pointer read out.
// Computed once when the dialog opens; it changes nothing.
class HistogramDialog : public QDialog {
    Q_OBJECT

public:
    explicit HistogramDialog(QWidget* parent = nullptr);
    ~HistogramDialog() override;

    enum Channel { Luminance, Red, Green, Blue };

    // Counts the image into the four histograms and shows their plots.
    void compute_histograms();
    // The counts behind one plot.
    const Histogram& histogram(Channel channel) const;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Ui::HistogramDialog* ui;
    QImage image;
    Histogram luminance;
    Histogram red;
    Histogram green;
    Histogram blue;
};
