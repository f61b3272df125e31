#pragma once

#include "bridge/AdbServerVersion.h"

// A connection that stays open to an adb server as long as that server runs: one
// `host:track-devices` request, whose connection the server keeps and closes only when it
// goes. Reaching its end (EOF, or an error) tells that this very server went away, whatever
// runs at the same address afterwards.
//
// Opens the connection and sends the request, waiting at most timeoutMs for the connection;
// returns the socket's file descriptor (non-blocking, closed on exec), or -1 when nothing
// answers there. Blocks, so a worker thread calls it, or the main thread with a short bound
// for a loopback server.
int openAdbServerWatch(const AdbServerAddress &address, int timeoutMs);

// Reads whatever the server sent on the watch (listings, which nobody needs) without
// blocking; true when the connection has ended: the server went away.
bool adbServerWatchEnded(int fd);
