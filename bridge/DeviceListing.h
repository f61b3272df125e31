#pragma once

#include "bridge/DeviceInfo.h"

#include <QList>
#include <QString>

// The records named by the output of `adb devices`: one header line, then "serial<TAB>state"
// lines. The first non-empty line is always skipped; a line without two tab-separated words
// (a daemon notice, an error text) is ignored. Serial and state are kept as printed: they are
// only ever compared, shown as plain text, or passed to adb as one argument of their own.
QList<DeviceInfo> parseDeviceListing(const QString &listing);
