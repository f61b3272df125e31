#include "app/AppDelegate.h"

#include "app/AdbServerProbe.h"
#include "app/DeviceTracker.h"
#include "bridge/AdbCommands.h"
#include "view/WindowTexts.h"

using namespace WindowTexts;

namespace {

// How long the server may take to answer its version; a loopback server answers at once.
constexpr int kProbeBoundMs = 2000;

} // namespace

AppDelegate::ServerStep AppDelegate::serverStepForScan()
{
    if (std::exchange(m_replaceServer, false))
        return ServerStep::Replace;
    // While another program's server is shown, every scan ("Обновить" among them) asks again.
    if (m_serverCheckDue || state.otherServerVersion)
        return ServerStep::Check;
    return ServerStep::None;
}

std::optional<int> AppDelegate::prepareServer(ServerStep step, CommandRunner &runner,
                                              const WorkStopFlag &stopFlag)
{
    switch (step) {
    case ServerStep::None:
        return std::nullopt;
    case ServerStep::Replace:
        // The owner agreed: the other program's server goes, and the scan's start-server
        // starts ours in its place.
        runner.run(AdbCommands::killServer());
        return std::nullopt;
    case ServerStep::Check:
        break;
    }
    // A setting the client reads in a way this probe does not (a local socket) is left to the
    // client, as is a listener that does not answer as an adb server: the client would not
    // kill it either.
    const std::optional<AdbServerAddress> address = carriedClientServerAddress();
    if (!address)
        return std::nullopt;
    const ServerProbe probe = probeAdbServer(*address, stopFlag, kProbeBoundMs);
    if (probe.outcome == ServerProbe::Outcome::Version && probe.version != kCarriedClientVersion)
        return probe.version;
    return std::nullopt;
}

void AppDelegate::serverStepReported(const ScanResult &scan)
{
    state.otherServerVersion = scan.otherServerVersion;
    if (scan.otherServerVersion)
        return;
    // The carried client has talked to the server by now: the tracker's may too.
    m_serverCheckDue = false;
    if (m_tracker)
        m_tracker->release();
}

void AppDelegate::replaceServerClicked()
{
    if (!state.otherServerVersion || state.operations.installationRuns())
        return;
    const int answer = presentAlert(
        {kReplaceServerQuestion, kReplaceServerText, {kReplaceButton, kCancelButton}});
    if (answer != 0)
        return;
    m_replaceServer = true;
    refreshDevices();
}

void AppDelegate::serverWentAway()
{
    // Whatever serves next is not ours unless a client of ours says it started it; and it may
    // be another program's, of another version, which the tracker's client would kill.
    m_serverOwnership->trackerSawServerGo();
    m_serverCheckDue = true;
    if (m_quitting || !m_tracker)
        return;
    m_tracker->hold();
    refreshDevices();
}
