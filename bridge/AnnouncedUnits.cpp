#include "bridge/AnnouncedUnits.h"

#include "bridge/NetworkAddress.h"

#include <QByteArray>
#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace {

// The fields of a resolved line ('='); TXT is the tenth and takes the rest of the line.
constexpr qsizetype kResolvedFields = 10;
// The fields of an appeared or removed line ('+', '-').
constexpr qsizetype kBrowsedFields = 6;

enum class Service { Pairing, Connect };

std::optional<Service> serviceOfType(const QString &type)
{
    // DNS names compare without regard to case.
    if (type.compare(QLatin1String(kPairingServiceType), Qt::CaseInsensitive) == 0)
        return Service::Pairing;
    if (type.compare(QLatin1String(kConnectServiceType), Qt::CaseInsensitive) == 0)
        return Service::Connect;
    return std::nullopt;
}

bool isIpv4Literal(const QString &address)
{
    const QStringList parts = address.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return false;
        for (QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
    }
    return true;
}

// HOST:PORT for an IPv4 address and a port that the dialog's own check takes; empty otherwise
// (an IPv6 address, a port out of range, a line cut short).
QString dialogAddress(const QString &address, const QString &port)
{
    if (!isIpv4Literal(address))
        return {};
    const CheckedAddress checked = checkNetworkAddress(address + QLatin1Char(':') + port);
    if (checked.problem != AddressProblem::None)
        return {};
    return checked.address;
}

// One resolution of one service: where it was seen (interface, protocol) and what it gave.
struct Resolution
{
    QString interface;
    QString protocol;
    QString nameKey;  // the unescaped name, case folded
    Service service;
    QString address;  // HOST:PORT, or empty when not an address the dialog takes
    bool loopback;
};

struct UnitEntry
{
    QString name;
    QString nameKey;
};

QString asciiCaseFolded(const QString &name)
{
    QString folded = name;
    for (QChar &c : folded) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return folded;
}

QString chosenAddress(const QList<Resolution> &resolutions, const QString &nameKey, Service service)
{
    QString loopbackAddress;
    for (const Resolution &resolution : resolutions) {
        if (resolution.nameKey != nameKey || resolution.service != service
            || resolution.address.isEmpty())
            continue;
        if (!resolution.loopback)
            return resolution.address;
        if (loopbackAddress.isEmpty())
            loopbackAddress = resolution.address;
    }
    return loopbackAddress;
}

} // namespace

QStringList avahiBrowseArguments(const QString &serviceType)
{
    return {QStringLiteral("--parsable"), QStringLiteral("--resolve"), QStringLiteral("--terminate"),
            QStringLiteral("--no-db-lookup"), serviceType};
}

QString unescapedServiceName(const QString &escaped)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        const QChar c = escaped.at(i);
        if (c != QLatin1Char('\\')) {
            // avahi writes every other byte as an escape; a raw one outside printable ASCII
            // (a NUL, a line's debris) is not its writing.
            if (c.unicode() < 0x20 || c.unicode() >= 0x7f)
                return {};
            bytes.append(char(c.unicode()));
            continue;
        }
        if (i + 1 >= escaped.size())
            return {};
        const QChar next = escaped.at(i + 1);
        if (next == QLatin1Char('\\') || next == QLatin1Char('.')) {
            bytes.append(char(next.unicode()));
            ++i;
            continue;
        }
        if (i + 3 >= escaped.size())
            return {};
        int value = 0;
        for (qsizetype k = 1; k <= 3; ++k) {
            const QChar digit = escaped.at(i + k);
            if (digit < QLatin1Char('0') || digit > QLatin1Char('9'))
                return {};
            value = value * 10 + (digit.unicode() - '0');
        }
        if (value == 0 || value > 255)
            return {};
        bytes.append(char(value));
        i += 3;
    }
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString name = decoder.decode(bytes);
    if (decoder.hasError())
        return {};
    return name;
}

QList<AnnouncedUnit> announcedUnits(const QString &browseOutput)
{
    QList<Resolution> resolutions;
    QList<UnitEntry> units;

    const QStringList lines = browseOutput.split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QStringList fields = line.split(QLatin1Char(';'));
        if (fields.size() < kBrowsedFields)
            continue;
        const QString &event = fields.at(0);
        const std::optional<Service> service = serviceOfType(fields.at(4));
        if (!service)
            continue;
        const QString name = unescapedServiceName(fields.at(3));
        if (name.isEmpty())
            continue;
        const QString nameKey = asciiCaseFolded(name);
        const QString &interface = fields.at(1);
        const QString &protocol = fields.at(2);

        if (event == QLatin1String("-") && fields.size() == kBrowsedFields) {
            resolutions.removeIf([&](const Resolution &resolution) {
                return resolution.interface == interface && resolution.protocol == protocol
                       && resolution.nameKey == nameKey && resolution.service == *service;
            });
            continue;
        }
        if (event != QLatin1String("=") || fields.size() < kResolvedFields)
            continue;
        const QString &address = fields.at(7);
        const QString &port = fields.at(8);
        resolutions.append({interface, protocol, nameKey, *service, dialogAddress(address, port),
                            address.startsWith(QLatin1String("127."))});
        const bool known = std::any_of(units.cbegin(), units.cend(), [&](const UnitEntry &unit) {
            return unit.nameKey == nameKey;
        });
        if (!known)
            units.append({name, nameKey});
    }

    QList<AnnouncedUnit> found;
    for (const UnitEntry &unit : units) {
        AnnouncedUnit announced{unit.name,
                                chosenAddress(resolutions, unit.nameKey, Service::Pairing),
                                chosenAddress(resolutions, unit.nameKey, Service::Connect)};
        if (!announced.pairingAddress.isEmpty() || !announced.connectAddress.isEmpty())
            found.append(announced);
    }
    return found;
}
