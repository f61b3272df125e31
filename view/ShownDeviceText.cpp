#include "view/ShownDeviceText.h"

#include "bridge/DeviceInfo.h"
#include "view/WindowTexts.h"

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
    // Nothing was read from either unit of a shared serial: the entry says what is there.
    if (device.condition == UnitCondition::SerialShared)
        return WindowTexts::kSharedSerialItem.arg(shownDeviceText(device.serial));
    return shownDeviceName(device) + QStringLiteral("  ·  ") + shownDeviceText(device.serial);
}
