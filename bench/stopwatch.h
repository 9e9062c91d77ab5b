// Wall-clock seconds since construction.
#ifndef BENCH_STOPWATCH_H
#define BENCH_STOPWATCH_H

#include <chrono>

class Stopwatch {
public:
    /// Seconds since construction.
    double seconds() const
    {
        // steady_clock never runs backwards, so a system clock adjustment cannot distort the
        // interval.
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

private:
    // There is no restart; each interval needs a new object.
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

#endif
