#include "Simulator.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <chrono>

namespace headunit_sim {

bool Simulator::loadConfig(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read ") + path + QStringLiteral(": ") + f.errorString();
        return false;
    }
    QJsonParseError pe;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &pe);
    if (!doc.isObject()) {
        *error = path + QStringLiteral(": not a JSON object: ") + pe.errorString();
        return false;
    }
    return loadConfig(doc.object(), error);
}

bool Simulator::loadConfig(const QJsonObject &config, QString *error)
{
    const QJsonValue units = config.value(QStringLiteral("units"));
    if (!units.isArray()) {
        *error = QStringLiteral("the configuration needs a \"units\" array");
        return false;
    }
    QList<HeadUnit> loaded;
    m_nextTransportId = 1;
    m_sharedSerials = false;
    for (const QJsonValue &v : units.toArray()) {
        HeadUnit u;
        if (!HeadUnit::fromJson(v.toObject(), &u, error))
            return false;
        // Two units of one serial are what reference-board firmwares make (0123456789ABCDEF):
        // allowed when the second one says it shares it on purpose.
        for (const HeadUnit &other : loaded) {
            if (other.serial == u.serial && !v.toObject().value(QStringLiteral("shares_serial")).toBool()) {
                *error = QStringLiteral("duplicate serial ") + u.serial
                    + QStringLiteral(" (a unit that shares it on purpose says \"shares_serial\": true)");
                return false;
            }
            if (other.serial == u.serial)
                m_sharedSerials = true;
        }
        if (u.present)
            u.plugIn(takeTransportId());
        loaded << u;
    }
    m_units = loaded;
    m_startMs = QDateTime::currentMSecsSinceEpoch();
    return true;
}

QList<HeadUnit *> Simulator::listedUnits()
{
    QList<HeadUnit *> result;
    for (HeadUnit &u : m_units)
        if (u.present)
            result << &u;
    return result;
}

QByteArray Simulator::deviceListing(bool longFormat)
{
    QByteArray out;
    for (HeadUnit *u : listedUnits()) {
        QString line;
        if (!longFormat) {
            line = u->serial + u'\t' + u->state;
        } else {
            line = QStringLiteral("%1 %2 usb:1-1").arg(u->serial, -22).arg(u->state);
            if (u->isOnline()) {
                if (!u->productName().isEmpty())
                    line += QStringLiteral(" product:") + u->productName();
                if (!u->modelName().isEmpty())
                    line += QStringLiteral(" model:") + u->modelName();
                if (!u->deviceName().isEmpty())
                    line += QStringLiteral(" device:") + u->deviceName();
            }
            line += QStringLiteral(" transport_id:%1").arg(u->transportId);
        }
        out += line.toUtf8() + '\n';
    }
    return out;
}

QList<HeadUnit *> Simulator::allUnits()
{
    QList<HeadUnit *> result;
    for (HeadUnit &u : m_units)
        result << &u;
    return result;
}

HeadUnit *Simulator::configuredUnit(const QString &serial)
{
    for (HeadUnit &u : m_units)
        if (u.serial == serial)
            return &u;
    return nullptr;
}

void Simulator::unitsChanged()
{
    ++m_changeCount;
    m_changed.notify_all();
}

void Simulator::waitForChange(std::unique_lock<std::mutex> &lock, quint64 seen, int timeoutMs)
{
    m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                       [&] { return m_changeCount != seen; });
}

void Simulator::endTracking()
{
    ++m_trackingEpoch;
    unitsChanged();
}

UnitLookup Simulator::checkState(HeadUnit *unit, bool requireOnline)
{
    UnitLookup r;
    if (!requireOnline || unit->isOnline()) {
        r.unit = unit;
        return r;
    }
    if (unit->state == u"unauthorized")
        r.error = QStringLiteral(
            "device unauthorized.\n"
            "This adb server's $ADB_VENDOR_KEYS is not set\n"
            "Try 'adb kill-server' if that seems wrong.\n"
            "Otherwise check for a confirmation dialog on your device.");
    else if (unit->state == u"authorizing")
        r.error = QStringLiteral("device still authorizing");
    else if (unit->state == u"connecting")
        r.error = QStringLiteral("device still connecting");
    else
        r.error = QStringLiteral("device offline");
    return r;
}

UnitLookup Simulator::findBySerial(const QString &serial, bool requireOnline)
{
    HeadUnit *found = nullptr;
    for (HeadUnit *u : listedUnits()) {
        if (u->serial != serial)
            continue;
        if (found) {
            // The server cannot tell two transports of one serial apart
            // (acquire_one_transport), whatever their states.
            UnitLookup r;
            r.error = QStringLiteral("more than one device");
            return r;
        }
        found = u;
    }
    if (found)
        return checkState(found, requireOnline);
    UnitLookup r;
    r.error = QStringLiteral("device '") + serial + QStringLiteral("' not found");
    return r;
}

UnitLookup Simulator::findByTransportId(quint64 id, bool requireOnline)
{
    for (HeadUnit *u : listedUnits())
        if (u->transportId == id)
            return checkState(u, requireOnline);
    UnitLookup r;
    r.error = QStringLiteral("no device with transport id '%1'").arg(id);
    return r;
}

UnitLookup Simulator::findAny(const QString &kind, bool requireOnline)
{
    UnitLookup r;
    // Every simulated unit looks like a USB device; none is an emulator.
    if (kind == u"local") {
        r.error = QStringLiteral("no emulators found");
        return r;
    }
    const QList<HeadUnit *> units = listedUnits();
    const bool usb = kind == u"usb";
    if (units.isEmpty()) {
        r.error = usb ? QStringLiteral("no devices found")
                      : QStringLiteral("no devices/emulators found");
        return r;
    }
    if (units.size() > 1) {
        r.error = usb ? QStringLiteral("more than one device")
                      : QStringLiteral("more than one device/emulator");
        return r;
    }
    return checkState(units.first(), requireOnline);
}

int Simulator::logRequest(const QString &serial, const QByteArray &service)
{
    QJsonObject e;
    e.insert(QStringLiteral("serial"), serial);
    e.insert(QStringLiteral("service"), QString::fromUtf8(service));
    e.insert(QStringLiteral("ms"), double(QDateTime::currentMSecsSinceEpoch() - m_startMs));
    m_requests.append(e);
    return int(m_requests.size()) - 1;
}

void Simulator::logFailure(int index, const QString &message)
{
    if (index < 0 || index >= m_requests.size())
        return;
    QJsonObject e = m_requests.at(index).toObject();
    e.insert(QStringLiteral("fail"), message);
    m_requests.replace(index, e);
}

void Simulator::saveRecord()
{
    if (m_recordPath.isEmpty())
        return;
    QJsonObject units;
    for (const HeadUnit &u : m_units)
        units.insert(units.contains(u.serial) ? u.serial + QStringLiteral(" (2)") : u.serial,
                     u.toRecordJson());
    QJsonObject root;
    root.insert(QStringLiteral("requests"), m_requests);
    root.insert(QStringLiteral("units"), units);

    // QSaveFile writes next to the target and renames on commit, so a reader
    // sees either the previous or the new complete file.
    QSaveFile f(m_recordPath);
    if (!f.open(QIODevice::WriteOnly)) {
        qWarning("headunit-sim: cannot write %s", qPrintable(m_recordPath));
        return;
    }
    f.write(QJsonDocument(root).toJson(QJsonDocument::Indented));
    if (!f.commit())
        qWarning("headunit-sim: cannot commit %s", qPrintable(m_recordPath));
}

} // namespace headunit_sim
