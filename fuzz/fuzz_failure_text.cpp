// The log's readers of the tool's failure texts: explainInstallFailure(output),
// explainActivationFailure(failure, log) and boundedLogText(text). Input: the tool's output.

#include "FuzzSupport.h"

#include "bridge/TextRules.h"
#include "install/FailureExplanation.h"

#include <initializer_list>
#include <optional>

using namespace FailureTexts;

namespace {

bool isOneOf(const std::optional<QString> &explanation, std::initializer_list<const QString *> texts)
{
    if (!explanation)
        return true;
    for (const QString *text : texts) {
        if (*explanation == *text)
            return true;
    }
    return false;
}

QByteArray shownExplanation(const std::optional<QString> &explanation)
{
    return explanation ? fuzzShown(explanation->left(40)) : QByteArray("(none)");
}

void checkBound(const QString &text)
{
    const QString bounded = boundedLogText(text);
    const QByteArray shown = "text of " + QByteArray::number(text.size()) + " " + fuzzShown(text.left(80))
                             + "\nbounded " + fuzzShown(bounded.left(80));
    FUZZ_CHECK(bounded.size() <= kLogTextHead + 1 + kLogTextTail, shown);
    FUZZ_CHECK(bounded.isValidUtf16() == text.isValidUtf16(), shown);
    if (text.size() <= kLogTextHead + kLogTextTail) {
        FUZZ_CHECK(bounded == text, shown);
        return;
    }
    // The start and the end of the text with "…" between, each at most one unit (the half of
    // a pair) short.
    bool found = false;
    for (const qsizetype head : {kLogTextHead, kLogTextHead - 1}) {
        for (const qsizetype tail : {kLogTextTail, kLogTextTail - 1}) {
            if (bounded == text.left(head) + QChar(0x2026) + text.right(tail))
                found = true;
        }
    }
    FUZZ_CHECK(found, shown);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzText(data, size);

    const std::optional<QString> install = explainInstallFailure(text);
    FUZZ_CHECK(isOneOf(install, {&kSignedByAnother, &kNewerVersionInstalled, &kNoFreeSpace,
                                 &kAndroidTooOld, &kUsbInstallNotAllowed, &kAppCheckRefused,
                                 &kApkUnusable, &kProcessorUnsupported, &kUnitLost}),
               "output " + fuzzShown(text) + "\nexplanation " + shownExplanation(install));

    // A known code on the first line decides, whatever follows.
    const QString coded = QStringLiteral("Failure [INSTALL_FAILED_NO_MATCHING_ABIS]\n") + text;
    const std::optional<QString> codedExplanation = explainInstallFailure(coded);
    FUZZ_CHECK(codedExplanation == kProcessorUnsupported,
               "output " + fuzzShown(coded) + "\nexplanation " + shownExplanation(codedExplanation));

    // Whatever stands in the APK's path, the reply after it decides.
    const QString streamed = QStringLiteral("adb: failed to install /tmp/") + QString(text).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'))
                             + QStringLiteral("/PelmarVazodudaz.apk: Failure [INSTALL_FAILED_NO_MATCHING_ABIS]\n");
    const std::optional<QString> streamedExplanation = explainInstallFailure(streamed);
    FUZZ_CHECK(streamedExplanation == kProcessorUnsupported,
               "output " + fuzzShown(streamed) + "\nexplanation " + shownExplanation(streamedExplanation));

    // With nothing known in it, the tool's "error: closed" after it means the unit lost.
    if (!install) {
        const QString lost = text + QStringLiteral("\nerror: closed\n");
        const std::optional<QString> lostExplanation = explainInstallFailure(lost);
        FUZZ_CHECK(lostExplanation == kUnitLost,
                   "output " + fuzzShown(lost) + "\nexplanation " + shownExplanation(lostExplanation));
    }

    for (const ActivationFailure failure :
         {ActivationFailure::ListUnreadable, ActivationFailure::WriteFailed,
          ActivationFailure::ReadBackUnreadable, ActivationFailure::ServiceNotActive}) {
        const std::optional<QString> activation = explainActivationFailure(failure, text);
        FUZZ_CHECK(activation
                       && isOneOf(activation, {&kUnitLost, &kSettingsAccessDenied,
                                               &kServicesListUnreadable, &kSettingsWriteRefused,
                                               &kCheckUnreadable, &kServiceStayedOff}),
                   "log " + fuzzShown(text) + "\nexplanation " + shownExplanation(activation));
    }
    FUZZ_CHECK(!explainActivationFailure(ActivationFailure::None, text), "log " + fuzzShown(text));
    // A refused write with the service read back on needs no explanation, whatever the log holds.
    FUZZ_CHECK(!explainActivationFailure(ActivationFailure::WriteFailedServiceActive, text),
               "log " + fuzzShown(text));

    checkBound(text);
    // Inputs are short: repeated, the text also crosses the bound.
    if (!text.isEmpty())
        checkBound(text.repeated((kLogTextHead + kLogTextTail) / text.size() + 1));
    return 0;
}
