#pragma once

#include "bridge/CommandRunner.h"

#include <QString>

// `adb connect ADDRESS` right after `adb disconnect ADDRESS` (the installer's own connection made
// anew). The server answers "disconnected" before the ended connection has left its list: a
// connect in that moment is answered "already connected to ADDRESS" and makes nothing, and a
// moment later the address is not listed at all (seen with 29.0.6, about one time in ten under
// load). So the connect is asked again while it answers "already connected", a pause of pauseMs
// between two asks, for at most boundMs; the last answer is returned. Any other answer (a
// connection made, a unit that asks, one that cannot be reached, the runner stopped) ends it
// at once.
CommandResult connectAfterDisconnect(CommandRunner &runner, const QString &address,
                                     int boundMs = 2000, int pauseMs = 20);
