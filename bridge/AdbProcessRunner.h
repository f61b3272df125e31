#pragma once

#include "bridge/CommandRunner.h"

#include <atomic>
#include <memory>

// Set to stop the tools of one piece of work: a scan's when a newer scan replaces it, every
// piece's when the application quits. A running tool is killed and no further tool is
// started, so that a worker never holds the exit, or a thread, waiting for an adb that does not
// answer.
using WorkStopFlag = std::shared_ptr<std::atomic_bool>;

// What a call answers, with status -1, once its work has been stopped.
inline constexpr char kWorkStoppedOutput[] = "The work was stopped.";

// Starts the tool at a fixed path as a child process, with standard output and standard error
// merged into one channel and an empty standard input.
class AdbProcessRunner final : public CommandRunner
{
public:
    AdbProcessRunner(QString toolPath, WorkStopFlag stopFlag);

    CommandResult run(const QStringList &arguments) override;

private:
    QString m_toolPath;
    WorkStopFlag m_stopFlag;
};
