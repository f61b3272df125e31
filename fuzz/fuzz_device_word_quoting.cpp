// quotedDeviceWord(word): adb joins the words after "shell" with blanks and the device's
// shell splits the line again; every word must come back unchanged. sim/PosixWords stands in
// for the device's shell. Input: one word (the whole text), and several words (the text cut
// at each line feed, empty words included).

#include "FuzzSupport.h"

#include "bridge/DeviceWordQuoting.h"
#include "PosixWords.h"

namespace {

bool isPlainWordCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
           || QStringLiteral("_-./:=,@%+").contains(c);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString word = fuzzText(data, size);
    const QString quoted = quotedDeviceWord(word);
    bool ok = false;
    const QStringList split = headunit_sim::splitPosixWords(quoted, &ok);
    const QByteArray shown = "word " + fuzzShown(word) + "\nquoted " + fuzzShown(quoted)
                             + "\nsplit " + (ok ? "" : "(failed) ") + fuzzShown(split);

    // Left alone exactly when it is a non-empty word of plain characters.
    const bool plain = !word.isEmpty() && std::all_of(word.begin(), word.end(), isPlainWordCharacter);
    FUZZ_CHECK((quoted == word) == plain, shown);
    FUZZ_CHECK(ok && split == QStringList{word}, shown);

    // Several words joined with blanks, as adb joins them, split back into the same words.
    const QStringList words = word.split(QLatin1Char('\n'));
    const QString line = quotedDeviceWords(words).join(QLatin1Char(' '));
    bool lineOk = false;
    const QStringList lineSplit = headunit_sim::splitPosixWords(line, &lineOk);
    FUZZ_CHECK(lineOk && lineSplit == words,
               "words " + fuzzShown(words) + "\nline " + fuzzShown(line) + "\nsplit "
                   + (lineOk ? "" : "(failed) ") + fuzzShown(lineSplit));
    return 0;
}
