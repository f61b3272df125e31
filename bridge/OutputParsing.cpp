#include "bridge/OutputParsing.h"

#include "bridge/AdbCommands.h"
#include "bridge/DeviceInfo.h"
#include "bridge/TextRules.h"

QString propertyFromAnswer(const QString &answer, const QString &key)
{
    const QString prefix = QLatin1Char('[') + key + QStringLiteral("]: [");
    const QStringList lines = splitLines(answer);
    for (const QString &line : lines) {
        if (line.startsWith(prefix)) {
            // "[key]: [value]": drop the prefix and the closing bracket.
            QString value = line.mid(prefix.size());
            value.chop(1);
            return trimmedText(value);
        }
    }
    if (answer.startsWith(QLatin1Char('[')) && answer.contains(QStringLiteral("]: [")))
        return kMissingValue;
    if (!answer.isEmpty())
        return answer;
    return kMissingValue;
}

QString property(CommandRunner &runner, const QString &serial, const QString &key)
{
    return propertyFromAnswer(shell(runner, serial, AdbCommands::getPropertyWords(key)), key);
}

QString lastValue(const QString &text)
{
    const QStringList lines = splitLines(text);
    const QString last = lines.isEmpty() ? text : lines.last();

    // One cut at the first colon after any leading colons; empty pieces are dropped.
    qsizetype start = 0;
    while (start < last.size() && last.at(start) == QLatin1Char(':'))
        ++start;
    if (start == last.size())
        return last; // empty, or colons only
    const qsizetype colon = last.indexOf(QLatin1Char(':'), start);
    if (colon < 0)
        return trimmedText(last.mid(start));
    const QString after = last.mid(colon + 1);
    if (!after.isEmpty())
        return trimmedText(after);
    return trimmedText(last.mid(start, colon - start));
}
