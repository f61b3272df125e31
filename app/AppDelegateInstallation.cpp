#include "app/AppDelegate.h"

#include "install/ApkIntegrity.h"
#include "ui/MainWindow.h"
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
    if (state.operations.installationRuns())
        return;
    const int index = window->selectedDeviceIndex();
    if (index < 0 || index >= state.devices.size())
        return;
    const DeviceInfo snapshot = state.devices.at(index);

    // Nothing goes to the car unless the APK is exactly the one this installer was built with.
    if (!apkIsIntact(apkPath(), expectedApkSha256)) {
        presentAlert({kIntegrityAlert, kIntegrityAlertText, {kCloseAlertButton}, /*warning=*/true});
        return;
    }

    const int answer = presentAlert({snapshot.installed ? kUpdateQuestion : kInstallQuestion,
                                     kConfirmationText,
                                     {kContinueButton, kCancelButton}});
    if (answer != 0)
        return;
    // The confirmation is modal, but events still run under it: a second click queued before
    // it opened must not start a second installation.
    if (!state.operations.startInstallation(snapshot.serial))
        return;

    // A new installation ends the report of the last one.
    state.report.reset();
    redraw();
    startInstallation(snapshot);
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
    state.report = InstallationReport{serial, outcome};
    redraw();
    emit installationReported();
}
