#pragma once

#include <QString>

struct DeviceInfo;

// A device's own text as the window shows it: cut, with "…", past a few hundred characters.
// A head unit may answer a property with megabytes; laying that out would stall the window,
// and no row could show it anyway. The device record keeps the whole text.
QString shownDeviceText(const QString &text);

// Manufacturer and model, one blank between, as the pop-up and the model row show them.
QString shownDeviceName(const DeviceInfo &device);

// A unit as the pop-up names it: manufacturer and model, then the serial ("LI_AUTO HU  ·  X1").
QString shownDeviceEntry(const DeviceInfo &device);
