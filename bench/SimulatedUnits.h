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

    QString socket;

private:
    headunit_sim::SimulatorProcess m_process;
};

} // namespace bench
