#include "app/AppDelegate.h"

#include "app/DeviceTracker.h"
#include "bridge/AdbCommands.h"
#include "bridge/ConnectAfterDisconnect.h"
#include "bridge/ConnectOutcome.h"
#include "bridge/DeviceListing.h"
#include "bridge/NetworkAddress.h"
#include "bridge/UnitAnswer.h"
#include "ui/MainWindow.h"
#include "ui/WifiConnectDialog.h"
#include "view/AddressEntryView.h"
#include "view/OfferedUnitsView.h"

#include <QSettings>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// adb gives up on a unit that does not answer after 10 s; resolving a name can take longer
// still. The connect is stopped after this, and the unit is taken as unreachable.
constexpr int kConnectBoundMs = 15000;
// How long the look at an offline unit of the installer's own connection may take: adb tries
// a unit that does not answer for 10 s, and the next reading comes a period later anyway.
constexpr int kReviveLookBoundMs = 2000;
// Every disconnect at exit together, inside the window's 2 s close bound.
constexpr int kDisconnectBoundMs = 500;

// What the look at an offline unit of the installer's own connection came to.
enum class Revival { Unchanged, Renewed, Refused };

// The last address that connected, kept per user. Read only to prefill the dialog: the
// installer never connects to it by itself (on another network it may be someone else's).
const QString kLastAddressKey = QStringLiteral("wifi/lastAddress");

QSettings userSettings()
{
    return QSettings(QStringLiteral("Pelmar"), QStringLiteral("Pelmar Didiroruv Installer"));
}

} // namespace

void AppDelegate::startNetworkFollowing()
{
    connect(&m_networkPoll, &QTimer::timeout, this, &AppDelegate::pollNetworkUnits);
    m_connectBound.setSingleShot(true);
    connect(&m_connectBound, &QTimer::timeout, this, [this] {
        if (m_connectStopFlag)
            m_connectStopFlag->abandon();
    });
    if (window) {
        connect(window.get(), &MainWindow::wifiConnectClicked, this,
                &AppDelegate::wifiConnectClicked);
    }
}

void AppDelegate::wifiConnectClicked()
{
    if (m_quitting || state.connectingTo)
        return;
    WifiConnectDialog dialog(userSettings().value(kLastAddressKey).toString(), blue,
                             addressEntryViewOf, window.get());
    // The units on the network are offered while the dialog is open; what is found after it
    // closed goes nowhere (the connection ends with the dialog).
    connect(&m_unitFinder, &AnnouncedUnitFinder::found, &dialog,
            [&dialog](const QList<AnnouncedUnit> &units) {
                dialog.offerUnits(offeredUnitsViewOf(units));
            });
    // Looked for again when the owner turns to the way by code: a unit's pairing window may
    // have been opened since (a look still running answers for both).
    connect(&dialog, &WifiConnectDialog::codeWayChosen, &m_unitFinder, &AnnouncedUnitFinder::look);
    m_unitFinder.look();
    if (dialog.exec() != QDialog::Accepted)
        return;
    if (dialog.way() == WifiConnectDialog::Way::Code)
        pairAndLink(dialog.pairingEntry());
    else
        connectOverWifi(dialog.address());
}

void AppDelegate::connectOverWifi(const QString &address)
{
    // Checked again here: nothing but a checked HOST:PORT reaches the tool.
    const CheckedAddress checked = checkNetworkAddress(address);
    if (m_quitting || state.connectingTo || checked.problem != AddressProblem::None)
        return;
    // The owner acts: the reports and the notice on screen have been read.
    state.report.reset();
    state.removal.reset();
    state.notice.reset();
    state.connection.reset();
    state.connectingTo = checked.address;
    redraw();

    m_connectStopFlag = std::make_shared<WorkStop>(m_quitting);
    m_connectAttempt = ConnectAttempt{checked.address, m_serverOwnership->currentServer(),
                                      m_newestListing.contains(checked.address)};
    m_connectBound.start(kConnectBoundMs);
    m_workers.run(
        this,
        [gate = makeRunner(m_connectStopFlag, AdbGate::ServerStart::Allowed),
         address = checked.address] {
            // Like any client, connect starts a server when none runs.
            const CommandResult result = gate->run(AdbCommands::connectUnit(address));
            return std::make_pair(result, gate->lastServer());
        },
        [this, address = checked.address,
         stop = m_connectStopFlag](std::pair<CommandResult, ServerOwnership::ServerId> done) {
            reportConnection(address, done.first, done.second,
                             stop->reason() == WorkStop::Reason::Abandoned);
        });
}

void AppDelegate::reportConnection(const QString &address, const CommandResult &result,
                                   ServerOwnership::ServerId server, bool timedOut)
{
    m_connectBound.stop();
    m_connectStopFlag.reset();
    state.connectingTo.reset();
    // Quitting, the connect is ended at exit as one stopped then (endOwnConnections).
    if (m_quitting)
        return;
    const bool listedBefore = m_connectAttempt && m_connectAttempt->listedBefore;
    m_connectAttempt.reset();
    if (otherServerVersionOf(result)) {
        // Another program's server of another version is on the port: nothing was run. The
        // scan shows it, with what replacing it costs.
        otherServerMet();
        refreshDevices();
        emit connectionReported();
        return;
    }
    // Stopped at the bound, the tool said nothing of its own; the server may still try.
    const ConnectOutcome outcome = timedOut ? ConnectOutcome::Unreachable
                                            : readUnitAnswer(UnitCommand::Connect, result).connect;
    forgetConnectionsOfGoneServers();
    // A listing read since the connect may name the address already; one read before could not
    // (the address was not listed then, or the connection is not ours).
    if (leavesConnection(outcome) && !listedBefore && !isOwnConnection(address))
        m_ownConnections.append({address, server, m_newestListing.contains(address)});
    if (outcome == ConnectOutcome::Connected || outcome == ConnectOutcome::AlreadyConnected
        || outcome == ConnectOutcome::AwaitingAuthorization)
        userSettings().setValue(kLastAddressKey, address);
    state.connection = ConnectionReport{address, timedOut ? QString() : result.output, outcome};
    redraw();
    // The unit is listed now (or asks on its screen): follow it at once rather than wait for
    // the listing stream, which may be slow to say so. Unless no scan has found the way clear
    // yet (another program's server was shown, or the server went away): a scan looks first.
    if (leavesConnection(outcome) || outcome == ConnectOutcome::AlreadyConnected) {
        if (m_wayClear) {
            startNetworkReading();
            pollNetworkUnits();
        } else if (state.otherServerVersion) {
            refreshDevices();
        }
    }
    emit connectionReported();
}

bool AppDelegate::isOwnConnection(const QString &address) const
{
    return std::any_of(m_ownConnections.begin(), m_ownConnections.end(),
                       [&address](const OwnConnection &own) { return own.address == address; });
}

void AppDelegate::forgetConnectionsOfGoneServers()
{
    // A connection lives as long as the server that carried it: another server on the port
    // may hold a connection to the same address, made by another program.
    m_ownConnections.removeIf([this](const OwnConnection &own) {
        return !m_serverOwnership->stillRuns(own.server);
    });
}

void AppDelegate::followOwnConnections(const QList<TrackedDevice> &listing)
{
    m_newestListing.clear();
    for (const TrackedDevice &device : listing)
        m_newestListing.append(device.serial);
    forgetConnectionsOfGoneServers();
    for (OwnConnection &own : m_ownConnections) {
        if (m_newestListing.contains(own.address))
            own.listed = true;
    }
    // Gone from a listing that named it before: ended, by another program or the server
    // itself, unless the installer makes it anew right now. A connection to the same address
    // made afterwards is not the installer's.
    m_ownConnections.removeIf([this](const OwnConnection &own) {
        return own.listed && !m_newestListing.contains(own.address)
               && own.address != m_renewedAddress;
    });
}

void AppDelegate::networkListingSeen(const QList<TrackedDevice> &listing)
{
    followOwnConnections(listing);
    if (m_quitting)
        return;
    const bool networkUnitListed =
        std::any_of(listing.begin(), listing.end(),
                    [](const TrackedDevice &device) { return isNetworkSerial(device.serial); });
    if (networkUnitListed)
        startNetworkReading();
    else
        m_networkPoll.stop();
}

void AppDelegate::pollNetworkUnits()
{
    // One reading at a time; a reading still under way is as good as a new one.
    if (m_quitting || m_pollStopFlag || !m_wayClear)
        return;
    m_pollStopFlag = std::make_shared<WorkStop>(m_quitting);
    m_workers.run(
        this,
        [gate = roadRunner(makeRunner(m_pollStopFlag), m_pollStopFlag)] {
            return gate->run(AdbCommands::listDevices());
        },
        [this](CommandResult result) {
            m_pollStopFlag.reset();
            if (m_quitting)
                return;
            if (otherServerVersionOf(result)) {
                // Another program's server replaced the one that was read: the reading stops,
                // and a scan shows that server.
                otherServerMet();
                refreshDevices();
                return;
            }
            if (!readUnitAnswer(UnitCommand::Listing, result).done() || !m_wayClear)
                return;
            QList<TrackedDevice> listing;
            for (const DeviceInfo &device : parseDeviceListing(result.output))
                listing.append({device.serial, device.state});
            networkListingSeen(listing);
            // The same rule as the stream's listings: a change makes a scan due.
            listingReceived(listing);
            reviveOwnConnections(listing);
        });
}

void AppDelegate::reviveOwnConnections(const QList<TrackedDevice> &listing)
{
    // A network unit whose connection dropped stays listed offline, and the server tries it
    // again only about every 10 s: a unit back on the network would be shown that late. So,
    // for a connection that the owner made here (never anyone else's), the installer asks
    // the same address again. "already connected" while it is listed offline means the unit
    // answers again: the stale connection is ended and made anew at once. A unit still away
    // answers "refused" or nothing, and the listing stays as it was. A look that made a
    // connection found the address gone from the server since the reading (another program
    // ended it): that connection, which nobody asked for, is ended at once.
    if (m_quitting || m_reviveStopFlag)
        return;
    forgetConnectionsOfGoneServers();
    QString address;
    for (const TrackedDevice &device : listing) {
        if (device.state == QLatin1String("offline") && isOwnConnection(device.serial)) {
            address = device.serial;
            break;
        }
    }
    if (address.isEmpty())
        return;
    m_renewedAddress = address;
    m_reviveStopFlag = std::make_shared<WorkStop>(m_quitting);
    // The look is bounded; making the connection anew is not (only quitting stops it), so
    // that a connection ended here is always made again.
    m_reviveLookStopFlag = std::make_shared<WorkStop>(m_quitting);
    QTimer::singleShot(kReviveLookBoundMs, this,
                       [lookStop = m_reviveLookStopFlag] { lookStop->abandon(); });
    m_workers.run(
        this,
        [look = makeRunner(m_reviveLookStopFlag), renew = makeRunner(m_reviveStopFlag), address] {
            const CommandResult answer = look->run(AdbCommands::connectUnit(address));
            if (otherServerVersionOf(answer))
                return Revival::Refused;
            const ConnectOutcome seen = readUnitAnswer(UnitCommand::Connect, answer).connect;
            if (seen != ConnectOutcome::AlreadyConnected) {
                if (leavesConnection(seen)
                    && otherServerVersionOf(renew->run(AdbCommands::disconnectUnit(address))))
                    return Revival::Refused;
                return Revival::Unchanged;
            }
            if (otherServerVersionOf(renew->run(AdbCommands::disconnectUnit(address))))
                return Revival::Refused;
            const CommandResult made = connectAfterDisconnect(*renew, address);
            if (otherServerVersionOf(made))
                return Revival::Refused;
            const ConnectOutcome renewed = readUnitAnswer(UnitCommand::Connect, made).connect;
            return renewed == ConnectOutcome::Connected
                           || renewed == ConnectOutcome::AwaitingAuthorization
                       ? Revival::Renewed
                       : Revival::Unchanged;
        },
        [this, address](Revival revival) {
            m_reviveStopFlag.reset();
            m_reviveLookStopFlag.reset();
            m_renewedAddress.clear();
            // Made anew: listings read while it was ended, still to come, do not name it.
            for (OwnConnection &own : m_ownConnections) {
                if (own.address == address && revival == Revival::Renewed)
                    own.listed = false;
            }
            if (m_quitting)
                return;
            if (revival == Revival::Refused) {
                otherServerMet();
                refreshDevices();
            } else if (revival == Revival::Renewed) {
                pollNetworkUnits();
            }
        });
}

void AppDelegate::stopNetworkTools()
{
    m_networkPoll.stop();
    m_connectBound.stop();
    if (m_connectStopFlag)
        m_connectStopFlag->quit();
    if (m_pollStopFlag)
        m_pollStopFlag->quit();
    if (m_reviveStopFlag)
        m_reviveStopFlag->quit();
    if (m_reviveLookStopFlag)
        m_reviveLookStopFlag->quit();
    m_pairingBound.stop();
    if (m_pairingStopFlag)
        m_pairingStopFlag->quit();
}

void AppDelegate::endOwnConnections()
{
    forgetConnectionsOfGoneServers();
    const QList<OwnConnection> connections = std::exchange(m_ownConnections, {});
    const std::optional<ConnectAttempt> stopped = std::exchange(m_connectAttempt, std::nullopt);
    // A server of the installer's own is stopped anyway, and its connections with it.
    if (m_serverOwnership->isOurs())
        return;
    // A connect stopped by the closing window may have left a connection all the same: the
    // server keeps trying the address (listed offline, then device once the unit answers). It
    // is ours when the address was not listed before it, on the server it ran against, which
    // must be known to run still: a client at exit that found no server would start one.
    const bool stoppedMayBeOurs =
        stopped && !stopped->listedBefore
        && std::none_of(connections.begin(), connections.end(),
                        [&](const OwnConnection &own) { return own.address == stopped->address; })
        && m_serverOwnership->stillRuns(stopped->server) && m_serverOwnership->wayKnownClear();
    if (connections.isEmpty() && !stoppedMayBeOurs)
        return;
    // Only the installer's own connections, each by its address, on the server that carried
    // them: a bare `adb disconnect` would drop every network unit of the server, other
    // programs' too. Through the gate, all within one bound.
    const auto bound = std::make_shared<WorkStop>(WorkStop::Clock::now()
                                                  + std::chrono::milliseconds(kDisconnectBoundMs));
    const std::shared_ptr<AdbGate> gate = makeRunner(bound);
    for (const OwnConnection &own : connections) {
        if (m_serverOwnership->stillRuns(own.server))
            gate->run(AdbCommands::disconnectUnit(own.address));
    }
    if (stoppedMayBeOurs) {
        const CommandResult listing = gate->run(AdbCommands::listDevices());
        if (listing.status != 0 || !listing.textValid)
            return;
        const QList<DeviceInfo> listed = parseDeviceListing(listing.output);
        const bool there = std::any_of(listed.begin(), listed.end(), [&](const DeviceInfo &unit) {
            return unit.serial == stopped->address;
        });
        if (there && m_serverOwnership->stillRuns(stopped->server))
            gate->run(AdbCommands::disconnectUnit(stopped->address));
    }
}
