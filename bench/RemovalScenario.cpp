#include "BenchWindow.h"
#include "Log.h"
#include "Options.h"
#include "Product.h"
#include "Report.h"
#include "Scenarios.h"
#include "ShellBaseline.h"
#include "SimulatedUnits.h"
#include "Statistics.h"

#include "install/InstallWorkflow.h"
#include "install/RemovalWorkflow.h"
#include "view/RemovalTexts.h"

#include <QDir>
#include <QPlainTextEdit>

namespace bench {

namespace {

// Puts the app back on the unit, its service on, by the installation's own commands, outside
// every measure: each removal starts from a unit that holds the translation.
void putBack(const Options &options, const QString &serial)
{
    RecordingRunner runner(options.tool());
    const InstallOutcome outcome = installAndActivate(runner, serial, options.apk(), kPackage, kService);
    if (outcome.installFailed || !outcome.verified)
        fail(QStringLiteral("the app could not be put back for the next removal: ")
             + outcome.installOutput + outcome.activationLog);
}

// The owner's "Удалить перевод с мультимедиа…" answered "Удалить": from the answer to the end
// of the report, which must say the translation was removed.
double removeOnce(BenchWindow &window)
{
    window.scan(1, false); // the card reads the app installed again
    window.confirmedAt = {};
    window.delegate.removeClicked();
    if (!window.confirmedAt.isSet() || !window.unexpectedAlerts.isEmpty())
        fail(QStringLiteral("the removal was not offered for confirmation"));
    const Moment end = window.waitForReport(&AppDelegate::removalReported);
    if (!window.probe.logView()->toPlainText().startsWith(RemovalTexts::kRemovedLog))
        fail(QStringLiteral("the removal did not end as asked: ")
             + window.probe.logView()->toPlainText());
    return ms(end.wallNs - window.confirmedAt.wallNs);
}

} // namespace

void benchRemoval(const Options &options, Report &report)
{
    progress(QStringLiteral("removal"));
    Simulator sim(QStringLiteral("removal"), headUnits(1));
    const QString serial = sim.serialOf(QStringLiteral("HU1BENCH"));

    // The unit holds the app with its service among another one: the removal reads the list,
    // writes it back without ours, uninstalls and reads back, the same command lines each time.
    putBack(options, serial);
    RecordingRunner recorder(options.tool());
    const RemovalOutcome recorded = removeTranslation(recorder, serial, kPackage, kService);
    if (!recorded.removed())
        fail(QStringLiteral("the recorded removal did not end as asked: ") + recorded.toolText);
    const QString script = writeScript(QDir(options.work).filePath(QStringLiteral("removal.sh")),
                                       options.tool(), sim.scriptEnvironment, recorder.calls);

    BenchWindow window(options.resources);
    putBack(options, serial);
    removeOnce(window); // warm-up
    putBack(options, serial);
    runScriptMs(script);
    QList<double> ours, shell;
    for (int i = 0; i < options.reps; ++i) {
        putBack(options, serial);
        ours.append(removeOnce(window));
        putBack(options, serial);
        shell.append(runScriptMs(script));
    }
    // The script's removal left the unit as the installer's does.
    RecordingRunner check(options.tool());
    const RemovalOutcome after = removeTranslation(check, serial, kPackage, kService);
    if (!after.readBack || after.readBack->packageThere != false
        || after.readBack->serviceListed != false)
        fail(QStringLiteral("the script's removal left the app on the unit"));

    const Stats o = stats(ours), s = stats(shell);
    const double ratio = o.median / s.median;
    report.add({QStringLiteral("Removal from the answer to the report (%1 adb runs)")
                    .arg(recorder.calls.size()),
                fmtStats(o, QStringLiteral("ms")), fmtStats(s, QStringLiteral("ms")),
                fmt(ratio, 3) + QStringLiteral(" (of minima: ") + fmt(o.min / s.min, 3)
                    + QLatin1Char(')'),
                QStringLiteral("ratio ≤ 1.05"), ratio <= 1.05});
}

} // namespace bench
