#include "view/WindowView.h"

#include "bridge/AdbServerVersion.h"
#include "bridge/HeadUnitRule.h"
#include "bridge/TextRules.h"
#include "install/FailureExplanation.h"
#include "view/ConnectionLog.h"
#include "view/Selection.h"
#include "view/NetworkTexts.h"
#include "view/RemovalTexts.h"
#include "view/ShownDeviceText.h"
#include "view/WindowTexts.h"

using namespace WindowTexts;

namespace {

QString translationText(const DeviceInfo &device)
{
    // `active` is tested first: an active record reads as active whatever `installed` says.
    if (device.active)
        return kInstalledAndActive;
    if (device.installed)
        return kInstalledInactive;
    return kNotInstalled;
}

void showDevice(WindowView &view, const DeviceInfo &device)
{
    if (device.condition == UnitCondition::SerialShared) {
        // Nothing was read: neither unit can be addressed.
        view.model = view.android = view.build = view.screen = view.translation = kMissingValue;
        view.badge = kSharedSerialBadge;
        view.installTitle = kInstallButton;
        return;
    }
    view.model = shownDeviceName(device);
    view.android = QStringLiteral("Android ") + shownDeviceText(device.android)
                   + QStringLiteral("  ·  API ") + shownDeviceText(device.sdk);
    view.build = device.build.isEmpty() ? kMissingValue : shownDeviceText(device.build);
    view.screen = shownDeviceText(trimmedBlanks(device.size)) + QStringLiteral("  ·  ")
                  + shownDeviceText(trimmedBlanks(device.density)) + QStringLiteral(" dpi");
    view.translation = translationText(device);
    view.badge = isHeadUnit(device) ? kHeadUnitReadyBadge : kAndroidReadyBadge;
    view.installTitle = device.active ? kReinstallButton : kInstallButton;
    if (device.condition == UnitCondition::Starting) {
        // Its services did not answer: what it holds is not known, and no error happened.
        view.translation = kUnitStartingRow;
        view.badge = kUnitStartingBadge;
        view.installTitle = kInstallButton;
    }
}

void showNoDevice(WindowView &view)
{
    view.model = view.android = view.build = view.screen = view.translation = kMissingValue;
    view.installTitle = kInstallButton;
}

// The link that the words for no ready unit speak of: that of the units listed, or when
// nothing is listed, that of the unit seen last; USB when no unit was ever seen.
UnitLink absentUnitLink(const WindowState &state)
{
    if (state.shownScan->listedLink)
        return *state.shownScan->listedLink;
    return state.lastSeenSerial ? linkOfSerial(*state.lastSeenSerial) : UnitLink::Usb;
}

QString scanLog(const WindowState &state)
{
    const ScanSummary &summary = *state.shownScan;
    if (summary.presentation == ScanPresentation::Ready) {
        if (const DeviceInfo *shown = shownDevice(state)) {
            if (shown->condition == UnitCondition::SerialShared)
                return kSharedSerialLog.arg(shown->serial);
            if (shown->condition == UnitCondition::Starting)
                return kUnitStartingLog;
            // Several head units switch accessibility services off when they restart: a unit
            // shown with the app and its service off is told why it may be so and what mends it.
            if (shown->installed && !shown->active)
                return kFoundDevicesLog.arg(state.devices.size()) + QLatin1Char('\n')
                       + kServiceOffAfterRestartLog;
        }
        return kFoundDevicesLog.arg(state.devices.size());
    }
    if (summary.lacksUsbPermission)
        return kNoUsbPermissionLog;
    if (absentUnitLink(state) == UnitLink::Usb)
        return kReconnectLog;
    return summary.presentation == ScanPresentation::NoDevice ? kNetworkUnitGoneLog
                                                              : kNetworkConfirmLog;
}

// The installer does not talk to another program's server of another version: the window says
// so and what replacing it costs, and the install button offers to replace it.
void showOtherServer(WindowView &view, int version, bool busy,
                     const std::optional<QString> &notice)
{
    view.badge = kOtherServerBadge;
    view.badgeTone = Tone::Blue;
    // A notice (a road that this server stopped, a unit gone under the question) comes first.
    view.log = kOtherServerLog.arg(version).arg(kCarriedClientVersion);
    if (notice)
        view.log = *notice + QStringLiteral("\n\n") + view.log;
    view.installTitle = kReplaceServerButton;
    view.installTone = Tone::Blue;
    view.installAction = InstallAction::ReplaceServer;
    view.installEnabled = !busy;
    view.steps = updateSteps(0, 0);
}

} // namespace

QList<StepView> updateSteps(int completed, std::optional<int> current)
{
    const QStringList titles{kStepFindScreen, kStepCheckSystem, kStepInstall};
    QList<StepView> steps;
    for (int i = 0; i < titles.size(); ++i) {
        const bool done = i < completed;
        StepView step;
        step.text = (done ? kStepDone : QString::number(i + 1)) + QStringLiteral("   ")
                    + titles.at(i);
        // Green only once all three steps are done.
        if (completed == 3 && done)
            step.tone = Tone::Green;
        else if (done || (current && *current == i))
            step.tone = Tone::White;
        steps.append(step);
    }
    return steps;
}

void setBusy(WindowView &view, bool busy, bool deviceShown)
{
    view.installEnabled = !busy && deviceShown;
    view.popupEnabled = !busy;
    view.barRunning = busy;
}

QString installationLog(const InstallOutcome &outcome, const ExplanationContext &context)
{
    if (outcome.verified)
        return kVerifiedLog;
    // A unit still starting refused nothing: it is read again by itself.
    if (outcome.unitStarting)
        return kInstallUnitStartingLog;
    // The tool's text as it came, cut to a bound; the explanation is read from the whole text.
    if (outcome.serviceOn())
        return kServiceWasOnLog + boundedLogText(outcome.activationLog);
    QString log;
    std::optional<QString> explanation;
    if (outcome.installFailed) {
        log = kInstallFailedLog + boundedLogText(outcome.installOutput);
        explanation = explainInstallFailure(outcome.installOutput, context);
    } else {
        log = kActivationFailedLog + boundedLogText(outcome.activationLog);
        // adb refused to send the list: the unit never said no.
        explanation = outcome.listTooLong
                          ? std::optional(kListTooLongLog)
                          : explainActivationFailure(outcome.activationFailure,
                                                     outcome.activationLog, context);
    }
    if (!explanation)
        return log;
    // One empty line between the tool's text and the explanation.
    if (!log.endsWith(QLatin1Char('\n')))
        log += QLatin1Char('\n');
    return log + QLatin1Char('\n') + *explanation;
}

WindowView viewOf(const WindowState &state)
{
    WindowView view;
    const OperationState &operations = state.operations;
    const bool busy = operations.isBusy();
    const DeviceInfo *shown = shownDevice(state);
    const bool reportOnCard = state.report && shown && shown->serial == state.report->serial
                              && !operations.unitChangeRuns();
    const bool removalOnCard = state.removal && shown && shown->serial == state.removal->serial
                               && !operations.unitChangeRuns();

    // The pop-up, the card and the badge: the newest scan shown.
    if (!state.shownScan) {
        view.badge = kSearchingBadge;
        showNoDevice(view);
    } else if (state.devices.isEmpty()) {
        if (!state.shownScan->waitsForAuthorization)
            view.popupItems = {kNoDeviceItem};
        else if (absentUnitLink(state) == UnitLink::Network)
            view.popupItems = {kConfirmNetworkDebuggingItem};
        else
            view.popupItems = {kConfirmDebuggingItem};
        view.popupIndex = 0;
        view.badge = state.shownScan->presentation == ScanPresentation::NoDevice
                         ? kConnectCarBadge
                         : kAwaitingConfirmationBadge;
        // The unit asked about stays on the card under the open question, even when gone.
        if (shown)
            showDevice(view, *shown);
        else
            showNoDevice(view);
    } else {
        for (const DeviceInfo &device : state.devices)
            view.popupItems.append(shownDeviceEntry(device));
        // The entry of the unit shown; none while the unit asked about is no longer listed.
        view.popupIndex = -1;
        for (qsizetype i = 0; shown && i < state.devices.size(); ++i) {
            if (state.devices.at(i).serial == shown->serial) {
                view.popupIndex = int(i);
                break;
            }
        }
        if (shown)
            showDevice(view, *shown);
        else
            showNoDevice(view);
    }
    // Nothing is installed on a unit still starting, or on one of two that share a serial.
    setBusy(view, busy, shown != nullptr && shown->condition == UnitCondition::Ready);

    // The steps.
    if (operations.unitChangeRuns() || (shown && !reportOnCard))
        view.steps = updateSteps(2, 2);
    else
        view.steps = updateSteps(0, 0);

    // The report of an installation marks the card of its own unit: done when the service read
    // back on, whether the installer switched it on or it was on already.
    if (reportOnCard) {
        if (state.report->outcome.serviceOn()) {
            view.badge = kDoneBadge;
            view.badgeTone = Tone::Green;
            view.translation = kInstalledAndActive;
            view.translationTone = Tone::Green;
            view.steps = updateSteps(3, std::nullopt);
            view.installTitle = kDoneButton;
            view.installTone = Tone::Green;
            view.installAction = InstallAction::Close;
        } else {
            view.badge = kActivationIncompleteBadge;
            view.steps = updateSteps(2, 2);
        }
    }

    // A removal that did not end as asked marks the card of its unit; a removed app reads
    // "Не установлен" from the unit's record, which the removal and newer readings keep.
    if (removalOnCard && !state.removal->outcome.removed())
        view.badge = RemovalTexts::kRemovalIncompleteBadge;

    // The log.
    if (operations.installationRuns())
        view.log = kInstallingLog;
    else if (operations.removalRuns())
        view.log = RemovalTexts::kRemovingLog;
    else if (state.report && state.report->outcome.serialShared)
        view.log = kSharedSerialLog.arg(state.report->serial);
    else if (state.report)
        view.log = installationLog(state.report->outcome,
                                   {linkOfSerial(state.report->serial), state.supportContact});
    else if (state.removal)
        view.log = removalLog(*state.removal);
    else if (state.notice)
        view.log = *state.notice;
    else if (state.connectingTo)
        view.log = NetworkTexts::kConnectingLog.arg(*state.connectingTo);
    else if (state.connection)
        view.log = connectLog(state.connection->toolOutput, state.connection->outcome);
    else if (state.serverStoppedByOther && !operations.newestScanRuns())
        view.log = kServerStoppedByOtherLog;
    else if (operations.newestScanRuns())
        view.log = kSearchingLog;
    else if (state.shownScan)
        view.log = scanLog(state);
    else
        view.log = kWaitingLog;

    if (state.otherServerVersion && !operations.unitChangeRuns())
        showOtherServer(view, *state.otherServerVersion, busy, state.notice);

    // The way to take the translation off: only for a unit listed and read as having the app,
    // with no question open, nothing running and the way to the server clear.
    view.removeVisible = shown && !state.questionedDevice && !busy && !state.otherServerVersion
                         && shown->condition == UnitCondition::Ready
                         && (shown->installed || shown->active);
    return view;
}
