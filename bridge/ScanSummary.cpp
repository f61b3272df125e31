#include "bridge/ScanSummary.h"

#include <algorithm>

ScanSummary summarizeScan(const ScanResult &scan)
{
    ScanSummary summary;
    summary.readyCount = scan.ready.size();
    if (!scan.ready.isEmpty()) {
        summary.presentation = ScanPresentation::Ready;
        return summary;
    }
    summary.presentation = scan.listed.isEmpty() ? ScanPresentation::NoDevice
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
