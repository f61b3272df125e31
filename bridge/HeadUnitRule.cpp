#include "bridge/HeadUnitRule.h"

bool isHeadUnit(const DeviceInfo &device)
{
    const QString name = (device.manufacturer + QLatin1Char(' ') + device.model).toUpper();
    return name.contains(QStringLiteral("LI_AUTO")) || name.contains(QStringLiteral("HU_"));
}
