#pragma once

#include "app/AdbServerProbe.h"
#include "app/ServerOwnership.h"
#include "bridge/CommandRunner.h"
#include "bridge/OtherServerRefusal.h"
#include "bridge/WorkStop.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The one place through which every adb command of the installer runs: the runner that every
// road (the scan, the installation, the connect, the network reading, the reconnect, the
// disconnects and the server stopped at exit) gets from AppDelegate::makeRunner.
//
// It knows whose server is on the port (ServerOwnership). Before a command, unless the known
// server is still running (its watch says so), it asks the server on the port for its version
// over its socket. A server of another version than the carried client's would be killed by
// that client (it sends `host:kill` and starts its own): the command is then not run, and the
// gate answers kGateRefusedStatus with otherServerRefusal's words. A server of the client's own
// version becomes the known server. Nothing there: the client may start one. A command whose
// client says it started the server ("daemon started successfully": start-server, but also
// connect, devices, disconnect...) makes that server the installer's own, at once, on this
// thread, before any other command runs, so that its watch is opened before another program
// could have replaced it. That holds too when the known server went between the look and the
// client's own connection: the client then found none and started its own.
//
// One gate serves one piece of work, on one thread at a time.
class AdbGate final : public CommandRunner
{
public:
    // Asks the server where the carried client connects for its version; nothing when the
    // client's setting is not one this can follow (a local socket), which is left to the client.
    using Probe = std::function<std::optional<ServerProbe>(const WorkStopFlag &)>;

    // The probe over the socket, where the carried client connects.
    static Probe socketProbe();

    AdbGate(std::unique_ptr<CommandRunner> tool, std::shared_ptr<ServerOwnership> servers,
            WorkStopFlag stop, Probe probe = socketProbe());

    CommandResult run(const QStringList &arguments) override;

    // The scan's look before its first command: the version of another program's server of
    // another version on the port, which the carried client must not talk to; nothing when
    // the way is clear or cannot be told.
    std::optional<int> otherServerOnPort();
    // The owner agreed to replace another program's server: `adb kill-server` runs past the
    // version check, the one deliberate exception; whatever server was known is gone.
    CommandResult replaceOtherServer();

    // The server the last command ran against, as ServerOwnership knew it.
    ServerOwnership::ServerId lastServer() const { return m_lastServer; }

private:
    enum class Way { KnownClear, Unknown, Other, Stopped };
    Way lookAtTheWay(int *otherVersion);

    std::unique_ptr<CommandRunner> m_tool;
    std::shared_ptr<ServerOwnership> m_servers;
    WorkStopFlag m_stop;
    Probe m_probe;
    ServerOwnership::ServerId m_lastServer = 0;
};
