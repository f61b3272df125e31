#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What runs in the background: the scans in flight, each with its generation number, and the
// one operation that changes a unit (an installation or a removal). A plain value with no thread and no widget, so the rules of overlapping
// work can be tested with calls alone:
// - only the newest scan is shown: starting a scan abandons every older one still running,
//   and an abandoned scan's report is dropped;
// - at most one operation that changes a unit runs: an installation or a removal, never both;
// - the window is busy while the newest scan has not reported or such an operation runs.
class OperationState
{
public:
    // Starts a scan and answers its generation. Older scans still in flight are abandoned:
    // their tools may be stopped and their reports will be dropped.
    int startScan();

    // Generations started but not yet reported, abandoned ones included.
    const QList<int> &scansInFlight() const { return m_scansInFlight; }

    // Generations in flight that are older than the newest scan.
    QList<int> abandonedScans() const;

    // The scan has reported. True when its report is to be shown: it is the newest scan
    // started. Anything else is older than what the window will show and changes nothing.
    bool finishScan(int generation);

    // Starts an installation on the unit with this serial. False, and nothing changes, while
    // another installation or a removal runs.
    bool startInstallation(const QString &serial);

    // The installation has reported.
    void finishInstallation(bool verified);

    bool installationRuns() const { return m_installingSerial.has_value(); }
    const std::optional<QString> &installingSerial() const { return m_installingSerial; }

    // Starts a removal of the translation from the unit with this serial. False, and nothing
    // changes, while an installation or another removal runs.
    bool startRemoval(const QString &serial);

    // The removal has reported; removed when the read-back showed the app and its service gone.
    void finishRemoval(bool removed);

    bool removalRuns() const { return m_removingSerial.has_value(); }
    const std::optional<QString> &removingSerial() const { return m_removingSerial; }

    // An installation or a removal runs.
    bool unitChangeRuns() const { return installationRuns() || removalRuns(); }

    // The generation of the newest scan started; 0 before the first.
    int newestScan() const { return m_newestScan; }

    // True while the newest scan started has not reported yet.
    bool newestScanRuns() const { return m_scansInFlight.contains(m_newestScan); }

    // True while the newest scan has not reported or an installation or a removal runs.
    bool isBusy() const;

    // The serials of the units whose installation was verified after this scan had started.
    // Such a scan may have read the unit before the installation finished; what the
    // installation verified is newer than what the scan saw.
    // A removal verified later than the installation is not among them.
    QStringList verifiedSinceScanStarted(int generation) const;

    // The serials of the units whose removal was verified after this scan had started, and
    // not followed by a verified installation.
    QStringList removedSinceScanStarted(int generation) const;

private:
    // A verified change of a unit: installed (an installation) or gone (a removal).
    struct VerifiedChange
    {
        QString serial;
        // The newest scan started when the operation reported.
        int newestScanAtReport;
        bool installed;
    };

    // The units whose latest verified change since the scan started installed (or removed).
    QStringList changedSinceScanStarted(int generation, bool installed) const;

    int m_newestScan = 0;
    QList<int> m_scansInFlight;
    std::optional<QString> m_installingSerial;
    std::optional<QString> m_removingSerial;
    QList<VerifiedChange> m_verifiedChanges;
};
