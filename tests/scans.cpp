/*
 * Paints synthetic grey images in memory, one byte per pixel, and saves them as PNG. The painting
 * functions clip their area to the image first, so a part beyond the edge is simply left out.
 */
#include "tests/scans.h"

#include <algorithm>

namespace Scans {

namespace {

uchar clamp_level(int v)
{
    return uchar(std::max(0, std::min(255, v)));
}

} // namespace

int Noise::next(int spread)
{
    // xorshift32
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    if (spread <= 0)
        return 0;
    // With spread 3 the remainder by 7 is 0..6, and taking off 3 gives -3..3.
    return int(state % quint32(2 * spread + 1)) - spread;
}

QImage bed(QSize size, int level, int spread, quint32 seed)
{
    QImage scan(size, QImage::Format_Grayscale8);
    fill(scan, scan.rect(), level, spread, seed);
    return scan;
}

void fill(QImage& scan, const QRect& area, int level, int spread, quint32 seed)
{
    Noise noise(seed);
    const QRect r = area & scan.rect();
    for (int y = r.top(); y <= r.bottom(); ++y) {
        uchar* line = scan.scanLine(y);
        for (int x = r.left(); x <= r.right(); ++x)
            line[x] = clamp_level(level + noise.next(spread));
    }
}

void picture(QImage& scan, const QRect& area, int low, int high)
{
    const QRect r = area & scan.rect();
    // Counts both ends: 100..102 gives 3 levels. A high below low still gives 1, which keeps the
    // remainder below from dividing by zero and paints plain low.
    const int span = std::max(1, high - low + 1);
    for (int y = r.top(); y <= r.bottom(); ++y) {
        uchar* line = scan.scanLine(y);
        for (int x = r.left(); x <= r.right(); ++x)
            line[x] = clamp_level(low + (x * 7 + y * 13) % span);
    }
}

QString save(const QImage& scan, const QString& folder, const QString& name)
{
    const QString path = folder + "/" + name + ".png";
    return scan.save(path, "PNG") ? path : QString();
}

} // namespace Scans
