#include "BenchWindow.h"
#include "Log.h"
#include "MainThreadGaps.h"
#include "Options.h"
#include "Report.h"
#include "Scenarios.h"
#include "SimulatedUnits.h"
#include "Statistics.h"

#include "view/WindowTexts.h"

#include <QLabel>
#include <QStringList>

#include <algorithm>

namespace bench {

namespace {

const QString kSerial = QStringLiteral("HU1BENCH");

// Scans of the plugged unit alone per repetition: the measure the changes are held against.
constexpr int kScansPerRepetition = 5;

struct Change
{
    double shownMs = 0;   // the simulator's change applied to the badge's new text
    double scanAtMs = 0;  // the change to the start of the scan it made (listing, quiet window)
    double scanMs = 0;    // that scan's start to the badge
    Gap gap;
};

// Plugs the unit in or unplugs it, and waits for the window to say so by itself.
Change follow(BenchWindow &window, Simulator &sim, bool plug)
{
    const QString expected = plug ? WindowTexts::kHeadUnitReadyBadge : WindowTexts::kConnectCarBadge;
    MainThreadGaps gaps;
    gaps.start();
    Moment scanStarted;
    const QMetaObject::Connection busy =
        QObject::connect(&window.delegate, &AppDelegate::busyChanged, [&](bool isBusy) {
            if (isBusy && !scanStarted.isSet())
                scanStarted = Moment::now();
        });
    sim.command((plug ? QStringLiteral("plug ") : QStringLiteral("unplug ")) + kSerial);
    // The command waits for the simulator's answer on this thread: that wait is not a gap of
    // the installer's.
    const Moment changed = Moment::now();
    gaps.restartAt(changed);
    const Moment shown = window.waitForReport(&AppDelegate::scanPresented, 30000, [&] {
        return window.probe.statusBadge()->text() == expected;
    });
    QObject::disconnect(busy);
    Change change;
    change.gap = gaps.stopAt(shown);
    if (!scanStarted.isSet())
        fail(QStringLiteral("the window followed a change without a scan"));
    change.shownMs = ms(shown.wallNs - changed.wallNs);
    change.scanAtMs = ms(scanStarted.wallNs - changed.wallNs);
    change.scanMs = ms(shown.wallNs - scanStarted.wallNs);
    if (window.probe.devices().size() != (plug ? 1 : 0))
        fail(QStringLiteral("after a %1 the window lists %2 ready devices")
                 .arg(plug ? QStringLiteral("plug") : QStringLiteral("unplug"))
                 .arg(window.probe.devices().size()));
    return change;
}

} // namespace

void benchFollowing(const Options &options, Report &report)
{
    const int changes = options.smoke ? 4 : 20;
    progress(QStringLiteral("following, %1 changes per repetition").arg(changes));
    Simulator sim(QStringLiteral("following"), headUnits(1));
    BenchWindow window(options.resources, BenchWindow::Launch::AsInstaller);
    if (window.probe.devices().size() != 1)
        fail(QStringLiteral("the first scan did not find the unit"));

    // Warm-up, unmeasured: a scan, an unplug and a plug.
    window.scan(1, false);
    follow(window, sim, false);
    follow(window, sim, true);

    QList<double> scans, shown, scanAt, scanOnly;
    QList<Gap> gaps;
    QStringList perRepetition;
    double worstMedianRatio = 0, worstMaxRatio = 0;
    bool allMet = true;
    for (int rep = 0; rep < options.reps; ++rep) {
        // The unit is plugged in at the start of every repetition and after every second change.
        QList<double> repScans, repShown;
        for (int i = 0; i < kScansPerRepetition; ++i)
            repScans.append(window.scan(1, false).wallMs);
        Gap longest;
        for (int i = 0; i < changes; ++i) {
            const Change change = follow(window, sim, i % 2 == 1);
            repShown.append(change.shownMs);
            scanAt.append(change.scanAtMs);
            scanOnly.append(change.scanMs);
            if (change.gap.wallMs > longest.wallMs)
                longest = change.gap;
        }
        const Stats s = stats(repScans), f = stats(repShown);
        const double medianRatio = f.median / s.median, maxRatio = f.max / s.median;
        const bool met = medianRatio <= 1.2 && maxRatio <= 2.0;
        progress(QStringLiteral("  following: change to badge %1 against a scan of %2: "
                                "median %3×, worst %4× %5")
                     .arg(fmtStats(f, QStringLiteral("ms")), fmtStats(s, QStringLiteral("ms")),
                          fmt(medianRatio, 2), fmt(maxRatio, 2),
                          met ? QStringLiteral("met") : QStringLiteral("MISSED")));
        sayGap(longest);
        worstMedianRatio = std::max(worstMedianRatio, medianRatio);
        worstMaxRatio = std::max(worstMaxRatio, maxRatio);
        allMet = allMet && met;
        perRepetition.append(met ? QStringLiteral("yes") : QStringLiteral("**no**"));
        scans.append(repScans);
        shown.append(repShown);
        gaps.append(longest);
    }

    const Stats s = stats(scans), f = stats(shown);
    report.add({QStringLiteral("Following: the simulator's plug or unplug to the badge saying it "
                               "(%1 changes per repetition), against a scan of 1 alone")
                    .arg(changes),
                fmtStats(f, QStringLiteral("ms")), fmtStats(s, QStringLiteral("ms")),
                QStringLiteral("median %1×, worst %2× (highest of the repetitions)")
                    .arg(fmt(worstMedianRatio, 2), fmt(worstMaxRatio, 2)),
                QStringLiteral("median ≤ 1.2×, worst ≤ 2× of the scan, in every repetition"),
                allMet, perRepetition.join(QStringLiteral(", "))});
    report.add({QStringLiteral("Following: of it, the change to the start of its scan (listing, "
                               "then the quiet window)"),
                fmtStats(stats(scanAt), QStringLiteral("ms")), QStringLiteral("—"),
                QStringLiteral("—"), QStringLiteral("(shown only)"), true});
    report.add({QStringLiteral("Following: of it, the scan's start to the badge"),
                fmtStats(stats(scanOnly), QStringLiteral("ms")), fmtStats(s, QStringLiteral("ms")),
                fmt(stats(scanOnly).median / s.median, 3), QStringLiteral("(shown only)"), true});
    addGapRows(report, QStringLiteral("while following"), gaps);
}

} // namespace bench
