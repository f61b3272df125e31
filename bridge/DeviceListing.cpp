#include "bridge/DeviceListing.h"

#include "bridge/TextRules.h"

QList<DeviceInfo> parseDeviceListing(const QString &listing)
{
    const QStringList lines = splitNonEmpty(listing, QLatin1Char('\n'));
    QList<DeviceInfo> listed;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList pieces = splitNonEmpty(lines.at(i), QLatin1Char('\t'));
        if (pieces.size() < 2)
            continue;
        listed.append(DeviceInfo(pieces.at(0), pieces.at(1)));
    }
    return listed;
}
