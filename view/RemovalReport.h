#pragma once

#include "bridge/DeviceInfo.h"
#include "install/RemovalWorkflow.h"

#include <QString>

#include <optional>

// A removal's report on one unit, as it stays on screen until the owner acts or a newer
// reading contradicts it, by the same rules as an installation's.
struct RemovalReport
{
    QString serial;
    RemovalOutcome outcome;
    // The newest scan started when the report came: only a scan started after it can end it.
    int newestScanAtReport = 0;
};

// What the report says of the app on its unit: gone when removed, there when nothing changed
// or the read-back found it; no value when the report cannot say (the unit lost, an answer
// that said nothing).
std::optional<bool> reportedInstalled(const RemovalReport &report);

// Whether a reading of the report's unit says otherwise than the report.
bool readingContradicts(const RemovalReport &report, const DeviceInfo &reading);

// The log's text for a removal's outcome: the removal done in one or two sentences; or the
// failure's line, the tool's own text cut to a bound, and the explanation in the words of the
// unit's link.
QString removalLog(const RemovalReport &report);
