#include "bridge/PairingOutcome.h"

#include <QDir>
#include <QStandardPaths>

#include <array>

namespace {

struct OutcomeWord
{
    const char *word;
    PairingOutcome outcome;
    qint32 status;
};

// The helper's words and statuses (pair/PairingOutcomeWord.h).
constexpr std::array<OutcomeWord, 8> kOutcomeWords{{
    {"paired", PairingOutcome::Paired, 0},
    {"bad-code", PairingOutcome::BadCode, 3},
    {"refused", PairingOutcome::Refused, 4},
    {"unreachable", PairingOutcome::Unreachable, 5},
    {"not-pairing-port", PairingOutcome::NotPairingPort, 6},
    {"dropped", PairingOutcome::Dropped, 7},
    {"wrong-code", PairingOutcome::WrongCode, 8},
    {"key-error", PairingOutcome::KeyError, 9},
}};

} // namespace

QString installerAdbKeyPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
    return QDir(folder).filePath(QStringLiteral("adbkey"));
}

bool isPairingCode(const QString &code)
{
    if (code.size() != 6)
        return false;
    for (const QChar c : code) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

QStringList pairingArguments(const QString &keyPath, const QString &pairingAddress)
{
    return {QStringLiteral("pair"), QStringLiteral("--key"), keyPath, pairingAddress,
            QStringLiteral("-")};
}

PairingReport pairingReportOf(const CommandResult &result)
{
    PairingReport report;
    if (!result.textValid)
        return report;
    const QStringList lines = result.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (lines.isEmpty())
        return report;
    const QStringList words = lines.last().trimmed().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return report;
    for (const OutcomeWord &known : kOutcomeWords) {
        if (words.first() != QLatin1String(known.word) || result.status != known.status)
            continue;
        if (known.outcome != PairingOutcome::Paired && words.size() != 1)
            return report;
        report.outcome = known.outcome;
        if (known.outcome == PairingOutcome::Paired)
            report.unitGuid = words.mid(1).join(QLatin1Char(' '));
        return report;
    }
    return report;
}

PairingReport pairWithCode(CommandRunner &helper, const QString &keyPath,
                           const QString &pairingAddress, const QString &code)
{
    if (!isPairingCode(code))
        return {PairingOutcome::BadCode, {}};
    helper.setStandardInput(code.toLatin1() + '\n');
    const CommandResult result = helper.run(pairingArguments(keyPath, pairingAddress));
    helper.setStandardInput({});
    return pairingReportOf(result);
}
