#include "view/PairingEntryView.h"

#include "bridge/NetworkAddress.h"
#include "bridge/PairingOutcome.h"
#include "view/NetworkTexts.h"
#include "view/PairingTexts.h"

namespace {

// An address whose port the owner must type: the check's own problem, or the missing port.
void checkWithPort(const QString &typed, const QString &portMissing, QString *problem,
                   QString *address)
{
    const CheckedAddress checked = checkNetworkAddress(typed);
    if (checked.problem != AddressProblem::None) {
        *problem = addressProblemText(checked.problem);
        return;
    }
    // The check adds adb's 5555 to an address without one; these ports are the unit's picks.
    if (!typed.trimmed().contains(QLatin1Char(':'))) {
        *problem = portMissing;
        return;
    }
    *address = checked.address;
}

} // namespace

PairingEntryView pairingEntryViewOf(const QString &pairingAddressTyped, const QString &codeTyped,
                                    const QString &unitAddressTyped)
{
    PairingEntryView view;
    checkWithPort(pairingAddressTyped, NetworkTexts::kPairingPortMissing,
                  &view.pairingAddressProblem, &view.pairingAddress);
    checkWithPort(unitAddressTyped, NetworkTexts::kUnitPortMissing, &view.unitAddressProblem,
                  &view.unitAddress);
    const QString code = codeTyped.trimmed();
    if (isPairingCode(code))
        view.code = code;
    else
        view.codeProblem = PairingTexts::kBadCode;
    if (!view.pairingAddress.isEmpty() && view.pairingAddress == view.unitAddress) {
        view.unitAddressProblem = NetworkTexts::kSameAddresses;
        view.unitAddress.clear();
    }
    if (!view.passed()) {
        view.pairingAddress.clear();
        view.code.clear();
        view.unitAddress.clear();
    }
    return view;
}
