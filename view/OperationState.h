#pragma once

#include "bridge/DeviceInfo.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What runs in the background: the scans in flight, each with its generation number, and the
// one operation that changes a unit (an installation or a removal). A plain value with no
// thread and no widget, so the rules of overlapping work can be tested with calls alone:
// - only the newest scan is shown: starting a scan abandons every older one still running,
//   and an abandoned scan's report is dropped;
// - at most one operation that changes a unit runs: an installation or a removal, never both;
// - the window is busy while the newest scan has not reported or such an operation runs.
class OperationState
{
public:
    // What an installation that put the app onto its unit saw there at its end, or what a
    // removal read back, whether it took the app off or not. No value where the operation
    // could not tell: then the scan's own reading stands.
    struct InstalledApp
    {
        QString serial;
        std::optional<bool> serviceOn = false;
        std::optional<bool> appThere = true;
        bool operator==(const InstalledApp &) const = default;
        // The unit's record as this reading says, where it says something.
        void readInto(DeviceInfo &device) const;
    };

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

    // The installation has reported: whether the app went onto its unit (the install command
    // succeeded), and whether the service read back on afterwards.
    void finishInstallation(bool appInstalled, bool serviceOn);

    bool installationRuns() const { return m_installingSerial.has_value(); }
    const std::optional<QString> &installingSerial() const { return m_installingSerial; }

    // Starts a removal of the translation from the unit with this serial. False, and nothing
    // changes, while an installation or another removal runs.
    bool startRemoval(const QString &serial);

    // The removal has reported, with what its read-back found on the unit: whether the app is
    // there and whether the services list names our service (no value where an answer was not
    // readable, and none at all when nothing was read back). Whatever the outcome, removed or
    // refused, that reading is newer than what a scan started before the report read. Answers
    // the reading recorded, if any.
    std::optional<InstalledApp> finishRemoval(std::optional<bool> appThere, std::optional<bool> serviceListed);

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

    // The installations that put the app onto their units, and the removals that read their
    // units back, that reported after this scan had started, oldest first. Such a scan may
    // have read the unit before the operation finished; what the operation saw is newer than
    // what the scan read, and of several, the last one.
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
    std::optional<QString> m_removingSerial;
    QList<FinishedInstallation> m_installedApps;
};
