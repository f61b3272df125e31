/*
 * Turns adb messages into bytes and back: encode() lays out the six-word header and the payload,
 * describe() gives a short text for logs, and MessageReader buffers appended pieces and cuts whole
 * messages off the front. A reader that has failed once stays failed, because the stream can no
 * longer be framed.
 */
#include "AdbMessage.h"

#include "SocketIo.h"

namespace headunit_sim::adbwire {

namespace {

QString commandName(quint32 command)
{
    switch (command) {
    case kCnxn: return QStringLiteral("CNXN");
    case kAuth: return QStringLiteral("AUTH");
    case kOpen: return QStringLiteral("OPEN");
    case kOkay: return QStringLiteral("OKAY");
    case kClse: return QStringLiteral("CLSE");
    case kWrte: return QStringLiteral("WRTE");
    default: return QStringLiteral("0x%1").arg(command, 8, 16, QLatin1Char('0'));
    }
}

} // namespace

QByteArray encode(const Message &message)
{
    // The checksum is the unsigned byte sum, wrapping at 2^32; a payload "ab" gives 97 + 98 = 195.
    quint32 sum = 0;
    for (char c : message.payload)
        sum += quint8(c);
    QByteArray out;
    out.reserve(kHeaderSize + message.payload.size());
    out += SocketIo::u32le(message.command);
    out += SocketIo::u32le(message.arg0);
    out += SocketIo::u32le(message.arg1);
    out += SocketIo::u32le(quint32(message.payload.size()));
    out += SocketIo::u32le(sum);
    out += SocketIo::u32le(message.command ^ 0xffffffffu);
    out += message.payload;
    return out;
}

QString describe(const Message &message)
{
    QString text = QStringLiteral("%1(%2, %3)").arg(commandName(message.command)).arg(message.arg0).arg(message.arg1);
    if (!message.payload.isEmpty())
        text += QStringLiteral(" %1 bytes").arg(message.payload.size());
    return text;
}

MessageReader::Status MessageReader::next(Message *message, QString *error)
{
    if (m_failed)
        return Status::Error;
    if (m_buffer.size() < kHeaderSize)
        return Status::NeedMore;
    const char *h = m_buffer.constData();
    const quint32 command = SocketIo::readU32le(h);
    const quint32 length = SocketIo::readU32le(h + 12);
    const quint32 magic = SocketIo::readU32le(h + 20);
    // Magic and length are checked as soon as the header is whole, before waiting for the payload,
    // so a corrupt header cannot make the reader buffer a huge declared payload. The checksum word
    // at offset 16 is not read.
    if (magic != (command ^ 0xffffffffu)) {
        m_failed = true;
        *error = QStringLiteral("bad magic 0x%1 for command 0x%2")
                     .arg(magic, 8, 16, QLatin1Char('0'))
                     .arg(command, 8, 16, QLatin1Char('0'));
        return Status::Error;
    }
    if (length > m_maxPayload) {
        m_failed = true;
        *error = QStringLiteral("payload of %1 bytes, more than %2").arg(length).arg(m_maxPayload);
        return Status::Error;
    }
    // A message with a 5-byte payload is complete only once 24 + 5 = 29 bytes are buffered.
    if (m_buffer.size() < kHeaderSize + qsizetype(length))
        return Status::NeedMore;
    message->command = command;
    message->arg0 = SocketIo::readU32le(h + 4);
    message->arg1 = SocketIo::readU32le(h + 8);
    message->payload = m_buffer.mid(kHeaderSize, length);
    // Dropping the consumed bytes leaves the next header at the front, so callers loop on next()
    // until NeedMore.
    m_buffer.remove(0, kHeaderSize + length);
    return Status::Message;
}

} // namespace headunit_sim::adbwire
