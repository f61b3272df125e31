#pragma once

#include "launcher/RealAdbServer.h"
#include "launcher/SimulatorProcess.h"

#include <QJsonArray>
#include <QString>

#include <memory>

namespace bench {

// count ready head units, serials HU1BENCH, HU2BENCH, ..., that accept the installer's app.
QJsonArray headUnits(int count);

// The simulated head units, and the adb server in front of them: either the simulator itself on
// a free local port, or (throughServer) a real adb server of the bench's own, on a free port and
// with its own HOME, that has connected to each unit (the simulator playing the units, each on a
// port of its own), so that the times include the server's transport to the unit as on a car.
// The adb client of this process and of its children is pointed at that server while it lives.
// No record file: rewriting it after every request would weigh on the timings.
class Simulator
{
public:
    Simulator(const QString &name, const QJsonArray &units, bool throughServer = false,
              const QString &tool = QString());
    ~Simulator();

    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    // Plugs a unit in, unplugs it ("plug HU1BENCH", "unplug HU1BENCH"), ...; returns once the
    // simulator has applied it and the new listing is on its way to every track-devices.
    // Fails the bench when the simulator refuses it.
    void command(const QString &line);

    // The simulator itself: its units' ports and pairing dialogs.
    const headunit_sim::SimulatorProcess &process() const { return m_process; }

    // The serial under which adb lists a configured unit ("127.0.0.1:PORT" through the server).
    QString serialOf(const QString &configured) const;

    // The simulator's ADB_SERVER_SOCKET value when it plays the server; empty through the real
    // server.
    QString socket;
    // The bash lines that point the script's adb at the same server.
    QString scriptEnvironment;

private:
    headunit_sim::SimulatorProcess m_process;
    std::unique_ptr<headunit_sim::RealAdbServer> m_server;
};

} // namespace bench
