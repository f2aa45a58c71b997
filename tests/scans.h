#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

// Synthetic grey scans for the detection and retouching tests: a scanner bed
// with deterministic noise, photographs, slides and page marks painted on it.
namespace Scans {

// A small deterministic generator, so that thresholds see the same pixels on
// every run and every platform.
class Noise {
public:
    explicit Noise(quint32 seed) : state(seed ? seed : 1u) {}
    // Uniform in -spread..spread.
    int next(int spread);

private:
    quint32 state;
};

// A Grayscale8 scan of the given level with noise of +-spread.
QImage bed(QSize size, int level, int spread = 0, quint32 seed = 1);
// Paints the area (clipped to the scan) at level +- spread.
void fill(QImage& scan, const QRect& area, int level, int spread = 0, quint32 seed = 2);
// Paints a busy picture into the area: diagonal stripes running through
// low..high, so that no row or column of it looks like plain background.
void picture(QImage& scan, const QRect& area, int low, int high);
// Writes the scan as PNG into the folder; returns the path.
QString save(const QImage& scan, const QString& folder, const QString& name);

} // namespace Scans
