// lastValue(text): the value of the last "name: value" line of an answer of `wm size` or
// `wm density`. Input: the answer.

#include "FuzzSupport.h"

#include "bridge/OutputParsing.h"

namespace {

bool isLineBreak(char16_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzText(data, size);
    const QString result = lastValue(text);
    const QByteArray shown = "text " + fuzzShown(text) + "\nresult " + fuzzShown(result);

    // A part of the text, and of one line of it.
    FUZZ_CHECK(result.size() <= text.size(), shown);
    FUZZ_CHECK(text.contains(result), shown);
    FUZZ_CHECK(std::none_of(result.begin(), result.end(),
                            [](QChar c) { return isLineBreak(c.unicode()); }),
               shown);

    // Whatever came before, a last line "Override density: 240" with CRLF ends gives 240.
    const QString followed = text + QStringLiteral("\r\nOverride density: 240\r\n");
    const QString last = lastValue(followed);
    FUZZ_CHECK(last == QStringLiteral("240"), "text " + fuzzShown(followed) + "\nresult " + fuzzShown(last));
    return 0;
}
