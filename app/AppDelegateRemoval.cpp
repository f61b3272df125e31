#include "app/AppDelegate.h"

#include "view/RemovalTexts.h"
#include "view/Selection.h"
#include "view/WindowTexts.h"

#include <memory>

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
        [runner = makeRunner(m_removalStopFlag), serial, package = vazodudazPackage,
         service = vazodudazService] {
            return removeTranslation(*runner, serial, package, service);
        },
        [this, serial](RemovalOutcome outcome) { reportRemoval(serial, outcome); });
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

void AppDelegate::reportRemoval(const QString &serial, const RemovalOutcome &given)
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
    state.operations.finishRemoval(outcome.removed());
    m_removalStopFlag.reset();

    // The unit is found by serial in the list of this moment; what the read-back found is
    // newer than what any scan started before it read, so the card never says otherwise than
    // the log: a removed app reads "Не установлен", a service taken off the list is not active.
    if (outcome.readBack) {
        const RemovalReadBack &found = *outcome.readBack;
        for (DeviceInfo &device : state.devices) {
            if (device.serial != serial)
                continue;
            if (found.packageThere == false) {
                device.installed = false;
                device.active = false;
            } else if (found.packageThere == true) {
                device.installed = true;
            }
            if (found.serviceListed == false)
                device.active = false;
        }
    }
    state.removal = RemovalReport{serial, outcome, state.operations.newestScan()};
    // A unit found still starting is read again by itself, as a scan that finds one does.
    if (outcome.unitStarting && !m_quitting)
        m_startingRescan.start(kStartingRescanMs);
    redraw();
    emit removalReported();
}
