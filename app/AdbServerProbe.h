#pragma once

#include "bridge/AdbServerVersion.h"
#include "bridge/WorkStop.h"

#include <optional>

// What an adb server says when asked for its version, over its socket: one connection, one
// `host:version`, nothing else. Blocks for at most timeoutMs (a stopped work ends it within
// 50 ms), so it runs on a worker thread.
struct ServerProbe
{
    enum class Outcome {
        NoServer, // nothing listens there: the carried client may start one
        Version,  // a server answered its version
        NoAnswer, // something listens but did not answer as an adb server does, in time
        Stopped,  // the work was stopped
    };
    Outcome outcome = Outcome::NoAnswer;
    int version = 0;
};

ServerProbe probeAdbServer(const AdbServerAddress &address, const WorkStopFlag &stop,
                           int timeoutMs);

// Where the carried client would connect with this program's environment (ADB_SERVER_SOCKET,
// ANDROID_ADB_SERVER_ADDRESS, ANDROID_ADB_SERVER_PORT: see adbServerAddress); nothing when it
// would not connect over TCP.
std::optional<AdbServerAddress> carriedClientServerAddress();
