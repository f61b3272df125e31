#include "bridge/OtherServerRefusal.h"

#include <QRegularExpression>

namespace {

const QString kOtherServerRefusal =
    QStringLiteral("not run: the adb server on the port is another program's, of version %1");

} // namespace

QString otherServerRefusal(int version)
{
    return kOtherServerRefusal.arg(version);
}

std::optional<int> otherServerVersionOf(const CommandResult &result)
{
    if (result.status != kGateRefusedStatus)
        return std::nullopt;
    static const QRegularExpression words(
        QRegularExpression::anchoredPattern(kOtherServerRefusal.arg(QStringLiteral("(\\d{1,9})"))));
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
