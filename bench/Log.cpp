#include "Log.h"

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
    std::fflush(stderr);
    std::exit(1);
}

} // namespace bench
