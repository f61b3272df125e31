#pragma once

#include <QStringList>

namespace bench {

// What the bench started: the simulators, the adb servers (which outlive the adb client that
// started them, as daemons of their own), the tools in flight and the start-up probe. Each
// carries a mark in its environment, PELMAR_RUN_MARK, as the scripts mark theirs
// (scripts/lib.sh), inherited by whatever it starts in turn; a leftover is found by the mark,
// whoever its parent is by now.

// Puts the mark into the environment that every process started afterwards inherits: the one
// the bench was started with (a script that marks the bench finds what the bench left), or one
// of its own. Call first thing in main.
void markStartedProcesses();

// Every running process that carries the mark, the bench itself left out: "PID command line".
QStringList startedProcesses();

// Ends every marked process: SIGTERM, up to 2 s to go, then SIGKILL. Answers what was still
// running when it was called.
QStringList stopStartedProcesses();

} // namespace bench
