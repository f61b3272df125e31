#pragma once

#include "bridge/CommandRunner.h"

#include <atomic>
#include <memory>

// Set once the application is quitting: a running tool is stopped and no further tool is
// started, so a worker never holds the exit waiting for an adb that does not answer.
using StopFlag = std::shared_ptr<std::atomic_bool>;

// Starts the tool at a fixed path as a child process, with standard output and standard error
// merged into one channel and an empty standard input.
class AdbProcessRunner final : public CommandRunner
{
public:
    AdbProcessRunner(QString toolPath, StopFlag stopFlag);

    CommandResult run(const QStringList &arguments) override;

private:
    QString m_toolPath;
    StopFlag m_stopFlag;
};
