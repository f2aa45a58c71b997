#pragma once

#include <vector>

#include <QtGlobal>

#include "engine/image.h"
#include "engine/point.h"

// 8-connected eraser over an Image that remembers the pixels it erased. The
// constructor clears the image's one-pixel border so every neighbour of an
// erased pixel lies inside.
class FloodFiller {
public:
    explicit FloodFiller(Image& img);

    // Sets the seed's 8-connected region to 0 and records it in erased.
    void erase(int x, int y);
    void erase(const Point& p) { erase(p.x, p.y); }
    // Writes v into other (same size) at every erased position.
    void draw(Image& other, uchar v) const;
    // Erases the seed's region as erase does and writes v into other (when
    // of the same size) at each of its pixels, without recording them: erased
    // ends empty. Works a row run at a time, which on large regions is far
    // cheaper than erase then draw.
    void erase_and_draw(const Point& seed, Image& other, uchar v);

    Image& image;
    // Addresses inside image set to 0 by the last erase.
    std::vector<uchar*> erased;
};
