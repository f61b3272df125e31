// What avahi-browse printed about the units in «Отладка по Wi-Fi» (announcedUnits), and an
// instance name as it escapes it (unescapedServiceName). Input: either.

#include "FuzzSupport.h"

#include "bridge/AnnouncedUnits.h"
#include "bridge/NetworkAddress.h"

#include <QSet>

namespace {

// An address offered to the dialog is one its own check takes unchanged, and IPv4.
bool isOfferedAddress(const QString &address)
{
    const CheckedAddress checked = checkNetworkAddress(address);
    if (checked.problem != AddressProblem::None || checked.address != address)
        return false;
    const QString host = address.section(QLatin1Char(':'), 0, 0);
    return host.count(QLatin1Char('.')) == 3
           && std::all_of(host.cbegin(), host.cend(), [](QChar c) {
                  return c == QLatin1Char('.') || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
              });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzzText(data, size);
    const QList<AnnouncedUnit> units = announcedUnits(text);
    QSet<QString> names;
    for (const AnnouncedUnit &unit : units) {
        const QByteArray shown = "output " + fuzzShown(text) + "\nunit " + fuzzShown(unit.name)
                                 + " " + fuzzShown(unit.pairingAddress) + " "
                                 + fuzzShown(unit.connectAddress);
        FUZZ_CHECK(!unit.name.isEmpty(), shown);
        FUZZ_CHECK(!unit.pairingAddress.isEmpty() || !unit.connectAddress.isEmpty(), shown);
        FUZZ_CHECK(unit.pairingAddress.isEmpty() || isOfferedAddress(unit.pairingAddress), shown);
        FUZZ_CHECK(unit.connectAddress.isEmpty() || isOfferedAddress(unit.connectAddress), shown);
        // One unit per instance name (DNS names ignore the case of ASCII letters).
        QString folded = unit.name;
        for (QChar &c : folded) {
            if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                c = QChar(c.unicode() + ('a' - 'A'));
        }
        FUZZ_CHECK(!names.contains(folded), shown);
        names.insert(folded);
    }

    // An unescaped name holds no NUL (avahi never escapes one), and a name of plain letters,
    // digits and '-' is its own unescaped form.
    const QString name = unescapedServiceName(text);
    const QByteArray shownName = "escaped " + fuzzShown(text) + "\nname " + fuzzShown(name);
    FUZZ_CHECK(!name.contains(QChar(0)), shownName);
    const bool plain = !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
               || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
               || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-');
    });
    if (plain)
        FUZZ_CHECK(name == text, shownName);
    return 0;
}
