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
    m_verifiedChanges.removeIf([generation](const VerifiedChange &change) {
        return change.newestScanAtReport < generation;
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
        m_verifiedChanges.append({*m_removingSerial, m_newestScan, false});
    m_removingSerial.reset();
}

void OperationState::finishInstallation(bool verified)
{
    if (!m_installingSerial)
        return;
    if (verified)
        m_verifiedChanges.append({*m_installingSerial, m_newestScan, true});
    m_installingSerial.reset();
}

bool OperationState::isBusy() const
{
    return newestScanRuns() || unitChangeRuns();
}

QStringList OperationState::changedSinceScanStarted(int generation, bool installed) const
{
    // The latest change of each unit counts: a removal after an installation leaves it gone.
    QStringList serials;
    QStringList seen;
    for (auto change = m_verifiedChanges.crbegin(); change != m_verifiedChanges.crend(); ++change) {
        if (change->newestScanAtReport < generation || seen.contains(change->serial))
            continue;
        seen.append(change->serial);
        if (change->installed == installed)
            serials.prepend(change->serial);
    }
    return serials;
}

QStringList OperationState::verifiedSinceScanStarted(int generation) const
{
    return changedSinceScanStarted(generation, true);
}

QStringList OperationState::removedSinceScanStarted(int generation) const
{
    return changedSinceScanStarted(generation, false);
}
