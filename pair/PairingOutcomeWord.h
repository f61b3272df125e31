#pragma once

// What one pairing attempt came to, as the helper reports it: one word on the last line of its
// standard output (the paired unit's GUID follows "paired"), and an exit status of its own per
// outcome. The installer reads the word; the status is a second witness.
namespace pelmar::pair {

enum class PairingResult {
    Paired = 0,          // "paired GUID"
    Usage = 2,           // "usage": the arguments were wrong
    BadCode = 3,         // "bad-code": not six digits; nothing was sent
    Refused = 4,         // "refused": nothing listens on the pairing port
    Unreachable = 5,     // "unreachable": no answer, no route, or an unknown host name
    NotPairingPort = 6,  // "not-pairing-port": something answered, but not adb's pairing TLS
    Dropped = 7,         // "dropped": the unit closed the connection in the middle
    WrongCode = 8,       // "wrong-code": the unit's answer does not open with our code's key
    KeyError = 9,        // "key-error": the installer's key could not be read or made
};

const char *wordOf(PairingResult result);

}  // namespace pelmar::pair
