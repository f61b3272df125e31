#include "view/ShownScan.h"

#include "bridge/ScanSummary.h"
#include "view/Selection.h"

void showNewestScan(WindowState &state, int generation, ScanResult scan)
{
    // An installation verified after this scan started is newer than what the scan read.
    const QStringList verified = state.operations.verifiedSinceScanStarted(generation);
    // So is a removal verified after it started.
    const QStringList removed = state.operations.removedSinceScanStarted(generation);
    for (DeviceInfo &device : scan.ready) {
        if (verified.contains(device.serial)) {
            device.installed = true;
            device.active = true;
        } else if (removed.contains(device.serial)) {
            device.installed = false;
            device.active = false;
        }
    }

    // A scan started after the report came read its unit after the installation ended: when it
    // says otherwise, the newest reading wins. A unit that is not ready was not read and
    // leaves the report as it is.
    if (state.report && generation > state.report->newestScanAtReport) {
        const DeviceInfo *reading = deviceWithSerial(scan.ready, state.report->serial);
        if (reading && readingContradicts(*state.report, *reading))
            state.report.reset();
    }

    if (state.removal && generation > state.removal->newestScanAtReport) {
        const DeviceInfo *reading = deviceWithSerial(scan.ready, state.removal->serial);
        if (reading && readingContradicts(*state.removal, *reading))
            state.removal.reset();
    }

    state.selectedSerial = selectionAfterScan(state, scan.ready);
    state.shownScan = summarizeScan(scan);
    state.devices = std::move(scan.ready);
}
