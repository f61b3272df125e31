#pragma once

#include <QtGlobal>

namespace bench {

// The one place the bench reads the kernel's clocks. Every reading is in nanoseconds.
enum class Clock {
    Wall,       // CLOCK_MONOTONIC: time as the user waits it
    ProcessCpu, // CPU time of this whole process, every thread together
    ThreadCpu,  // CPU time of the calling thread alone
};

qint64 nowNs(Clock clock = Clock::Wall);

inline double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

// One moment on the calling thread: the wall clock and that thread's CPU clock, read together.
// Two moments on the main thread tell how long it took between them and how much of that the
// main thread itself ran; the rest it waited (for a core, for the display, for a lock).
struct Moment
{
    qint64 wallNs = 0;
    qint64 threadCpuNs = 0;

    static Moment now();
    bool isSet() const { return wallNs != 0; }
};

} // namespace bench
