#include "view/ShownScan.h"

#include "bridge/ScanSummary.h"
#include "view/Selection.h"

#include <algorithm>

namespace {

// The outcomes whose words say the unit is there: connected, or asking on its screen.
bool speaksOfUnitThere(ConnectOutcome outcome)
{
    return outcome == ConnectOutcome::Connected || outcome == ConnectOutcome::AlreadyConnected
           || outcome == ConnectOutcome::AwaitingAuthorization;
}

} // namespace

void showNewestScan(WindowState &state, int generation, ScanResult scan)
{
    // What an installation saw at its end, after this scan started, is newer than what the
    // scan read: the app is there, and its service as it read back; so is what a removal read
    // back, the app gone or, the removal refused, still there. Of several, the last one counts.
    for (const OperationState::InstalledApp &app :
         state.operations.installedSinceScanStarted(generation)) {
        for (DeviceInfo &device : scan.ready) {
            if (device.serial == app.serial)
                app.readInto(device);
        }
    }

    // A scan started after the report came read its unit after the installation ended: when it
    // says otherwise, the newest reading wins. A unit that is not ready was not read and
    // leaves the report as it is; so does one still starting, or one of two sharing a serial,
    // whose answers said nothing of what it holds.
    const auto readUnit = [&scan](const QString &serial) -> const DeviceInfo * {
        const DeviceInfo *reading = deviceWithSerial(scan.ready, serial);
        return reading && reading->condition == UnitCondition::Ready ? reading : nullptr;
    };
    if (state.report && generation > state.report->newestScanAtReport) {
        const DeviceInfo *reading = readUnit(state.report->serial);
        if (reading && readingContradicts(*state.report, *reading))
            state.report.reset();
    }

    if (state.removal && generation > state.removal->newestScanAtReport) {
        const DeviceInfo *reading = readUnit(state.removal->serial);
        if (reading && readingContradicts(*state.removal, *reading))
            state.removal.reset();
    }

    // A report that speaks of a unit connected over Wi-Fi lasts while that unit is there: once a
    // scan has listed it, the first scan that no longer does (or lists it dropped) ends it.
    if (state.connection && speaksOfUnitThere(state.connection->outcome)) {
        const bool there = std::any_of(scan.listed.begin(), scan.listed.end(),
                                       [&](const DeviceInfo &device) {
                                           return device.serial == state.connection->address
                                                  && device.state != QLatin1String("offline");
                                       });
        if (there)
            state.connection->unitSeen = true;
        else if (state.connection->unitSeen)
            state.connection.reset();
    }

    // The unit shown until now, then the one shown from now on: the words for a unit that is
    // no longer there speak of the last one.
    if (state.selectedSerial)
        state.lastSeenSerial = state.selectedSerial;
    state.selectedSerial = selectionAfterScan(state, scan.ready);
    if (state.selectedSerial)
        state.lastSeenSerial = state.selectedSerial;
    state.shownScan = summarizeScan(scan);
    // None ready, some listed (asking on their screen, offline): one of them, of the link
    // their words speak of.
    if (!state.selectedSerial && state.shownScan->listedLink) {
        for (const DeviceInfo &device : scan.listed) {
            if (linkOfSerial(device.serial) == *state.shownScan->listedLink) {
                state.lastSeenSerial = device.serial;
                break;
            }
        }
    }
    state.devices = std::move(scan.ready);
}
