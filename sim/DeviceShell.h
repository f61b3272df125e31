// Runs one shell command line on a simulated unit: the handful of Android
// tools an installer uses (getprop, wm, pm, settings, monkey, am, rm, echo).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace headunit_sim {

class HeadUnit;

struct ShellResult
{
    QByteArray out;
    QByteArray err;
    int exitCode = 0;
    bool changedState = false; // settings, packages, launches or files changed
};

namespace DeviceShell {

// Parses line with the POSIX word rules and runs the command on unit.
ShellResult run(HeadUnit &unit, const QString &line);

// Runs a command that is already split into words (abb_exec requests).
ShellResult runWords(HeadUnit &unit, const QStringList &words);

} // namespace DeviceShell

} // namespace headunit_sim
