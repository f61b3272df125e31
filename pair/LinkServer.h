#pragma once

// The `link` mode of pelmar-pair: an adb server for exactly one unit in «Отладка по Wi-Fi»,
// reached over the one TLS link this process holds to it (UnitLink.h). The carried adb client
// talks to it as to its own server (ADB_SERVER_SOCKET=tcp:127.0.0.1:PORT): host requests are
// answered here (ClientRequest.h), each request for the unit becomes one adb stream over the
// link (StreamRelay.h). One thread, one poll() loop, non-blocking sockets.
//
// Standard output: "PORT <n>" once it listens on 127.0.0.1, then "linked" when the unit let the
// key in and "down WORD" (LinkOutcomeWord.h) when the link could not be made or went, one line
// per change. While down it tries again every 500 ms. Ends (exit 0, the TLS link closed) at
// EOF on standard input, at SIGTERM or SIGINT, or after answering host:kill.
// Linked against Android's BoringSSL only.

#include <openssl/evp.h>

#include <string>

namespace pelmar::pair {

struct LinkServerSetup
{
    std::string serial;  // the unit's address as given, HOST:PORT: its serial in listings
    std::string host;
    std::string port;
    unsigned serverVersion = 41;  // host:version's answer
};

// Serves until the end; the process's exit status.
int serveLink(const LinkServerSetup &setup, EVP_PKEY *key, const std::string &certificatePem);

}  // namespace pelmar::pair
