#include "UnitNetwork.h"

#include "ControlCommands.h"

#include "HeadUnit.h"
#include "Simulator.h"

#include <QCoreApplication>
#include <QStringList>

#include <mutex>

namespace headunit_sim {

UnitNetwork::UnitNetwork(Simulator &sim) : m_sim(sim) {}

UnitNetwork::~UnitNetwork()
{
    stop();
}

bool UnitNetwork::start(QString *error)
{
    QList<UnitEndpoint::Setup> setups;
    QList<std::pair<QString, QString>> wirelessCodes;
    {
        std::lock_guard lock(m_sim.mutex());
        for (HeadUnit *unit : m_sim.allUnits()) {
            UnitEndpoint::Setup s;
            s.serial = unit->serial;
            s.banner = unit->banner();
            s.port = quint16(unit->port);
            s.requireAuth = unit->state == u"unauthorized" || unit->state == u"authorizing";
            s.answerConnect = unit->state != u"offline" && unit->state != u"connecting";
            s.plugged = unit->present;
            // Whether the server may use the unit is the transport's business now; the services
            // behind a stream only need the unit to be there.
            unit->state = QStringLiteral("device");
            setups.append(s);
            if (unit->wirelessDebugging)
                wirelessCodes.append({unit->serial, unit->pairingCode});
        }
    }
    for (const UnitEndpoint::Setup &s : setups) {
        auto endpoint = std::make_shared<UnitEndpoint>(m_sim, s);
        if (!endpoint->start(error))
            return false;
        m_endpoints.append(endpoint);
    }
    // The pairing dialog is a program beside this one (WirelessDebugging.h); each unit in
    // «Отладка по Wi-Fi» starts with its dialog open.
    const QString pairingProgram =
        QCoreApplication::applicationDirPath() + QStringLiteral("/headunit-sim-pairing");
    for (const auto &[serial, code] : wirelessCodes) {
        auto wireless = std::make_shared<WirelessDebugging>(serial, pairingProgram, code);
        quint16 unitPort = 0;
        for (const auto &e : m_endpoints)
            if (e->serial() == serial)
                unitPort = e->port();
        QString why = wireless->startConnectPort(unitPort);
        if (why.isEmpty())
            why = wireless->openPairing(false);
        if (!why.isEmpty()) {
            *error = QStringLiteral("unit %1: %2").arg(serial, why);
            return false;
        }
        m_wireless.append({serial, wireless});
    }
    return true;
}

QList<std::pair<QString, QString>> UnitNetwork::pairingDialogs() const
{
    QList<std::pair<QString, QString>> result;
    for (const auto &[serial, wireless] : m_wireless)
        result.append({serial, wireless->pairingShown()});
    return result;
}

QList<std::pair<QString, QString>> UnitNetwork::wirelessAddresses() const
{
    QList<std::pair<QString, QString>> result;
    for (const auto &[serial, wireless] : m_wireless)
        result.append({serial, wireless->connectAddress()});
    return result;
}

QString UnitNetwork::applyWireless(const QString &verb, const QString &serial, QString *answer)
{
    WirelessDebugging *wireless = nullptr;
    for (const auto &[s, w] : m_wireless)
        if (s == serial)
            wireless = w.get();
    if (!wireless)
        return QStringLiteral("unit %1 is not in wireless debugging").arg(serial);
    if (verb == u"pairing-open")
        return wireless->openPairing(false);
    if (verb == u"pairing-open-dropping")
        return wireless->openPairing(true);
    if (verb == u"pairing-close") {
        wireless->closePairing();
        return {};
    }
    if (verb == u"forget-pairing") {
        wireless->forgetPairings();
        return {};
    }
    if (verb == u"paired-keys") {
        if (answer)
            *answer = QString::number(wireless->pairedKeys().size());
        return {};
    }
    // pairing-code
    const QString shown = wireless->pairingShown();
    if (shown.isEmpty())
        return QStringLiteral("the pairing dialog of %1 is closed").arg(serial);
    if (answer)
        *answer = shown;
    return {};
}

QList<std::pair<QString, quint16>> UnitNetwork::ports() const
{
    QList<std::pair<QString, quint16>> result;
    for (const auto &e : m_endpoints)
        result.append({e->serial(), e->port()});
    return result;
}

UnitEndpoint *UnitNetwork::endpoint(const QString &serial)
{
    for (const auto &e : m_endpoints)
        if (e->serial() == serial)
            return e.get();
    return nullptr;
}

QString UnitNetwork::apply(const QString &line, QString *answer)
{
    const QStringList words = line.simplified().split(u' ', Qt::SkipEmptyParts);
    const QString verb = words.value(0);
    // What happens on the unit itself, not to its connection, is the same in both roles.
    if (verb == u"ready" || verb == u"setting")
        return applyControlCommand(m_sim, line);
    static const QStringList wirelessVerbs{
        QStringLiteral("pairing-open"), QStringLiteral("pairing-open-dropping"),
        QStringLiteral("pairing-close"), QStringLiteral("pairing-code"),
        QStringLiteral("paired-keys"), QStringLiteral("forget-pairing")};
    if (wirelessVerbs.contains(verb)) {
        if (words.size() != 2)
            return QStringLiteral("usage: %1 SERIAL").arg(verb);
        return applyWireless(verb, words.at(1), answer);
    }
    static const QStringList verbs{QStringLiteral("plug"),   QStringLiteral("unplug"),
                                   QStringLiteral("authorize"), QStringLiteral("revoke"),
                                   QStringLiteral("offline"), QStringLiteral("reboot")};
    if (!verbs.contains(verb))
        return QStringLiteral("unknown command \"%1\"").arg(verb);
    const bool isReboot = verb == u"reboot";
    if (words.size() != (isReboot ? 3 : 2))
        return isReboot ? QStringLiteral("usage: reboot SERIAL MS")
                        : QStringLiteral("usage: %1 SERIAL").arg(verb);
    UnitEndpoint *unit = endpoint(words.at(1));
    if (!unit)
        return QStringLiteral("no unit %1 in the configuration").arg(words.at(1));

    QString error;
    if (verb == u"plug") {
        error = unit->plug();
    } else if (verb == u"unplug") {
        error = unit->unplug();
    } else if (verb == u"authorize") {
        error = unit->authorize();
    } else if (verb == u"revoke") {
        error = unit->revoke();
    } else if (verb == u"offline") {
        error = unit->goOffline();
    } else {
        bool ok = false;
        const int ms = words.at(2).toInt(&ok);
        if (!ok || ms < 0)
            return QStringLiteral("usage: reboot SERIAL MS");
        error = unit->reboot(ms);
    }
    if (error.isEmpty()) {
        std::lock_guard lock(m_sim.mutex());
        if (HeadUnit *h = m_sim.configuredUnit(unit->serial())) {
            if (verb == u"plug")
                h->plugIn(m_sim.takeTransportId());
            else if (verb == u"unplug")
                h->unplug();
        }
        m_sim.saveRecord();
        m_sim.unitsChanged();
    }
    return error;
}

void UnitNetwork::stop()
{
    for (const auto &e : m_endpoints)
        e->stop();
    for (const auto &w : m_wireless)
        w.second->closePairing();
}

} // namespace headunit_sim
