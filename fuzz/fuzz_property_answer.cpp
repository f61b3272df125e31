// propertyFromAnswer(answer, key): the answer to `getprop KEY` as the device printed it.
// Input: the key on the first line, the answer after it.

#include "FuzzSupport.h"

#include "bridge/DeviceInfo.h"
#include "bridge/OutputParsing.h"
#include "bridge/TextRules.h"

namespace {

bool hasLineBreak(const QString &text)
{
    return splitLines(text) != QStringList{text};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto [key, answer] = fuzzHeadAndRest(fuzzText(data, size));
    const QString result = propertyFromAnswer(answer, key);
    const QByteArray shown = "key " + fuzzShown(key) + "\nanswer " + fuzzShown(answer)
                             + "\nresult " + fuzzShown(result);

    const QString prefix = QLatin1Char('[') + key + QStringLiteral("]: [");
    QString listed; // the first line that begins with the prefix
    bool found = false;
    for (const QString &line : splitLines(answer)) {
        if (line.startsWith(prefix)) {
            listed = line;
            found = true;
            break;
        }
    }
    if (found) {
        // The value comes out of that line, whatever else the answer holds.
        FUZZ_CHECK(listed.contains(result), shown);
        if (listed.endsWith(QLatin1Char(']'))) {
            const QString value = listed.mid(prefix.size(), listed.size() - prefix.size() - 1);
            FUZZ_CHECK(result == trimmedText(value), shown);
        }
    } else if (answer.isEmpty()) {
        FUZZ_CHECK(result == kMissingValue, shown);
    } else if (answer.startsWith(QLatin1Char('[')) && answer.contains(QStringLiteral("]: ["))) {
        // A listing that lacks the key: the property is unset, not an error text.
        FUZZ_CHECK(result == kMissingValue, shown);
    } else {
        // A bare value or an error text passes through whole.
        FUZZ_CHECK(result == answer, shown);
    }

    // The same key inside a listing of the kind older builds print: CRLF line ends, another
    // property before it, a second line for the key after it. Any value on one line, brackets,
    // colons and "]: [" included, comes back trimmed; the first line for the key wins.
    if (!hasLineBreak(key) && !key.isEmpty() && key != QStringLiteral("ro.other")) {
        const QString value = splitLines(answer).join(QString());
        const QString listing = QStringLiteral("[ro.other]: [1]\r\n") + prefix + value
                                + QStringLiteral("]\r\n") + prefix + QStringLiteral("second]\r\n");
        const QString fromListing = propertyFromAnswer(listing, key);
        FUZZ_CHECK(fromListing == trimmedText(value),
                   "listing " + fuzzShown(listing) + "\nresult " + fuzzShown(fromListing));
    }
    return 0;
}
