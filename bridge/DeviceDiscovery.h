#pragma once

#include "bridge/CommandRunner.h"
#include "bridge/DeviceInfo.h"

#include <QList>

#include <optional>

// What one scan found: every listed device (serial and state only) and a filled copy of each
// one that is ready for commands, both in the order of the tool's listing. A unit of the ready
// ones that is still starting, or whose serial is listed twice, is there too, marked by its
// condition (a serial listed twice, once).
struct ScanResult
{
    QList<DeviceInfo> listed;
    QList<DeviceInfo> ready;
    // This scan's start-server started the adb server: no server ran before it.
    bool startedServer = false;
    // The scan did not run, or stopped: the adb server answers another protocol version than
    // the carried client's, which would kill it (see AdbServerVersion.h), before the first
    // command or in place of the server the first commands read. Nothing else is filled.
    std::optional<int> otherServerVersion;
};

inline const QString kReadyState = QStringLiteral("device");
inline const QString kUnauthorizedState = QStringLiteral("unauthorized");
// How the state of a device that adb may not open begins; adb adds its advice in brackets.
inline const QString kNoPermissionsState = QStringLiteral("no permissions");

// True when `pm path PACKAGE` answered with a "package:" line: any other text, the tool's
// complaint about a vanished device included, means the package was not seen.
bool packagePathShowsInstalled(const QString &answer);

// Lists the devices and diagnoses each ready one, read-only: five properties, screen size and
// density, whether the package is installed, whether its service is enabled. Blocks while the
// tool runs: 2 + 10 processes per ready device, strictly one after another; none for a serial
// listed twice, and none after an answer that two units share the serial. Every answer is read
// by readUnitAnswer. A command refused by the gate (OtherServerRefusal.h) ends the scan: it
// reports that server alone.
ScanResult scanDevices(CommandRunner &gate, const QString &package, const QString &service);
