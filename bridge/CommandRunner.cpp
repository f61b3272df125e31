#include "bridge/CommandRunner.h"

#include "bridge/AdbCommands.h"
#include "bridge/TextRules.h"

QString shell(CommandRunner &runner, const QString &serial, const QStringList &words)
{
    return trimmedText(runner.run(AdbCommands::deviceShell(serial, words)).output);
}
