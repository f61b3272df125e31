#include "bridge/LinkOutcome.h"

#include <array>

namespace {

struct OutcomeWord
{
    const char *word;
    LinkOutcome outcome;
    qint32 status;
};

// The helper's words and statuses (pair/LinkOutcomeWord.h).
constexpr std::array<OutcomeWord, 7> kOutcomeWords{{
    {"not-paired", LinkOutcome::NotPaired, 10},
    {"not-tls", LinkOutcome::NotTls, 11},
    {"service-refused", LinkOutcome::ServiceRefused, 12},
    {"refused", LinkOutcome::Refused, 4},
    {"unreachable", LinkOutcome::Unreachable, 5},
    {"dropped", LinkOutcome::Dropped, 7},
    {"key-error", LinkOutcome::KeyError, 9},
}};

} // namespace

QStringList linkShellArguments(const QString &keyPath, const QString &address,
                               const QString &command)
{
    return {QStringLiteral("shell"), QStringLiteral("--key"), keyPath, address, command};
}

LinkAnswer linkAnswerOf(const CommandResult &result)
{
    LinkAnswer answer;
    if (!result.textValid)
        return answer;
    if (result.status == 0) {
        answer.outcome = LinkOutcome::Done;
        answer.output = result.output;
        return answer;
    }
    const QStringList lines = result.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString last = lines.isEmpty() ? QString() : lines.last().trimmed();
    for (const OutcomeWord &known : kOutcomeWords) {
        if (last == QLatin1String(known.word) && result.status == known.status) {
            answer.outcome = known.outcome;
            return answer;
        }
    }
    return answer;
}
