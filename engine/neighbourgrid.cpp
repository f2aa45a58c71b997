#include "engine/neighbourgrid.h"

// Cells to one column and one row past the image: its last pixels have a
// cell whatever the side.
NeighbourGrid::NeighbourGrid(cv::Size size, int side)
    : cell_side(side), columns(size.width / side + 1), rows(size.height / side + 1), cells(size_t(columns) * size_t(rows))
{
}

void NeighbourGrid::add(int x, int y, int index)
{
    cells[size_t(y / cell_side) * size_t(columns) + size_t(x / cell_side)].push_back(index);
}
