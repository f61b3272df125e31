#pragma once

#include <QString>

// What the Wi-Fi dialog shows for the address typed, once "Подключить" is pressed: the problem
// to explain under the field, or, when the address passed, the address to connect to. The
// dialog draws it; the check itself is the core's (checkNetworkAddress).
struct AddressEntryView
{
    QString problem; // empty when the address passed
    QString address; // HOST:PORT when it passed, the port added when it was left out
};

AddressEntryView addressEntryViewOf(const QString &typed);

// The most characters the address field takes: the longest address that passes, and room for
// the blanks a paste brings along.
int addressFieldLength();
