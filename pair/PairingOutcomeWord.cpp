/*
 * Maps each PairingResult and LinkResult to the single word the helper prints, so the installer
 * can match outcomes by text.
 */
#include "PairingOutcomeWord.h"

namespace pelmar::pair {

const char *wordOf(PairingResult result)
{
    switch (result) {
    case PairingResult::Paired:
        return "paired";
    case PairingResult::Usage:
        return "usage";
    case PairingResult::BadCode:
        return "bad-code";
    case PairingResult::Refused:
        return "refused";
    case PairingResult::Unreachable:
        return "unreachable";
    case PairingResult::NotPairingPort:
        return "not-pairing-port";
    case PairingResult::Dropped:
        return "dropped";
    case PairingResult::WrongCode:
        return "wrong-code";
    case PairingResult::KeyError:
        return "key-error";
    }
    // Reached only for a value outside the named cases, such as one cast from the integer 1. Such
    // a value is reported as "dropped".
    return "dropped";
}

}  // namespace pelmar::pair

#include "LinkOutcomeWord.h"

namespace pelmar::pair {

const char *wordOf(LinkResult result)
{
    switch (result) {
    case LinkResult::Done:
        return "done";
    case LinkResult::Usage:
        return "usage";
    case LinkResult::Refused:
        return "refused";
    case LinkResult::Unreachable:
        return "unreachable";
    case LinkResult::Dropped:
        return "dropped";
    case LinkResult::KeyError:
        return "key-error";
    case LinkResult::NotPaired:
        return "not-paired";
    case LinkResult::NotTls:
        return "not-tls";
    case LinkResult::ServiceRefused:
        return "service-refused";
    }
    // An unnamed LinkResult value falls back to "dropped" in the same way.
    return "dropped";
}

}  // namespace pelmar::pair
