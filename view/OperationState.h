#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What runs in the background: the scans in flight, each with its generation number, and the
// one installation. A plain value with no thread and no widget, so the rules of overlapping
// work can be tested with calls alone:
// - only the newest scan is shown: starting a scan abandons every older one still running,
//   and an abandoned scan's report is dropped;
// - at most one installation runs;
// - the window is busy while the newest scan has not reported or an installation runs.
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
    // another installation runs.
    bool startInstallation(const QString &serial);

    // The installation has reported: whether the app went onto its unit (the install command
    // succeeded), and whether the service read back on afterwards.
    void finishInstallation(bool appInstalled, bool serviceOn);

    bool installationRuns() const { return m_installingSerial.has_value(); }
    const std::optional<QString> &installingSerial() const { return m_installingSerial; }

    // The generation of the newest scan started; 0 before the first.
    int newestScan() const { return m_newestScan; }

    // True while the newest scan started has not reported yet.
    bool newestScanRuns() const { return m_scansInFlight.contains(m_newestScan); }

    // True while the newest scan has not reported or an installation runs.
    bool isBusy() const;

    // What an installation that put the app onto its unit saw there at its end.
    struct InstalledApp
    {
        QString serial;
        bool serviceOn = false;
        bool operator==(const InstalledApp &) const = default;
    };

    // The installations that put the app onto their units and reported after this scan had
    // started, oldest first. Such a scan may have read the unit before the installation
    // finished; what the installation saw is newer than what the scan read.
    QList<InstalledApp> installedSinceScanStarted(int generation) const;

private:
    struct FinishedInstallation
    {
        InstalledApp app;
        // The newest scan started when the installation reported.
        int newestScanAtReport;
    };

    int m_newestScan = 0;
    QList<int> m_scansInFlight;
    std::optional<QString> m_installingSerial;
    QList<FinishedInstallation> m_installedApps;
};
