#include "app/AppDelegate.h"

#include "app/DeviceTracker.h"
#include "bridge/NetworkAddress.h"
#include "view/WindowTexts.h"

#include <algorithm>

using namespace WindowTexts;

std::optional<int> AppDelegate::prepareServer(bool replace, AdbGate &gate)
{
    // The owner agreed: the other program's server goes, and the scan's start-server starts
    // ours in its place.
    if (replace)
        gate.replaceOtherServer();
    // Before the carried client first talks to a server, after the server went away, and
    // while another program's server is shown ("Обновить" among them), the gate asks it for
    // its version.
    return gate.otherServerOnPort();
}

void AppDelegate::serverStepReported(const ScanResult &scan)
{
    state.otherServerVersion = scan.otherServerVersion;
    if (scan.otherServerVersion) {
        otherServerMet();
        return;
    }
    // The carried client has talked to the server by now: the tracker's may too, and the
    // network reading of the units it lists.
    m_wayClear = true;
    state.serverStoppedByOther = false;
    if (m_tracker)
        m_tracker->release();
    if (std::any_of(scan.listed.begin(), scan.listed.end(),
                    [](const DeviceInfo &device) { return isNetworkSerial(device.serial); }))
        startNetworkReading();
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
    refreshDevices(AdbGate::ServerStart::Allowed);
}

void AppDelegate::serverWentAway()
{
    // Whatever serves next is not ours unless a client of ours says it started it; and it may
    // be another program's, of another version, which the tracker's client would kill.
    m_serverOwnership->trackerSawServerGo();
    m_wayClear = false;
    m_networkPoll.stop();
    if (m_quitting || !m_tracker)
        return;
    // The installer stops a server only when it quits: another program stopped this one, and
    // may be starting its own right now. No road starts one by itself (the network reading
    // holds; the tracker looks before each start and follows only a server that runs); the
    // owner's "Обновить" starts ours.
    state.serverStoppedByOther = true;
    redraw();
}

void AppDelegate::otherServerMet()
{
    m_wayClear = false;
    m_networkPoll.stop();
    if (m_tracker)
        m_tracker->hold();
}

void AppDelegate::startNetworkReading()
{
    if (m_quitting || !m_wayClear || m_networkPoll.isActive())
        return;
    // The period goes with every start: a timer without one would fire at every turn of the
    // event loop.
    m_networkPoll.start(kNetworkPollMs);
}
