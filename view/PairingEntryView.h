#pragma once

#include <QString>

// What the Wi-Fi dialog's way by code ("По коду (Android 11 и новее)") shows for its three
// entries once "Подключить" is pressed: for each, the problem to explain under it; when all
// passed, what to pair and link with. Nothing is run while any entry has a problem: a code that
// is not six digits never reaches the unit.
//   pairing address  HOST:PORT from «Подключить устройство с помощью кода подключения»: the
//                    port is the pairing dialog's own, picked by the unit, so it must be given
//   code             exactly six digits; blanks at both ends (a paste) are dropped, any inside
//                    are a problem
//   unit address     HOST:PORT from the «Отладка по Wi-Fi» screen: its port too is the unit's
//                    pick, and differs from the pairing port
struct PairingEntryView
{
    QString pairingAddressProblem;
    QString codeProblem;
    QString unitAddressProblem;

    QString pairingAddress;
    QString code;
    QString unitAddress;

    bool passed() const
    {
        return pairingAddressProblem.isEmpty() && codeProblem.isEmpty()
               && unitAddressProblem.isEmpty();
    }
};

PairingEntryView pairingEntryViewOf(const QString &pairingAddressTyped, const QString &codeTyped,
                                    const QString &unitAddressTyped);
