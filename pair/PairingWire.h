#pragma once

// The pieces of adb's pairing exchange that both of its ends share: the packet header, the
// PeerInfo block, the names, labels and sizes. Used by the installer's pairing helper; the
// simulated unit and the tests keep their own copies, so that a mistake here is not shared.

#include <cstddef>
#include <cstdint>

namespace pelmar::pair::wire {

inline constexpr uint8_t kHeaderVersion = 1;
inline constexpr uint8_t kSpake2Message = 0;
inline constexpr uint8_t kPeerInfoMessage = 1;
inline constexpr size_t kHeaderSize = 6;  // version, type, payload size (big-endian 32 bits)
inline constexpr size_t kPeerInfoSize = 8192;
inline constexpr uint32_t kMaxPayload = kPeerInfoSize * 2;
inline constexpr uint8_t kPeerRsaPublicKey = 0;
inline constexpr uint8_t kPeerDeviceGuid = 1;

// sizeof of adb's char arrays: the terminating zero is part of each name and of the label.
inline constexpr char kClientName[] = "adb pair client";
inline constexpr char kServerName[] = "adb pair server";
inline constexpr char kExportedKeyLabel[] = "adb-label";
inline constexpr size_t kExportedKeySize = 64;
// adb passes sizeof(info) - 1: no terminator here.
inline constexpr char kHkdfInfo[] = "adb pairing_auth aes-128-gcm key";
inline constexpr size_t kAesKeySize = 16;

}  // namespace pelmar::pair::wire
