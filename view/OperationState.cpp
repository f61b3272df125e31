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

void OperationState::finishRemoval(bool removed)
{
    if (!m_removingSerial)
        return;
    if (removed)
        m_installedApps.append({{*m_removingSerial, false, false}, m_newestScan});
    m_removingSerial.reset();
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
