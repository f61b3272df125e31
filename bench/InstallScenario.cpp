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

#include "install/InstallWorkflow.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>

#include <optional>

namespace bench {

namespace {

struct InstallRun
{
    double wallMs = 0;   // confirmation to the end of the report
    double digestMs = 0; // click to confirmation: the APK digest
    std::optional<Gap> gap;
};

InstallRun installOnce(BenchWindow &window, bool meterGaps)
{
    window.scan(1, false); // the button is "install" again after a scan
    MainThreadGaps gaps;
    window.confirmedAt = {};
    window.onConfirm = [&](const Moment &confirmed) {
        if (meterGaps)
            gaps.restartAt(confirmed);
    };
    if (meterGaps)
        gaps.start();
    const qint64 clicked = nowNs();
    const qint64 cpu0 = nowNs(Clock::ProcessCpu), main0 = nowNs(Clock::ThreadCpu);
    window.delegate.installClicked();
    if (!window.confirmedAt.isSet() || !window.unexpectedAlerts.isEmpty())
        fail(QStringLiteral("the installation was not offered for confirmation (APK digest?)"));
    const Moment end = window.waitForReport(&AppDelegate::installationReported);
    window.onConfirm = nullptr;
    InstallRun run{ms(end.wallNs - window.confirmedAt.wallNs),
                   ms(window.confirmedAt.wallNs - clicked), std::nullopt};
    if (meterGaps)
        run.gap = gaps.stopAt(end);
    progress(QStringLiteral("  installation: wall %1 ms, process CPU %2 ms, main thread CPU %3 ms "
                            "(with the digest)")
                 .arg(fmt(ms(end.wallNs - clicked)), fmt(ms(nowNs(Clock::ProcessCpu) - cpu0)),
                      fmt(ms(nowNs(Clock::ThreadCpu) - main0))));
    if (run.gap)
        sayGap(*run.gap);
    if (!window.probe.statusBadge()->text().contains(QStringLiteral("ГОТОВО")))
        fail(QStringLiteral("the installation did not end verified: ")
             + window.probe.logView()->toPlainText());
    return run;
}

} // namespace

void benchInstall(const Options &options, Report &report, bool throughServer)
{
    const QString route = throughServer ? QStringLiteral(", through the real adb server") : QString();
    const qint64 apkBytes = QFileInfo(options.apk()).size();
    progress(QStringLiteral("installation, APK of %1 bytes%2").arg(apkBytes).arg(route));
    Simulator sim(QStringLiteral("install"), headUnits(1), throughServer, options.tool());
    const QString serial = sim.serialOf(QStringLiteral("HU1BENCH"));

    // The first installation changes the services list; from the second on the seven command
    // lines are the same every time, and those are the ones the script runs.
    RecordingRunner recorder(options.tool());
    for (int round = 0; round < 2; ++round) {
        recorder.calls.clear();
        const InstallOutcome outcome =
            installAndActivate(recorder, serial, options.apk(), kPackage, kService);
        if (outcome.installFailed || !outcome.verified)
            fail(QStringLiteral("the recorded installation did not verify: ")
                 + outcome.installOutput + outcome.activationLog);
    }
    if (recorder.calls.size() != 7)
        fail(QStringLiteral("an installation ran %1 commands, not 7").arg(recorder.calls.size()));
    const QString script = writeScript(
        QDir(options.work).filePath(throughServer ? QStringLiteral("install-server.sh") : QStringLiteral("install.sh")),
        options.tool(), sim.scriptEnvironment, recorder.calls);

    BenchWindow window(options.resources);
    window.scan(1, false);

    installOnce(window, false); // warm-up
    runScriptMs(script);
    QList<double> ours, shell, digest;
    for (int i = 0; i < options.reps; ++i) {
        const InstallRun run = installOnce(window, false);
        ours.append(run.wallMs);
        digest.append(run.digestMs);
        shell.append(runScriptMs(script));
    }
    QList<Gap> gaps;
    for (int i = 0; i < options.reps; ++i)
        gaps.append(*installOnce(window, true).gap);

    const Stats o = stats(ours), s = stats(shell), d = stats(digest);
    const double ratio = o.median / s.median;
    const QString size = fmt(double(apkBytes) / (1 << 20), 0) + QStringLiteral(" MB");
    report.add({QStringLiteral("Installation, APK of %1 (7 adb runs)%2").arg(size, route),
                fmtStats(o, QStringLiteral("ms")), fmtStats(s, QStringLiteral("ms")),
                fmt(ratio, 3) + QStringLiteral(" (of minima: ") + fmt(o.min / s.min, 3)
                    + QLatin1Char(')'),
                QStringLiteral("ratio ≤ 1.05"), ratio <= 1.05});
    addGapRows(report, QStringLiteral("from confirmation to report") + route, gaps);
    if (throughServer)
        return; // the digest does not involve the unit: shown once, with the first route
    report.add({QStringLiteral("Click to confirmation: APK digest of %1 on the main thread").arg(size),
                fmtStats(d, QStringLiteral("ms")), QStringLiteral("—"), QStringLiteral("—"),
                QStringLiteral("(shown only)"), true});
}

} // namespace bench
