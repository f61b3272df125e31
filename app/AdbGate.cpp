#include "app/AdbGate.h"

#include "bridge/AdbCommands.h"
#include "bridge/AdbProcessRunner.h"
#include "view/WindowTexts.h"

namespace {

const QString kNoServerRefusal = WindowTexts::kNoServerRefusal;

} // namespace

bool isNoServerRefusal(const CommandResult &result)
{
    return result.status == kGateRefusedStatus && result.output == kNoServerRefusal;
}

AdbGate::Probe AdbGate::socketProbe(int boundMs)
{
    return [boundMs](const WorkStopFlag &stop) -> std::optional<ServerProbe> {
        const std::optional<AdbServerAddress> address = carriedClientServerAddress();
        if (!address)
            return std::nullopt;
        return probeAdbServer(*address, stop, boundMs);
    };
}

AdbGate::Probe AdbGate::socketProbe(AdbServerAddress address, int boundMs)
{
    return [address = std::move(address), boundMs](const WorkStopFlag &stop) {
        return std::optional<ServerProbe>(probeAdbServer(address, stop, boundMs));
    };
}

AdbGate::AdbGate(std::unique_ptr<CommandRunner> tool, std::shared_ptr<ServerOwnership> servers,
                 WorkStopFlag stop, Probe probe, ServerStart serverStart)
    : m_tool(std::move(tool)),
      m_servers(std::move(servers)),
      m_stop(std::move(stop)),
      m_probe(std::move(probe)),
      m_serverStart(serverStart)
{
    m_tool->observeOutput([this](const QByteArray &soFar) { clientWrote(soFar); });
}

AdbGate::Look AdbGate::look()
{
    if (m_servers->wayKnownClear())
        return {Way::KnownClear};
    const std::optional<ServerProbe> probe = m_probe(m_stop);
    // A setting the probe does not follow (a local socket) is left to the client, as is a
    // listener that does not answer as an adb server: the client would not kill it either.
    if (!probe)
        return {Way::Unknown};
    switch (probe->outcome) {
    case ServerProbe::Outcome::Version:
        if (probe->version != kCarriedClientVersion)
            return {Way::Other, probe->version};
        m_servers->serverFoundClear();
        return {Way::KnownClear};
    case ServerProbe::Outcome::Stopped:
        return {Way::Stopped};
    case ServerProbe::Outcome::NoServer:
        return {Way::NoServer};
    case ServerProbe::Outcome::NoAnswer:
        break;
    }
    return {Way::Unknown};
}

void AdbGate::clientWrote(const QByteArray &soFar)
{
    m_outputObserved = true;
    if (m_noticeSeen || !soFar.contains(AdbCommands::kServerStartedNotice.toLatin1()))
        return;
    m_noticeSeen = true;
    // Only a client that found no server known running can have started one, or one whose
    // known server went while it ran (another program's kill-server just before it connected):
    // the same words in what a unit's shell printed, while the server it ran on lived on, are
    // the unit's.
    if (m_runningWay != Way::KnownClear || !m_servers->stillRuns(m_runningBefore)) {
        m_servers->ourServerStarted(ServerOwnership::kStartedWatchBoundMs);
        m_lastServer = m_servers->currentServer();
    }
}

CommandResult AdbGate::run(const QStringList &arguments)
{
    if (m_stop && m_stop->isStopped())
        return {-1, QString::fromLatin1(kWorkStoppedOutput)};
    m_lastLook = look();
    const Way way = m_lastLook.way;
    if (way == Way::Stopped)
        return {-1, QString::fromLatin1(kWorkStoppedOutput)};
    if (way == Way::Other) {
        m_lastServer = 0;
        return {kGateRefusedStatus, otherServerRefusal(m_lastLook.otherVersion)};
    }
    m_lastRefusedForNoServer = way == Way::NoServer && m_serverStart == ServerStart::Never;
    if (m_lastRefusedForNoServer) {
        m_lastServer = 0;
        return {kGateRefusedStatus, kNoServerRefusal};
    }
    m_runningWay = way;
    m_runningBefore = m_servers->currentServer();
    m_lastServer = m_runningBefore;
    m_noticeSeen = false;
    m_outputObserved = false;
    CommandResult result = m_tool->run(arguments);
    // A tool that told nothing while it ran (a scripted one) is read at its end.
    if (!m_outputObserved)
        clientWrote(result.output.toUtf8());
    // Once a command of the act has found a server or started one, the rest start none. (A
    // first command that found none and started none, its tool missing say, leaves the next
    // one free to.)
    if (m_serverStart == ServerStart::Allowed && (way == Way::KnownClear || m_noticeSeen)) {
        m_serverStart = ServerStart::Never;
        if (m_pointAtRunningServer)
            m_pointAtRunningServer();
    }
    return result;
}

QProcess *AdbGate::followingProcess(const QString &toolPath, const QStringList &arguments,
                                    QObject *parent)
{
    m_lastLook = look();
    const std::optional<AdbServerAddress> address =
        m_followAddress ? m_followAddress : carriedClientServerAddress();
    if (m_lastLook.way != Way::KnownClear && !(m_lastLook.way == Way::Unknown && !address))
        return nullptr;
    return AdbProcessRunner::preparedProcess(
        toolPath, arguments, address ? serverSocketStartingNothing(*address) : QString(), parent);
}

std::optional<int> AdbGate::otherServerOnPort()
{
    m_lastLook = look();
    if (m_lastLook.way == Way::Other)
        return m_lastLook.otherVersion;
    return std::nullopt;
}

CommandResult AdbGate::replaceOtherServer()
{
    CommandResult result = m_tool->run(AdbCommands::killServer());
    m_servers->serverReplaced();
    m_lastServer = 0;
    return result;
}
