#pragma once

#include "bridge/CommandRunner.h"
#include "bridge/WorkStop.h"

#include <chrono>

// What a call answers, with status -1, once its work has been stopped.
inline constexpr char kWorkStoppedOutput[] = "The work was stopped.";

// Starts the tool at a fixed path as a child process, with standard output and standard error
// merged into one channel and an empty standard input.
//
// Once its work is stopped (stop), it starts no further tool, and kills a running one within
// its 50 ms wait slice, so that a worker never holds the exit, or a thread, waiting for an adb
// that does not answer. The one exception: when the work is abandoned, a running
// `adb start-server` is let finish, for at most startServerGrace; it is killed at once when
// the application quits.
class AdbProcessRunner final : public CommandRunner
{
public:
    static constexpr std::chrono::milliseconds kStartServerGrace{10000};

    AdbProcessRunner(QString toolPath, WorkStopFlag stop,
                     std::chrono::milliseconds startServerGrace = kStartServerGrace);

    CommandResult run(const QStringList &arguments) override;

private:
    QString m_toolPath;
    WorkStopFlag m_stop;
    std::chrono::milliseconds m_startServerGrace;
};
