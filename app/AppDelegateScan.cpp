#include "app/AppDelegate.h"

#include "bridge/ScanSummary.h"
#include "ui/MainWindow.h"
#include "ui/WindowStyle.h"
#include "ui/WindowTexts.h"

#include <atomic>
#include <memory>

using namespace WindowTexts;

void AppDelegate::refreshDevices()
{
    const int generation = m_operations.startScan();
    // Only the newest scan is shown: the tools of older ones are stopped, their reports
    // dropped. Their flags stay until they report, so that quitting reaches a start-server
    // that an abandoned scan lets finish.
    for (int abandoned : m_operations.abandonedScans()) {
        if (const WorkStopFlag flag = m_scanStopFlags.value(abandoned))
            flag->abandon();
    }
    const WorkStopFlag stopFlag = std::make_shared<WorkStop>(m_quitting);
    m_scanStopFlags.insert(generation, stopFlag);

    // While an installation runs, the log keeps telling what it does.
    setBusy(true, m_operations.installationRuns() ? std::nullopt
                                                  : std::optional<QString>(kSearchingLog));
    m_workers.run(
        this,
        [runner = makeRunner(stopFlag), package = vazodudazPackage, service = vazodudazService] {
            return scanDevices(*runner, package, service);
        },
        [this, generation](ScanResult scan) { presentScan(generation, std::move(scan)); });
}

void AppDelegate::presentScan(int generation, ScanResult scan)
{
    m_scanStopFlags.remove(generation);
    if (!m_operations.finishScan(generation))
        return;

    // An installation verified after this scan started is newer than what the scan read.
    const QStringList verified = m_operations.verifiedSinceScanStarted(generation);
    for (DeviceInfo &device : scan.ready) {
        if (verified.contains(device.serial)) {
            device.installed = true;
            device.active = true;
        }
    }

    devices = scan.ready;
    const ScanSummary summary = summarizeScan(scan);
    // While an installation runs, the log and the steps belong to it.
    const bool installing = m_operations.installationRuns();

    if (summary.presentation == ScanPresentation::Ready) {
        QStringList items;
        for (const DeviceInfo &device : std::as_const(devices)) {
            items.append(WindowStyle::shownDeviceName(device) + QStringLiteral("  ·  ")
                         + WindowStyle::shownDeviceText(device.serial));
        }
        if (!installing)
            updateSteps(2, 2);
        window->setDeviceItems(items);
        window->setBadge(kDeviceReadyBadge);
        if (!installing)
            window->showLogText(kFoundDevicesLog.arg(devices.size()));
        showSelectedDevice();
    } else {
        if (!installing)
            updateSteps(0, 0);
        window->setDeviceItems({summary.waitsForAuthorization ? kConfirmDebuggingItem
                                                              : kNoDeviceItem});
        window->showNoDevice(summary.presentation == ScanPresentation::NoDevice
                                 ? kConnectCarBadge
                                 : kAwaitingConfirmationBadge);
        if (!installing)
            window->showLogText(summary.lacksUsbPermission ? kNoUsbPermissionLog : kReconnectLog);
    }
    setBusy(m_operations.isBusy());
    emit scanPresented();
}
