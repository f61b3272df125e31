#include "view/ConnectionLog.h"

#include "bridge/TextRules.h"

using namespace ConnectTexts;

QString explainConnectOutcome(ConnectOutcome outcome)
{
    switch (outcome) {
    case ConnectOutcome::Connected:
        return kConnected;
    case ConnectOutcome::AlreadyConnected:
        return kAlreadyConnected;
    case ConnectOutcome::AwaitingAuthorization:
        return kAwaitingAuthorization;
    case ConnectOutcome::Refused:
        return kRefused;
    case ConnectOutcome::Unreachable:
        return kUnreachable;
    case ConnectOutcome::HostNotFound:
        return kHostNotFound;
    case ConnectOutcome::BadPort:
        return kBadPort;
    case ConnectOutcome::EmptyAddress:
        return kEmptyAddress;
    case ConnectOutcome::Unknown:
        break;
    }
    return kUnknown;
}

QString connectLog(const QString &toolOutput, ConnectOutcome outcome)
{
    QString log = boundedLogText(trimmedText(toolOutput));
    if (!log.isEmpty())
        log += QStringLiteral("\n\n");
    return log + explainConnectOutcome(outcome);
}
