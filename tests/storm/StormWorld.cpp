#include "storm/StormRun.h"

#include "storm/StormUnits.h"

#include "bridge/AdbServerVersion.h"
#include "support/AppDelegateProbe.h"
#include "view/WindowTexts.h"

#include <QDeadlineTimer>

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSaveFile>
#include <QTest>

#ifdef STORM_WITH_SIMULATOR
#include <QTcpSocket>
#endif

using namespace WindowTexts;

namespace storm {

// The services a unit's list enables, empty entries left out; "null" is no list.
QStringList enabledEntries(const QString &list)
{
    const QString text = list.trimmed();
    if (text.isEmpty() || text == QStringLiteral("null"))
        return {};
    return text.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

// Applies a change of the world; false when it does not apply (a unit plugged already, ...).
bool StormRun::worldCommand(Kind kind, int unit)
{
    UnitSetup &setup = m_units[unit];
    const QString serial = kSerials.at(unit);
    const bool wasReady = readySerials().contains(serial);
    QString command;
    switch (kind) {
    case Kind::Plug:
        if (setup.plugged)
            return false;
        setup.plugged = true;
        command = QStringLiteral("plug ");
        break;
    case Kind::Unplug:
        if (!setup.plugged)
            return false;
        setup.plugged = false;
        m_offline.remove(serial);
        command = QStringLiteral("unplug ");
        break;
    case Kind::Authorize:
        if (!setup.plugged || setup.authorized || m_offline.contains(serial))
            return false;
        setup.authorized = true;
        command = QStringLiteral("authorize ");
        break;
    case Kind::Revoke:
        if (!setup.plugged || !setup.authorized || m_offline.contains(serial))
            return false;
        setup.authorized = false;
        command = QStringLiteral("revoke ");
        break;
    default:
        return false;
    }
    if (m_schedule.simulator) {
#ifdef STORM_WITH_SIMULATOR
        Blocking blocking(m_pulse);
        QString error;
        if (!m_sim->command(command + serial, &error))
            violation(QStringLiteral("the simulator refused %1%2: %3").arg(command, serial, error));
#endif
    } else {
        worldChanged();
    }
    listingMoved(serial, wasReady);
    return true;
}

// The unit goes offline as it restarts, and comes back with the accessibility switch off, as
// some units do after a restart.
//
// The unit is offline for a moment only: the listing's followers may not see it go at all (the
// tracker's client between two runs, or held), and then no scan reads it again, and the window
// keeps what it showed of it. So the owner's model keeps both: what was read before and what
// the unit holds now, and a report on it that such a reading would end may last. (The event is
// played on the report's unit when there is one, whichever unit it was drawn for.)
void StormRun::reboot(int unit)
{
    const QString serial = kSerials.at(unit);
    if (!m_units.at(unit).plugged || !m_units.at(unit).authorized)
        return;
    const bool wasReady = readySerials().contains(serial);
    const std::optional<OwnerModel::Report> reportBefore = m_model.report;
    QStringList readBefore = m_model.translationRead.value(serial);
    if (readBefore.isEmpty() && wasReady)
        readBefore = {translationOf(serial)};
    m_offline.insert(serial);
    if (m_schedule.simulator) {
#ifdef STORM_WITH_SIMULATOR
        Blocking blocking(m_pulse);
        QString error;
        if (!m_sim->command(QStringLiteral("offline ") + serial, &error))
            violation(QStringLiteral("the simulator refused offline %1: %2").arg(serial, error));
#endif
    } else {
        worldChanged();
    }
    listingMoved(serial, wasReady);
    QTest::qWait(300);
    m_offline.remove(serial);
    if (m_schedule.simulator) {
#ifdef STORM_WITH_SIMULATOR
        Blocking blocking(m_pulse);
        QString error;
        if (!m_sim->command(QStringLiteral("setting %1 secure accessibility_enabled 0").arg(serial), &error)
            || !m_sim->command(QStringLiteral("state %1 device").arg(serial), &error))
            violation(QStringLiteral("the simulator refused the restart of %1: %2").arg(serial, error));
#endif
    } else {
        writeUnitFile(serial, "switch", QStringLiteral("0\n"));
        worldChanged();
    }
    listingMoved(serial, false);
    if (reportBefore && reportBefore->serial == serial && !m_model.report) {
        m_model.report = reportBefore;
        m_model.reportMayHaveEnded = true;
    }
    if (!readBefore.isEmpty()) {
        QStringList &read = m_model.translationRead[serial];
        if (read.isEmpty())
            read = {translationOf(serial)};
        for (const QString &text : std::as_const(readBefore)) {
            if (!read.contains(text))
                read.append(text);
        }
    }
}

// Another program stops the server and starts it again: the listing's followers lose their
// connection and find the same units again.
void StormRun::restartServer()
{
    if (m_schedule.realServer) {
        (void)ownAdb(QStringLiteral("kill-server"));
        // Only the client that prints this line started the server; when ours does not, the
        // installer's started it in between.
        m_serverOwner = ownAdb(QStringLiteral("start-server")).contains(QStringLiteral("daemon started successfully"))
                            ? ServerOwner::Other
                            : ServerOwner::Installer;
        m_otherConnections.clear();
        watchOtherServer();
        m_model.disturbed = true;
        m_model.listingDisturbed = true;
        return;
    }
    if (m_schedule.simulator) {
        (void)ownAdb(QStringLiteral("kill-server"));
        (void)ownAdb(QStringLiteral("start-server"));
        m_model.disturbed = true;
        m_model.listingDisturbed = true;
        return;
    }
    m_serverDown = true;
    writeTrackFile();
    QTest::qWait(200);
    m_serverDown = false;
    writeTrackFile();
}

// Another program restarts the server as an IDE's "restart adb" does: its kill-server, then its
// start-server at once. That start is the other program's own: a client of the installer's
// that started a server in between (the tracker's, the network reading's) would leave it
// failing ("Address already in use"), without a server of its own, and the installer would
// stop the one left when it closes. So its start-server must say that it started the server,
// and that server is the other program's, to outlive the installer.
void StormRun::otherRestartsServer()
{
    if (!m_schedule.realServer)
        return;
#ifdef STORM_WITH_SIMULATOR
    m_otherServerWatch.reset();
#endif
    (void)ownAdb(QStringLiteral("kill-server"));
    {
        // kill-server returns once the server has answered; the server closes its port a moment
        // later, and a client that meets it in between is reset ("protocol fault"). The other
        // program starts its server once the port is free, as one that waits for it does.
        Blocking blocking(m_pulse);
        QDeadlineTimer portFree(3000);
        while (serverListening() && !portFree.hasExpired())
            QThread::msleep(5);
    }
    const QString said = ownAdb(QStringLiteral("start-server"));
    if (!said.contains(QStringLiteral("daemon started successfully")))
        violation(QStringLiteral("another program's start-server right after its kill-server did not start the server "
                                 "(\"%1\"): a client of the installer's started one in between")
                      .arg(said.trimmed().split(QLatin1Char('\n')).value(0)));
    m_otherConnections.clear();
    m_model.disturbed = true;
    m_model.listingDisturbed = true;
    if (m_schedule.realServer) {
        m_serverOwner = ServerOwner::Other;
        watchOtherServer();
    }
}

QStringList StormRun::readySerials() const
{
    QStringList ready;
    for (int i = 0; i < kSerials.size(); ++i) {
        if (m_units.at(i).plugged && m_units.at(i).authorized && !m_offline.contains(kSerials.at(i)))
            ready.append(kSerials.at(i));
    }
    return ready;
}

QStringList StormRun::listedSerials() const
{
    QStringList listed;
    for (int i = 0; i < kSerials.size(); ++i) {
        if (m_units.at(i).plugged)
            listed.append(kSerials.at(i));
    }
    return listed;
}

bool StormRun::anyUnauthorized() const
{
    for (int i = 0; i < kSerials.size(); ++i) {
        if (m_units.at(i).plugged && !m_units.at(i).authorized && !m_offline.contains(kSerials.at(i)))
            return true;
    }
    return false;
}

QString StormRun::unitFile(const QString &serial, const char *what) const
{
    return m_fixture->filePath(QStringLiteral("world-%1-%2").arg(serial, QString::fromLatin1(what)));
}

QString StormRun::readUnitFile(const QString &serial, const char *what) const
{
    QFile file(unitFile(serial, what));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void StormRun::writeUnitFile(const QString &serial, const char *what, const QString &text) const
{
    QSaveFile file(unitFile(serial, what));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text.toUtf8());
        file.commit();
    }
}

// The name the simulator keeps a unit's record under: a network unit's serial on the server is
// its address, and its record is kept under the unit's own name.
QString StormRun::recordName(const QString &serial) const
{
    for (int i = 0; i < kSerials.size() && m_schedule.network; ++i) {
        if (addressOf(i) == serial)
            return kSerials.at(i);
    }
    return serial;
}

// A secure setting of the unit: the simulator's record, or the stand-in's file that holds it.
QString StormRun::secureSettingOf(const QString &serial, const QString &name, const char *file) const
{
#ifdef STORM_WITH_SIMULATOR
    if (m_sim)
        return m_sim->secureSetting(serial, name);
    if (m_networkUnits)
        return m_networkUnits->unitRecord(recordName(serial)).value("settings").toObject().value("secure").toObject()
            .value(name).toString();
#else
    (void)name;
#endif
    return readUnitFile(serial, file).trimmed();
}

QString StormRun::servicesOf(const QString &serial) const
{
    return secureSettingOf(serial, QStringLiteral("enabled_accessibility_services"), "services");
}

QString StormRun::switchOf(const QString &serial) const
{
    return secureSettingOf(serial, QStringLiteral("accessibility_enabled"), "switch");
}

bool StormRun::installedOn(const QString &serial) const
{
#ifdef STORM_WITH_SIMULATOR
    if (m_sim || m_networkUnits) {
        const QJsonValue packages = (m_sim ? m_sim->unitRecord(serial) : m_networkUnits->unitRecord(recordName(serial))).value("packages");
        return packages.isObject() ? packages.toObject().contains(kPackage)
                                   : packages.toArray().contains(QJsonValue(kPackage));
    }
#endif
    return !readUnitFile(serial, "package").trimmed().isEmpty();
}

bool StormRun::activeOn(const QString &serial) const
{
    return enabledEntries(servicesOf(serial)).contains(kService) && switchOf(serial) == QStringLiteral("1");
}

// The "Перевод" row for what the unit holds.
QString StormRun::translationOf(const QString &serial) const
{
    if (activeOn(serial))
        return kInstalledAndActive;
    return installedOn(serial) ? kInstalledInactive : kNotInstalled;
}

// Whether an adb server answers on the real server's port.
bool StormRun::serverListening() const
{
#ifdef STORM_WITH_SIMULATOR
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    return socket.waitForConnected(1000);
#else
    return false;
#endif
}

QString StormRun::ownAdb(const QStringList &arguments, QString *out)
{
    Blocking blocking(m_pulse);
    QProcess tool;
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.start(QStringLiteral(BUILD_RESOURCE_DIR "/adb"), arguments);
    if (!tool.waitForFinished(15000))
        tool.kill();
    tool.waitForFinished(-1);
    if (out)
        *out = QString::fromLocal8Bit(tool.readAllStandardOutput());
    return QString::fromLocal8Bit(tool.readAllStandardError());
}

// ---- the Wi-Fi road ---------------------------------------------------------------------------

// The address a network unit answers at, which is also its serial on the server.
QString StormRun::addressOf(int unit) const
{
#ifdef STORM_WITH_SIMULATOR
    if (m_networkUnits)
        return m_networkUnits->unitAddress(kSerials.at(unit));
#endif
    (void)unit;
    return {};
}

// The unit's link drops ("unplug": its connection ends and its port stops answering) or
// returns ("plug").
bool StormRun::networkCommand(const QString &verb, int unit)
{
#ifdef STORM_WITH_SIMULATOR
    UnitSetup &setup = m_units[unit];
    const bool up = verb == QStringLiteral("plug");
    if (!m_networkUnits || setup.plugged == up)
        return false;
    setup.plugged = up;
    Blocking blocking(m_pulse);
    QString error;
    if (!m_networkUnits->command(verb + QLatin1Char(' ') + kSerials.at(unit), &error))
        violation(QStringLiteral("the simulator refused %1 %2: %3").arg(verb, kSerials.at(unit), error));
    return true;
#else
    (void)verb;
    (void)unit;
    return false;
#endif
}

// Another program connects the unit on the server that runs; with none running its client
// starts one, which is then that program's. A connection it made on its own server is its own.
void StormRun::otherConnects(int unit)
{
    const QString address = addressOf(unit);
    QString out;
    const QString err = ownAdb({QStringLiteral("connect"), address}, &out);
    if (err.contains(QStringLiteral("daemon started successfully"))) {
        m_serverOwner = ServerOwner::Other;
        m_otherConnections.clear();
        watchOtherServer();
    }
    if (m_serverOwner == ServerOwner::Other && out.startsWith(QStringLiteral("connected to "))
        && !m_otherConnections.contains(address))
        m_otherConnections.append(address);
}

// The owner's "Подключить" with the unit's address, and its outcome awaited.
void StormRun::ownerConnects(int unit)
{
    AppDelegateProbe probe(*m_delegate);
    if (probe.state().connectingTo)
        return;
    const bool serverBefore = serverListening();
    QSignalSpy reported(m_delegate.get(), &AppDelegate::connectionReported);
    m_delegate->connectOverWifi(addressOf(unit));
    if (!reported.wait(30000))
        violation(QStringLiteral("the connect to %1 reported nothing within 30 s").arg(addressOf(unit)));
    // A server that the connect brought up was started by the installer.
    if (!serverBefore && serverListening() && m_serverOwner == ServerOwner::None)
        m_serverOwner = ServerOwner::Installer;
}

// Opens a connection to the server on the port when another program's runs there: it ends
// only when that server goes.
void StormRun::watchOtherServer()
{
#ifdef STORM_WITH_SIMULATOR
    m_otherServerWatch.reset();
    if (m_serverOwner != ServerOwner::Other)
        return;
    Blocking blocking(m_pulse);
    m_otherServerWatch = std::make_unique<QTcpSocket>();
    m_otherServerWatch->connectToHost(QHostAddress::LocalHost, m_port);
    if (!m_otherServerWatch->waitForConnected(2000)) {
        violation(QStringLiteral("another program's server on port %1 could not be watched").arg(m_port));
        m_otherServerWatch.reset();
        return;
    }
    m_otherServerWatch->write(hostRequest("host:track-devices"));
    m_otherServerWatch->flush();
#endif
}

// The server's own listing, asked over its socket (a client would start a server): the
// serials it lists, whatever their state. Empty when no server answers.
QStringList StormRun::serverListing() const
{
    QStringList serials;
#ifdef STORM_WITH_SIMULATOR
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    if (!socket.waitForConnected(2000))
        return serials;
    socket.write(hostRequest("host:devices"));
    QByteArray reply;
    QDeadlineTimer deadline(3000);
    while (socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))) || socket.bytesAvailable()) {
        reply += socket.readAll();
        if (reply.size() >= 8 && reply.startsWith("OKAY")) {
            const int length = reply.mid(4, 4).toInt(nullptr, 16);
            if (reply.size() >= 8 + length)
                break;
        }
        if (deadline.hasExpired() || socket.state() != QAbstractSocket::ConnectedState)
            break;
    }
    for (const QByteArray &line : reply.mid(8).split('\n')) {
        const QByteArray serial = line.split('\t').value(0).trimmed();
        if (!serial.isEmpty())
            serials.append(QString::fromUtf8(serial));
    }
#endif
    return serials;
}

void StormRun::restoreEnvironment()
{
    if (!m_schedule.realServer)
        return;
    if (m_savedSocket)
        qputenv("ADB_SERVER_SOCKET", *m_savedSocket);
    if (m_savedPort)
        qputenv("ANDROID_ADB_SERVER_PORT", *m_savedPort);
    else
        qunsetenv("ANDROID_ADB_SERVER_PORT");
}

// The simulator's own word on its units, for a report.
QString StormRun::simulatorUnits() const
{
    QString text;
#ifdef STORM_WITH_SIMULATOR
    if (m_sim) {
        for (const QString &serial : kSerials) {
            const QJsonObject unit = m_sim->unitRecord(serial);
            (void)0;
            text += QStringLiteral("; simulator: %1 %2 %3").arg(serial, unit.value("present").toBool() ? "present" : "absent",
                                                             unit.value("state").toString());
        }
        if (qEnvironmentVariableIsSet("STORM_SHOW_CALLS")) {
            const QJsonArray requests = m_sim->record().value("requests").toArray();
            for (qsizetype i = std::max<qsizetype>(0, requests.size() - 40); i < requests.size(); ++i)
                text += QStringLiteral("\n      ") + QString::fromUtf8(QJsonDocument(requests.at(i).toObject()).toJson(QJsonDocument::Compact));
        }
    }
#endif
    return text;
}

} // namespace storm
