#pragma once

#include <QString>

#include <utility>

// The missing-value text: a property that was never read, or that the device reports as unset.
inline const QString kMissingValue = QStringLiteral("\u2014");

// What a scan could make of a unit listed as ready.
enum class UnitCondition {
    // Read as it is.
    Ready,
    // Still starting: its system services do not answer yet ("cmd: Can't find service:
    // settings", "Error: Could not access the Package Manager.  Is the system running?"). What
    // it holds is not known until it is read again, which happens by itself.
    Starting,
    // Listed twice under one serial, or answered "more than one device/emulator": no command
    // reaches one of the two, so none is run on either.
    SerialShared,
};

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
    UnitCondition condition = UnitCondition::Ready;
};
