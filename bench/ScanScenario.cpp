#include "BenchWindow.h"
#include "Log.h"
#include "MainThreadGaps.h"
#include "Options.h"
#include "Product.h"
#include "Report.h"
#include "Scenarios.h"
#include "ShellBaseline.h"
#include "SimulatedUnits.h"
#include "Statistics.h"

#include "bridge/DeviceDiscovery.h"

#include <QDir>

namespace bench {

void benchScan(const Options &options, Report &report, int units, bool throughServer)
{
    const QString route = throughServer ? QStringLiteral(", through the real adb server") : QString();
    progress(QStringLiteral("scan, %1 head unit(s)%2").arg(units).arg(route));
    Simulator sim(QStringLiteral("scan-%1").arg(units), headUnits(units), throughServer, options.tool());

    RecordingRunner recorder(options.tool());
    const ScanResult recorded = scanDevices(recorder, kPackage, kService);
    if (recorded.ready.size() != units)
        fail(QStringLiteral("the recorded scan found %1 devices").arg(recorded.ready.size()));
    const QString script =
        writeScript(QDir(options.work).filePath(QStringLiteral("scan-%1%2.sh").arg(units).arg(throughServer ? "-server" : "")),
                    options.tool(), sim.scriptEnvironment, recorder.calls);

    BenchWindow window(options.resources);
    window.scan(units, false); // warm-up, unmeasured
    runScriptMs(script);

    QList<double> ours, shell;
    for (int i = 0; i < options.reps; ++i) {
        ours.append(window.scan(units, false).wallMs);
        shell.append(runScriptMs(script));
    }
    // The gaps are metered in runs of their own: the 1 ms timer would weigh on the times above.
    QList<Gap> gaps;
    for (int i = 0; i < options.reps; ++i)
        gaps.append(*window.scan(units, true).gap);

    const Stats o = stats(ours), s = stats(shell);
    const double ratio = o.median / s.median;
    report.add({QStringLiteral("Scan, %1 head unit%2 (%3 adb runs)%4")
                    .arg(units)
                    .arg(units == 1 ? QString() : QStringLiteral("s"))
                    .arg(recorder.calls.size())
                    .arg(route),
                fmtStats(o, QStringLiteral("ms")), fmtStats(s, QStringLiteral("ms")),
                fmt(ratio, 3) + QStringLiteral(" (of minima: ") + fmt(o.min / s.min, 3)
                    + QLatin1Char(')'),
                QStringLiteral("ratio ≤ 1.05"), ratio <= 1.05});
    addGapRows(report, QStringLiteral("during a scan of %1%2").arg(units).arg(route), gaps);
}

} // namespace bench
