#pragma once

#include <functional>

// Splitting rows into bands that run at once on the pool threads: one band
// per pool thread for images of many pixels, one band (the calling thread
// alone) for small ones. Only for work whose bands are independent (per-row
// pixel work, or per-band tallies summed afterwards): the result then equals
// the serial loop's.

// How many bands for_row_bands cuts rows of width pixels into.
int row_bands(int rows, int width);

// Runs work(band, y0, y1) on each of the given number of bands of rows
// [first, last) and returns when all are done.
void for_row_bands(int first, int last, int bands, const std::function<void(int, int, int)>& work);

// Runs work(y0, y1) over the rows [0, rows) of an image width pixels wide,
// in as many bands as row_bands gives.
void for_row_bands(int rows, int width, const std::function<void(int, int)>& work);
