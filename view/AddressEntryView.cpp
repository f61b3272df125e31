#include "view/AddressEntryView.h"

#include "bridge/NetworkAddress.h"

AddressEntryView addressEntryViewOf(const QString &typed)
{
    const CheckedAddress checked = checkNetworkAddress(typed);
    if (checked.problem != AddressProblem::None)
        return {addressProblemText(checked.problem), QString()};
    return {QString(), checked.address};
}

int addressFieldLength()
{
    return int(kLongestAddress) + 40;
}
