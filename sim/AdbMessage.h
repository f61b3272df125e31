// The messages that an adb server and a unit's adb daemon exchange over the transport (adb's
// protocol.txt): a header of six 32-bit little-endian words (command, arg0, arg1, payload
// length, payload checksum, command ^ 0xffffffff) and the payload.
#pragma once

#include <QByteArray>
#include <QString>

namespace headunit_sim {

namespace adbwire {

constexpr quint32 kCnxn = 0x4e584e43;
constexpr quint32 kAuth = 0x48545541;
constexpr quint32 kOpen = 0x4e45504f;
constexpr quint32 kOkay = 0x59414b4f;
constexpr quint32 kClse = 0x45534c43;
constexpr quint32 kWrte = 0x45545257;

// The protocol version a daemon of adb 29 announces; from this version on the checksum is
// neither checked nor needed.
constexpr quint32 kVersion = 0x01000001;
// The largest payload this daemon accepts and announces in its CNXN, as adbd does.
constexpr quint32 kMaxPayload = 1024 * 1024;
constexpr int kHeaderSize = 24;

// AUTH's arg0.
constexpr quint32 kAuthToken = 1;
constexpr quint32 kAuthSignature = 2;
constexpr quint32 kAuthPublicKey = 3;

struct Message
{
    quint32 command = 0;
    quint32 arg0 = 0;
    quint32 arg1 = 0;
    QByteArray payload;

    friend bool operator==(const Message &, const Message &) = default;
};

// The header and payload as sent; the checksum is the byte sum older servers check.
QByteArray encode(const Message &message);
// "OKAY(1, 2)" for test failures and logs.
QString describe(const Message &message);

// Takes the bytes of a connection as they arrive, in pieces of any size, and gives back whole
// messages. A bad magic word or a payload longer than the maximum is an error that ends the
// connection: nothing after it can be framed again.
class MessageReader
{
public:
    enum class Status { NeedMore, Message, Error };

    explicit MessageReader(quint32 maxPayload = kMaxPayload) : m_maxPayload(maxPayload) {}

    void append(const QByteArray &bytes) { m_buffer += bytes; }
    // The next whole message, if the bytes hold one; on Error, *error says why.
    Status next(Message *message, QString *error);

private:
    QByteArray m_buffer;
    quint32 m_maxPayload;
    bool m_failed = false;
};

} // namespace adbwire

} // namespace headunit_sim
