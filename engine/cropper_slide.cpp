#include "engine/cropper.h"

#include <algorithm>
#include <vector>

#include "foundation/options.h"

namespace {

// One row of the slide search's strength table.
struct SlideSearch {
    double quantile;
    int block;
    int delta;
    int level;
};

SlideSearch slide_search(const Image& grey, int strength)
{
    switch (strength) {
    case 1:
        return {0.01, 2, 2, Histogram(grey, nullptr).dark(0.05) + 4};
    case 2:
        return {0.04, 4, 4, Histogram(grey, nullptr).dark(0.07) + 4};
    case 3:
        return {0.1, 4, 6, Histogram(grey, nullptr).dark(0.1) + 4};
    case 4:
        return {0.25, 7, 20, 50};
    case 5:
        return {0.25, 7, 25, 55};
    default:
        return {0.25, 7, 5 * strength, 5 * strength + 30};
    }
}

// Block means along one search line. Each block is the sum of `side`
// cross-sums (side pixels across the line), and every cross-sum is read from
// the image once per line, so neighbouring blocks share their pixels. A block
// that would reach past the image is moved back inside.
class LineMeans {
public:
    LineMeans(const Image& image, bool along_columns, int block_side)
        : grey(image), columns(along_columns), side(block_side), reach(block_side / 2),
          length(along_columns ? image.height : image.width),
          sums(size_t(std::max(length, 0)), -1)
    {
    }

    void start_line(int across)
    {
        line = across;
        std::fill(sums.begin(), sums.end(), -1);
    }

    int mean(int at)
    {
        at = std::max(reach, std::min(length - 1 - reach, at));
        int total = 0;
        for (int a = at - reach; a <= at + reach; ++a)
            total += cross_sum(a);
        return total / (side * side);
    }

private:
    int cross_sum(int at)
    {
        int& sum = sums[size_t(at)];
        if (sum >= 0)
            return sum;
        sum = 0;
        if (columns) {
            const uchar* p = grey.pointer(line - reach, at);
            for (int k = 0; k < side; ++k)
                sum += p[k];
        } else {
            for (int k = line - reach; k <= line + reach; ++k)
                sum += *grey.pointer(at, k);
        }
        return sum;
    }

    const Image& grey;
    const bool columns;
    const int side;
    const int reach;
    const int length;
    int line = 0;
    std::vector<int> sums;
};

// Walks inward from one image side along lines 3n apart and records where
// each line first meets the picture: a block brighter than the level, or a
// block clearly darker than the one 2n further in. The edge becomes a low
// quantile of the positions for the left and top sides and a high one for
// the right and bottom sides, so that it leans outward.
void scan_side(int& edge, const Image& grey, char direction, const SlideSearch& search)
{
    const bool along_columns = direction == 'S' || direction == 'N';
    const bool forward = direction == 'S' || direction == 'E';
    const int length = along_columns ? grey.height : grey.width;
    const int across = along_columns ? grey.width : grey.height;
    const int n = search.block;
    const int side = n | 1;
    if (length < side || across < side)
        return;
    const int depth = int(length * 0.4);
    const int half = n / 2;
    const int step = forward ? 1 : -1;
    const int first = forward ? half : length - 1 - half;
    const int limit = forward ? depth : length - 1 - depth;

    LineMeans means(grey, along_columns, side);
    std::vector<int> found;
    for (int line = half; line < across - half; line += 3 * n) {
        means.start_line(line);
        for (int p = first; forward ? p < limit : p > limit; p += step) {
            const int v = means.mean(p);
            if (v > search.level) {
                found.push_back(p);
                break;
            }
            const int e = means.mean(p + 2 * n * step);
            if (v + search.delta < e) {
                found.push_back(p + n * step);
                break;
            }
        }
    }

    const int k = int(found.size());
    if (k == 0)
        return;
    if (k == 1) {
        edge = found[0];
        return;
    }
    if (k == 2) {
        edge = (found[0] + found[1]) / 2;
        return;
    }
    std::sort(found.begin(), found.end());
    const int index = forward ? int(k * search.quantile) : int(k * (1 - search.quantile));
    edge = found[size_t(index)];
}

} // namespace

void Cropper::do_scan(int& edge, const Image& grey, char direction)
{
    const int strength = options.ival("auto_strength", 0, 5);
    scan_side(edge, grey, direction, slide_search(grey, strength));
}

void Cropper::slide_crop(Image& grey)
{
    const int w = grey.width;
    const int h = grey.height;
    int left = 0;
    int top = 0;
    int right = w - 1;
    int bottom = h - 1;
    set_crop_edges(left, top, right, bottom);

    // The level of the weaker strengths needs the whole image's histogram:
    // count it once for all four sides.
    const SlideSearch search = slide_search(grey, options.ival("auto_strength", 0, 5));
    scan_side(left, grey, 'E', search);
    scan_side(top, grey, 'S', search);
    scan_side(right, grey, 'W', search);
    scan_side(bottom, grey, 'N', search);

    apply_auto_options(grey, left, top, right, bottom);
    if (qint64(right) - left < 8 || qint64(bottom) - top < 8)
        return;
    set_crop_edges(left, top, right, bottom);
}
