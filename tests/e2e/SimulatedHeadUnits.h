#pragma once

#include "launcher/RealAdbServer.h"
#include "launcher/SimulatorProcess.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <memory>

// A headunit-sim process of its own serving the units of a configuration, reached in one of two
// ways:
//  - SimulatedServer: the simulator plays the adb server on a free loopback port, and
//    ADB_SERVER_SOCKET points every adb that this process starts at it (that form of the
//    variable never starts a real adb server);
//  - RealServer: the simulator plays the units, each on a port of its own, behind a real adb
//    server of this object's own (a free port in ANDROID_ADB_SERVER_PORT, its own HOME) that has
//    been told `adb connect` for each plugged-in unit, as a car over the network.
// Everything is stopped, and waited for, when the object goes; the real server by its port.
class SimulatedHeadUnits
{
public:
    enum class Route { SimulatedServer, RealServer };

    explicit SimulatedHeadUnits(const QJsonObject &configuration,
                                Route route = Route::SimulatedServer, int timeLimitSeconds = 120);

    // A ready Li Auto head unit, the simulator's "android11" profile (its properties, screen and
    // launcher package) announcing shell_v2 and cmd, with the given enabled services and
    // accessibility off, and the translation package as what an install puts on it. extra adds
    // or replaces fields; {"profile": "android6"} and the like make it a unit of another
    // generation (with that profile's features unless extra names them).
    static QJsonObject headUnit(const QString &serial, const QString &enabledServices,
                                const QJsonObject &extra = {});
    // The "features" of a unit whose adbd is Android 11's: what it announces, less what the
    // simulator does not serve (sim/PROTOCOL.md, "Features"). Among them abb_exec, which sends
    // adb's installs down abb_exec: instead of exec:cmd.
    static QJsonObject android11();
    ~SimulatedHeadUnits();

    bool isRunning() const { return m_process.isRunning() && m_startError.isEmpty(); }
    int port() const { return m_process.port(); }
    QString startError() const { return m_startError.isEmpty() ? m_process.startError() : m_startError; }
    Route route() const { return m_route; }
    // The serial under which adb lists a configured unit: the configured one, or through the
    // real server "127.0.0.1:PORT".
    QString serialOf(const QString &configured) const;
    // RealServer: the real server's port, 0 otherwise.
    int serverPort() const { return m_server ? m_server->port() : 0; }

    // The simulator's record: every request, and each unit's settings, packages and launches.
    QJsonObject record() const { return m_process.record(); }
    QJsonObject unitRecord(const QString &serial) const { return m_process.unitRecord(serial); }
    QString secureSetting(const QString &serial, const QString &name) const;
    QStringList requestServices(const QString &serial) const
    {
        return m_process.requestServices(serial);
    }

    // Changes the simulated world while it runs ("plug HU1", "unplug HU1", "authorize HU1",
    // ...; see sim/README.md); true once the simulator has applied it. Through the real server a
    // unit plugged in for the first time is also connected to (`adb connect`), as a person
    // does with a car on the network; one the server knew is found again by the server itself.
    bool command(const QString &line, QString *error = nullptr);

private:
    bool connectUnit(const QString &serial, QString *error);

    Route m_route;
    headunit_sim::SimulatorProcess m_process;
    std::unique_ptr<headunit_sim::RealAdbServer> m_server;
    QStringList m_connected;
    QString m_startError;
};
