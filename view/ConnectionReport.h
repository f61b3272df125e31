#pragma once

#include "bridge/ConnectOutcome.h"

#include <QString>

// What the owner's last connect over Wi-Fi gave, as the log shows it until the owner acts.
struct ConnectionReport
{
    QString address;
    // The tool's own words.
    QString toolOutput;
    ConnectOutcome outcome = ConnectOutcome::Unknown;
    // A scan has listed the unit at the address since the connect: a later scan that no longer
    // lists it ends a report that speaks of it as there.
    bool unitSeen = false;
};
