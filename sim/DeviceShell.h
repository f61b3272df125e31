// Runs one shell command line on a simulated unit: the handful of Android
// tools an installer uses (getprop, wm, pm, settings, monkey, am, rm, echo).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace headunit_sim {

class HeadUnit;

// A stretch of output: stream 1 is stdout, 2 stderr.
struct OutputPiece
{
    int stream = 1;
    QByteArray bytes;
};

struct ShellResult
{
    QByteArray out;
    QByteArray err;
    // out and err in the order the commands of a line wrote them (one piece per stream and
    // command); what they do not cover came after, stdout before stderr.
    QList<OutputPiece> pieces;
    int exitCode = 0;
    bool changedState = false; // settings, packages, launches or files changed

    // Every byte of out and err, in the order written.
    QList<OutputPiece> inOrder() const;
    // stdout and stderr as one stream, as on a terminal or a socket that takes both.
    QByteArray merged() const;
};

namespace DeviceShell {

// Parses line with the POSIX word rules and runs the command on unit.
ShellResult run(HeadUnit &unit, const QString &line);

// Runs a command that is already split into words (abb_exec requests).
ShellResult runWords(HeadUnit &unit, const QStringList &words);

} // namespace DeviceShell

} // namespace headunit_sim
