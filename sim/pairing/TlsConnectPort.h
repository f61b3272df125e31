// The debugging port of a unit in «Отладка по Wi-Fi», as adbd serves it (adb's adb.cpp,
// transport.cpp, daemon/auth.cpp): the host's CNXN is answered with STLS(0x01000000, 0); after
// the host's STLS, TLS 1.3 with the unit as the server, asking for the host's certificate and
// letting in only a key paired with it (a key it does not know fails the handshake with an
// alert); then the unit's CNXN and its streams, over TLS.
//
// The services are the simulated unit's own: each connection let in is joined to the unit's
// plain adb port in headunit-sim (its CNXN handed on, then every byte both ways), so this
// program needs no copy of them. Linked against Android's BoringSSL only.
#pragma once

#include <string>

namespace headunit_sim::pairing {

// Serves the port until standard input ends. keysFile: the paired keys, adb's public-key lines
// one a line, read again for every handshake. A line "drop" on standard input ends every
// connection (the unit forgot its pairings, and adbd restarts).
int serveConnectPort(unsigned short unitPort, const std::string &keysFile);

} // namespace headunit_sim::pairing
