#include "bridge/NetworkAddress.h"

#include <QStringList>

namespace {

constexpr qsizetype kLongestHostName = 253;
constexpr qsizetype kLongestLabel = 63;
constexpr int kHighestPort = 65535;

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
           || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isHexDigit(QChar c)
{
    return isAsciiDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
           || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

bool allDigits(const QString &text)
{
    for (QChar c : text) {
        if (!isAsciiDigit(c))
            return false;
    }
    return !text.isEmpty();
}

// "::1", "fe80::1%wlan0", "[::1]:5555", "2001:db8:0:0:0:0:0:5": brackets, "::", or more than one
// ':' between hex digits only (the scope after '%' names an interface and may be anything).
bool looksLikeIpv6(const QString &text)
{
    if (text.startsWith(QLatin1Char('[')) || text.contains(QLatin1String("::")))
        return true;
    const QString address = text.section(QLatin1Char('%'), 0, 0);
    if (address.count(QLatin1Char(':')) < 2)
        return false;
    for (QChar c : address) {
        if (!isHexDigit(c) && c != QLatin1Char(':'))
            return false;
    }
    return true;
}

// Four numbers 0 to 255, each without a leading zero: "010" would be octal to some resolvers
// and decimal to others.
bool isIpv4(const QString &host)
{
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        if (!allDigits(part) || part.size() > 3 || (part.size() > 1 && part.startsWith(QLatin1Char('0'))))
            return false;
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

bool isHostName(const QString &host)
{
    if (host.size() > kLongestHostName)
        return false;
    for (const QString &label : host.split(QLatin1Char('.'))) {
        if (label.isEmpty() || label.size() > kLongestLabel)
            return false;
        if (label.startsWith(QLatin1Char('-')) || label.endsWith(QLatin1Char('-')))
            return false;
    }
    return true;
}

} // namespace

CheckedAddress checkNetworkAddress(const QString &typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return {AddressProblem::Empty, {}};
    if (text.size() > kLongestAddress)
        return {AddressProblem::TooLong, {}};
    for (QChar c : text) {
        if (c.isSpace())
            return {AddressProblem::Blank, {}};
    }
    if (looksLikeIpv6(text))
        return {AddressProblem::Ipv6, {}};
    for (QChar c : text) {
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != QLatin1Char('.')
            && c != QLatin1Char('-') && c != QLatin1Char(':'))
            return {AddressProblem::NotAllowed, {}};
    }

    QString host = text;
    int port = kDefaultAdbPort;
    if (const qsizetype colon = text.indexOf(QLatin1Char(':')); colon >= 0) {
        host = text.left(colon);
        const QString portText = text.mid(colon + 1);
        if (!allDigits(portText) || portText.size() > 5)
            return {AddressProblem::BadPort, {}};
        port = portText.toInt();
        if (port < 1 || port > kHighestPort)
            return {AddressProblem::BadPort, {}};
    }

    // A host of digits and dots only is meant as an IPv4 address, never taken as a name.
    bool numeric = !host.isEmpty();
    for (QChar c : host) {
        if (!isAsciiDigit(c) && c != QLatin1Char('.'))
            numeric = false;
    }
    if (numeric) {
        if (!isIpv4(host))
            return {AddressProblem::BadIpv4, {}};
    } else if (!isHostName(host)) {
        return {AddressProblem::BadHostName, {}};
    }
    return {AddressProblem::None, host + QLatin1Char(':') + QString::number(port)};
}

QString addressProblemText(AddressProblem problem)
{
    switch (problem) {
    case AddressProblem::None:
        return {};
    case AddressProblem::Empty:
        return QStringLiteral("Введите адрес мультимедиа, например 192.168.43.1:5555.");
    case AddressProblem::TooLong:
        return QStringLiteral("Адрес слишком длинный. Введите адрес IPv4 или имя, как их "
                              "показывает мультимедиа.");
    case AddressProblem::Blank:
        return QStringLiteral("В адресе не должно быть пробелов.");
    case AddressProblem::NotAllowed:
        return QStringLiteral("В адресе допустимы только латинские буквы, цифры, точка, дефис "
                              "и двоеточие перед портом.");
    case AddressProblem::Ipv6:
        return QStringLiteral("Адреса IPv6 не поддерживаются. Введите адрес IPv4 из меню "
                              "мультимедиа, например 192.168.43.1.");
    case AddressProblem::BadIpv4:
        return QStringLiteral("Адрес IPv4 — это четыре числа от 0 до 255 через точку, "
                              "например 192.168.43.1.");
    case AddressProblem::BadHostName:
        return QStringLiteral("Имя устройства записано неверно. Проверьте его или введите "
                              "адрес IPv4.");
    case AddressProblem::BadPort:
        return QStringLiteral("Порт — число от 1 до 65535 после двоеточия, обычно 5555.");
    }
    return {};
}

bool isNetworkSerial(const QString &serial)
{
    const qsizetype colon = serial.lastIndexOf(QLatin1Char(':'));
    return colon > 0 && allDigits(serial.mid(colon + 1));
}

UnitLink linkOfSerial(const QString &serial)
{
    return isNetworkSerial(serial) ? UnitLink::Network : UnitLink::Usb;
}
