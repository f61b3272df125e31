#include "view/ShownInstallation.h"

void showInstallationReport(WindowState &state, const QString &serial,
                            const InstallOutcome &outcome)
{
    state.operations.finishInstallation(outcome.appInstalled(), outcome.serviceOn());
    if (outcome.appInstalled()) {
        for (DeviceInfo &device : state.devices) {
            if (device.serial == serial) {
                device.installed = true;
                device.active = outcome.serviceOn();
                break;
            }
        }
    }
    state.report = InstallationReport{serial, outcome, state.operations.newestScan()};
}
