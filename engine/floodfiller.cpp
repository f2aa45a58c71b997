#include "engine/floodfiller.h"

FloodFiller::FloodFiller(Image& img) : image(img)
{
    image.fill_sides(1, 0);
}

void FloodFiller::erase(int x, int y)
{
    erased.clear();
    if (x < 1 || y < 1 || x >= image.width - 1 || y >= image.height - 1)
        return;
    uchar* seed = image.pointer(x, y);
    if (*seed == 0)
        return;
    // Cleared again in case the caller wrote into the border since: the walk
    // below relies on it to stay inside the image.
    image.fill_sides(1, 0);

    // A pixel is cleared when it is pushed, so each is queued once and the
    // stack never holds more than the region. The cleared border keeps every
    // neighbour of a non-zero pixel inside the image.
    const qptrdiff w = image.width;
    const qptrdiff offsets[8] = {-w - 1, -w, -w + 1, -1, 1, w - 1, w, w + 1};
    std::vector<uchar*> stack;
    *seed = 0;
    erased.push_back(seed);
    stack.push_back(seed);
    while (!stack.empty()) {
        uchar* p = stack.back();
        stack.pop_back();
        for (qptrdiff d : offsets) {
            uchar* n = p + d;
            if (*n) {
                *n = 0;
                erased.push_back(n);
                stack.push_back(n);
            }
        }
    }
}

void FloodFiller::draw(Image& other, uchar v) const
{
    if (other.size != image.size || other.is_empty())
        return;
    for (uchar* p : erased)
        other.data[p - image.data] = v;
}
