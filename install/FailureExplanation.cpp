#include "install/FailureExplanation.h"

#include <QRegularExpression>

#include <array>
#include <utility>

using namespace FailureTexts;

namespace {

// Package manager codes with a known cause. A code is compared whole.
const std::array<std::pair<QLatin1StringView, const QString *>, 8> kCodes{{
    {QLatin1StringView("INSTALL_FAILED_UPDATE_INCOMPATIBLE"), &kSignedByAnother},
    {QLatin1StringView("INSTALL_FAILED_VERSION_DOWNGRADE"), &kNewerVersionInstalled},
    {QLatin1StringView("INSTALL_FAILED_INSUFFICIENT_STORAGE"), &kNoFreeSpace},
    {QLatin1StringView("INSTALL_FAILED_OLDER_SDK"), &kAndroidTooOld},
    {QLatin1StringView("INSTALL_FAILED_USER_RESTRICTED"), &kUsbInstallForbidden},
    {QLatin1StringView("INSTALL_FAILED_VERIFICATION_FAILURE"), &kUsbInstallForbidden},
    {QLatin1StringView("INSTALL_FAILED_INVALID_APK"), &kApkUnusable},
    {QLatin1StringView("INSTALL_FAILED_NO_MATCHING_ABIS"), &kProcessorUnsupported},
}};
// Every code of this family says the package manager could not read the APK.
const QLatin1StringView kParseFailedPrefix("INSTALL_PARSE_FAILED_");

const QString *explanationOfCode(QStringView code)
{
    for (const auto &[known, explanation] : kCodes) {
        if (code == known)
            return explanation;
    }
    if (code.startsWith(kParseFailedPrefix) && code.size() > kParseFailedPrefix.size())
        return &kApkUnusable;
    return nullptr;
}

// The code right after "Failure [": the whole run of letters, digits and "_".
const QRegularExpression &failureCodePattern()
{
    static const QRegularExpression pattern(QStringLiteral("Failure \\[([A-Za-z0-9_]+)"));
    return pattern;
}

// The tool's messages for a unit that is no longer there, each a whole message: at the start
// of a line or after the ": " that joins the tool's prefixes to it.
const QRegularExpression &unitLostPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("(?:^|: )(?:(?:device '[^'\\r\\n]*' not found|device offline|closed)[ \\t\\r]*$"
                       "|protocol fault\\b)"),
        QRegularExpression::MultilineOption);
    return pattern;
}

const QRegularExpression &permissionPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("SecurityException|permission denial|permission denied"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

bool showsUnitLost(const QString &text)
{
    return unitLostPattern().match(text).hasMatch();
}

} // namespace

std::optional<QString> explainInstallFailure(const QString &installOutput)
{
    QRegularExpressionMatchIterator codes = failureCodePattern().globalMatch(installOutput);
    while (codes.hasNext()) {
        if (const QString *explanation = explanationOfCode(codes.next().capturedView(1)))
            return *explanation;
    }
    if (showsUnitLost(installOutput))
        return kUnitLost;
    return std::nullopt;
}

std::optional<QString> explainActivationFailure(ActivationFailure failure,
                                                const QString &activationLog)
{
    if (failure == ActivationFailure::None)
        return std::nullopt;
    if (showsUnitLost(activationLog))
        return kUnitLost;
    if (permissionPattern().match(activationLog).hasMatch())
        return kSettingsAccessDenied;
    switch (failure) {
    case ActivationFailure::ListUnreadable:
        return kServicesListUnreadable;
    case ActivationFailure::WriteFailed:
        return kSettingsWriteRefused;
    case ActivationFailure::ReadBackUnreadable:
        return kCheckUnreadable;
    case ActivationFailure::ServiceNotActive:
    case ActivationFailure::None:
        break;
    }
    return kServiceStayedOff;
}
