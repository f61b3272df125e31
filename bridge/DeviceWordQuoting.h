#pragma once

#include <QString>
#include <QStringList>

// adb joins the words after "shell" with blanks into one command line, and the device's own
// shell parses that line again. A word with a character that the shell treats specially would
// arrive altered (`Outer$Inner` loses `$Inner`) or run as code. Each word is therefore quoted
// for a POSIX shell when, and only when, it is empty or holds a character outside
// [A-Za-z0-9_-./:=,@%+]; words of those characters alone pass unchanged.
QString quotedDeviceWord(const QString &word);

QStringList quotedDeviceWords(const QStringList &words);
