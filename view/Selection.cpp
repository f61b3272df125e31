#include "view/Selection.h"

const DeviceInfo *deviceWithSerial(const QList<DeviceInfo> &devices, const QString &serial)
{
    for (const DeviceInfo &device : devices) {
        if (device.serial == serial)
            return &device;
    }
    return nullptr;
}

const DeviceInfo *shownDevice(const WindowState &state)
{
    if (state.questionedDevice) {
        // The newest reading of that unit when it is still listed, the one asked about if not.
        const DeviceInfo *listed = deviceWithSerial(state.devices, state.questionedDevice->serial);
        return listed ? listed : &*state.questionedDevice;
    }
    if (!state.selectedSerial)
        return nullptr;
    return deviceWithSerial(state.devices, *state.selectedSerial);
}

std::optional<QString> selectionAfterScan(const WindowState &state,
                                          const QList<DeviceInfo> &ready)
{
    if (state.questionedDevice)
        return state.questionedDevice->serial;
    std::optional<QString> candidates[] = {state.selectedSerial,
                                           state.operations.installingSerial(),
                                           state.operations.removingSerial(),
                                           state.report ? std::optional(state.report->serial)
                                                        : std::nullopt,
                                           state.removal ? std::optional(state.removal->serial)
                                                         : std::nullopt};
    for (const std::optional<QString> &candidate : candidates) {
        if (candidate && deviceWithSerial(ready, *candidate))
            return candidate;
    }
    if (ready.isEmpty())
        return std::nullopt;
    return ready.first().serial;
}

bool readingContradicts(const InstallationReport &report, const DeviceInfo &reading)
{
    const InstallOutcome &outcome = report.outcome;
    if (outcome.verified)
        return !(reading.installed && reading.active);
    if (!outcome.installFailed)
        return !reading.installed;
    return false;
}
