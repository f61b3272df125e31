#include "bridge/ConnectAfterDisconnect.h"

#include "bridge/AdbCommands.h"
#include "bridge/ConnectOutcome.h"
#include "bridge/UnitAnswer.h"

#include <QDeadlineTimer>
#include <QThread>

CommandResult connectAfterDisconnect(CommandRunner &runner, const QString &address, int boundMs,
                                     int pauseMs)
{
    const QDeadlineTimer deadline(boundMs);
    for (;;) {
        CommandResult made = runner.run(AdbCommands::connectUnit(address));
        if (readUnitAnswer(UnitCommand::Connect, made).connect != ConnectOutcome::AlreadyConnected
            || deadline.hasExpired())
            return made;
        QThread::msleep(static_cast<unsigned long>(pauseMs));
    }
}
