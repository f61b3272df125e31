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
    return "dropped";
}

}  // namespace pelmar::pair
