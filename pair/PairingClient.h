#pragma once

// The host side of adb's pairing protocol (adb's pairing_connection and pairing_auth), over a
// socket already connected to the unit's pairing port:
//   1. TLS 1.3, both sides with a self-signed certificate, any peer certificate accepted;
//   2. the password: the code's bytes followed by 64 bytes of the TLS connection's exported
//      keying material (label "adb-label" with its terminating zero, ten bytes, no context);
//   3. SPAKE2 over Curve25519 (BoringSSL's SPAKE2_*), the host as "alice" named
//      "adb pair client\0", the unit as "bob" named "adb pair server\0", each message in a
//      packet: version 1, type 0 (SPAKE2_MSG), payload size (4 bytes, big-endian), payload;
//   4. the 64-byte SPAKE2 key through HKDF-SHA256 (no salt, info
//      "adb pairing_auth aes-128-gcm key" without terminator) into an AES-128-GCM key; each
//      side's nth message sealed with the 12-byte nonce holding n (8 bytes little-endian);
//   5. each side sends its sealed 8192-byte PeerInfo (type byte, then zero-padded data) in a
//      packet of type 1 (PEER_INFO): the host's is type 0, adb's public-key line; the unit's
//      type 1, its GUID. Both write before they read; a unit that opens ours keeps our key.
// Linked against Android's BoringSSL only.

#include "PairingOutcomeWord.h"

#include <openssl/evp.h>

#include <string>

namespace pelmar::pair {

struct PairingAttempt
{
    PairingResult result = PairingResult::Dropped;
    std::string unitGuid;  // when Paired
    std::string detail;    // what went wrong, for the log
};

PairingAttempt pairOverSocket(int socket, const std::string &code, EVP_PKEY *key,
                              const std::string &certificatePem,
                              const std::string &publicKeyLine);

// Whether code is six ASCII digits, the form units show; anything else is never sent.
bool isPairingCode(const std::string &code);

}  // namespace pelmar::pair
