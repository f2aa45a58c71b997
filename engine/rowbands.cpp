/*
 * Cuts a range of rows into near-equal contiguous bands and maps them over QtConcurrent, with one
 * direct call for a single band or too few rows.
 */
#include "engine/rowbands.h"

#include <vector>

#include <QThreadPool>
#include <QtConcurrent>

int row_bands(int rows, int width)
{
    const int threads = QThreadPool::globalInstance()->maxThreadCount();
    if (rows < 2 || threads < 2 || qint64(rows) * width < (1 << 20))
        return 1;
    return rows < threads ? rows : threads;
}

void for_row_bands(int first, int last, int bands, const std::function<void(int, int, int)>& work)
{
    const int rows = last - first;
    if (rows <= 0)
        return;
    if (bands <= 1 || rows < bands) {
        work(0, first, last);
        return;
    }
    std::vector<int> index(static_cast<size_t>(bands));
    for (int b = 0; b < bands; ++b)
        index[size_t(b)] = b;
    // Each band ends where the next starts, so no row is lost or repeated: 10 rows in 4 bands
    // start at 0, 2, 5 and 7. The 64-bit product keeps rows * b from overflowing.
    const auto start = [&](int b) { return first + int(qint64(rows) * b / bands); };
    QtConcurrent::blockingMap(index, [&](const int& b) { work(b, start(b), start(b + 1)); });
}

void for_row_bands(int rows, int width, const std::function<void(int, int)>& work)
{
    for_row_bands(0, rows, row_bands(rows, width), [&](int, int y0, int y1) { work(y0, y1); });
}
