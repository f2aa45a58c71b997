#pragma once

#include <vector>

#include <QtGlobal>

#include "engine/image.h"
#include "engine/point.h"

// The 8-connected regions of a 0/1 mask, found by labelling its runs of 1s a
// band of rows at a time on the pool threads, the regions that cross from one
// band into the next joined afterwards; no outline is traced. The mask's
// outermost rows and columns count as 0, as for BlobSet's scan, and the
// regions kept are the ones BlobSet keeps with the same area limits (its
// perimeter limits left open), in the order it lists them: by their first
// pixel, row by row.
//
// The area the limits apply to is BlobSet's: the pixels inside the region's
// outer outline, its holes and whatever lies in them included. It is at
// least the region's pixel count and at most its bounds' area; only where the
// limits fall between the two is it worked out.
class MaskRegions {
public:
    struct Region {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        // Its first pixel, row by row: the top left of its outline.
        Point first;

        int width() const { return right - left + 1; }
        int height() const { return bottom - top + 1; }
        int extent() const { return width() > height() ? width() : height(); }
        // Within one pixel of the image's edge, as Blob::touches_frame.
        bool touches_frame(const Image& img) const;
    };

    // Finds the regions whose area is within min_area..max_area; returns
    // their number. The mask is only read: non-zero is 1.
    int scan(const Image& mask, qint64 min_area, qint64 max_area = 0x7ffffff);
    int count() const { return int(regions.size()); }
    // Unchecked.
    const Region& operator[](int i) const { return regions[size_t(i)]; }

    std::vector<Region> regions;
    // Bands of rows the labelling is cut into; 0: one per pool thread on
    // large masks, one on small ones (rowbands.h).
    int band_count = 0;
};
