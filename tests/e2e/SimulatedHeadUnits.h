#pragma once

#include "launcher/SimulatorProcess.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

// A headunit-sim process of its own, on a free loopback port, serving the units of a
// configuration. While it lives, ADB_SERVER_SOCKET points every adb that this process starts
// at it (that form of the variable never starts a real adb server). It is stopped, and waited
// for, when the object goes.
class SimulatedHeadUnits
{
public:
    explicit SimulatedHeadUnits(const QJsonObject &configuration, int timeLimitSeconds = 120);

    // A ready Li Auto head unit as the simulator's configuration gives it: its properties,
    // screen, a launcher package, the given enabled services with accessibility off, and the
    // translation package as what an install puts on it. extra adds or replaces fields.
    static QJsonObject headUnit(const QString &serial, const QString &enabledServices,
                                const QJsonObject &extra = {});
    ~SimulatedHeadUnits();

    bool isRunning() const { return m_process.isRunning(); }
    int port() const { return m_process.port(); }
    QString startError() const { return m_process.startError(); }

    // The simulator's record: every request, and each unit's settings, packages and launches.
    QJsonObject record() const { return m_process.record(); }
    QJsonObject unitRecord(const QString &serial) const { return m_process.unitRecord(serial); }
    QString secureSetting(const QString &serial, const QString &name) const;
    QStringList requestServices(const QString &serial) const
    {
        return m_process.requestServices(serial);
    }

    // Changes the simulated world while it runs ("plug HU1", "unplug HU1", "authorize HU1",
    // ...; see sim/README.md); true once the simulator has applied it.
    bool command(const QString &line, QString *error = nullptr) { return m_process.command(line, error); }

private:
    headunit_sim::SimulatorProcess m_process;
};
