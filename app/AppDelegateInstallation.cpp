#include "app/AppDelegate.h"

#include "install/ApkIntegrity.h"
#include "ui/MainWindow.h"
#include "ui/WindowTexts.h"

#include <atomic>
#include <memory>

using namespace WindowTexts;

void AppDelegate::installButtonClicked()
{
    if (m_installButtonCloses)
        closeClicked();
    else
        installClicked();
}

void AppDelegate::installClicked()
{
    // One installation at a time: the button is disabled while one runs, and this holds even
    // if a click slips through.
    if (m_operations.installationRuns())
        return;
    const int index = window->selectedDeviceIndex();
    if (index < 0 || index >= devices.size())
        return;
    const DeviceInfo snapshot = devices.at(index);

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
    if (!m_operations.startInstallation(snapshot.serial))
        return;

    setBusy(true, kInstallingLog);
    updateSteps(2, 2);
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
    m_operations.finishInstallation(outcome.verified);
    m_installationStopFlag.reset();
    const bool busy = m_operations.isBusy();
    setBusy(busy);

    if (outcome.installFailed)
        window->showLogText(kInstallFailedLog + outcome.installOutput);
    else if (outcome.verified)
        window->showLogText(kVerifiedLog);
    else
        window->showLogText(kActivationFailedLog + outcome.activationLog);

    // The device is found by serial in the list of this moment: a scan may have replaced the
    // list while the installation ran.
    if (outcome.verified) {
        for (DeviceInfo &device : devices) {
            if (device.serial == serial) {
                device.installed = true;
                device.active = true;
                break;
            }
        }
    }

    // A scan during the installation may have put another unit into the card. The card, the
    // badge and the button then go on showing that unit, as it is now; the log tells the
    // outcome, and the steps stay where the work on the shown unit stands.
    const int index = window->selectedDeviceIndex();
    if (index >= 0 && index < devices.size() && devices.at(index).serial != serial) {
        showSelectedDevice();
        setBusy(busy);
        emit installationReported();
        return;
    }

    if (!outcome.verified) {
        window->setBadge(kActivationIncompleteBadge);
        emit installationReported();
        return;
    }

    window->setTranslationRow(kInstalledAndActive, green);
    m_installButtonCloses = true;
    // While a scan still runs the window stays busy, and so the button stays disabled.
    window->showInstallButtonDone(!busy);
    window->setBadge(kDoneBadge, green);
    updateSteps(3, std::nullopt);
    emit installationReported();
}
