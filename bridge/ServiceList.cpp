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

// A component as Android reads it (ComponentName.unflattenFromString): the class after the "/"
// either whole, or, when it begins with ".", relative to the package. So
// "ru.pelmar.vazodudaz/.GeneralTranslationService" is our service as much as
// "ru.pelmar.vazodudaz/ru.pelmar.vazodudaz.GeneralTranslationService"; Android itself writes
// the short form when it rewrites the list.
QString fullComponentName(const QString &piece)
{
    const qsizetype slash = piece.indexOf(QLatin1Char('/'));
    if (slash < 0 || slash + 1 >= piece.size() || piece.at(slash + 1) != QLatin1Char('.'))
        return piece;
    return piece.left(slash + 1) + piece.left(slash) + piece.mid(slash + 1);
}

bool meansNoServices(const QString &answer)
{
    return answer.isEmpty() || answer == QStringLiteral("null") || answer == kMissingValue;
}

} // namespace

bool sameComponent(const QString &piece, const QString &component)
{
    return fullComponentName(piece) == fullComponentName(component);
}

bool namesComponent(const QStringList &pieces, const QString &component)
{
    return std::any_of(pieces.begin(), pieces.end(),
                       [&component](const QString &piece) { return sameComponent(piece, component); });
}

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
    if (!namesComponent(pieces, service))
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
    pieces.removeIf([&service](const QString &piece) { return sameComponent(piece, service); });
    return pieces.join(QLatin1Char(':'));
}

bool listNamesService(const QString &answer, const QString &service)
{
    return isServicesList(answer) && namesComponent(servicesOf(answer), service);
}

bool serviceIsActive(const QString &servicesAnswer, const QString &switchAnswer,
                     const QString &service)
{
    const QStringList services = splitNonEmpty(trimmedText(servicesAnswer), QLatin1Char(':'));
    return namesComponent(services, service) && trimmedText(switchAnswer) == QStringLiteral("1");
}
