#pragma once

// What one run over the installer's own TLS link came to, as the helper reports it. On success
// the stream's output is on standard output and the status is 0; otherwise the last line is the
// word and the status is the outcome's own.
namespace pelmar::pair {

enum class LinkResult {
    Done = 0,
    Usage = 2,
    Refused = 4,        // "refused": nothing listens on the debugging port
    Unreachable = 5,    // "unreachable"
    Dropped = 7,        // "dropped": the unit ended the connection in the middle
    KeyError = 9,       // "key-error"
    NotPaired = 10,     // "not-paired": the unit refused the installer's key in the handshake
    NotTls = 11,        // "not-tls": the unit answered in plain adb, not «Отладка по Wi-Fi»
    ServiceRefused = 12,  // "service-refused": the unit closed the stream at once
};

const char *wordOf(LinkResult result);

}  // namespace pelmar::pair
