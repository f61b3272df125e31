#pragma once

#include "bridge/AdbServerVersion.h"
#include "bridge/WorkStop.h"

#include <QByteArray>
#include <QDeadlineTimer>

// A connection to an adb server's socket with one request sent on it, as the server's probe
// and the watch on the installer's own server open it: every address the host resolves to is
// tried in turn until one takes the connection. Blocks until the deadline at most (a stopped
// work ends it within 50 ms), so it runs on a worker thread, or on the main thread with a short
// bound for a loopback server.
struct AdbServerRequest
{
    enum class Outcome {
        Sent,     // connected and the request sent: fd is the socket
        NoServer, // nothing listens there (refused, unreachable, a host that cannot be found)
        NoAnswer, // something listens, but the connection or the request did not go through in time
        Stopped,  // the work was stopped
    };
    Outcome outcome = Outcome::NoServer;
    // Sent: the socket, non-blocking and closed on exec; the caller closes it. -1 otherwise.
    int fd = -1;
};

AdbServerRequest sendAdbServerRequest(const AdbServerAddress &address, const QByteArray &request,
                                      const QDeadlineTimer &deadline, const WorkStopFlag &stop);

// Waits in slices for the socket to become ready for these poll events; false at the deadline,
// on an error or when the work was stopped (then *stopped is set). stop may be empty.
bool waitForAdbServerSocket(int fd, short events, const QDeadlineTimer &deadline,
                            const WorkStopFlag &stop, bool *stopped);
