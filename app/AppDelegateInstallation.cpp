#include "app/AppDelegate.h"

#include "bridge/OtherServerRefusal.h"
#include "install/ApkIntegrity.h"
#include "ui/MainWindow.h"
#include "view/Selection.h"
#include "view/ShownInstallation.h"
#include "view/WindowTexts.h"
#include "view/WindowView.h"

#include <atomic>
#include <memory>
#include <utility>

using namespace WindowTexts;

void AppDelegate::installButtonClicked()
{
    // After a verified installation, while its unit is shown, the button closes the program.
    const InstallAction action = viewOf(state).installAction;
    if (action == InstallAction::Close)
        closeClicked();
    else if (action == InstallAction::ReplaceServer)
        replaceServerClicked();
    else
        installClicked();
}

void AppDelegate::installClicked()
{
    // One installation at a time: the button is disabled while one runs, and this holds even
    // if a click slips through.
    if (state.operations.unitChangeRuns() || state.questionedDevice)
        return;
    // The unit the owner sees selected, read from the state.
    const DeviceInfo *selected = shownDevice(state);
    // Nothing goes to a unit still starting, nor to either of two units of one serial; the
    // button is disabled for them, and this holds even if a click slips through.
    if (!selected || selected->condition != UnitCondition::Ready)
        return;
    const DeviceInfo asked = *selected;

    // Nothing goes to the car unless the APK is exactly the one this installer was built with.
    if (!apkIsIntact(apkPath(), expectedApkSha256)) {
        presentAlert({kIntegrityAlert, kIntegrityAlertText, {kCloseAlertButton}, /*warning=*/true});
        return;
    }

    // Events run under the question, scans among them.
    const DeviceInfo *listed = ownerConfirmsFor(
        asked,
        {asked.installed ? kUpdateQuestion : kInstallQuestion, kConfirmationText,
         {kContinueButton, kCancelButton}},
        kQuestionedUnitGoneLog);
    if (!listed)
        return;
    // A second click queued before the question opened must not start a second installation.
    if (!state.operations.startInstallation(asked.serial)) {
        redraw();
        return;
    }

    // A new installation ends the report of the last one, and a removal's.
    state.report.reset();
    state.removal.reset();
    state.notice.reset();
    redraw();
    startInstallation(*listed);
}

void AppDelegate::startInstallation(const DeviceInfo &snapshot)
{
    m_installationStopFlag = std::make_shared<WorkStop>(m_quitting);
    m_workers.run(
        this,
        [runner = roadRunner(makeRunner(m_installationStopFlag, AdbGate::ServerStart::Allowed),
                             m_installationStopFlag),
         serial = snapshot.serial,
         apk = apkPath(),
         package = vazodudazPackage, service = vazodudazService] {
            StopAtOtherServer road(*runner);
            InstallOutcome outcome = installAndActivate(road, serial, apk, package, service);
            return std::make_pair(std::move(outcome), road.otherServerVersion());
        },
        [this, serial = snapshot.serial](std::pair<InstallOutcome, std::optional<int>> done) {
            reportInstallation(serial, done.first, done.second);
        });
}

void AppDelegate::reportInstallation(const QString &serial, const InstallOutcome &outcome,
                                     std::optional<int> otherServerVersion)
{
    m_installationStopFlag.reset();
    // The unit's record says what the installation left on it; the report stays on screen.
    showInstallationReport(state, serial, outcome);
    if (otherServerVersion) {
        // Another program's server took the port under the installation, and the gate refused
        // the rest: what failed is no failure of the unit's. The record keeps what was done
        // (an install that went through); the log and the badge speak of that server.
        state.report.reset();
        state.notice = kInstallationStoppedByOtherServerLog;
        state.otherServerVersion = otherServerVersion;
        otherServerMet();
    }
    // A unit found still starting is read again by itself, as a scan that finds one does.
    if (outcome.unitStarting && !m_quitting)
        m_startingRescan.start(kStartingRescanMs);
    redraw();
    emit installationReported();
}
