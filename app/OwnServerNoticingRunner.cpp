/*
 * Wraps another runner and passes every result back unchanged; only a start-server whose output
 * carries the started notice marks the server as ours.
 */
#include "app/OwnServerNoticingRunner.h"

#include "app/ServerOwnership.h"
#include "bridge/AdbCommands.h"

CommandResult OwnServerNoticingRunner::run(const QStringList &arguments)
{
    CommandResult result = m_inner.run(arguments);
    if (arguments == AdbCommands::startServer()
        && result.output.contains(AdbCommands::kServerStartedNotice))
        m_ownership.ourServerStarted();
    return result;
}
