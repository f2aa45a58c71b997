#include "engine/cropper.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "engine/floodfiller.h"
#include "engine/histogram.h"
#include "engine/maskregions.h"
#include "foundation/options.h"
#include "foundation/timeout.h"

namespace {

// Regions smaller than a dot of diameter m are noise.
int dot_area(qint64 m)
{
    const double half = double(m) * 0.5;
    const double area = half * half * 3.14159265358979323846;
    return area >= double(INT_MAX) ? INT_MAX : int(area);
}

bool reaches_band(const MaskRegions::Region& region, int band, int w, int h)
{
    return region.left < band || region.right > w - band - 1 || region.top < band
        || region.bottom > h - band - 1;
}

// A mark confined to a side band is kept only when it is neither elongated
// along that side nor thicker than thin: rules, scanner shadows and the edge
// of the bed are not content.
bool is_content(const MaskRegions::Region& mark, const Image& mask, int band, qint64 thin)
{
    if (mark.touches_frame(mask))
        return false;
    const qint64 bw = mark.width();
    const qint64 bh = mark.height();
    if (mark.right < band || mark.left > mask.width - band - 1) {
        if (bh > 3 * bw || bw > thin)
            return false;
    }
    if (mark.bottom < band || mark.top > mask.height - band - 1) {
        if (bw > 3 * bh || bh > thin)
            return false;
    }
    return true;
}

} // namespace

void Cropper::document_crop(Image& grey)
{
    const qint64 m = options["auto_modulo"];
    const int w = grey.width;
    const int h = grey.height;
    const int c = std::min(w, h);
    const int inner = c / 4;
    const int band = c / 16;
    const int min_area = dot_area(m);

    // Pass 1: large dark masses reaching into the border band (the lid's
    // shadow, the bed beyond the page) are painted white.
    const Histogram border(grey, band, band, w - band - 1, h - band - 1, false);
    const int t1 = std::clamp(border.light(0.1), 10, 250);
    Image mask(w, h);
    mask.threshold(grey.data, uchar(t1), 1, 0);
    {
        MaskRegions masses;
        masses.scan(mask, min_area);
        FloodFiller filler(mask);
        const qint64 mass_extent = 40 * m;
        const int count = masses.count();
        for (int i = 0; i < count; ++i) {
            if (operation_timed_out(count - i))
                return;
            const MaskRegions::Region& mass = masses[i];
            if (reaches_band(mass, band, w, h) && mass.extent() > mass_extent)
                filler.erase_and_draw(mass.first, grey, 255);
        }
    }

    // Pass 2: the marks darker than the page's centre, less the ones that
    // are only border. The threshold lies midway between the ink and the
    // paper: the ink's own darkest tenth would keep only the cores of
    // anti-aliased strokes, and none of a mark of one flat grey.
    set_crop_edges(0, 0, w - 1, h - 1);
    Histogram centre(grey, inner, inner, w - inner - 1, h - inner - 1, true);
    const int paper = centre.light(0.1);
    centre.clear(paper, 255);
    const int ink = centre.dark(0.1);
    const int t2 = std::clamp((ink + paper) / 2, 10, 120);
    mask.threshold(grey.data, uchar(t2), 1, 0);

    MaskRegions marks;
    marks.scan(mask, min_area);
    const qint64 thin = 5 * m;
    bool found = false;
    int left = 1000000;
    int top = 1000000;
    int right = 0;
    int bottom = 0;
    for (const MaskRegions::Region& mark : marks.regions) {
        if (!is_content(mark, mask, band, thin))
            continue;
        found = true;
        left = std::min(left, mark.left);
        top = std::min(top, mark.top);
        right = std::max(right, mark.right);
        bottom = std::max(bottom, mark.bottom);
    }
    if (!found)
        return;
    if (qint64(right) - left < 8 || qint64(bottom) - top < 8)
        return;
    set_crop_edges(left, top, right, bottom);
}
