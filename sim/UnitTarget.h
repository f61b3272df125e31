// The device a host request names: a serial, "id:N" (a transport id), or "usb", "local" or
// "any" (the one listed device of that kind).
#pragma once

#include "Simulator.h"

#include <QString>

namespace headunit_sim {

// Call with the simulator's mutex held.
UnitLookup lookupTarget(Simulator &sim, const QString &target, bool requireOnline);

// The serial written into the request log for target: the unit's when one was found, the
// serial itself when the target names one, else empty.
QString loggedSerial(const QString &target, const UnitLookup &lookup);

} // namespace headunit_sim
