#include "install/FailureExplanation.h"

#include "bridge/UnitAnswer.h"

#include <QRegularExpression>

#include <array>
#include <utility>

using namespace FailureTexts;

namespace {

// The words of one explanation: the plain text, and where there are some, the text that names
// the support (with "%1" for its contact) and those for a unit on the network.
struct Explanation
{
    const QString *plain;
    const QString *withSupport = nullptr;
    const QString *onNetwork = nullptr;
    const QString *onNetworkWithSupport = nullptr;
};

QString wordsFor(const Explanation &explanation, const ExplanationContext &context)
{
    const bool network = context.link == UnitLink::Network && explanation.onNetwork;
    const QString *withSupport = network ? explanation.onNetworkWithSupport : explanation.withSupport;
    if (!context.supportContact.isEmpty() && withSupport)
        return withSupport->arg(context.supportContact);
    return network ? *explanation.onNetwork : *explanation.plain;
}

const Explanation kApkUnusableWords{&kApkUnusable, &kApkUnusableWithSupport, &kApkUnusableOnNetwork,
                                    &kApkUnusableOnNetworkWithSupport};
const Explanation kUnitLostWords{&kUnitLost, nullptr, &kUnitLostOnNetwork};

// Package manager codes with a known cause. A code is compared whole.
const std::array<std::pair<QLatin1StringView, Explanation>, 8> kCodes{{
    {QLatin1StringView("INSTALL_FAILED_UPDATE_INCOMPATIBLE"), {&kSignedByAnother, &kSignedByAnotherWithSupport}},
    {QLatin1StringView("INSTALL_FAILED_VERSION_DOWNGRADE"), {&kNewerVersionInstalled}},
    {QLatin1StringView("INSTALL_FAILED_INSUFFICIENT_STORAGE"), {&kNoFreeSpace}},
    {QLatin1StringView("INSTALL_FAILED_OLDER_SDK"), {&kAndroidTooOld, &kAndroidTooOldWithSupport}},
    {QLatin1StringView("INSTALL_FAILED_USER_RESTRICTED"), {&kUsbInstallNotAllowed, nullptr, &kUsbInstallNotAllowedOnNetwork}},
    {QLatin1StringView("INSTALL_FAILED_VERIFICATION_FAILURE"), {&kAppCheckRefused, &kAppCheckRefusedWithSupport}},
    {QLatin1StringView("INSTALL_FAILED_INVALID_APK"), kApkUnusableWords},
    {QLatin1StringView("INSTALL_FAILED_NO_MATCHING_ABIS"), {&kProcessorUnsupported, &kProcessorUnsupportedWithSupport}},
}};
// Every code of this family says the package manager could not read the APK.
const QLatin1StringView kParseFailedPrefix("INSTALL_PARSE_FAILED_");

const Explanation *explanationOfCode(QStringView code)
{
    for (const auto &[known, explanation] : kCodes) {
        if (code == known)
            return &explanation;
    }
    if (code.startsWith(kParseFailedPrefix) && code.size() > kParseFailedPrefix.size())
        return &kApkUnusableWords;
    return nullptr;
}

const QLatin1StringView kReplyStart("Failure [");
const QLatin1StringView kClientPrefix("adb: failed to install ");
// What ends the file's name in the client's line: the client refuses a name without ".apk".
const QLatin1StringView kFileEnd(".apk: ");

bool isCodeCharacter(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
           || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
           || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_');
}

// The code of a package manager reply that runs to the end of its line: "Failure [CODE]" or
// "Failure [CODE: message]". The code is the whole run of letters, digits and "_" after "[".
std::optional<QStringView> replyCode(QStringView reply)
{
    if (!reply.startsWith(kReplyStart) || !reply.endsWith(QLatin1Char(']')))
        return std::nullopt;
    const QStringView rest = reply.mid(kReplyStart.size());
    qsizetype length = 0;
    while (length < rest.size() && isCodeCharacter(rest.at(length)))
        ++length;
    if (length == 0)
        return std::nullopt;
    const QStringView after = rest.mid(length);
    if (after != QLatin1StringView("]") && !after.startsWith(QLatin1StringView(": ")))
        return std::nullopt;
    return rest.first(length);
}

// The package manager's reply on one line of the tool's output, if the line carries one. pm
// prints it as a line of its own (a push install copies pm's output); a streamed install's
// client prints it after "adb: failed to install <file>.apk: " on standard error, a line that
// may follow the rest of a standard output without a final line break. The reply runs to the
// end of its line, so a "Failure [...]" inside the path, which ".apk: " always follows, is
// never taken for it. pm's message may hold ".apk: " too (a path on the unit), so the
// candidates are tried from the line's end, and the first that reads as a whole reply is it.
// Linear in the line's length: the tool's output can be megabytes of one line.
std::optional<QStringView> codeOnLine(QStringView line)
{
    while (!line.isEmpty() && (line.back() == QLatin1Char('\r') || line.back() == QLatin1Char(' ')
                               || line.back() == QLatin1Char('\t')))
        line.chop(1);
    if (line.startsWith(kReplyStart))
        return replyCode(line);
    const qsizetype client = line.indexOf(kClientPrefix);
    if (client < 0)
        return std::nullopt;
    const QStringView afterPrefix = line.mid(client + kClientPrefix.size());
    qsizetype from = afterPrefix.size();
    while (from > 0) {
        const qsizetype fileEnd = afterPrefix.lastIndexOf(kFileEnd, from - 1);
        if (fileEnd < 0)
            return std::nullopt;
        if (const std::optional<QStringView> code = replyCode(afterPrefix.mid(fileEnd + kFileEnd.size())))
            return code;
        from = fileEnd;
    }
    return std::nullopt;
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

bool showsUnitLost(const QString &text)
{
    return unitLostPattern().match(text).hasMatch();
}

} // namespace

std::optional<QString> explainInstallFailure(const QString &installOutput,
                                             const ExplanationContext &context)
{
    for (const QStringView line : QStringView(installOutput).tokenize(QLatin1Char('\n'))) {
        const std::optional<QStringView> code = codeOnLine(line);
        if (!code)
            continue;
        if (const Explanation *explanation = explanationOfCode(*code))
            return wordsFor(*explanation, context);
    }
    if (showsUnitLost(installOutput))
        return wordsFor(kUnitLostWords, context);
    return std::nullopt;
}

std::optional<QString> explainActivationFailure(ActivationFailure failure,
                                                const QString &activationLog,
                                                const ExplanationContext &context)
{
    // A refused write whose read-back shows the service on left the unit as the owner asked.
    if (failure == ActivationFailure::None || failure == ActivationFailure::WriteFailedServiceActive)
        return std::nullopt;
    if (showsUnitLost(activationLog))
        return wordsFor(kUnitLostWords, context);
    if (permissionPattern().match(activationLog).hasMatch())
        return kSettingsAccessDenied;
    switch (failure) {
    case ActivationFailure::ListUnreadable:
        return kServicesListUnreadable;
    case ActivationFailure::WriteFailed:
        return kSettingsWriteRefused;
    case ActivationFailure::ReadBackUnreadable:
        return wordsFor({&kCheckUnreadable, nullptr, &kCheckUnreadableOnNetwork}, context);
    case ActivationFailure::ServiceNotActive:
    case ActivationFailure::WriteFailedServiceActive:
    case ActivationFailure::None:
        break;
    }
    return kServiceStayedOff;
}

bool toolSaysUnitLost(const QString &text)
{
    return showsUnitLost(text);
}
