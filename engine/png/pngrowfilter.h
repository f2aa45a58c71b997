#pragma once

#include <vector>

#include <QtGlobal>

// Filters the rows of a PNG image as libpng does by default: images of 8 or
// 16 bits a sample and no palette try all five filters on every row and keep
// the one whose bytes, read as signed, add up to the least; palette images
// and those of fewer bits a sample are not filtered.
class PngRowFilter {
public:
    // bytes_a_row: bytes of one packed row; bytes_a_pixel: of one pixel,
    // at least 1; all_filters: try the five filters, else none.
    PngRowFilter(int bytes_a_row, int bytes_a_pixel, bool all_filters);

    // Writes the filter byte and the filtered row, row_bytes + 1 bytes, to
    // out. above is the packed row before, null for the first row.
    void filter(const uchar* row, const uchar* above, uchar* out);

private:
    // Each writes the filtered bytes after out's filter byte and returns
    // their signed sum, stopping early once it exceeds limit.
    quint64 sub(const uchar* row, uchar* out, quint64 limit) const;
    quint64 up(const uchar* row, const uchar* above, uchar* out, quint64 limit) const;
    quint64 average(const uchar* row, const uchar* above, uchar* out, quint64 limit) const;
    quint64 paeth(const uchar* row, const uchar* above, uchar* out, quint64 limit) const;

    int row_bytes;
    int pixel_bytes;
    bool adaptive;
    // The first row's row above: zeros.
    std::vector<uchar> zeros;
    // Candidates being tried and the best one so far.
    std::vector<uchar> trial;
    std::vector<uchar> best;
};
