// Serves one client connection of the adb client-to-server protocol: host
// requests (version, devices, features, ...), transport selection, and then
// one device service (shell v1/v2, exec, abb_exec, sync).
#pragma once

#include <QByteArray>
#include <QString>

#include "DeviceShell.h"

#include <functional>

class HeadUnit;
class Simulator;

class AdbConnection
{
public:
    // onKill runs after a host:kill request has been answered.
    AdbConnection(int fd, Simulator &sim, std::function<void()> onKill);

    // Handles the connection until the exchange is over; does not close fd.
    void run();

private:
    bool readRequest(QByteArray *service);
    void sendOkay();
    void sendOkayData(const QByteArray &data);
    void sendFail(const QString &message);

    // Returns true when the connection now talks to the device m_serial.
    bool handleHost(const QString &service);
    void handleDeviceQuery(const QString &service, const QString &target, const QString &query);
    bool handleTransport(const QString &service);
    void waitFor(const QString &service, const QString &target, const QString &what);
    QByteArray deviceList(bool longFormat);

    void serveDevice();
    void serveShell(HeadUnit *unit, const QString &service, int delayMs);
    void serveExec(HeadUnit *unit, const QString &command, int delayMs);
    void serveAbbExec(HeadUnit *unit, const QByteArray &args, int delayMs);
    void serveStreamedInstall(HeadUnit *unit, qint64 size, int delayMs);
    // Runs a device command under the simulator's lock, writes its output raw and closes.
    void serveCommandOutput(const std::function<ShellResult()> &run, int delayMs);
    void serveSync(HeadUnit *unit);
    void sendSyncFail(const QString &message);

    void pause(int delayMs);

    int m_fd;
    Simulator &m_sim;
    std::function<void()> m_onKill;
    QString m_serial;
};
