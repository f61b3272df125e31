#include "install/RemovalExplanation.h"

#include "bridge/TextRules.h"
#include "view/RemovalTexts.h"

#include <QRegularExpression>

using namespace RemovalFailureTexts;

namespace {

// The package manager's code on its reply line, "Failure [CODE]" or "Failure [CODE: …]".
QString refusalCode(const QString &output)
{
    for (const QString &line : splitLines(output)) {
        const QString trimmed = line.trimmed();
        const QLatin1StringView start("Failure [");
        if (!trimmed.startsWith(start))
            continue;
        QString code = trimmed.mid(start.size());
        const qsizetype end = code.indexOf(QRegularExpression(QStringLiteral("[]:]")));
        return end < 0 ? code : code.left(end);
    }
    return {};
}

QString whyItStopped(const RemovalOutcome &outcome)
{
    switch (outcome.stop) {
    case RemovalStop::ListUnreadable:
        return kListUnreadable;
    case RemovalStop::WriteRefused:
        // adb refused to send the list: the unit never said no.
        if (outcome.listTooLong)
            return RemovalTexts::kListTooLong;
        return kWriteRefused;
    case RemovalStop::UninstallRefused: {
        const QString code = refusalCode(outcome.toolText);
        if (code == QStringLiteral("DELETE_FAILED_DEVICE_POLICY_MANAGER")
            || code == QStringLiteral("DELETE_FAILED_OWNER_BLOCKED"))
            return kUninstallAdminRefused;
        if (code == QStringLiteral("DELETE_FAILED_USER_RESTRICTED"))
            return kUninstallRestricted;
        return kUninstallRefused;
    }
    case RemovalStop::ReadBackMismatch:
    case RemovalStop::None:
        break;
    }
    return kReadBackMismatch;
}

QString whatIsLeft(const RemovalOutcome &outcome)
{
    if (!outcome.readBack)
        return kNothingChanged;
    const RemovalReadBack &found = *outcome.readBack;
    if (!found.packageThere || !found.serviceListed || !found.othersKept)
        return kStateUnknown;
    QString left;
    if (*found.packageThere)
        left = *found.serviceListed ? kAppAndServiceLeft : kServiceOffAppLeft;
    else
        left = *found.serviceListed ? kAppGoneServiceListed : kBothGone;
    // One sentence still: the other services' word joins the one before it.
    if (!*found.othersKept)
        left = left.chopped(1) + QStringLiteral("; ") + kOthersMissing;
    return left;
}

} // namespace

std::optional<QString> explainRemovalFailure(const RemovalOutcome &outcome, bool networkUnit)
{
    if (outcome.removed())
        return std::nullopt;
    // A unit gone in the middle: what it holds is not known until it is back.
    if (outcome.unitLost)
        return networkUnit ? kUnitLostNetwork : kUnitLostUsb;
    return whyItStopped(outcome) + QLatin1Char(' ') + whatIsLeft(outcome);
}
