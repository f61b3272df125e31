// The unit's side of adb's pairing (adbd's pairing server, as adb's pairing_connection.cpp and
// pairing_auth.cpp define it), on Android's BoringSSL: TLS 1.3 asking for the host's
// certificate and taking any; the code followed by 64 bytes of exported keying material
// ("adb-label" with its zero) as the SPAKE2 password, the unit as "bob"; HKDF-SHA256 into
// AES-128-GCM; the unit's PeerInfo (its GUID) sealed and sent before the host's is read and
// opened. Linked into headunit-sim-pairing only, which links no OpenSSL.
#pragma once

#include <string>

namespace headunit_sim::pairing {

struct PairingServed
{
    bool paired = false;
    std::string hostKeyLine;  // the host's adb public-key line, when paired
    std::string failure;      // why not, when not
};

enum class ScreenBehaviour {
    Pairs,           // the pairing dialog stays up for the whole exchange
    ClosesMidway,    // the dialog closes once the host's SPAKE2 message came: no answer
};

// Serves one connection on fd (which stays open; the caller closes it).
PairingServed servePairing(int fd, const std::string &code, const std::string &guid,
                           ScreenBehaviour behaviour);

} // namespace headunit_sim::pairing
