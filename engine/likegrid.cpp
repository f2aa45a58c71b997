/*
 * Counts the other marks near a point and compares the count with a limit, allowing for the
 * image's edge by a lower limit or a wider radius. A query sees only the marks added before it.
 */
#include "engine/likegrid.h"

#include <cmath>

#include "engine/neighbourhood.h"

LikeGrid::LikeGrid(cv::Size size, int like_radius) : image(size), radius(like_radius), grid(size, like_radius)
{
}

void LikeGrid::add(int index, float x, float y)
{
    // The grid keeps the mark's position in marks, so its size is read before the push.
    grid.add(int(x), int(y), int(marks.size()));
    marks.push_back(Mark{index, x, y});
}

bool LikeGrid::alone(int index, float x, float y, double limit) const
{
    return likes_of(index, x, y, float(radius)) < limit * Neighbourhood::seen_share(x, y, float(radius), image);
}

bool LikeGrid::alone_in_field(int index, float x, float y, double limit) const
{
    return likes_of(index, x, y, Neighbourhood::seen_radius(x, y, float(radius), image)) < limit;
}

int LikeGrid::likes_of(int index, float x, float y, float within) const
{
    const float reach = within * within;
    // A reach of 75 over cells of 50 searches 2 cells out.
    const int cells = int(std::ceil(within / float(grid.side())));
    return grid.count_near(int(x), int(y), [&](int k) {
        const Mark& o = marks[size_t(k)];
        const float dx = o.x - x;
        const float dy = o.y - y;
        return o.index != index && dx * dx + dy * dy <= reach;
    }, cells);
}
