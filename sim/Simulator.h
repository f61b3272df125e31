// Everything the simulated adb server knows: the units, the log of requests,
// and the record file that mirrors both after every change.
#pragma once

#include "HeadUnit.h"

#include <QJsonArray>
#include <QList>
#include <QString>

#include <atomic>
#include <mutex>

namespace headunit_sim {

// Result of picking the device a request is meant for.
struct UnitLookup
{
    HeadUnit *unit = nullptr; // null when error is set
    QString error;            // the adb server's FAIL text
};

class Simulator
{
public:
    // Reads the units from a JSON configuration file.
    bool loadConfig(const QString &path, QString *error);
    // Accepts an already parsed configuration (used by tests as well).
    bool loadConfig(const QJsonObject &config, QString *error);

    void setRecordPath(const QString &path) { m_recordPath = path; }

    // All members below must be called with mutex() held.
    std::mutex &mutex() { return m_mutex; }

    // Units not vanished, in configuration order.
    QList<HeadUnit *> listedUnits();

    // Finds a unit by serial or transport id; "any", "usb" and "local" pick
    // the single listed unit of that kind. When requireOnline is set, units
    // that are unauthorized, offline, etc. give the server's error text.
    UnitLookup findBySerial(const QString &serial, bool requireOnline);
    UnitLookup findByTransportId(quint64 id, bool requireOnline);
    UnitLookup findAny(const QString &kind, bool requireOnline);

    // Logs one received service string; returns its index in the log.
    int logRequest(const QString &serial, const QByteArray &service);
    // Adds the FAIL text sent for a logged request.
    void logFailure(int index, const QString &message);

    // Rewrites the record file (temporary file + rename).
    void saveRecord();

    std::atomic<bool> stopRequested{false};

private:
    UnitLookup checkState(HeadUnit *unit, bool requireOnline);

    std::mutex m_mutex;
    QList<HeadUnit> m_units;
    QJsonArray m_requests;
    QString m_recordPath;
    qint64 m_startMs = 0;
};

} // namespace headunit_sim
