// pelmar_bench: times what a user of the installer waits for, against the simulated head unit
// (headunit-sim) and the real adb client, and against the plainest way to do the same work.
// Prints a Markdown table on stdout; progress goes to stderr. Exits non-zero when the bench
// itself fails (a scan that finds the wrong devices, an installation that does not verify, a
// digest that differs from openssl's), never because a target is missed.
//
// The pieces: Clock (the clocks), Statistics, Report (the table), MainThreadGaps (the main
// thread's longest gap and its CPU part), SimulatedUnits, ShellBaseline (the bash scripts),
// BenchWindow (the installer driven through AppDelegate's slots and signals, or launched as the
// installer launches), Options, StallTrace (--trace-stalls), StartedProcesses (what the bench
// started, stopped when it fails), and one file per scenario.

#include "Log.h"
#include "Options.h"
#include "Report.h"
#include "Scenarios.h"
#include "StallTrace.h"
#include "StartedProcesses.h"

#include "app/TerminationSignals.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QThread>

int main(int argc, char **argv)
{
    qunsetenv("TERM"); // adb shell looks at it; the script unsets it too
    bench::markStartedProcesses();
    QApplication app(argc, argv);
    // Ended from outside (Ctrl+C, a script's kill), the bench fails as on any other break, and
    // stops what it started. Seen from the event loop, which every scenario runs while it waits.
    const TerminationSignals termination([](int number) {
        bench::fail(QStringLiteral("ended by signal %1").arg(number));
    });
    const bench::Options options = bench::parseOptions(app);

    if (options.traceStallsMs > 0)
        bench::traceMainThreadStalls(options.traceStallsMs);
    if (options.explain) {
        bench::explain(options);
        return 0;
    }

    bench::Report report;
    if (options.wants("scan1"))
        bench::benchScan(options, report, 1);
    if (options.wants("scan4"))
        bench::benchScan(options, report, 4);
    if (options.wants("install"))
        bench::benchInstall(options, report);
    if (options.wants("scan1-server"))
        bench::benchScan(options, report, 1, true);
    if (options.wants("install-server"))
        bench::benchInstall(options, report, true);
    if (options.wants("removal"))
        bench::benchRemoval(options, report);
    if (options.wants("follow"))
        bench::benchFollowing(options, report);
    if (options.wants("wifi"))
        bench::benchWifi(options, report);
    if (options.wants("pair"))
        bench::benchPairing(options, report);
    if (options.wants("link-scan"))
        bench::benchLinkScan(options, report);
    if (options.wants("digest"))
        bench::benchDigest(options, report);
    if (options.wants("startup"))
        bench::benchStartup(options, report);
    report.print(options.reps);

    // Each scenario stopped what it started as it ended; a process that is ending gets two
    // seconds to go.
    const QDeadlineTimer deadline(2000);
    while (!bench::startedProcesses().isEmpty() && !deadline.hasExpired())
        QThread::msleep(20);
    const QStringList left = bench::startedProcesses();
    if (!left.isEmpty())
        bench::fail(QStringLiteral("the bench left these running: ") + left.join(QStringLiteral("; ")));
    return 0;
}
