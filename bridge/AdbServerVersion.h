#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Asking an adb server which version of the client-to-server protocol it speaks, before the
// carried client talks to it. A client meeting a server of another version sends it
// `host:kill` and starts its own, and whatever program started that server loses its
// connection to its devices; so the installer asks first, with this exchange alone.

// The version that the carried client speaks (`host:version` answers it as 4 hex digits):
// 41, that of every adb since platform-tools 29.
inline constexpr int kCarriedClientVersion = 41;

// Where the carried client would connect, from the environment it inherits.
struct AdbServerAddress
{
    QString host;
    quint16 port = 0;
    bool operator==(const AdbServerAddress &) const = default;
};

// As the carried client reads its environment: ADB_SERVER_SOCKET when set ("tcp:HOST:PORT" or
// "tcp:PORT"); otherwise ANDROID_ADB_SERVER_ADDRESS names the host (the loopback when unset)
// and ANDROID_ADB_SERVER_PORT the port (5037 when unset). Nothing when the setting names a
// socket that is not TCP (a local socket) or a port that is no port: the client's own
// business, which the installer does not second-guess.
std::optional<AdbServerAddress> adbServerAddress(const QString &serverSocket,
                                                 const QString &serverPort,
                                                 const QString &serverHost = QString());

// The ADB_SERVER_SOCKET value that points the carried client at this same server and never
// lets it start one. The client starts a server only for a local address ("tcp:PORT" or
// "tcp:localhost:PORT"); for a numeric one it says "cannot start server on remote host" and
// fails. The loopback's name is given as its number, 127.0.0.1, where the client connects
// first for a local address.
QString serverSocketStartingNothing(const AdbServerAddress &address);

// A request as a host service is framed: its length in 4 lowercase hex digits, then the text.
QByteArray hostRequest(const QByteArray &service);

// The bytes received for `host:version`, as far as they have come.
struct ServerVersionReply
{
    enum class Kind {
        Incomplete, // more bytes are needed
        Version,    // OKAY and a version
        Refused,    // FAIL, or anything that is not the answer of an adb server
    };
    Kind kind = Kind::Incomplete;
    int version = 0;
    bool operator==(const ServerVersionReply &) const = default;
};

// Reads `OKAY` + 4 hex digits of length + that many hex digits of version.
ServerVersionReply parseServerVersionReply(const QByteArray &bytes);
