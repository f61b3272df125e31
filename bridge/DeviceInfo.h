#pragma once

#include <QString>

#include <utility>

// The missing-value text: a property that was never read, or that the device reports as unset.
inline const QString kMissingValue = QStringLiteral("\u2014");

// One device named by the tool's device listing. A plain value: copied on assignment.
// serial and state are fixed at construction; the rest is filled by a scan for ready devices.
struct DeviceInfo
{
    DeviceInfo(QString serialText, QString stateText,
               QString manufacturerText = kMissingValue, QString modelText = kMissingValue,
               QString androidText = kMissingValue, QString sdkText = kMissingValue,
               QString buildText = kMissingValue, QString sizeText = kMissingValue,
               QString densityText = kMissingValue, bool isInstalled = false,
               bool isActive = false)
        : serial(std::move(serialText)), state(std::move(stateText)),
          manufacturer(std::move(manufacturerText)), model(std::move(modelText)),
          android(std::move(androidText)), sdk(std::move(sdkText)), build(std::move(buildText)),
          size(std::move(sizeText)), density(std::move(densityText)),
          installed(isInstalled), active(isActive)
    {
    }

    QString serial;
    QString state;
    QString manufacturer;
    QString model;
    QString android;
    QString sdk;
    QString build;
    QString size;
    QString density;
    bool installed;
    bool active;
};
