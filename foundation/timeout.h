#pragma once

#include <atomic>

#include <QtGlobal>

namespace U {

// The per-image processing deadline: 0 off, 1 forced (a cancel), otherwise the
// calendar second after which it has passed. A cooperative signal, polled.
class Timeout {
public:
    void start(int seconds);
    void force();
    void disable();
    bool realized() const;
    bool forced() const;

private:
    std::atomic<qint64> deadline{0};
};

} // namespace U

extern U::Timeout sentineltimer;
// Cell 0: steps left of the long operation now running; cell 1: reserved.
extern std::atomic<int> operation_info[2];

void set_operation_info(int index, int value);
// Publishes the steps left and answers whether the running loop must stop.
bool operation_timed_out(int steps_left);
