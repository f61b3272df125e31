#include "Clock.h"

#include <ctime>

namespace bench {

qint64 nowNs(Clock clock)
{
    clockid_t id = CLOCK_MONOTONIC;
    switch (clock) {
    case Clock::Wall:
        id = CLOCK_MONOTONIC;
        break;
    case Clock::ProcessCpu:
        id = CLOCK_PROCESS_CPUTIME_ID;
        break;
    case Clock::ThreadCpu:
        id = CLOCK_THREAD_CPUTIME_ID;
        break;
    }
    timespec ts{};
    clock_gettime(id, &ts);
    return qint64(ts.tv_sec) * 1000000000 + qint64(ts.tv_nsec);
}

Moment Moment::now()
{
    // The CPU clock first: the wall reading then closes the moment, as the callers' other
    // wall readings do.
    const qint64 cpu = nowNs(Clock::ThreadCpu);
    return {nowNs(Clock::Wall), cpu};
}

} // namespace bench
