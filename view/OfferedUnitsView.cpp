#include "view/OfferedUnitsView.h"

#include "view/NetworkTexts.h"

OfferedUnitsView offeredUnitsViewOf(const QList<AnnouncedUnit> &found)
{
    OfferedUnitsView view;
    for (const AnnouncedUnit &unit : found) {
        const QString shownAddress =
            unit.connectAddress.isEmpty() ? unit.pairingAddress : unit.connectAddress;
        if (shownAddress.isEmpty())
            continue;
        const QString hint =
            unit.pairingAddress.isEmpty() ? NetworkTexts::kPairingWindowClosedHint : QString();
        view.units.append({NetworkTexts::kOfferedUnitLine.arg(unit.name, shownAddress),
                           unit.pairingAddress, unit.connectAddress, hint});
    }
    if (!view.units.isEmpty())
        view.heading = NetworkTexts::kOfferedUnitsHeading;
    return view;
}
