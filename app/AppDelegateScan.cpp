#include "app/AppDelegate.h"

#include "app/DeviceTracker.h"
#include "view/ShownScan.h"

#include <algorithm>
#include <atomic>
#include <memory>

void AppDelegate::refreshClicked()
{
    // The user asks afresh: a report on screen has been read.
    state.report.reset();
    state.removal.reset();
    state.notice.reset();
    state.connection.reset();
    refreshDevices(AdbGate::ServerStart::Allowed);
}

namespace {

// What a scan's work hands back.
struct ScanWork
{
    ScanResult scan;
    // It could not start the server, and none runs.
    bool noServer = false;
};

} // namespace

void AppDelegate::refreshDevices(AdbGate::ServerStart serverStart)
{
    OperationState &operations = state.operations;
    const int generation = operations.startScan();
    // Only the newest scan is shown: the tools of older ones are stopped, their reports
    // dropped. Their flags stay until they report, so that quitting reaches a start-server
    // that an abandoned scan lets finish.
    for (int abandoned : operations.abandonedScans()) {
        if (const WorkStopFlag flag = m_scanStopFlags.value(abandoned))
            flag->abandon();
    }
    const WorkStopFlag stopFlag = std::make_shared<WorkStop>(m_quitting);
    m_scanStopFlags.insert(generation, stopFlag);
    redraw();

    const std::shared_ptr<AdbGate> gate = makeRunner(stopFlag, serverStart);
    m_workers.run(
        this,
        [gate, road = roadRunner(gate, stopFlag), package = vazodudazPackage,
         service = vazodudazService, replace = std::exchange(m_replaceServer, false),
         serverStart] {
            ScanWork work;
            if (const std::optional<int> other = prepareServer(replace, *gate)) {
                work.scan.otherServerVersion = other;
                return work;
            }
            if (serverStart == AdbGate::ServerStart::Never
                && gate->lastLook().way == AdbGate::Way::NoServer) {
                work.noServer = true;
                return work;
            }
            // The units of the installer's own links are read over their links.
            work.scan = scanDevices(*road, package, service);
            // The server went while the scan read it: its last command found none, and could
            // not start one (a scan of the owner's starts one only before it has found one).
            work.noServer = gate->lastRefusedForNoServer();
            return work;
        },
        [this, generation](ScanWork work) {
            presentScan(generation, std::move(work.scan), work.noServer);
        });
}

void AppDelegate::presentScan(int generation, ScanResult scan, bool noServer)
{
    m_scanStopFlags.remove(generation);
    OperationState &operations = state.operations;
    if (!operations.finishScan(generation)) {
        // An abandoned scan: what it read is older than what the newest one will show.
        redraw();
        return;
    }
    if (noServer) {
        // A scan of the listing's own found no server, and starts none: another program
        // stopped it. What was shown stays, with the sentence that says so.
        state.serverStoppedByOther = true;
        m_wayClear = false;
        m_networkPoll.stop();
        redraw();
        emit scanPresented();
        return;
    }
    serverStepReported(scan);

    // The follower compares the stream's first listing with what the first scan shown read:
    // a unit that came between the two is followed like any other.
    // A scan that left another program's server alone read no listing.
    if (m_tracker && !m_quitting && !scan.otherServerVersion) {
        QList<TrackedDevice> listing;
        for (const DeviceInfo &device : std::as_const(scan.listed))
            listing.append({device.serial, device.state});
        if (const std::optional<qint64> due = m_follower.scanListed(listing, m_clock.elapsed()))
            armFollowTimer(*due);
    }

    showNewestScan(state, generation, std::move(scan));
    stopRemovalOfGoneUnit();
    const bool unitStarting =
        std::any_of(state.devices.begin(), state.devices.end(), [](const DeviceInfo &device) {
            return device.condition == UnitCondition::Starting;
        });
    if (unitStarting && !m_quitting)
        m_startingRescan.start(kStartingRescanMs);
    redraw();
    emit scanPresented();
}

void AppDelegate::startingRescanFired()
{
    if (!m_quitting)
        refreshDevices();
}
