#pragma once

#include "bridge/DeviceInfo.h"
#include "bridge/ScanSummary.h"
#include "view/ConnectionReport.h"
#include "install/InstallWorkflow.h"
#include "view/OperationState.h"

#include <QList>
#include <QString>

#include <optional>

// An installation's report on one unit, as it stays on screen until the user acts.
struct InstallationReport
{
    QString serial;
    InstallOutcome outcome;
};

// Everything the window shows about the world and the installer's own work, in one value. The
// window is drawn from it alone (viewOf), so no report can be overwritten by whichever piece
// of work happens to answer last: each one changes this value, and the window follows.
struct WindowState
{
    // The ready units of the newest scan shown, in the listing's order, which is the pop-up's
    // order. A verified installation marks its unit installed and active here.
    QList<DeviceInfo> devices;
    // How the newest scan shown is presented; none before the first scan has reported.
    std::optional<ScanSummary> shownScan;
    // The pop-up's selected entry, an index into devices; -1 when none.
    int selected = -1;
    // The last installation's report. It lasts until the user acts: presses "Обновить", picks
    // another unit, or starts another installation. Scans started by anything else, and
    // scans that were under way when it came, leave it where it is.
    std::optional<InstallationReport> report;
    // The address that a connect over Wi-Fi runs for, while it runs.
    std::optional<QString> connectingTo;
    // The last connect's outcome. It lasts until the owner acts ("Обновить", another connect);
    // an installation's run and report come before it in the log.
    std::optional<ConnectionReport> connection;
    // The scans in flight and the one installation.
    OperationState operations;
};
