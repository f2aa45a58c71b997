/*
 * Pairs two pixel coordinates as a plain value, compared exactly and measured by straight-line
 * distance.
 */
#pragma once

#include <cmath>

// An integer pixel position.
struct Point {
    int x = 0;
    int y = 0;

    Point() = default;
    Point(int px, int py) : x(px), y(py) {}

    float distance_to(const Point& other) const
    {
        const int dx = other.x - x;
        const int dy = other.y - y;
        // The squares are summed as int before the cast, so the sum must fit one; offsets 3 and 4
        // give 5.
        return std::sqrt(float(dx * dx + dy * dy));
    }

    bool operator==(const Point& other) const { return x == other.x && y == other.y; }
    bool operator!=(const Point& other) const { return !(*this == other); }
};
