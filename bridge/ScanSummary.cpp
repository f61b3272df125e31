#include "bridge/ScanSummary.h"

#include "bridge/NetworkAddress.h"

#include <algorithm>

ScanSummary summarizeScan(const ScanResult &scan)
{
    ScanSummary summary;
    summary.readyCount = scan.ready.size();
    if (!scan.ready.isEmpty()) {
        summary.presentation = ScanPresentation::Ready;
        return summary;
    }
    // The adb server keeps a network unit whose connection dropped listed "offline" for as long
    // as it runs, trying the address again now and then: such a unit is gone from the owner's
    // point of view, not waiting for anything on its screen.
    const bool onlyDroppedNetworkUnits =
        std::all_of(scan.listed.begin(), scan.listed.end(), [](const DeviceInfo &device) {
            return device.state == QLatin1String("offline") && isNetworkSerial(device.serial);
        });
    if (!scan.listed.isEmpty()) {
        const bool allOnNetwork =
            std::all_of(scan.listed.begin(), scan.listed.end(),
                        [](const DeviceInfo &device) { return isNetworkSerial(device.serial); });
        summary.listedLink = allOnNetwork ? UnitLink::Network : UnitLink::Usb;
    }
    summary.presentation = onlyDroppedNetworkUnits ? ScanPresentation::NoDevice
                                                   : ScanPresentation::AwaitingConfirmation;
    summary.waitsForAuthorization =
        std::any_of(scan.listed.begin(), scan.listed.end(), [](const DeviceInfo &device) {
            return device.state == kUnauthorizedState;
        });
    summary.lacksUsbPermission =
        std::any_of(scan.listed.begin(), scan.listed.end(), [](const DeviceInfo &device) {
            return device.state.startsWith(kNoPermissionsState);
        });
    return summary;
}
