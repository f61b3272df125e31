#include "app/AppDelegate.h"

#include "bridge/OtherServerRefusal.h"
#include "view/RemovalTexts.h"
#include "view/Selection.h"
#include "view/WindowTexts.h"

#include <memory>
#include <utility>

void AppDelegate::removeClicked()
{
    // One operation that changes a unit at a time; the control is hidden meanwhile, and this
    // holds even if a click slips through.
    if (state.operations.unitChangeRuns() || state.questionedDevice)
        return;
    const DeviceInfo *selected = shownDevice(state);
    if (!selected || selected->condition != UnitCondition::Ready
        || !(selected->installed || selected->active))
        return;
    const DeviceInfo asked = *selected;

    if (!ownerConfirmsFor(asked,
                          {RemovalTexts::kRemovalQuestion, RemovalTexts::kRemovalQuestionText,
                           {RemovalTexts::kRemoveButton, WindowTexts::kCancelButton}},
                          RemovalTexts::kQuestionedUnitGoneRemovalLog))
        return;
    if (!state.operations.startRemoval(asked.serial)) {
        redraw();
        return;
    }

    // A new removal ends the last report on screen.
    state.report.reset();
    state.removal.reset();
    state.notice.reset();
    state.connection.reset();
    redraw();
    startRemoval(asked.serial);
}

void AppDelegate::startRemoval(const QString &serial)
{
    m_removalUnitGone = false;
    m_removalStopFlag = std::make_shared<WorkStop>(m_quitting);
    // Through the runner every road gets, never a process of its own.
    m_workers.run(
        this,
        [runner = roadRunner(makeRunner(m_removalStopFlag, AdbGate::ServerStart::Allowed),
                             m_removalStopFlag),
         serial,
         package = vazodudazPackage,
         service = vazodudazService] {
            StopAtOtherServer road(*runner);
            RemovalOutcome outcome = removeTranslation(road, serial, package, service);
            return std::make_pair(std::move(outcome), road.otherServerVersion());
        },
        [this, serial](std::pair<RemovalOutcome, std::optional<int>> done) {
            reportRemoval(serial, done.first, done.second);
        });
}

void AppDelegate::stopRemovalOfGoneUnit()
{
    const std::optional<QString> &serial = state.operations.removingSerial();
    if (!serial || !m_removalStopFlag || deviceWithSerial(state.devices, *serial))
        return;
    // The client asked to uninstall from a unit that is not there prints "- waiting for
    // device -" and waits until it comes back, so the removal would never report.
    m_removalUnitGone = true;
    m_removalStopFlag->abandon();
}

void AppDelegate::reportRemoval(const QString &serial, const RemovalOutcome &given,
                                std::optional<int> otherServerVersion)
{
    RemovalOutcome outcome = given;
    if (m_removalUnitGone) {
        // Stopped because the unit went away: what it holds is not known, and the stopped
        // tool's text says nothing of the unit.
        outcome.unitLost = true;
        if (!outcome.removed())
            outcome.toolText.remove(QString::fromLatin1(kWorkStoppedOutput));
        m_removalUnitGone = false;
    }
    m_removalStopFlag.reset();

    // What the read-back found is newer than what any scan started before it read, whether the
    // removal ended as asked or not: it is the unit's record from now on (a scan that started
    // earlier and reports later keeps it), so the card never says otherwise than the log: a
    // removed app reads "Не установлен", a service taken off the list is not active, an app
    // that stayed reads installed.
    const std::optional<RemovalReadBack> &found = outcome.readBack;
    const std::optional<OperationState::InstalledApp> reading = state.operations.finishRemoval(
        found ? found->packageThere : std::nullopt, found ? found->serviceListed : std::nullopt);
    if (reading) {
        for (DeviceInfo &device : state.devices) {
            if (device.serial == serial)
                reading->readInto(device);
        }
    }
    if (otherServerVersion) {
        // Another program's server took the port under the removal, and the gate refused the
        // rest: the unit refused nothing. The log and the badge speak of that server.
        state.notice = RemovalTexts::kRemovalStoppedByOtherServerLog;
        state.otherServerVersion = otherServerVersion;
        otherServerMet();
    } else {
        state.removal = RemovalReport{serial, outcome, state.operations.newestScan()};
        // A unit found still starting is read again by itself, as a scan that finds one does.
        if (outcome.unitStarting && !m_quitting)
            m_startingRescan.start(kStartingRescanMs);
    }
    redraw();
    emit removalReported();
}
