// Everything the simulated adb server knows: the units, the log of requests,
// and the record file that mirrors both after every change.
#pragma once

#include "HeadUnit.h"

#include <QJsonArray>
#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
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
    // Two configured units share a serial (server mode only: in unit mode each unit is its
    // address). The record names the second "SERIAL (2)"; commands act on the first.
    bool sharedSerials() const { return m_sharedSerials; }

    // All members below must be called with mutex() held.
    std::mutex &mutex() { return m_mutex; }

    // Units plugged in (not unplugged, not vanished), in configuration order.
    QList<HeadUnit *> listedUnits();
    // The answer of host:devices (longFormat: host:devices-l), one line per listed unit.
    QByteArray deviceListing(bool longFormat);

    // Every unit of the configuration, plugged in or not, in configuration order.
    QList<HeadUnit *> allUnits();
    // A unit of the configuration, plugged in or not; null when there is none by that serial.
    HeadUnit *configuredUnit(const QString &serial);
    // The transport id for a unit being plugged in: each connection gets a new one, as with
    // a real server.
    quint64 takeTransportId() { return m_nextTransportId++; }

    // Counts a change and wakes the connections that follow the listing (host:track-devices):
    // call after anything that may have changed the units.
    void unitsChanged();
    // How many times unitsChanged() was called.
    quint64 changeCount() const { return m_changeCount; }
    // Waits until changeCount() differs from seen, at most timeoutMs; lock holds mutex().
    void waitForChange(std::unique_lock<std::mutex> &lock, quint64 seen, int timeoutMs);
    // host:kill: the connections that follow the listing end, as they do when a real server
    // exits. They compare trackingEpoch() with its value when they started.
    void endTracking();
    quint64 trackingEpoch() const { return m_trackingEpoch; }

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
    std::condition_variable m_changed;
    quint64 m_changeCount = 0;
    quint64 m_trackingEpoch = 0;
    quint64 m_nextTransportId = 1;
    QList<HeadUnit> m_units;
    QJsonArray m_requests;
    QString m_recordPath;
    qint64 m_startMs = 0;
    bool m_sharedSerials = false;
};

} // namespace headunit_sim
