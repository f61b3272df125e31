#pragma once

#include "launcher/SimulatorProcess.h"

#include <QJsonArray>
#include <QString>

namespace bench {

// count ready head units, serials HU1BENCH, HU2BENCH, ..., that accept the installer's app.
QJsonArray headUnits(int count);

// The simulated head units on a free local port; the adb client of this process and of its
// children is pointed at it while it lives. No record file: rewriting it after every request
// would weigh on the timings.
class Simulator
{
public:
    Simulator(const QString &name, const QJsonArray &units);
    ~Simulator();

    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    // Plugs a unit in, unplugs it ("plug HU1BENCH", "unplug HU1BENCH"), ...; returns once the
    // simulator has applied it and the new listing is on its way to every track-devices.
    // Fails the bench when the simulator refuses it.
    void command(const QString &line);

    QString socket;

private:
    headunit_sim::SimulatorProcess m_process;
};

} // namespace bench
