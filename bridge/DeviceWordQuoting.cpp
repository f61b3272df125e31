#include "bridge/DeviceWordQuoting.h"

#include <algorithm>

namespace {

bool isPlainWordCharacter(QChar c)
{
    const char16_t u = c.unicode();
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
        return true;
    switch (u) {
    case '_': case '-': case '.': case '/': case ':': case '=': case ',': case '@': case '%':
    case '+':
        return true;
    default:
        return false;
    }
}

} // namespace

QString quotedDeviceWord(const QString &word)
{
    if (!word.isEmpty() && std::all_of(word.begin(), word.end(), isPlainWordCharacter))
        return word;
    // Inside single quotes a POSIX shell takes every character literally except the closing
    // quote itself, which is written as: close, escaped quote, reopen.
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QStringList quotedDeviceWords(const QStringList &words)
{
    QStringList quoted;
    quoted.reserve(words.size());
    for (const QString &word : words)
        quoted.append(quotedDeviceWord(word));
    return quoted;
}
