/*
 * Holds a deadline in wall-clock seconds, with 0 for none and 1 for forced, which operations poll
 * while publishing their remaining steps.
 */
#include "foundation/timeout.h"

#include <ctime>

U::Timeout sentineltimer;
std::atomic<int> operation_info[2] = {{0}, {0}};

namespace U {

void Timeout::start(int seconds)
{
    deadline.store(qint64(std::time(nullptr)) + seconds);
}

void Timeout::force()
{
    deadline.store(1);
}

void Timeout::disable()
{
    deadline.store(0);
}

bool Timeout::realized() const
{
    const qint64 value = deadline.load();
    // Strictly later: start(5) at second 100 is realized from second 106; a forced 1 is long past.
    return value != 0 && qint64(std::time(nullptr)) > value;
}

bool Timeout::forced() const
{
    return deadline.load() == 1;
}

} // namespace U

void set_operation_info(int index, int value)
{
    // Any other index is dropped, as the array has two slots.
    if (index == 0 || index == 1)
        operation_info[index].store(value);
}

bool operation_timed_out(int steps_left)
{
    operation_info[0].store(steps_left);
    return sentineltimer.realized();
}
