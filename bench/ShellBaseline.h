#pragma once

#include "bridge/AdbProcessRunner.h"
#include "bridge/CommandRunner.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace bench {

// Runs the real tool and keeps every argument vector, so the shell script runs exactly the
// command lines the installer ran.
class RecordingRunner final : public CommandRunner
{
public:
    explicit RecordingRunner(const QString &tool);
    CommandResult run(const QStringList &arguments) override;

    QList<QStringList> calls;

private:
    AdbProcessRunner m_runner;
};

// The baseline: a bash script that runs the command lines back to back, output to /dev/null,
// and prints its own clock before the first and after the last, so its own start is not
// counted. Answers path.
// environment: bash lines that point adb at the server (Simulator::scriptEnvironment).
QString writeScript(const QString &path, const QString &tool, const QString &environment,
                    const QList<QStringList> &calls);

// Runs such a script; answers the time between its two clock readings.
double runScriptMs(const QString &path);

} // namespace bench
