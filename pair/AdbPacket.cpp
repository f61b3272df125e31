/*
 * Turns adb messages into bytes and back: encode writes the header and payload in one go, while
 * MessageReader appends bytes in feed and cuts whole messages from them in next, with m_consumed
 * marking how far it has read.
 */
#include "AdbPacket.h"

namespace pelmar::pair::packet {
namespace {

void put32(std::string &out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(static_cast<uint8_t>(value >> (8 * i))));
}

uint32_t get32(const char *in)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(in);
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16
           | uint32_t{bytes[3]} << 24;
}

}  // namespace

std::string encode(const Message &message)
{
    // The sum of the payload's bytes, wrapping modulo 2^32.
    uint32_t checksum = 0;
    for (const char byte : message.payload)
        checksum += static_cast<uint8_t>(byte);
    std::string out;
    out.reserve(kHeaderSize + message.payload.size());
    put32(out, message.command);
    put32(out, message.arg0);
    put32(out, message.arg1);
    put32(out, static_cast<uint32_t>(message.payload.size()));
    put32(out, checksum);
    put32(out, message.command ^ 0xffffffffu);
    out += message.payload;
    return out;
}

void MessageReader::feed(const char *data, size_t size)
{
    // Drop what earlier messages used before the buffer grows again.
    if (m_consumed > 0 && m_consumed * 2 >= m_buffer.size()) {
        // Compacting only once half the buffer is used keeps the cost of erasing in proportion to
        // the bytes read.
        m_buffer.erase(0, m_consumed);
        m_consumed = 0;
    }
    m_buffer.append(data, size);
}

bool MessageReader::next(Message &message)
{
    if (m_failed || m_buffer.size() - m_consumed < kHeaderSize)
        return false;
    const char *header = m_buffer.data() + m_consumed;
    const uint32_t command = get32(header);
    const uint32_t length = get32(header + 12);
    // Checked on the header alone, so a bad length fails at once rather than waiting for up to 4
    // GiB; the checksum word is not checked.
    if (get32(header + 20) != (command ^ 0xffffffffu) || length > kMaxPayload) {
        m_failed = true;
        return false;
    }
    // False without failing: the rest of the payload has not come yet.
    if (m_buffer.size() - m_consumed < kHeaderSize + length)
        return false;
    message.command = command;
    message.arg0 = get32(header + 4);
    message.arg1 = get32(header + 8);
    message.payload.assign(header + kHeaderSize, length);
    m_consumed += kHeaderSize + length;
    return true;
}

}  // namespace pelmar::pair::packet
