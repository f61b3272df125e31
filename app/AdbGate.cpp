#include "app/AdbGate.h"

#include "bridge/AdbCommands.h"
#include "bridge/AdbProcessRunner.h"

namespace {

// How long the server may take to answer its version; a loopback server answers at once.
constexpr int kProbeBoundMs = 2000;

} // namespace

AdbGate::Probe AdbGate::socketProbe()
{
    return [](const WorkStopFlag &stop) -> std::optional<ServerProbe> {
        const std::optional<AdbServerAddress> address = carriedClientServerAddress();
        if (!address)
            return std::nullopt;
        return probeAdbServer(*address, stop, kProbeBoundMs);
    };
}

AdbGate::AdbGate(std::unique_ptr<CommandRunner> tool, std::shared_ptr<ServerOwnership> servers,
                 WorkStopFlag stop, Probe probe)
    : m_tool(std::move(tool)),
      m_servers(std::move(servers)),
      m_stop(std::move(stop)),
      m_probe(std::move(probe))
{
}

AdbGate::Way AdbGate::lookAtTheWay(int *otherVersion)
{
    if (m_servers->wayKnownClear())
        return Way::KnownClear;
    const std::optional<ServerProbe> probe = m_probe(m_stop);
    // A setting the probe does not follow (a local socket) is left to the client, as is a
    // listener that does not answer as an adb server: the client would not kill it either.
    if (!probe)
        return Way::Unknown;
    switch (probe->outcome) {
    case ServerProbe::Outcome::Version:
        if (probe->version != kCarriedClientVersion) {
            *otherVersion = probe->version;
            return Way::Other;
        }
        m_servers->serverFoundClear();
        return Way::KnownClear;
    case ServerProbe::Outcome::Stopped:
        return Way::Stopped;
    case ServerProbe::Outcome::NoServer:
    case ServerProbe::Outcome::NoAnswer:
        break;
    }
    return Way::Unknown;
}

CommandResult AdbGate::run(const QStringList &arguments)
{
    if (m_stop && m_stop->isStopped())
        return {-1, QString::fromLatin1(kWorkStoppedOutput)};
    int otherVersion = 0;
    const Way way = lookAtTheWay(&otherVersion);
    if (way == Way::Stopped)
        return {-1, QString::fromLatin1(kWorkStoppedOutput)};
    if (way == Way::Other) {
        m_lastServer = 0;
        return {kGateRefusedStatus, otherServerRefusal(otherVersion)};
    }
    const ServerOwnership::ServerId before = m_servers->currentServer();
    m_lastServer = before;
    CommandResult result = m_tool->run(arguments);
    // Only a client that found no server known running can have started one, or one whose
    // known server went while it ran (another program's kill-server just before it connected):
    // the same words in what a unit's shell printed, while the server it ran on lived on, are
    // the unit's.
    if (result.output.contains(AdbCommands::kServerStartedNotice)
        && (way == Way::Unknown || !m_servers->stillRuns(before))) {
        m_servers->ourServerStarted();
        m_lastServer = m_servers->currentServer();
    }
    return result;
}

std::optional<int> AdbGate::otherServerOnPort()
{
    int otherVersion = 0;
    if (lookAtTheWay(&otherVersion) == Way::Other)
        return otherVersion;
    return std::nullopt;
}

CommandResult AdbGate::replaceOtherServer()
{
    CommandResult result = m_tool->run(AdbCommands::killServer());
    m_servers->serverReplaced();
    m_lastServer = 0;
    return result;
}
