#include "MainThreadGaps.h"

#include "Log.h"
#include "Report.h"
#include "Statistics.h"

#include <QStringList>

namespace bench {

MainThreadGaps::MainThreadGaps()
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(1);
    connect(&m_timer, &QTimer::timeout, this, [this] { turn(Moment::now()); });
}

void MainThreadGaps::start()
{
    restartAt(Moment::now());
    m_timer.start();
}

void MainThreadGaps::restartAt(const Moment &moment)
{
    m_last = moment;
    m_longestFrom = moment;
    m_longestTo = moment;
}

Gap MainThreadGaps::stopAt(const Moment &moment)
{
    turn(moment);
    m_timer.stop();
    return {ms(m_longestTo.wallNs - m_longestFrom.wallNs),
            ms(m_longestTo.threadCpuNs - m_longestFrom.threadCpuNs)};
}

void MainThreadGaps::turn(const Moment &moment)
{
    if (moment.wallNs - m_last.wallNs > m_longestTo.wallNs - m_longestFrom.wallNs) {
        m_longestFrom = m_last;
        m_longestTo = moment;
    }
    m_last = moment;
}

namespace {

bool ownWorkMet(const Gap &gap)
{
    return gap.cpuMs < kOwnWorkTargetMs;
}

} // namespace

void sayGap(const Gap &gap)
{
    progress(QStringLiteral("  main thread: longest gap %1 ms, of it on the CPU %2 ms: "
                            "own work < %3 ms %4")
                 .arg(fmt(gap.wallMs), fmt(gap.cpuMs, 2), fmt(kOwnWorkTargetMs, 0),
                      ownWorkMet(gap) ? QStringLiteral("met") : QStringLiteral("MISSED")));
}

void addGapRows(Report &report, const QString &during, const QList<Gap> &gaps)
{
    QList<double> walls, cpus;
    QStringList perRepetition;
    bool allMet = true;
    for (const Gap &gap : gaps) {
        walls.append(gap.wallMs);
        cpus.append(gap.cpuMs);
        allMet = allMet && ownWorkMet(gap);
        perRepetition.append(ownWorkMet(gap) ? QStringLiteral("yes") : QStringLiteral("**no**"));
    }
    const Stats wall = stats(walls), cpu = stats(cpus);
    report.add({QStringLiteral("Main thread, longest stall ") + during,
                fmtStats(wall, QStringLiteral("ms")), QStringLiteral("—"), QStringLiteral("—"),
                QStringLiteral("worst < 16 ms"), wall.max < 16.0});
    report.add({QStringLiteral("Main thread, its own CPU time within that stall"),
                fmtStats(cpu, QStringLiteral("ms"), 2), QStringLiteral("—"), QStringLiteral("—"),
                QStringLiteral("< %1 ms in every repetition").arg(fmt(kOwnWorkTargetMs, 0)), allMet,
                perRepetition.join(QStringLiteral(", "))});
}

} // namespace bench
