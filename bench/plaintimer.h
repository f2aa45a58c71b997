#pragma once

#include <algorithm>
#include <functional>
#include <vector>

#include <QElapsedTimer>

// The figures of the window benchmarks: plain wall time, no benchmark
// library, since they measure work that runs through the event loop.
namespace PlainTimer {

constexpr int RUNS = 5;

// The median wall time in milliseconds of RUNS runs, each after its own
// untimed setup.
inline double median_ms(const std::function<void()>& setup, const std::function<void()>& run)
{
    std::vector<double> times;
    for (int i = 0; i < RUNS; ++i) {
        setup();
        QElapsedTimer clock;
        clock.start();
        run();
        times.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[RUNS / 2];
}

} // namespace PlainTimer
