#include "Log.h"

#include "StartedProcesses.h"

#include <cstdio>
#include <cstdlib>

namespace bench {

void progress(const QString &text)
{
    std::fprintf(stderr, "bench: %s\n", qPrintable(text));
    std::fflush(stderr);
}

void fail(const QString &why)
{
    std::fprintf(stderr, "bench: FAILED: %s\n", qPrintable(why));
    // exit() runs no destructor of the scenario under way: what it started is stopped here.
    for (const QString &process : stopStartedProcesses())
        std::fprintf(stderr, "bench: stopped what the bench had started: %s\n", qPrintable(process));
    std::fflush(stderr);
    std::exit(1);
}

} // namespace bench
