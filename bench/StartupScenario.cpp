#include "Clock.h"
#include "Log.h"
#include "Options.h"
#include "Report.h"
#include "Scenarios.h"
#include "SimulatedUnits.h"
#include "Statistics.h"

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>

namespace bench {

void benchStartup(const Options &options, Report &report)
{
    progress(QStringLiteral("start-up"));
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        fail(QStringLiteral("start-up is measured under X (Xvfb): DISPLAY is not set"));
    Simulator sim(QStringLiteral("startup"), headUnits(1));

    QList<double> shown, rss;
    for (int i = 0; i <= options.reps; ++i) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.remove(QStringLiteral("TERM"));
        env.insert(QStringLiteral("ADB_SERVER_SOCKET"), sim.socket);
        env.insert(QStringLiteral("PELMAR_BENCH_HOLD_MS"),
                   options.smoke ? QStringLiteral("800") : QStringLiteral("1500"));
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // pelmar_startup_probe reads the same clock (Clock::Wall) when its window is shown.
        const qint64 t0 = nowNs();
        env.insert(QStringLiteral("PELMAR_BENCH_T0_NS"), QString::number(t0));
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(BENCH_STARTUP_PATH), {});
        if (!process.waitForFinished(60000) || process.exitCode() != 0)
            fail(QStringLiteral("the installer did not start and quit cleanly"));
        double shownMs = -1, peakKb = -1;
        for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() == 2 && words[0] == "shown_ns")
                shownMs = words[1].toDouble() / 1e6;
            if (words.size() == 2 && words[0] == "peak_rss_kb")
                peakKb = words[1].toDouble();
        }
        if (shownMs <= 0 || peakKb <= 0)
            fail(QStringLiteral("the installer's window was not shown"));
        if (i == 0)
            continue; // the first start warms the caches
        shown.append(shownMs);
        rss.append(peakKb / 1024);
    }
    const Stats s = stats(shown), r = stats(rss);
    report.add({QStringLiteral("Start-up to window shown (Xvfb, warm)"),
                fmtStats(s, QStringLiteral("ms")), QStringLiteral("—"), QStringLiteral("—"),
                QStringLiteral("median < 150 ms"), s.median < 150});
    report.add({QStringLiteral("Peak resident memory (start-up and first scan)"),
                fmtStats(r, QStringLiteral("MB")), QStringLiteral("—"), QStringLiteral("—"),
                QStringLiteral("worst < 60 MB"), r.max < 60});
}

} // namespace bench
