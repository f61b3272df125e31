// Commands that change the simulated units while the simulator runs, as a test or a person at
// the terminal gives them (main.cpp reads them from standard input with --commands):
//
//   plug SERIAL [STATE]   plug in a configured unit that is not plugged in (one configured
//                         with "plugged": false, unplugged, or vanished), in STATE or its
//                         present state; it gets a new transport id
//   unplug SERIAL         unplug a unit
//   authorize SERIAL      the unit's user accepted the computer's key: state "device"
//   revoke SERIAL         back to "unauthorized"
//   offline SERIAL        state "offline"
//   state SERIAL STATE    any state: device, unauthorized, offline, authorizing, connecting
//
// A change shows at once in host:devices and every per-device request, and is sent to every
// connection that follows the listing (host:track-devices).
#pragma once

#include <QString>

namespace headunit_sim {

class Simulator;

// Applies one command line; answers why it was refused, or an empty text when it was applied.
// Takes the simulator's lock, rewrites the record and wakes the connections that follow the
// listing.
QString applyControlCommand(Simulator &sim, const QString &line);

} // namespace headunit_sim
