#include "bridge/ConnectOutcome.h"

#include "bridge/TextRules.h"

#include <QStringList>

#include <initializer_list>
#include <optional>

namespace {

bool containsAny(const QString &line, std::initializer_list<const char *> words)
{
    for (const char *word : words) {
        if (line.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

std::optional<ConnectOutcome> outcomeOfLine(const QString &line)
{
    if (line.startsWith(QLatin1String("already connected to ")))
        return ConnectOutcome::AlreadyConnected;
    if (line.startsWith(QLatin1String("connected to ")))
        return ConnectOutcome::Connected;
    if (line.startsWith(QLatin1String("failed to authenticate to ")))
        return ConnectOutcome::AwaitingAuthorization;
    if (line.startsWith(QLatin1String("failed to resolve host")))
        return ConnectOutcome::HostNotFound;
    if (line.startsWith(QLatin1String("bad port number")))
        return ConnectOutcome::BadPort;
    if (line == QLatin1String("empty address"))
        return ConnectOutcome::EmptyAddress;
    if (line.startsWith(QLatin1String("failed to connect to"))) {
        if (line.contains(QLatin1String("Connection refused")))
            return ConnectOutcome::Refused;
        if (containsAny(line, {"Name or service not known", "No address associated",
                               "Temporary failure in name resolution"}))
            return ConnectOutcome::HostNotFound;
        // Without a reason after the address: no answer within the tool's 10 s. With one: no
        // route, an unreachable network, a timeout of the system's own.
        const qsizetype reason = line.indexOf(QLatin1String("': "));
        if (reason < 0
            || containsAny(line, {"No route to host", "Network is unreachable", "timed out",
                                  "Host is down"}))
            return ConnectOutcome::Unreachable;
    }
    return std::nullopt;
}

} // namespace

ConnectOutcome connectOutcomeOf(const QString &output)
{
    // The client's own chatter ("* daemon not running; starting now ...") comes first; the
    // outcome is the first line that names one.
    for (const QString &line : splitLines(output)) {
        if (const std::optional<ConnectOutcome> outcome = outcomeOfLine(trimmedText(line)))
            return *outcome;
    }
    return ConnectOutcome::Unknown;
}

bool leavesConnection(ConnectOutcome outcome)
{
    return outcome == ConnectOutcome::Connected
           || outcome == ConnectOutcome::AwaitingAuthorization
           || outcome == ConnectOutcome::Unreachable;
}
