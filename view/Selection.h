#pragma once

#include "bridge/DeviceInfo.h"
#include "view/WindowState.h"

#include <QList>
#include <QString>

#include <optional>

// The first listed unit with this serial, or null. Units that share a serial (cheap head units
// often do) are told apart by nothing else, so the first one stands for them.
const DeviceInfo *deviceWithSerial(const QList<DeviceInfo> &devices, const QString &serial);

// The unit the card shows: the unit asked about while the installation question is open,
// otherwise the selected unit when it is listed; null when there is none.
const DeviceInfo *shownDevice(const WindowState &state);

// Which unit is selected once a scan has listed `ready`. The selected unit stays while it is
// listed, whatever comes before it; the unit asked about stays while the question is open.
// Otherwise, in this order: the unit under installation, the unit under removal, the unit of
// the installation's report, of the removal's report, the first entry; none when nothing is
// ready.
std::optional<QString> selectionAfterScan(const WindowState &state,
                                          const QList<DeviceInfo> &ready);

// Whether a reading of the report's unit says otherwise than the report: a verified report
// says the app is installed and its service active; a report of a failed activation says the
// app is installed. A failed installation claims nothing about the unit.
bool readingContradicts(const InstallationReport &report, const DeviceInfo &reading);
