// isServicesList(answer) and composeServicesList(answer, service): the answer to
// `settings get secure enabled_accessibility_services` and the list written back from it.
// Input: a service on the first line, the answer after it. The composition is checked with
// the installer's own service and, when the first line is a component name, with that one.

#include "FuzzSupport.h"

#include "bridge/DeviceInfo.h"
#include "bridge/ServiceList.h"

namespace {

bool meansNoServices(const QString &answer)
{
    return answer.isEmpty() || answer == QStringLiteral("null") || answer == kMissingValue;
}

bool isNamePart(const QString &part)
{
    return !part.isEmpty() && std::all_of(part.begin(), part.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
               || u == '_' || u == '$' || u == '.';
    });
}

// Package, one slash, class.
bool isComponentName(const QString &piece)
{
    const QStringList sides = piece.split(QLatin1Char('/'));
    return sides.size() == 2 && isNamePart(sides.at(0)) && isNamePart(sides.at(1));
}

QStringList piecesOf(const QString &answer)
{
    if (meansNoServices(answer))
        return {};
    return answer.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

void checkComposition(const QString &answer, const QString &service)
{
    const bool isList = isServicesList(answer);
    const std::optional<QString> composed = composeServicesList(answer, service);
    QByteArray shown = "answer " + fuzzShown(answer) + "\nservice " + fuzzShown(service)
                       + "\nis list " + (isList ? "yes" : "no") + "\ncomposed "
                       + (composed ? fuzzShown(*composed) : QByteArray("none"));

    // Not a list (an error text, a shell complaint): nothing is written back.
    FUZZ_CHECK(composed.has_value() == isList, shown);
    if (!composed)
        return;

    const QStringList before = piecesOf(answer);
    const QStringList after = composed->split(QLatin1Char(':'));
    shown += "\npieces before " + fuzzShown(before) + "\npieces after " + fuzzShown(after);

    // Every piece kept in its order, no empty piece, the service added once when no piece
    // names it in either form Android reads ("pkg/pkg.Cls", "pkg/.Cls").
    QStringList expected = before;
    const bool named = namesComponent(before, service);
    if (!named)
        expected.append(service);
    FUZZ_CHECK(after == expected, shown);
    if (!named)
        FUZZ_CHECK(after.count(service) == 1, shown);
    FUZZ_CHECK(namesComponent(after, service), shown);
    FUZZ_CHECK(isServicesList(*composed), shown);
    FUZZ_CHECK(composeServicesList(*composed, service) == composed, shown);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto [head, answer] = fuzzHeadAndRest(fuzzText(data, size));

    for (const QString &text : {answer, head}) {
        // A list is what the device itself can print: nothing, "null", or component names
        // joined by colons.
        const bool isList = isServicesList(text);
        const QStringList pieces = text.split(QLatin1Char(':'), Qt::SkipEmptyParts);
        const bool expected = meansNoServices(text)
                              || std::all_of(pieces.begin(), pieces.end(), isComponentName);
        FUZZ_CHECK(isList == expected,
                   "text " + fuzzShown(text) + "\nis list " + (isList ? "yes" : "no"));
    }

    checkComposition(answer,
                     QStringLiteral("ru.pelmar.vazodudaz/ru.pelmar.vazodudaz.GeneralTranslationService"));
    if (isComponentName(head))
        checkComposition(answer, head);
    return 0;
}
