#pragma once

// The stand-in adb's script, read alike by the stand-in that answers from it and by the tests
// that write it and need to know which rule a call meets (see tests/fake-adb/main.cpp).
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

// The strings of a JSON array, in order; anything else in it as an empty string.
QStringList scriptStrings(const QJsonArray &array);

// Whether a rule answers a call with these arguments: its "args" equal them, or its "prefix"
// begins them.
bool ruleAnswers(const QJsonObject &rule, const QStringList &arguments);
