#include "bridge/LinkStateLine.h"

#include <algorithm>
#include <array>

namespace {

struct DownWord
{
    const char *word;
    LinkOutcome why;
};

// pair/LinkOutcomeWord.h
constexpr std::array<DownWord, 7> kDownWords{{
    {"not-paired", LinkOutcome::NotPaired},
    {"not-tls", LinkOutcome::NotTls},
    {"service-refused", LinkOutcome::ServiceRefused},
    {"refused", LinkOutcome::Refused},
    {"unreachable", LinkOutcome::Unreachable},
    {"dropped", LinkOutcome::Dropped},
    {"key-error", LinkOutcome::KeyError},
}};

} // namespace

LinkStateLine parseLinkStateLine(const QString &line)
{
    LinkStateLine state;
    const QStringList words = line.trimmed().split(QLatin1Char(' '));
    if (words.size() == 2 && words.at(0) == QLatin1String("PORT")) {
        bool ok = false;
        const int port = words.at(1).toInt(&ok);
        // Digits only: toInt takes a sign too.
        const bool digits = std::all_of(words.at(1).begin(), words.at(1).end(),
                                        [](QChar c) { return c.isDigit(); });
        if (ok && digits && port >= 1 && port <= 65535) {
            state.kind = LinkStateLine::Kind::Port;
            state.port = port;
        }
        return state;
    }
    if (words.size() == 1 && words.at(0) == QLatin1String("linked")) {
        state.kind = LinkStateLine::Kind::Linked;
        return state;
    }
    if (words.size() == 2 && words.at(0) == QLatin1String("down")) {
        state.kind = LinkStateLine::Kind::Down;
        for (const DownWord &known : kDownWords) {
            if (words.at(1) == QLatin1String(known.word))
                state.why = known.why;
        }
    }
    return state;
}

QStringList linkArguments(const QString &keyPath, int serverVersion, const QString &address)
{
    return {QStringLiteral("link"), QStringLiteral("--key"), keyPath,
            QStringLiteral("--server-version"), QString::number(serverVersion), address};
}
