#pragma once

#include "bridge/CommandRunner.h"

#include <QString>

// The value of one system property, read from the trimmed answer to `getprop KEY`.
// The device prints the bare value, an empty line when the property is unset, or, on some
// builds, a listing of "[key]: [value]" lines. An unset property or a listing without the key
// gives the missing-value text; anything else (an error text of the tool included) passes
// through whole.
QString propertyFromAnswer(const QString &answer, const QString &key);

// Reads one property of one device through the tool.
QString property(CommandRunner &runner, const QString &serial, const QString &key);

// The value of the last "name: value" line of an answer, as `wm size` and `wm density` print
// them ("Physical size: 1920x720", then maybe "Override size: ...").
QString lastValue(const QString &text);
