#pragma once

#include "bridge/AnnouncedUnits.h"

#include <QList>
#include <QString>

// What the Wi-Fi dialog's way by code offers of the units found on the network in «Отладка по
// Wi-Fi» (AnnouncedUnitFinder), so that the owner types only the code.
//
// Each unit is one line to choose, its name and the address of its «Отладка по Wi-Fi» screen
// (the pairing address when it announces only that). Choosing it puts the two addresses it
// announces into their fields, an empty one too: the fields then hold that unit's and no
// other's. A unit that announces no pairing address has its pairing window («Подключить
// устройство с помощью кода подключения») closed: its hint says to open it, and the owner
// then types the pairing address from there.
// No unit found shows nothing at all: the owner types the addresses as before.
struct OfferedUnit
{
    QString line;
    // HOST:PORT for the pairing address and the unit's address; empty when not announced.
    QString pairingAddress;
    QString unitAddress;
    // Shown once the unit is chosen; empty when there is nothing more to do than type the code.
    QString hint;

    friend bool operator==(const OfferedUnit &, const OfferedUnit &) = default;
};

struct OfferedUnitsView
{
    // Above the lines; empty with no unit.
    QString heading;
    QList<OfferedUnit> units;
};

OfferedUnitsView offeredUnitsViewOf(const QList<AnnouncedUnit> &found);
