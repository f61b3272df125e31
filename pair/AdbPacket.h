#pragma once

// adb's transport messages between a host and a unit (adb's protocol.txt, adb.h): six
// little-endian 32-bit words (command, arg0, arg1, payload length, payload checksum,
// command ^ 0xffffffff), then the payload. The same bytes go over the plain socket before STLS
// and inside TLS after it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pelmar::pair::packet {

inline constexpr uint32_t kCnxn = 0x4e584e43;
inline constexpr uint32_t kStls = 0x534c5453;
inline constexpr uint32_t kAuth = 0x48545541;
inline constexpr uint32_t kOpen = 0x4e45504f;
inline constexpr uint32_t kOkay = 0x59414b4f;
inline constexpr uint32_t kWrte = 0x45545257;
inline constexpr uint32_t kClse = 0x45534c43;
inline constexpr uint32_t kVersion = 0x01000001;
inline constexpr uint32_t kStlsVersion = 0x01000000;
// adb's MAX_PAYLOAD: what a host offers in its CNXN, and the most it takes in one message.
inline constexpr uint32_t kMaxPayload = 1024 * 1024;
inline constexpr size_t kHeaderSize = 24;

struct Message
{
    uint32_t command = 0;
    uint32_t arg0 = 0;
    uint32_t arg1 = 0;
    std::string payload;
};

// The message's bytes, header and payload. The checksum is filled in as adb 29 still does,
// though a unit of version 0x01000001 does not check it.
std::string encode(const Message &message);

// Cuts a byte stream into messages. A bad magic word or a payload over kMaxPayload makes the
// stream unreadable for good (failed()).
class MessageReader
{
public:
    void feed(const char *data, size_t size);
    // The next whole message, if one has come.
    bool next(Message &message);
    bool failed() const { return m_failed; }

private:
    std::string m_buffer;
    size_t m_consumed = 0;
    bool m_failed = false;
};

}  // namespace pelmar::pair::packet
