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

// Whether the result is the refusal of a command that may not start a server, when no server
// runs on the port.
bool isNoServerRefusal(const CommandResult &result);

class QObject;
class QProcess;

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
// client's own connection: the client then found none and started its own. The client's words
// are read as it writes them (CommandRunner::observeOutput), a killed client's too: the
// server is made ours the moment it says it started, while it is the one it started, never
// when the client happens to end (a connect runs for ten seconds, in which another program may
// have stopped ours and started its own).
//
// Only an owner's act (a scan, an installation, a removal, a connect) may start a server, and
// only until one of its commands has found the server or started it: a server that goes while the act runs was stopped by another
// program, which may be about to start its own (an IDE's "restart adb" is kill-server, then
// start-server), so the act's later commands start none (startNothingFromNow) and are refused
// while no server runs. A gate for the rest (the following of the listing, the network reading, the commands at exit)
// is made with ServerStart::Never: its tool is pointed at the server so that the client cannot
// start one (serverSocketStartingNothing, set by whoever makes the tool), and with no server on
// the port the command is not run at all (isNoServerRefusal). So no road races another
// program that restarts its server: a server that went is started again only by the owner.
//
// One gate serves one piece of work, on one thread at a time.
class AdbGate final : public CommandRunner
{
public:
    // Asks the server where the carried client connects for its version; nothing when the
    // client's setting is not one this can follow (a local socket), which is left to the client.
    using Probe = std::function<std::optional<ServerProbe>(const WorkStopFlag &)>;

    // The probe over the socket, where the carried client connects; a loopback server
    // answers at once, so the main thread may look with a short bound.
    static constexpr int kProbeBoundMs = 2000;
    static Probe socketProbe(int boundMs = kProbeBoundMs);
    // The same for a server at a fixed address (a link of the installer's own).
    static Probe socketProbe(AdbServerAddress address, int boundMs = kProbeBoundMs);

    // Whether the commands of this gate may start a server (see above).
    enum class ServerStart { Allowed, Never };

    AdbGate(std::unique_ptr<CommandRunner> tool, std::shared_ptr<ServerOwnership> servers,
            WorkStopFlag stop, Probe probe = socketProbe(),
            ServerStart serverStart = ServerStart::Allowed);

    CommandResult run(const QStringList &arguments) override;

    // For a gate that may start a server: what points its tool at the running server, so that
    // its client can start none; called once a command has found the server or started it.
    void startNothingFromNow(std::function<void()> pointAtRunningServer)
    {
        m_pointAtRunningServer = std::move(pointAtRunningServer);
    }

    // What the look before a command finds.
    enum class Way {
        KnownClear, // the known server runs, or one of the client's own version answered
        NoServer,   // nothing listens where the client connects
        Unknown,    // a setting the look does not follow, or a listener that is no adb server
        Other,      // a server of another version: the client would kill it
        Stopped,    // the work was stopped
    };
    struct Look
    {
        Way way = Way::Unknown;
        // Other: that server's version.
        int otherVersion = 0;
    };
    // Looks where the carried client connects, right now.
    Look look();

    // The process of a client that follows the server (`track-devices`), prepared by
    // AdbProcessRunner::preparedProcess pointed so that it cannot start a server, after a look
    // right before: only when a server of the client's own version runs there (the known one,
    // or one found now, which is not ours). Nothing otherwise; lastLook() tells what was found.
    QProcess *followingProcess(const QString &toolPath, const QStringList &arguments,
                               QObject *parent);
    Look lastLook() const { return m_lastLook; }
    // The following process of a gate in front of a server at a fixed address (a link of the
    // installer's own) is pointed there, not where the carried client connects.
    void followAt(AdbServerAddress address) { m_followAddress = std::move(address); }
    // Whether the last command was not run because no server ran and it may start none.
    bool lastRefusedForNoServer() const { return m_lastRefusedForNoServer; }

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
    // What the client has written so far, as it comes: a server it started is ours at once.
    void clientWrote(const QByteArray &soFar);

    std::unique_ptr<CommandRunner> m_tool;
    std::shared_ptr<ServerOwnership> m_servers;
    WorkStopFlag m_stop;
    Probe m_probe;
    ServerStart m_serverStart;
    std::function<void()> m_pointAtRunningServer;
    bool m_lastRefusedForNoServer = false;
    ServerOwnership::ServerId m_lastServer = 0;
    Look m_lastLook;
    std::optional<AdbServerAddress> m_followAddress;
    // The command now running: what its look found, the server known before it, and whether
    // its client's words were seen as they came and said that it started the server.
    Way m_runningWay = Way::Unknown;
    ServerOwnership::ServerId m_runningBefore = 0;
    bool m_noticeSeen = false;
    bool m_outputObserved = false;
};
