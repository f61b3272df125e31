#include "view/ShownScan.h"

#include "bridge/ScanSummary.h"
#include "view/Selection.h"

void showNewestScan(WindowState &state, int generation, ScanResult scan)
{
    // An installation verified after this scan started is newer than what the scan read.
    const QStringList verified = state.operations.verifiedSinceScanStarted(generation);
    for (DeviceInfo &device : scan.ready) {
        if (verified.contains(device.serial)) {
            device.installed = true;
            device.active = true;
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

    state.selectedSerial = selectionAfterScan(state, scan.ready);
    state.shownScan = summarizeScan(scan);
    state.devices = std::move(scan.ready);
}
