#pragma once

#include "bridge/DeviceDiscovery.h"
#include "bridge/NetworkAddress.h"

#include <optional>

// How the window presents what a scan found.
enum class ScanPresentation {
    // Nothing listed at all: the car is to be connected.
    NoDevice,
    // Devices listed, none ready for commands: the car waits for the user's confirmation.
    AwaitingConfirmation,
    // At least one device ready.
    Ready,
};

struct ScanSummary
{
    ScanPresentation presentation = ScanPresentation::NoDevice;
    // No device ready and at least one listed as "unauthorized": the RSA prompt is pending.
    bool waitsForAuthorization = false;
    // No device ready and at least one listed as "no permissions (...)": adb on this computer
    // may not open the USB device at all (on Linux, no udev rule grants it to the user), so
    // the car never gets to show its RSA prompt.
    bool lacksUsbPermission = false;
    qsizetype readyCount = 0;
    // The link of the units listed, when none is ready: the network when every one of them is
    // a network unit, USB when any is not; none when nothing is listed.
    std::optional<UnitLink> listedLink;
};

ScanSummary summarizeScan(const ScanResult &scan);
