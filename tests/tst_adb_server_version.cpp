// Asking an adb server for its version: where the carried client would connect, how the
// request is framed and how the answer is read (adb's client-to-server protocol).
#include "bridge/AdbServerVersion.h"

#include <QTest>

// Registering these types lets them serve as QTest column types and be read back by QFETCH;
// without this the addColumn and QFETCH calls below would not compile.
Q_DECLARE_METATYPE(std::optional<AdbServerAddress>)
Q_DECLARE_METATYPE(ServerVersionReply)
Q_DECLARE_METATYPE(AdbServerAddress)

class AdbServerVersionTest final : public QObject
{
    Q_OBJECT

private slots:
    void address_data()
    {
        QTest::addColumn<QString>("serverSocket");
        QTest::addColumn<QString>("serverPort");
        QTest::addColumn<std::optional<AdbServerAddress>>("expected");
        const QString loopback = QStringLiteral("127.0.0.1");
        using A = AdbServerAddress;
        QTest::newRow("nothing set: 5037 on the loopback")
            << QString() << QString() << std::optional<A>(A{loopback, 5037});
        QTest::newRow("the port") << QString() << QStringLiteral("15037")
                                  << std::optional<A>(A{loopback, 15037});
        QTest::newRow("the socket") << QStringLiteral("tcp:127.0.0.1:41000") << QString()
                                    << std::optional<A>(A{loopback, 41000});
        QTest::newRow("the socket wins over the port")
            << QStringLiteral("tcp:127.0.0.1:41000") << QStringLiteral("15037")
            << std::optional<A>(A{loopback, 41000});
        QTest::newRow("a named host") << QStringLiteral("tcp:localhost:5038") << QString()
                                      << std::optional<A>(A{QStringLiteral("localhost"), 5038});
        QTest::newRow("a port alone") << QStringLiteral("tcp:5039") << QString()
                                      << std::optional<A>(A{loopback, 5039});
        // Only the tcp: forms give a host and port, so a filesystem socket gives no address.
        QTest::newRow("a local socket") << QStringLiteral("localfilesystem:/tmp/adb") << QString()
                                        << std::optional<A>();
        QTest::newRow("no port in the socket") << QStringLiteral("tcp:127.0.0.1:") << QString()
                                               << std::optional<A>();
        // 70000 is above 65535, the largest TCP port, so it is rejected and not wrapped or cut to
        // fit.
        QTest::newRow("a port too large") << QString() << QStringLiteral("70000")
                                          << std::optional<A>();
        // The blank is not trimmed: " 80" does not count as a port.
        QTest::newRow("a port with a blank") << QStringLiteral("tcp:127.0.0.1: 80") << QString()
                                             << std::optional<A>();
        QTest::newRow("a port that is no number") << QString() << QStringLiteral("adb")
                                                  << std::optional<A>();
    }
    // has_value is compared first, and the fields only when an address is expected, so an empty
    // result is never dereferenced.
    void address()
    {
        QFETCH(QString, serverSocket);
        QFETCH(QString, serverPort);
        QFETCH(std::optional<AdbServerAddress>, expected);
        const std::optional<AdbServerAddress> found = adbServerAddress(serverSocket, serverPort);
        QCOMPARE(found.has_value(), expected.has_value());
        if (expected) {
            QCOMPARE(found->host, expected->host);
            QCOMPARE(found->port, expected->port);
        }
    }

    // ANDROID_ADB_SERVER_ADDRESS names the host when ADB_SERVER_SOCKET is not set: the client
    // (adb 29.0.6, commandline.cpp) writes "tcp:HOST:PORT" from it and the port.
    void addressWithHost_data()
    {
        QTest::addColumn<QString>("serverSocket");
        QTest::addColumn<QString>("serverPort");
        QTest::addColumn<QString>("serverHost");
        QTest::addColumn<std::optional<AdbServerAddress>>("expected");
        using A = AdbServerAddress;
        const QString other = QStringLiteral("127.0.0.2");
        QTest::newRow("the host and the port") << QString() << QStringLiteral("15037") << other
                                               << std::optional<A>(A{other, 15037});
        QTest::newRow("the host alone") << QString() << QString() << other
                                        << std::optional<A>(A{other, 5037});
        // The socket setting outranks the host setting just as it outranks the port, so the host
        // argument has no effect here.
        QTest::newRow("the socket wins over the host")
            << QStringLiteral("tcp:127.0.0.1:41000") << QString() << other
            << std::optional<A>(A{QStringLiteral("127.0.0.1"), 41000});
        // A valid host does not save a bad port: the whole result is empty.
        QTest::newRow("the host with a port that is no number")
            << QString() << QStringLiteral("adb") << other << std::optional<A>();
    }
    void addressWithHost()
    {
        QFETCH(QString, serverSocket);
        QFETCH(QString, serverPort);
        QFETCH(QString, serverHost);
        QFETCH(std::optional<AdbServerAddress>, expected);
        const std::optional<AdbServerAddress> found =
            adbServerAddress(serverSocket, serverPort, serverHost);
        QCOMPARE(found.has_value(), expected.has_value());
        if (expected) {
            QCOMPARE(found->host, expected->host);
            QCOMPARE(found->port, expected->port);
        }
    }

    // The client starts a server only for "tcp:PORT" or "tcp:localhost:PORT" (socket_spec.cpp:
    // a local host is empty or "localhost"); a number never.
    void socketStartingNothing_data()
    {
        QTest::addColumn<AdbServerAddress>("address");
        QTest::addColumn<QString>("expected");
        // The expected string is the socket text handed to the client, and the rows show its host
        // always comes out as a number.
        QTest::newRow("the loopback") << AdbServerAddress{QStringLiteral("127.0.0.1"), 5037}
                                      << QStringLiteral("tcp:127.0.0.1:5037");
        QTest::newRow("localhost by its number")
            << AdbServerAddress{QStringLiteral("localhost"), 5038}
            << QStringLiteral("tcp:127.0.0.1:5038");
        QTest::newRow("another host") << AdbServerAddress{QStringLiteral("127.0.0.2"), 15037}
                                      << QStringLiteral("tcp:127.0.0.2:15037");
        // Brackets keep the colons of the IPv6 address apart from the colon before the port.
        QTest::newRow("IPv6 in brackets") << AdbServerAddress{QStringLiteral("::1"), 5037}
                                          << QStringLiteral("tcp:[::1]:5037");
    }
    void socketStartingNothing()
    {
        QFETCH(AdbServerAddress, address);
        QFETCH(QString, expected);
        QCOMPARE(serverSocketStartingNothing(address), expected);
    }

    // The bytes the real client sends (recorded from Debian's adb 29.0.6).
    void request()
    {
        // The prefix is the payload length as four hex digits: "host:version" is 12 bytes, giving
        // "000c", and "host:kill" is 9 bytes, giving "0009".
        QCOMPARE(hostRequest("host:version"), QByteArray("000chost:version"));
        QCOMPARE(hostRequest("host:kill"), QByteArray("0009host:kill"));
    }

    void reply_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<ServerVersionReply>("expected");
        using K = ServerVersionReply::Kind;
        // A reply is "OKAY", then four hex digits of payload length, then the payload read as hex:
        // "0004" announces 4 bytes and "0029" is 0x29 = 41, and "0027" is 39.
        QTest::newRow("Debian's adb 29.0.6") << QByteArray("OKAY00040029")
                                             << ServerVersionReply{K::Version, 41};
        QTest::newRow("an older server") << QByteArray("OKAY00040027")
                                         << ServerVersionReply{K::Version, 39};
        QTest::newRow("upper-case digits") << QByteArray("OKAY0004002A")
                                           << ServerVersionReply{K::Version, 42};
        // These cut-off inputs stop inside the status, inside the length and inside the payload;
        // each must give the default-constructed reply, which the rows keep apart from the Refused
        // answers below.
        QTest::newRow("nothing yet") << QByteArray() << ServerVersionReply{};
        QTest::newRow("half the status") << QByteArray("OK") << ServerVersionReply{};
        QTest::newRow("no length yet") << QByteArray("OKAY00") << ServerVersionReply{};
        QTest::newRow("half the version") << QByteArray("OKAY000400") << ServerVersionReply{};
        // A FAIL status, or bytes that do not start with a status at all, such as an HTTP answer,
        // are Refused with version 0.
        QTest::newRow("a refusal") << QByteArray("FAIL0005nope!")
                                   << ServerVersionReply{K::Refused, 0};
        QTest::newRow("no adb server") << QByteArray("HTTP/1.1 400")
                                       << ServerVersionReply{K::Refused, 0};
        // A complete but unreadable reply (a length that is not hex, an empty payload or a payload
        // that is not hex) counts as Refused, not as an incomplete reply.
        QTest::newRow("a length that is no number") << QByteArray("OKAYzzzz0029")
                                                    << ServerVersionReply{K::Refused, 0};
        QTest::newRow("an empty version") << QByteArray("OKAY0000")
                                          << ServerVersionReply{K::Refused, 0};
        QTest::newRow("a version that is no number") << QByteArray("OKAY0004zz29")
                                                      << ServerVersionReply{K::Refused, 0};
    }
    void reply()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(ServerVersionReply, expected);
        const ServerVersionReply found = parseServerVersionReply(bytes);
        // The kinds are compared as ints, so QCOMPARE gets plain numbers to compare and to print
        // when the two differ.
        QCOMPARE(int(found.kind), int(expected.kind));
        QCOMPARE(found.version, expected.version);
    }
};

// These tests only call free functions on strings and bytes, with no sockets or event loop, so no
// application object is created.
QTEST_APPLESS_MAIN(AdbServerVersionTest)
#include "tst_adb_server_version.moc"
