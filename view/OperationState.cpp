#include "view/OperationState.h"

int OperationState::startScan()
{
    ++m_newestScan;
    m_scansInFlight.append(m_newestScan);
    return m_newestScan;
}

QList<int> OperationState::abandonedScans() const
{
    QList<int> abandoned;
    for (int generation : m_scansInFlight) {
        if (generation < m_newestScan)
            abandoned.append(generation);
    }
    return abandoned;
}

bool OperationState::finishScan(int generation)
{
    m_scansInFlight.removeOne(generation);
    if (generation != m_newestScan)
        return false;
    // Installations that reported before this scan started are what it saw itself.
    m_installedApps.removeIf([generation](const FinishedInstallation &installation) {
        return installation.newestScanAtReport < generation;
    });
    return true;
}

bool OperationState::startInstallation(const QString &serial)
{
    if (unitChangeRuns())
        return false;
    m_installingSerial = serial;
    return true;
}

bool OperationState::startRemoval(const QString &serial)
{
    if (unitChangeRuns())
        return false;
    m_removingSerial = serial;
    return true;
}

std::optional<OperationState::InstalledApp>
OperationState::finishRemoval(std::optional<bool> appThere, std::optional<bool> serviceListed)
{
    if (!m_removingSerial)
        return std::nullopt;
    // A service left on the list is not known to be on (the switch was not read back); a
    // service off the list, or an app gone, is off.
    std::optional<bool> serviceOn;
    if (appThere == false || serviceListed == false)
        serviceOn = false;
    std::optional<InstalledApp> reading;
    if (appThere || serviceOn) {
        reading = InstalledApp{*m_removingSerial, serviceOn, appThere};
        m_installedApps.append({*reading, m_newestScan});
    }
    m_removingSerial.reset();
    return reading;
}

void OperationState::finishInstallation(bool appInstalled, bool serviceOn)
{
    if (!m_installingSerial)
        return;
    if (appInstalled)
        m_installedApps.append({{*m_installingSerial, serviceOn, true}, m_newestScan});
    m_installingSerial.reset();
}

bool OperationState::isBusy() const
{
    return newestScanRuns() || unitChangeRuns();
}

QList<OperationState::InstalledApp> OperationState::installedSinceScanStarted(int generation) const
{
    QList<InstalledApp> apps;
    for (const FinishedInstallation &installation : m_installedApps) {
        if (installation.newestScanAtReport >= generation)
            apps.append(installation.app);
    }
    return apps;
}

void OperationState::InstalledApp::readInto(DeviceInfo &device) const
{
    if (appThere)
        device.installed = *appThere;
    if (serviceOn)
        device.active = *serviceOn;
}
