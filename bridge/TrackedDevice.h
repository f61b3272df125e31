#pragma once

#include <QString>

// One line of the adb server's device listing as `adb track-devices` prints it: the serial and
// the state word ("device", "unauthorized", "offline", ...), kept as printed. A plain value.
struct TrackedDevice
{
    QString serial;
    QString state;

    friend bool operator==(const TrackedDevice &, const TrackedDevice &) = default;
};
