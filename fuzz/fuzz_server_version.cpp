// parseServerVersionReply(bytes): what an adb server (or whatever listens on its port) answers
// to `host:version`; adbServerAddress(socket, port): the client's settings from the
// environment. Input: the reply; its first line is also the socket setting and the rest the
// port setting.

#include "FuzzSupport.h"

#include "bridge/AdbServerVersion.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const ServerVersionReply reply = parseServerVersionReply(bytes);
    const QByteArray shown = "reply " + fuzzShown(QString::fromLatin1(bytes));
    using Kind = ServerVersionReply::Kind;

    if (reply.kind == Kind::Version) {
        FUZZ_CHECK(bytes.startsWith("OKAY"), shown);
        FUZZ_CHECK(reply.version >= 0, shown);
        // The version is the hex digits that the length announced.
        const int length = bytes.mid(4, 4).toInt(nullptr, 16);
        FUZZ_CHECK(bytes.mid(8, length).toInt(nullptr, 16) == reply.version, shown);
    } else {
        FUZZ_CHECK(reply.version == 0, shown);
    }
    // A reply is decided by its first bytes: once a prefix is decided, every longer one is
    // decided alike, and every prefix of an undecided reply is undecided.
    for (qsizetype n = 0; n < bytes.size(); ++n) {
        const ServerVersionReply prefix = parseServerVersionReply(bytes.left(n));
        if (prefix.kind != Kind::Incomplete)
            FUZZ_CHECK(prefix == reply, shown + " prefix " + QByteArray::number(n));
        if (reply.kind == Kind::Incomplete)
            FUZZ_CHECK(prefix.kind == Kind::Incomplete, shown + " prefix " + QByteArray::number(n));
    }

    const auto [serverSocket, serverPort] = fuzzHeadAndRest(fuzzText(data, size));
    const std::optional<AdbServerAddress> address = adbServerAddress(serverSocket, serverPort);
    const QByteArray settings = "socket " + fuzzShown(serverSocket) + " port " + fuzzShown(serverPort);
    if (address) {
        FUZZ_CHECK(address->port != 0, settings);
        FUZZ_CHECK(!address->host.isEmpty(), settings);
        if (!serverSocket.isEmpty())
            FUZZ_CHECK(serverSocket.startsWith(QLatin1String("tcp:"))
                           && serverSocket.endsWith(QString::number(address->port)),
                       settings);
    } else {
        FUZZ_CHECK(!serverSocket.isEmpty() || !serverPort.isEmpty(), settings);
    }
    return 0;
}
