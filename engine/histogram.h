#pragma once

#include <QtGlobal>

#include "engine/image.h"

// Counts of the 256 grey levels of an Image, a rectangle of it, its outside,
// a masked part or its frame; answers quantile and threshold questions.
class Histogram {
public:
    Histogram();
    // inside: the inclusive rectangle (which must lie inside the image);
    // otherwise every pixel outside it.
    Histogram(const Image& img, int x1, int y1, int x2, int y2, bool inside);
    // A null mask counts every pixel; else pixel i where mask[i] != 0.
    Histogram(const Image& img, const uchar* mask);

    void compute(const Image& img, int x1, int y1, int x2, int y2, bool inside);
    void compute(const Image& img, const uchar* mask);
    void update();
    // Empties bins a to max(a, b) and lowers the total.
    void clear(int a, int b);
    Histogram& operator+=(const Histogram& other);

    // The four strips n + 1 deep along the sides (corner squares of side n
    // left out, the four meeting pixels counted twice).
    static Histogram of_frame(const Image& img, int n);

    // Quantiles with t = f * total truncated.
    int left(double f) const;
    int right(double f) const;
    int dark(double f) const;
    int light(double f) const;

    void trim(double f);
    uchar otsu();
    int highest(int a, int b) const;
    qint64 max_level() const;
    // 256 x 128 bar plot; a negative level means max_level().
    Image plot(long long level) const;

    qint64 bins[256];
    qint64 total = 0;
};
