#include "StallTrace.h"

#include "Clock.h"
#include "Log.h"
#include "Statistics.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>

#include <sys/resource.h>

namespace bench {

namespace {

struct Reading
{
    Moment moment;
    rusage usage{};

    static Reading now()
    {
        Reading reading;
        reading.moment = Moment::now();
        getrusage(RUSAGE_THREAD, &reading.usage);
        return reading;
    }
};

double msOf(const timeval &from, const timeval &to)
{
    return double(to.tv_sec - from.tv_sec) * 1e3 + double(to.tv_usec - from.tv_usec) / 1e3;
}

// Sees every event of the main thread before it is delivered; the stretch from one to the next
// is the previous event's delivery plus the event loop's own work in between.
class StallTracer final : public QObject
{
public:
    explicit StallTracer(double thresholdMs) : m_thresholdMs(thresholdMs) {}

    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        const Reading now = Reading::now();
        const double cpuMs = ms(now.moment.threadCpuNs - m_last.moment.threadCpuNs);
        if (cpuMs > m_thresholdMs) {
            progress(QStringLiteral("  stall trace: main thread on the CPU %1 ms of %2 ms "
                                    "(user %3, kernel %4), %5 minor and %6 major faults, "
                                    "%7 involuntary switches, after %8; ended at %9 s (CLOCK_MONOTONIC, "
                                    "as perf record -k mono)")
                         .arg(fmt(cpuMs, 2), fmt(ms(now.moment.wallNs - m_last.moment.wallNs), 2),
                              fmt(msOf(m_last.usage.ru_utime, now.usage.ru_utime), 2),
                              fmt(msOf(m_last.usage.ru_stime, now.usage.ru_stime), 2))
                         .arg(now.usage.ru_minflt - m_last.usage.ru_minflt)
                         .arg(now.usage.ru_majflt - m_last.usage.ru_majflt)
                         .arg(now.usage.ru_nivcsw - m_last.usage.ru_nivcsw)
                         .arg(m_lastEvent)
                         .arg(double(now.moment.wallNs) / 1e9, 0, 'f', 6));
        }
        m_lastEvent = QStringLiteral("%1 event %2")
                          .arg(QLatin1String(receiver->metaObject()->className()))
                          .arg(int(event->type()));
        m_last = Reading::now();
        return false;
    }

private:
    const double m_thresholdMs;
    Reading m_last = Reading::now();
    QString m_lastEvent;
};

} // namespace

void traceMainThreadStalls(double thresholdMs)
{
    QCoreApplication::instance()->installEventFilter(new StallTracer(thresholdMs));
}

} // namespace bench
