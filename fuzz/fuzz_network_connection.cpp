// The text of the way in over Wi-Fi: what `adb connect` printed (connectOutcomeOf and the log
// built from it) and the address the owner typed (checkNetworkAddress). Input: either.

#include "FuzzSupport.h"

#include "bridge/ConnectOutcome.h"
#include "view/ConnectionLog.h"
#include "bridge/NetworkAddress.h"
#include "bridge/TextRules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzText(data, size);

    // The tool's words: one outcome, explained, the log bounded whatever the tool wrote.
    const ConnectOutcome outcome = connectOutcomeOf(text);
    const QString explanation = explainConnectOutcome(outcome);
    const QString log = connectLog(text, outcome);
    const QByteArray shownOutput = "output " + fuzzShown(text) + "\nlog " + fuzzShown(log);
    FUZZ_CHECK(!explanation.isEmpty(), shownOutput);
    FUZZ_CHECK(log.endsWith(explanation), shownOutput);
    FUZZ_CHECK(log.size() <= kLogTextHead + 1 + kLogTextTail + 2 + explanation.size(), shownOutput);
    if (outcome == ConnectOutcome::Connected)
        FUZZ_CHECK(text.contains(QLatin1String("connected to ")), shownOutput);
    if (outcome == ConnectOutcome::Refused)
        FUZZ_CHECK(text.contains(QLatin1String("Connection refused")), shownOutput);

    // The owner's address: a passed one is HOST:PORT of the allowed characters only, passes
    // again unchanged, and names a network unit.
    const CheckedAddress checked = checkNetworkAddress(text);
    const QByteArray shownAddress = "typed " + fuzzShown(text) + "\naddress " + fuzzShown(checked.address);
    FUZZ_CHECK((checked.problem == AddressProblem::None) != checked.address.isEmpty(), shownAddress);
    FUZZ_CHECK(!addressProblemText(checked.problem).isEmpty()
                   == (checked.problem != AddressProblem::None),
               shownAddress);
    if (checked.problem == AddressProblem::None) {
        FUZZ_CHECK(checked.address.count(QLatin1Char(':')) == 1, shownAddress);
        for (const QChar c : checked.address) {
            const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                                 || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                                 || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                                 || c == QLatin1Char('.') || c == QLatin1Char('-')
                                 || c == QLatin1Char(':');
            FUZZ_CHECK(allowed, shownAddress);
        }
        FUZZ_CHECK(!checked.address.startsWith(QLatin1Char('-')), shownAddress);
        bool portValid = false;
        const int port = checked.address.section(QLatin1Char(':'), 1).toInt(&portValid);
        FUZZ_CHECK(portValid && port >= 1 && port <= 65535, shownAddress);
        const CheckedAddress again = checkNetworkAddress(checked.address);
        FUZZ_CHECK(again.problem == AddressProblem::None && again.address == checked.address,
                   shownAddress);
        FUZZ_CHECK(isNetworkSerial(checked.address), shownAddress);
    }
    return 0;
}
