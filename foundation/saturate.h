#pragma once

#include <algorithm>
#include <climits>
#include <cmath>

#include <QtGlobal>

// Conversions into int that saturate instead of overflowing: crop texts,
// settings and command arguments come from outside and may hold any number.
namespace U {

inline int clamp_to_int(qint64 value)
{
    return int(std::max<qint64>(INT_MIN, std::min<qint64>(INT_MAX, value)));
}

// Integer part; a NaN gives 0.
inline int trunc_to_int(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= double(INT_MAX))
        return INT_MAX;
    if (value <= double(INT_MIN))
        return INT_MIN;
    return int(value);
}

// Rounds half up like qRound; a NaN gives 0.
inline int round_to_int(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= double(INT_MAX) - 1.0)
        return INT_MAX;
    if (value <= double(INT_MIN) + 1.0)
        return INT_MIN;
    return qRound(value);
}

} // namespace U
