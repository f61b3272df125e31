#pragma once

#include "bridge/DeviceInfo.h"
#include "bridge/ScanSummary.h"
#include "view/ConnectionReport.h"
#include "install/InstallWorkflow.h"
#include "view/OperationState.h"
#include "view/RemovalReport.h"

#include <QList>
#include <QString>

#include <optional>

// An installation's report on one unit, as it stays on screen until the user acts.
struct InstallationReport
{
    QString serial;
    InstallOutcome outcome;
    // The newest scan started when the report came. Only a scan started after it has read the
    // unit after the installation ended, and only such a reading can end the report.
    int newestScanAtReport = 0;
};

// Everything the window shows about the world and the installer's own work, in one value. The
// window is drawn from it alone (viewOf), so no report can be overwritten by whichever piece
// of work happens to answer last: each one changes this value, and the window follows.
struct WindowState
{
    // The ready units of the newest scan shown, in the listing's order, which is the pop-up's
    // order. An installation whose install command succeeded marks its unit installed here,
    // and active exactly when the service read back on.
    QList<DeviceInfo> devices;
    // How the newest scan shown is presented; none before the first scan has reported.
    std::optional<ScanSummary> shownScan;
    // The selected unit, by its serial; none when nothing is listed. A scan keeps it while
    // the unit is listed, wherever the listing puts it: the window scans by itself, and a list
    // rebuilt by an event the owner did not cause must not move what the owner chose.
    std::optional<QString> selectedSerial;
    // The unit that the open installation or removal question is about, as it was when asked.
    // While the question is open the card shows this unit, whatever scans find meanwhile.
    std::optional<DeviceInfo> questionedDevice;
    // The last installation's report. It lasts until the owner acts (presses "Обновить", picks
    // another unit, or starts another installation), or until a scan started after the report
    // reads its unit differently from what the report says.
    std::optional<InstallationReport> report;
    // The last removal's report, by the same rules. At most one of the two reports is held: a
    // new installation or removal ends the other's.
    std::optional<RemovalReport> removal;
    // Another program's adb server, of this protocol version, runs where the carried client
    // would connect: the installer does not talk to it (its client would kill it) until the
    // owner agrees to replace it. Set by the scan that asked, cleared by the next one that
    // found the way clear.
    std::optional<int> otherServerVersion;
    // The adb server went away while the window was open, stopped by another program (the
    // installer stops one only when it quits): nothing starts it again but the owner's
    // "Обновить" (or another act of the owner's). Cleared by the scan that found the way clear.
    bool serverStoppedByOther = false;
    // A sentence for the log that lasts, like a report, until the owner acts: why an
    // installation the owner asked for did not start.
    std::optional<QString> notice;
    // The address that a connect over Wi-Fi runs for, while it runs.
    std::optional<QString> connectingTo;
    // The last connect's outcome. It lasts until the owner acts ("Обновить", another connect);
    // an installation's run and report come before it in the log.
    std::optional<ConnectionReport> connection;
    // The unit seen last, kept after it has gone: the one the card showed, or while no unit was
    // ready, one of those listed, of their link. The words for a unit that is no longer there
    // speak of its link (a cable, or the network), also of a unit that asked on its screen and
    // went before it was ever ready. None before any unit was listed.
    std::optional<QString> lastSeenSerial;
    // Whom the explanations send the owner to when nothing else helps (a build-time setting);
    // empty: no text names a support.
    QString supportContact;
    // The scans in flight and the one installation or removal.
    OperationState operations;
};
