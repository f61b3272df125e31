#include "app/AppDelegate.h"

#include "install/ApkIntegrity.h"
#include "ui/MainWindow.h"
#include "view/Selection.h"
#include "view/ShownDeviceText.h"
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
    if (!selected)
        return;
    const DeviceInfo asked = *selected;

    // Nothing goes to the car unless the APK is exactly the one this installer was built with.
    if (!apkIsIntact(apkPath(), expectedApkSha256)) {
        presentAlert({kIntegrityAlert, kIntegrityAlertText, {kCloseAlertButton}, /*warning=*/true});
        return;
    }

    // The question names its unit. Events run under it, scans among them: while it is open
    // the card stays with that unit, and the answer goes to that unit alone.
    state.questionedDevice = asked;
    redraw();
    const int answer = presentAlert(
        {asked.installed ? kUpdateQuestion : kInstallQuestion,
         kConfirmationText + QStringLiteral("\n\n")
             + kQuestionedUnitLine.arg(shownDeviceEntry(asked)),
         {kContinueButton, kCancelButton}});
    state.questionedDevice.reset();
    state.selectedSerial = selectionAfterScan(state, state.devices);
    if (answer != 0) {
        redraw();
        return;
    }
    // The unit may have gone while the question was open: nothing goes to another unit.
    const DeviceInfo *listed = deviceWithSerial(state.devices, asked.serial);
    // A second click queued before the question opened must not start a second installation.
    if (!listed || !state.operations.startInstallation(asked.serial)) {
        if (!listed) {
            state.report.reset();
            state.notice = kQuestionedUnitGoneLog;
        }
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
    state.operations.finishInstallation(outcome.verified);
    m_installationStopFlag.reset();

    // The unit is found by serial in the list of this moment: a scan may have replaced the
    // list while the installation ran.
    if (outcome.verified) {
        for (DeviceInfo &device : state.devices) {
            if (device.serial == serial) {
                device.installed = true;
                device.active = true;
                break;
            }
        }
    }
    // The report stays on screen until the user acts.
    state.report = InstallationReport{serial, outcome, state.operations.newestScan()};
    redraw();
    emit installationReported();
}
