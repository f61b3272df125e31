#include "bridge/OtherServerRefusal.h"

#include "view/WindowTexts.h"

#include <QRegularExpression>

QString otherServerRefusal(int version)
{
    return WindowTexts::kOtherServerRefusal.arg(version);
}

std::optional<int> otherServerVersionOf(const CommandResult &result)
{
    if (result.status != kGateRefusedStatus)
        return std::nullopt;
    // The words around the version, taken literally (they hold a dot and brackets).
    static const QRegularExpression words = [] {
        const QStringList around = WindowTexts::kOtherServerRefusal.split(QStringLiteral("%1"));
        return QRegularExpression(QRegularExpression::anchoredPattern(
            QRegularExpression::escape(around.first()) + QStringLiteral("(\\d{1,9})")
            + QRegularExpression::escape(around.last())));
    }();
    const QRegularExpressionMatch match = words.match(result.output);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toInt();
}

CommandResult StopAtOtherServer::run(const QStringList &arguments)
{
    if (m_refusal)
        return *m_refusal;
    CommandResult result = m_gate.run(arguments);
    if (otherServerVersionOf(result))
        m_refusal = result;
    return result;
}

std::optional<int> StopAtOtherServer::otherServerVersion() const
{
    if (!m_refusal)
        return std::nullopt;
    return otherServerVersionOf(*m_refusal);
}
