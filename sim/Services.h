// The services of the simulated adb server, one file each. A connection's first request goes
// to serveHostRequest; when that selected a device, the next request goes to
// serveDeviceRequest, which hands it to the service it names.
#pragma once

#include <QByteArray>
#include <QString>

namespace headunit_sim {

class AdbConnection;
class HeadUnit;
struct ShellResult;

// HostServices.cpp: host:version, host:kill, host:devices(-l), host:host-features and the
// queries about one device (host-serial:S:features, get-state, wait-for-...). Returns true
// when the request selected a device for the rest of the connection.
bool serveHostRequest(AdbConnection &connection, const QString &service);

// DeviceTracking.cpp: host:track-devices, the listing at once and again after every change,
// until the client goes, the server stops, or host:kill.
void serveTrackDevices(AdbConnection &connection, const QString &service);

// TransportSelection.cpp: host:transport*, host:tport:* (which answers with the transport id).
// Returns true when a device was selected (connection.selectedSerial).
bool selectTransport(AdbConnection &connection, const QString &service);

// DeviceServices.cpp: reads the device request, counts it as one of the unit's commands and
// routes it by its prefix.
void serveDeviceRequest(AdbConnection &connection);

// ShellService.cpp: shell:CMD (v1: raw bytes) and shell,v2,...:CMD (shell protocol v2 packets).
void serveShell(AdbConnection &connection, HeadUnit &unit, const QString &service, int delayMs);
// The shell protocol v2 stream of a command's result: its stdout (id 1) and stderr (id 2)
// packets in the order written, then the exit packet (3).
QByteArray shellV2Stream(const ShellResult &result);

// ExecService.cpp: exec:CMD and abb_exec:ARGS, raw output; an install among them streams.
void serveExec(AdbConnection &connection, HeadUnit &unit, const QString &command, int delayMs);
void serveAbbExec(AdbConnection &connection, HeadUnit &unit, const QByteArray &args, int delayMs);
// abb:ARGS: the same command, answered in shell protocol v2 packets with its exit status.
void serveAbb(AdbConnection &connection, HeadUnit &unit, const QByteArray &args, int delayMs);

// StreamedInstall.cpp: reads size bytes of APK after OKAY and answers with pm's status line.
void serveStreamedInstall(AdbConnection &connection, HeadUnit &unit, qint64 size, int delayMs);

// SyncService.cpp: the file transfer protocol after sync: (STAT, SEND, RECV, LIST, QUIT).
void serveSync(AdbConnection &connection, HeadUnit &unit);

} // namespace headunit_sim
