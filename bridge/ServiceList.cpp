#include "bridge/ServiceList.h"

#include "bridge/DeviceInfo.h"
#include "bridge/TextRules.h"

#include <algorithm>

namespace {

bool isNameCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
           || u == '_' || u == '$' || u == '.';
}

bool isNamePart(QStringView part)
{
    return !part.isEmpty() && std::all_of(part.begin(), part.end(), isNameCharacter);
}

bool isComponentName(const QString &piece)
{
    const qsizetype slash = piece.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return false;
    return isNamePart(QStringView(piece).left(slash))
           && isNamePart(QStringView(piece).mid(slash + 1));
}

bool meansNoServices(const QString &answer)
{
    return answer.isEmpty() || answer == QStringLiteral("null") || answer == kMissingValue;
}

} // namespace

bool isServicesList(const QString &answer)
{
    if (meansNoServices(answer))
        return true;
    const QStringList pieces = splitNonEmpty(answer, QLatin1Char(':'));
    return std::all_of(pieces.begin(), pieces.end(), isComponentName);
}

std::optional<QString> composeServicesList(const QString &answer, const QString &service)
{
    if (!isServicesList(answer))
        return std::nullopt;
    QStringList pieces;
    if (!meansNoServices(answer))
        pieces = splitNonEmpty(answer, QLatin1Char(':'));
    if (!pieces.contains(service))
        pieces.append(service);
    return pieces.join(QLatin1Char(':'));
}

QStringList servicesOf(const QString &answer)
{
    if (meansNoServices(answer))
        return {};
    return splitNonEmpty(answer, QLatin1Char(':'));
}

std::optional<QString> listWithoutService(const QString &answer, const QString &service)
{
    if (!isServicesList(answer))
        return std::nullopt;
    QStringList pieces = servicesOf(answer);
    pieces.removeAll(service);
    return pieces.join(QLatin1Char(':'));
}

bool listNamesService(const QString &answer, const QString &service)
{
    return isServicesList(answer) && servicesOf(answer).contains(service);
}

bool serviceIsActive(const QString &servicesAnswer, const QString &switchAnswer,
                     const QString &service)
{
    const QStringList services = splitNonEmpty(trimmedText(servicesAnswer), QLatin1Char(':'));
    return services.contains(service) && trimmedText(switchAnswer) == QStringLiteral("1");
}
