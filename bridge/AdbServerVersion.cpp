#include "bridge/AdbServerVersion.h"

#include <algorithm>

namespace {

constexpr quint16 kDefaultPort = 5037;
const QString kLoopback = QStringLiteral("127.0.0.1");

std::optional<quint16> portNumber(const QString &text)
{
    // Decimal digits only: no sign, no blank.
    if (text.isEmpty() || text.size() > 5
        || !std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit() && c.unicode() < 0x80; }))
        return std::nullopt;
    const uint port = text.toUInt();
    if (port == 0 || port > 0xFFFF)
        return std::nullopt;
    return quint16(port);
}

std::optional<int> hexNumber(const QByteArray &digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    int value = 0;
    for (const char c : digits) {
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return std::nullopt;
        if (value > 0x7FFFFF)
            return std::nullopt;
        value = value * 16 + digit;
    }
    return value;
}

} // namespace

std::optional<AdbServerAddress> adbServerAddress(const QString &serverSocket,
                                                 const QString &serverPort,
                                                 const QString &serverHost)
{
    if (!serverSocket.isEmpty()) {
        if (!serverSocket.startsWith(QLatin1String("tcp:")))
            return std::nullopt;
        const QString rest = serverSocket.mid(4);
        const qsizetype colon = rest.lastIndexOf(QLatin1Char(':'));
        const std::optional<quint16> port = portNumber(colon < 0 ? rest : rest.mid(colon + 1));
        if (!port)
            return std::nullopt;
        const QString host = colon < 0 ? QString() : rest.left(colon);
        return AdbServerAddress{host.isEmpty() ? kLoopback : host, *port};
    }
    // The client writes "tcp:HOST:PORT" with the host as it is set, or "tcp:PORT".
    const QString host = serverHost.isEmpty() ? kLoopback : serverHost;
    if (!serverPort.isEmpty()) {
        const std::optional<quint16> port = portNumber(serverPort);
        if (!port)
            return std::nullopt;
        return AdbServerAddress{host, *port};
    }
    return AdbServerAddress{host, kDefaultPort};
}

QString serverSocketStartingNothing(const AdbServerAddress &address)
{
    QString host = address.host;
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        host = kLoopback;
    // An IPv6 address goes in brackets, as the client reads HOST:PORT.
    if (host.contains(QLatin1Char(':')) && !host.startsWith(QLatin1Char('[')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return QStringLiteral("tcp:%1:%2").arg(host).arg(address.port);
}

QByteArray hostRequest(const QByteArray &service)
{
    return QByteArray::number(service.size(), 16).rightJustified(4, '0') + service;
}

ServerVersionReply parseServerVersionReply(const QByteArray &bytes)
{
    using Kind = ServerVersionReply::Kind;
    const QByteArray okay("OKAY");
    if (bytes.size() < 4)
        return okay.startsWith(bytes) || QByteArray("FAIL").startsWith(bytes)
                   ? ServerVersionReply{}
                   : ServerVersionReply{Kind::Refused};
    if (!bytes.startsWith(okay))
        return {Kind::Refused};
    if (bytes.size() < 8)
        return {};
    const std::optional<int> length = hexNumber(bytes.mid(4, 4));
    if (!length || *length == 0 || *length > 8)
        return {Kind::Refused};
    if (bytes.size() < 8 + *length)
        return {};
    const std::optional<int> version = hexNumber(bytes.mid(8, *length));
    if (!version)
        return {Kind::Refused};
    return {Kind::Version, *version};
}
