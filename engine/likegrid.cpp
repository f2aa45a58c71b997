#include "engine/likegrid.h"

#include <algorithm>

#include "engine/neighbourhood.h"

LikeGrid::LikeGrid(cv::Size size, int like_radius)
    : image(size)
    , radius(like_radius)
    , columns((size.width + like_radius - 1) / like_radius)
    , rows((size.height + like_radius - 1) / like_radius)
    , cells(size_t(columns) * size_t(rows))
{
}

void LikeGrid::add(int index, float x, float y)
{
    cells[size_t(int(y) / radius) * size_t(columns) + size_t(int(x) / radius)].push_back(Mark{index, x, y});
}

bool LikeGrid::alone(int index, float x, float y, double limit) const
{
    return likes_of(index, x, y) < limit * Neighbourhood::seen_share(x, y, float(radius), image);
}

int LikeGrid::likes_of(int index, float x, float y) const
{
    int likes = 0;
    const int cx = int(x) / radius;
    const int cy = int(y) / radius;
    const float reach = float(radius * radius);
    for (int gy = std::max(0, cy - 1); gy <= std::min(rows - 1, cy + 1); ++gy)
        for (int gx = std::max(0, cx - 1); gx <= std::min(columns - 1, cx + 1); ++gx)
            for (const Mark& o : cells[size_t(gy) * size_t(columns) + size_t(gx)]) {
                const float dx = o.x - x;
                const float dy = o.y - y;
                if (o.index != index && dx * dx + dy * dy <= reach)
                    ++likes;
            }
    return likes;
}
