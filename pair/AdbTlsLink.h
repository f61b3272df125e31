#pragma once

// One service run to its end over adb's TLS transport to a unit in «Отладка по Wi-Fi» (the
// `shell` mode of pelmar-pair): the link is made (UnitLink.h), one stream opened with
// OPEN(local id, 0, "service\0") → OKAY(remote id, local id), the unit's WRTEs acknowledged with
// OKAY as they come, and its CLSE answered with CLSE.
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

// Runs one service ("shell:getprop ro.product.model") to its end on the unit at host:port.
LinkRun runServiceOverTls(const std::string &host, const std::string &port,
                          const std::string &service, EVP_PKEY *key,
                          const std::string &certificatePem);

}  // namespace pelmar::pair
