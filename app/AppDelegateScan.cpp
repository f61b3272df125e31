#include "app/AppDelegate.h"

#include "bridge/ScanSummary.h"

#include <atomic>
#include <memory>

void AppDelegate::refreshClicked()
{
    // The user asks afresh: a report on screen has been read.
    state.report.reset();
    state.connection.reset();
    refreshDevices();
}

void AppDelegate::refreshDevices()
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

    m_workers.run(
        this,
        [runner = makeRunner(stopFlag), package = vazodudazPackage, service = vazodudazService,
         serverIsOurs = m_serverIsOurs] {
            ScanResult scan = scanDevices(*runner, package, service);
            if (scan.startedServer)
                serverIsOurs->store(true);
            return scan;
        },
        [this, generation](ScanResult scan) { presentScan(generation, std::move(scan)); });
}

void AppDelegate::presentScan(int generation, ScanResult scan)
{
    m_scanStopFlags.remove(generation);
    OperationState &operations = state.operations;
    if (!operations.finishScan(generation)) {
        // An abandoned scan: what it read is older than what the newest one will show.
        redraw();
        return;
    }

    // An installation verified after this scan started is newer than what the scan read.
    const QStringList verified = operations.verifiedSinceScanStarted(generation);
    for (DeviceInfo &device : scan.ready) {
        if (verified.contains(device.serial)) {
            device.installed = true;
            device.active = true;
        }
    }

    // The refilled pop-up selects its first entry, unless the unit of the report on screen is
    // listed: the report lasts, and the window stays with its unit.
    state.selected = scan.ready.isEmpty() ? -1 : 0;
    for (qsizetype i = 0; state.report && i < scan.ready.size(); ++i) {
        if (scan.ready.at(i).serial == state.report->serial) {
            state.selected = int(i);
            break;
        }
    }
    state.shownScan = summarizeScan(scan);
    state.devices = std::move(scan.ready);
    redraw();
    emit scanPresented();
}
