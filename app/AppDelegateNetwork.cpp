#include "app/AppDelegate.h"

#include "app/DeviceTracker.h"
#include "app/OwnServerNoticingRunner.h"
#include "bridge/AdbCommands.h"
#include "bridge/ConnectAfterDisconnect.h"
#include "bridge/ConnectOutcome.h"
#include "bridge/DeviceListing.h"
#include "bridge/NetworkAddress.h"
#include "ui/MainWindow.h"
#include "ui/WifiConnectDialog.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QProcess>
#include <QSettings>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// adb gives up on a unit that does not answer after 10 s; resolving a name can take longer
// still. The connect is stopped after this, and the unit is taken as unreachable.
constexpr int kConnectBoundMs = 15000;
// How often the listing is read while a network unit is listed: a drop and a return are shown
// within about one period, the follower's quiet window and a scan.
constexpr int kNetworkPollMs = 1000;
// How long the look at an offline unit of the installer's own connection may take: adb tries
// a unit that does not answer for 10 s, and the next reading comes a period later anyway.
constexpr int kReviveLookBoundMs = 2000;
// Every disconnect at exit together, inside the window's 2 s close bound.
constexpr int kDisconnectBoundMs = 500;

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
    m_networkPoll.setInterval(kNetworkPollMs);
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
    if (m_tracker) {
        connect(m_tracker.get(), &DeviceTracker::listingReceived, this,
                &AppDelegate::networkListingSeen);
    }
}

void AppDelegate::wifiConnectClicked()
{
    if (m_quitting || state.connectingTo)
        return;
    WifiConnectDialog dialog(userSettings().value(kLastAddressKey).toString(), blue,
                             window.get());
    if (dialog.exec() != QDialog::Accepted)
        return;
    connectOverWifi(dialog.address());
}

void AppDelegate::connectOverWifi(const QString &address)
{
    // Checked again here: nothing but a checked HOST:PORT reaches the tool.
    const CheckedAddress checked = checkNetworkAddress(address);
    if (m_quitting || state.connectingTo || checked.problem != AddressProblem::None)
        return;
    // The owner acts: the reports on screen have been read.
    state.report.reset();
    state.connection.reset();
    state.connectingTo = checked.address;
    redraw();

    m_connectStopFlag = std::make_shared<WorkStop>(m_quitting);
    m_connectBound.start(kConnectBoundMs);
    m_workers.run(
        this,
        [runner = makeRunner(m_connectStopFlag), address = checked.address,
         ownership = m_serverOwnership] {
            // Like any client, connect starts a server when none runs.
            OwnServerNoticingRunner noticing(*runner, *ownership);
            return noticing.run(AdbCommands::connectUnit(address));
        },
        [this, address = checked.address, stop = m_connectStopFlag](CommandResult result) {
            reportConnection(address, result, stop->reason() == WorkStop::Reason::Abandoned);
        });
}

void AppDelegate::reportConnection(const QString &address, const CommandResult &result,
                                   bool timedOut)
{
    m_connectBound.stop();
    m_connectStopFlag.reset();
    state.connectingTo.reset();
    if (m_quitting)
        return;
    // Stopped at the bound, the tool said nothing of its own; the server may still try.
    const ConnectOutcome outcome = timedOut ? ConnectOutcome::Unreachable
                                            : connectOutcomeOf(result.output);
    if (leavesConnection(outcome) && !m_ownConnections.contains(address))
        m_ownConnections.append(address);
    if (outcome == ConnectOutcome::Connected || outcome == ConnectOutcome::AlreadyConnected
        || outcome == ConnectOutcome::AwaitingAuthorization)
        userSettings().setValue(kLastAddressKey, address);
    state.connection = ConnectionReport{address, timedOut ? QString() : result.output, outcome};
    redraw();
    // The unit is listed now (or asks on its screen): follow it at once rather than wait for
    // the listing stream, which may be slow to say so.
    if (leavesConnection(outcome) || outcome == ConnectOutcome::AlreadyConnected) {
        if (!m_networkPoll.isActive())
            m_networkPoll.start();
        pollNetworkUnits();
    }
    emit connectionReported();
}

void AppDelegate::networkListingSeen(const QList<TrackedDevice> &listing)
{
    if (m_quitting)
        return;
    const bool networkUnitListed =
        std::any_of(listing.begin(), listing.end(),
                    [](const TrackedDevice &device) { return isNetworkSerial(device.serial); });
    if (networkUnitListed && !m_networkPoll.isActive())
        m_networkPoll.start();
    else if (!networkUnitListed)
        m_networkPoll.stop();
}

void AppDelegate::pollNetworkUnits()
{
    // One reading at a time; a reading still under way is as good as a new one.
    if (m_quitting || m_pollStopFlag)
        return;
    m_pollStopFlag = std::make_shared<WorkStop>(m_quitting);
    m_workers.run(
        this,
        [runner = makeRunner(m_pollStopFlag), ownership = m_serverOwnership] {
            OwnServerNoticingRunner noticing(*runner, *ownership);
            return noticing.run(AdbCommands::listDevices());
        },
        [this](CommandResult result) {
            m_pollStopFlag.reset();
            if (m_quitting || result.status != 0 || !result.textValid)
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
    QString address;
    for (const TrackedDevice &device : listing) {
        if (device.state == QLatin1String("offline") && m_ownConnections.contains(device.serial)) {
            address = device.serial;
            break;
        }
    }
    if (address.isEmpty())
        return;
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
            const ConnectOutcome seen = connectOutcomeOf(answer.output);
            if (seen != ConnectOutcome::AlreadyConnected) {
                if (leavesConnection(seen))
                    renew->run(AdbCommands::disconnectUnit(address));
                return false;
            }
            renew->run(AdbCommands::disconnectUnit(address));
            const CommandResult made = connectAfterDisconnect(*renew, address);
            return connectOutcomeOf(made.output) == ConnectOutcome::Connected
                   || connectOutcomeOf(made.output) == ConnectOutcome::AwaitingAuthorization;
        },
        [this](bool renewed) {
            m_reviveStopFlag.reset();
            m_reviveLookStopFlag.reset();
            if (renewed && !m_quitting)
                pollNetworkUnits();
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
}

void AppDelegate::endOwnConnections()
{
    const QStringList addresses = std::exchange(m_ownConnections, {});
    // A server of the installer's own is stopped anyway, and its connections with it.
    if (addresses.isEmpty() || m_serverOwnership->isOurs())
        return;
    // Only the installer's own connections, each by its address: a bare `adb disconnect`
    // would drop every network unit of the server, other programs' too.
    std::vector<std::unique_ptr<QProcess>> tools;
    for (const QString &address : addresses) {
        auto tool = std::make_unique<QProcess>();
        tool->setStandardInputFile(QProcess::nullDevice());
        tool->setProcessChannelMode(QProcess::MergedChannels);
        tool->start(toolPath(), AdbCommands::disconnectUnit(address), QIODevice::ReadOnly);
        tools.push_back(std::move(tool));
    }
    const QDeadlineTimer deadline(kDisconnectBoundMs);
    for (const std::unique_ptr<QProcess> &tool : tools) {
        if (tool->state() == QProcess::NotRunning)
            continue;
        if (!tool->waitForFinished(int(std::max<qint64>(1, deadline.remainingTime())))) {
            tool->kill();
            tool->waitForFinished(-1);
        }
    }
}
