#pragma once

#include <QString>

// The missing-value text: a property that was never read, or that the device reports as unset.
inline const QString kMissingValue = QStringLiteral("\u2014");

// One device named by the tool's device listing. A plain value: copied on assignment.
// serial and state are fixed at construction; the rest is filled by a scan for ready devices.
struct DeviceInfo
{
    DeviceInfo(QString serial, QString state,
               QString manufacturer = kMissingValue, QString model = kMissingValue,
               QString android = kMissingValue, QString sdk = kMissingValue,
               QString build = kMissingValue, QString size = kMissingValue,
               QString density = kMissingValue, bool installed = false, bool active = false)
        : serial(std::move(serial)), state(std::move(state)),
          manufacturer(std::move(manufacturer)), model(std::move(model)),
          android(std::move(android)), sdk(std::move(sdk)), build(std::move(build)),
          size(std::move(size)), density(std::move(density)),
          installed(installed), active(active)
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
