#include "support/StandInScript.h"

QStringList scriptStrings(const QJsonArray &array)
{
    QStringList strings;
    for (const QJsonValue &value : array)
        strings.append(value.toString());
    return strings;
}

bool ruleAnswers(const QJsonObject &rule, const QStringList &arguments)
{
    if (rule.contains(QStringLiteral("args")))
        return scriptStrings(rule.value(QStringLiteral("args")).toArray()) == arguments;
    if (rule.contains(QStringLiteral("prefix"))) {
        const QStringList prefix = scriptStrings(rule.value(QStringLiteral("prefix")).toArray());
        return arguments.mid(0, prefix.size()) == prefix;
    }
    return false;
}
