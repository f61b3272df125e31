#include "view/ShownDeviceText.h"

#include "bridge/DeviceInfo.h"

QString shownDeviceText(const QString &text)
{
    constexpr qsizetype kLongestShown = 200;
    if (text.size() <= kLongestShown)
        return text;
    return text.left(kLongestShown) + QStringLiteral("…");
}

QString shownDeviceName(const DeviceInfo &device)
{
    return shownDeviceText(device.manufacturer) + QLatin1Char(' ')
           + shownDeviceText(device.model);
}

QString shownDeviceEntry(const DeviceInfo &device)
{
    return shownDeviceName(device) + QStringLiteral("  ·  ") + shownDeviceText(device.serial);
}
