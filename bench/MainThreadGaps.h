#pragma once

#include "Clock.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

namespace bench {

class Report;

// The longest time between two turns of the main thread's event loop, and how much of it the
// main thread itself spent on the CPU. The rest of the gap it was ready but waited (for a
// core, mostly, on a loaded machine), or blocked.
struct Gap
{
    double wallMs = 0;
    double cpuMs = 0;
};

// A timer on the main thread that wants to fire every millisecond. At each turn it reads the
// wall clock and the main thread's CPU clock, and keeps the longest gap between two turns with
// the CPU time between those same two turns. Lives on the main thread; every call comes from
// there.
class MainThreadGaps final : public QObject
{
public:
    MainThreadGaps();

    void start();
    // Forgets everything before this moment (the digest before the confirmation).
    void restartAt(const Moment &moment);
    // The gap up to this moment counts as the last one.
    Gap stopAt(const Moment &moment);

private:
    void turn(const Moment &moment);

    QTimer m_timer;
    Moment m_last;
    Moment m_longestFrom;
    Moment m_longestTo;
};

// Our own work on the main thread between two turns is held to under this, in every
// repetition: one frame at 60 Hz.
inline constexpr double kOwnWorkTargetMs = 16.0;

// Says one repetition's longest gap on stderr, with its CPU part and whether that met the
// target.
void sayGap(const Gap &gap);

// The table's two rows for the gaps of every repetition of one piece of work ("during a scan
// of 1", "from confirmation to report"): the longest gap, as before, and the main thread's CPU
// time within it, with the target met or missed per repetition.
void addGapRows(Report &report, const QString &during, const QList<Gap> &gaps);

} // namespace bench
