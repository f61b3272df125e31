#include "app/AppDelegate.h"

#include "app/AdbServerProbe.h"
#include "app/DeviceTracker.h"
#include "app/LinkProcess.h"
#include "bridge/AdbCommands.h"
#include "bridge/AdbProcessRunner.h"
#include "bridge/LinkStateLine.h"
#include "bridge/UnitLinksRunner.h"
#include "view/NetworkTexts.h"
#include "view/PairingEntryView.h"
#include "view/PairingTexts.h"

#include <QFileInfo>
#include <QSettings>
#include <QThread>

#include <utility>

namespace {

const QString kHelperFileName = QStringLiteral("pelmar-pair");
// The units the installer paired and linked with, kept per user beside the last address that
// connected: each is linked again at every start, without a code (the key stays the
// installer's, and the unit keeps it until the owner cancels the pairing on it).
const QString kLinkedUnitsKey = QStringLiteral("wifi/linkedUnits");
// Pairing is one TLS exchange with the unit; one that does not answer is stopped after this,
// and taken as unreachable.
constexpr int kPairingBoundMs = 20000;
// How long the look of a link's tracker may take on the main thread: the helper is on the
// loopback.
constexpr int kLinkLookBoundMs = 250;

QSettings userSettings()
{
    return QSettings(QStringLiteral("Pelmar"), QStringLiteral("Pelmar Didiroruv Installer"));
}

AdbServerAddress linkServerAddress(int port)
{
    return {QStringLiteral("127.0.0.1"), quint16(port)};
}

} // namespace

QString AppDelegate::helperPath() const
{
    return resourcePath(kHelperFileName);
}

void AppDelegate::pairAndLink(const PairingEntryView &given)
{
    // Checked again here: nothing unchecked reaches the helper, and a malformed code is never
    // sent.
    const PairingEntryView entry =
        pairingEntryViewOf(given.pairingAddress, given.code, given.unitAddress);
    if (m_quitting || state.connectingTo || m_pairingStopFlag || !entry.passed())
        return;
    // The owner acts: the reports on screen have been read.
    state.report.reset();
    state.removal.reset();
    state.connection.reset();
    state.notice = NetworkTexts::kPairingLog.arg(entry.pairingAddress);
    state.connectingTo = entry.unitAddress;
    redraw();

    m_pairingStopFlag = std::make_shared<WorkStop>(m_quitting);
    m_pairingBound.setSingleShot(true);
    m_pairingBound.disconnect(this);
    connect(&m_pairingBound, &QTimer::timeout, this, [this] {
        if (m_pairingStopFlag)
            m_pairingStopFlag->abandon();
    });
    m_pairingBound.start(kPairingBoundMs);
    m_workers.run(
        this,
        [helper = std::make_shared<AdbProcessRunner>(helperPath(), m_pairingStopFlag),
         key = installerAdbKeyPath(), entry] {
            return pairWithCode(*helper, key, entry.pairingAddress, entry.code);
        },
        [this, unitAddress = entry.unitAddress, stop = m_pairingStopFlag](PairingReport report) {
            reportPairing(unitAddress, report, stop->reason() == WorkStop::Reason::Abandoned);
        });
}

void AppDelegate::reportPairing(const QString &unitAddress, const PairingReport &report,
                                bool timedOut)
{
    m_pairingBound.stop();
    m_pairingStopFlag.reset();
    state.connectingTo.reset();
    if (m_quitting)
        return;
    // Stopped at the bound, the helper said nothing of its own.
    const PairingOutcome outcome = timedOut ? PairingOutcome::Unreachable : report.outcome;
    if (outcome != PairingOutcome::Paired) {
        state.notice = PairingTexts::explain(outcome);
        redraw();
        emit pairingReported();
        return;
    }
    state.notice = PairingTexts::kPaired + QStringLiteral("\n\n")
                   + NetworkTexts::kLinkingLog.arg(unitAddress);
    redraw();
    startLink(unitAddress, true);
    emit pairingReported();
}

void AppDelegate::relinkRemembered()
{
    for (const QString &address : userSettings().value(kLinkedUnitsKey).toStringList()) {
        // Only addresses that pass the check ever reach the helper.
        const CheckedAddress checked = checkNetworkAddress(address);
        if (checked.problem == AddressProblem::None)
            startLink(checked.address, false);
    }
}

void AppDelegate::startLink(const QString &address, bool ownersAct)
{
    if (m_quitting || !QFileInfo(helperPath()).isExecutable())
        return;
    auto found = m_links.find(address);
    if (found != m_links.end()) {
        // Paired anew with a unit linked already: the helper tries again by itself every
        // 500 ms, with the key the unit now knows again.
        found->second.shown = found->second.shown || ownersAct;
        return;
    }
    LinkedUnit &unit = m_links[address];
    unit.shown = ownersAct;
    unit.link = std::make_unique<LinkProcess>(
        helperPath(), linkArguments(installerAdbKeyPath(), kCarriedClientVersion, address),
        address);
    LinkProcess *link = unit.link.get();
    connect(link, &LinkProcess::portKnown, this,
            [this, address](int port) { linkPortKnown(address, port); });
    connect(link, &LinkProcess::ended, this, [this, address] { linkPortGone(address); });
    connect(link, &LinkProcess::linked, this, [this, address] { linkSaid(address, std::nullopt); });
    connect(link, &LinkProcess::down, this,
            [this, address](LinkOutcome why) { linkSaid(address, why); });
    link->start();
}

void AppDelegate::linkPortKnown(const QString &address, int port)
{
    auto found = m_links.find(address);
    if (m_quitting || found == m_links.end())
        return;
    LinkedUnit &unit = found->second;
    unit.port = port;
    // What is known of the link's server is its own: the main server's ownership, watch and
    // following never see it.
    // Its watches' notifiers live on this thread: the last gate to let it go may be a worker's,
    // so it is deleted here.
    unit.servers = std::shared_ptr<ServerOwnership>(
        new ServerOwnership(linkServerAddress(port)), [](ServerOwnership *servers) {
            if (servers->thread() == QThread::currentThread())
                delete servers;
            else
                servers->deleteLater();
        });
    unit.tracker = std::make_unique<DeviceTracker>(
        toolPath(),
        [this, address](QObject *owner) { return linkFollowingProcess(address, owner); });
    connect(unit.tracker.get(), &DeviceTracker::listingReceived, this,
            [this, address](const QList<TrackedDevice> &listing) {
                auto linked = m_links.find(address);
                if (linked == m_links.end())
                    return;
                linked->second.listing = listing;
                followMergedListing();
            });
    unit.tracker->start();
}

void AppDelegate::linkPortGone(const QString &address)
{
    auto found = m_links.find(address);
    if (found == m_links.end())
        return;
    LinkedUnit &unit = found->second;
    if (unit.tracker)
        unit.tracker->stop();
    unit.tracker.reset();
    unit.servers.reset();
    unit.port = 0;
    const bool listed = !unit.listing.isEmpty();
    unit.listing.clear();
    // The helper went (it crashed): its unit is gone with it until it is started again.
    if (listed && !m_quitting)
        followMergedListing();
}

void AppDelegate::linkSaid(const QString &address, std::optional<LinkOutcome> down)
{
    auto found = m_links.find(address);
    if (m_quitting || found == m_links.end())
        return;
    LinkedUnit &unit = found->second;
    if (!down) {
        // The unit let the key in: remembered, so that the next start links it again.
        QStringList remembered = userSettings().value(kLinkedUnitsKey).toStringList();
        if (!remembered.contains(address)) {
            remembered.append(address);
            userSettings().setValue(kLinkedUnitsKey, remembered);
        }
        unit.shown = true;
        state.notice = NetworkTexts::kLinkedLog.arg(address);
    } else {
        if (!unit.shown && *down != LinkOutcome::NotPaired)
            return;
        state.notice = NetworkTexts::kLinkDownLog.arg(address, PairingTexts::explain(*down));
    }
    // Not over a road's own report: the owner reads that first.
    if (!state.report && !state.removal)
        redraw();
    emit linkStateReported();
}

void AppDelegate::endLinks()
{
    // Every helper is told at once (its standard input closed), then each is waited for.
    for (auto &[address, unit] : m_links) {
        if (unit.tracker)
            unit.tracker->stop();
    }
    for (auto &[address, unit] : m_links)
        unit.link->end();
    m_links.clear();
}

std::shared_ptr<CommandRunner> AppDelegate::roadRunner(std::shared_ptr<AdbGate> main,
                                                       const WorkStopFlag &stopFlag) const
{
    QList<UnitLinksRunner::Link> links;
    for (const auto &[address, unit] : m_links) {
        if (!unit.port || !unit.servers)
            continue;
        const AdbServerAddress server = linkServerAddress(unit.port);
        auto tool = std::make_unique<AdbProcessRunner>(toolPath(), stopFlag);
        // The client is pointed at the link and can start no server: the link answers the
        // carried client's version, so the gate lets it talk to it.
        tool->setServerSocket(serverSocketStartingNothing(server));
        links.append({address, std::make_shared<AdbGate>(std::move(tool), unit.servers, stopFlag,
                                                         AdbGate::socketProbe(server),
                                                         AdbGate::ServerStart::Never)});
    }
    return std::make_shared<UnitLinksRunner>(std::move(main), std::move(links));
}

QProcess *AppDelegate::linkFollowingProcess(const QString &address, QObject *parent)
{
    auto found = m_links.find(address);
    if (found == m_links.end() || !found->second.port || !found->second.servers)
        return nullptr;
    const AdbServerAddress server = linkServerAddress(found->second.port);
    AdbGate gate(std::make_unique<AdbProcessRunner>(toolPath(), WorkStopFlag()),
                 found->second.servers, WorkStopFlag(),
                 AdbGate::socketProbe(server, kLinkLookBoundMs), AdbGate::ServerStart::Never);
    gate.followAt(server);
    return gate.followingProcess(toolPath(), AdbCommands::trackDevices(), parent);
}

void AppDelegate::mainListingArrived(const QList<TrackedDevice> &listing)
{
    m_mainListing = listing;
    followMergedListing();
}

void AppDelegate::followMergedListing()
{
    QList<LinkListing> links;
    for (const auto &[address, unit] : m_links)
        links.append({address, unit.listing});
    const QList<TrackedDevice> merged = listingWithLinks(m_mainListing, links);
    listingReceived(merged);
    networkListingSeen(merged);
}
