#pragma once

#include <algorithm>
#include <vector>

#include <opencv2/core.hpp>

// The dust finders' candidates (or points) filed by square cells of an
// image, to visit those near one without looking at all of them: whatever
// lies within a cell's side of a pixel lies in the 3 x 3 cells around the
// pixel's own.
class NeighbourGrid {
public:
    // A grid over an image of the given size, in cells of the given side.
    NeighbourGrid(cv::Size size, int side);

    // Files index under the pixel (x, y) of the image.
    void add(int x, int y, int index);

    // The side of the cells.
    int side() const { return cell_side; }

    // Calls visit(index) for each index filed in the 3 x 3 cells around the
    // cell of pixel (x, y), or those within reach cells of it.
    template <class Visit>
    void visit_near(int x, int y, Visit visit, int reach = 1) const
    {
        const int cx = x / cell_side;
        const int cy = y / cell_side;
        for (int gy = std::max(0, cy - reach); gy <= std::min(rows - 1, cy + reach); ++gy)
            for (int gx = std::max(0, cx - reach); gx <= std::min(columns - 1, cx + reach); ++gx)
                for (int index : cells[size_t(gy) * size_t(columns) + size_t(gx)])
                    visit(index);
    }

    // How many of the indices that visit_near visits pass test(index).
    template <class Test>
    int count_near(int x, int y, Test test, int reach = 1) const
    {
        int count = 0;
        visit_near(x, y, [&](int index) { count += test(index) ? 1 : 0; }, reach);
        return count;
    }

private:
    int cell_side;
    int columns;
    int rows;
    std::vector<std::vector<int>> cells;
};
