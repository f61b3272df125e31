#pragma once

// The host side of adb's transport to a unit in «Отладка по Wi-Fi», over a socket already
// connected to the unit's debugging port (adb's transport.cpp, adb.cpp, tls/):
//   host  CNXN(0x01000001, max payload, "host::features=...")
//   unit  STLS(0x01000000, 0)        the unit speaks TLS only
//   host  STLS(0x01000000, 0)
//   TLS 1.3, the unit the server, the host's certificate over its adb key: the unit lets in
//   only keys paired with it, and otherwise fails the handshake
//   unit  CNXN(0x01000001, max payload, "device::...") over TLS
// then streams: OPEN(local id, 0, "service\0") → OKAY(remote id, local id), WRTE both ways,
// each acknowledged with OKAY, CLSE from either side answered with CLSE.
// Messages: six little-endian 32-bit words (command, arg0, arg1, payload length, checksum,
// command ^ 0xffffffff), then the payload.
// Linked against Android's BoringSSL only.

#include "LinkOutcomeWord.h"

#include <openssl/evp.h>

#include <string>

namespace pelmar::pair {

struct LinkRun
{
    LinkResult result = LinkResult::Dropped;
    std::string banner;  // the unit's CNXN payload, once let in
    std::string output;  // what the stream carried
    std::string detail;  // what went wrong, for the log
};

// Runs one service ("shell:getprop ro.product.model") to its end on the unit.
LinkRun runServiceOverTls(int socket, const std::string &service, EVP_PKEY *key,
                          const std::string &certificatePem);

}  // namespace pelmar::pair
