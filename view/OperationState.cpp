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
    // Installations verified before this scan started are what it saw itself.
    m_verifiedInstallations.removeIf([generation](const VerifiedInstallation &installation) {
        return installation.newestScanAtReport < generation;
    });
    return true;
}

bool OperationState::startInstallation(const QString &serial)
{
    if (m_installingSerial)
        return false;
    m_installingSerial = serial;
    return true;
}

void OperationState::finishInstallation(bool verified)
{
    if (!m_installingSerial)
        return;
    if (verified)
        m_verifiedInstallations.append({*m_installingSerial, m_newestScan});
    m_installingSerial.reset();
}

bool OperationState::isBusy() const
{
    return newestScanRuns() || m_installingSerial.has_value();
}

QStringList OperationState::verifiedSinceScanStarted(int generation) const
{
    QStringList serials;
    for (const VerifiedInstallation &installation : m_verifiedInstallations) {
        if (installation.newestScanAtReport >= generation && !serials.contains(installation.serial))
            serials.append(installation.serial);
    }
    return serials;
}
