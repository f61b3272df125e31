#include "view/RemovalReport.h"

#include "bridge/NetworkAddress.h"
#include "bridge/TextRules.h"
#include "install/RemovalExplanation.h"
#include "view/RemovalTexts.h"
#include "view/WindowTexts.h"

std::optional<bool> reportedInstalled(const RemovalReport &report)
{
    const RemovalOutcome &outcome = report.outcome;
    if (outcome.removed())
        return false;
    if (outcome.unitLost || outcome.unitStarting || outcome.serialShared)
        return std::nullopt;
    // Stopped at the first read: nothing changed, and the unit read as having the app.
    if (!outcome.readBack)
        return true;
    return outcome.readBack->packageThere;
}

bool readingContradicts(const RemovalReport &report, const DeviceInfo &reading)
{
    const std::optional<bool> installed = reportedInstalled(report);
    return installed && *installed != reading.installed;
}

namespace {

// A unit still starting, or two units of one serial, are no failure of the unit's: the log
// says so instead of a refusal.
std::optional<QString> explanationOf(const RemovalReport &report)
{
    if (report.outcome.removed())
        return std::nullopt;
    if (report.outcome.serialShared)
        return WindowTexts::kSharedSerialLog.arg(report.serial);
    if (report.outcome.unitStarting)
        return RemovalTexts::kRemovalUnitStartingLog;
    return explainRemovalFailure(report.outcome, isNetworkSerial(report.serial));
}

} // namespace

QString removalLog(const RemovalReport &report)
{
    const std::optional<QString> explanation = explanationOf(report);
    if (!explanation)
        return RemovalTexts::kRemovedLog;
    QString log = RemovalTexts::kRemovalFailedLog + boundedLogText(report.outcome.toolText);
    // One empty line between the tool's text and the explanation.
    if (!log.endsWith(QLatin1Char('\n')))
        log += QLatin1Char('\n');
    return log + QLatin1Char('\n') + *explanation;
}
