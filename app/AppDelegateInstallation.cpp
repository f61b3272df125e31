#include "app/AppDelegate.h"

#include "install/ApkIntegrity.h"
#include "ui/MainWindow.h"
#include "view/Selection.h"
#include "view/ShownInstallation.h"
#include "view/WindowTexts.h"
#include "view/WindowView.h"

#include <atomic>
#include <memory>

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
        [runner = makeRunner(m_installationStopFlag), serial = snapshot.serial,
         apk = apkPath(),
         package = vazodudazPackage, service = vazodudazService] {
            return installAndActivate(*runner, serial, apk, package, service);
        },
        [this, serial = snapshot.serial](InstallOutcome outcome) {
            reportInstallation(serial, outcome);
        });
}

void AppDelegate::reportInstallation(const QString &serial, const InstallOutcome &outcome)
{
    m_installationStopFlag.reset();
    // The unit's record says what the installation left on it; the report stays on screen.
    showInstallationReport(state, serial, outcome);
    // A unit found still starting is read again by itself, as a scan that finds one does.
    if (outcome.unitStarting && !m_quitting)
        m_startingRescan.start(kStartingRescanMs);
    redraw();
    emit installationReported();
}
