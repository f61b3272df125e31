#pragma once

// One client connection carried as one adb stream over the link to the unit, with adb's flow
// control (adb's sockets.cpp, the server's local and remote sockets):
//   OPEN(local id, 0, "service\0")  → the unit's OKAY(remote id, local id): the client gets
//                                     "OKAY"; or its CLSE: the client gets FAIL "closed"
//   client bytes → WRTE(local, remote, at most the unit's max payload), one in flight: the next
//                  only after the unit's OKAY
//   unit's WRTE  → its bytes to the client, acknowledged with OKAY(local, remote) only once the
//                  client's socket has taken all of them
//   the unit's CLSE → CLSE back, the client's connection closed once it has the bytes
//   the client's end → CLSE(local, remote); before the unit's OKAY, sent when it comes
// Pure: the link server does the reading and writing.

#include "AdbPacket.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pelmar::pair {

struct RelayOutput
{
    std::vector<packet::Message> toUnit;
    std::string toClient;
    bool closeClient = false;  // once toClient (and what was queued before) is delivered
};

class StreamRelay
{
public:
    StreamRelay(uint32_t localId, uint32_t maxPayload) : m_localId(localId), m_maxPayload(maxPayload) {}

    packet::Message open(const std::string &service) const;

    // The unit's messages for this stream.
    void unitOkay(uint32_t remoteId, RelayOutput &out);
    void unitWrite(uint32_t remoteId, std::string payload, RelayOutput &out);
    void unitClose(RelayOutput &out);

    // Whether to read from the client now, and at most how much: one WRTE's worth.
    bool wantsClientInput() const;
    uint32_t inputLimit() const { return m_maxPayload; }
    void clientWrote(std::string data, RelayOutput &out);
    // The client's socket has taken every byte handed to it.
    void clientDelivered(RelayOutput &out);
    // The client closed its connection (or it failed).
    void clientEnded(RelayOutput &out);

    // Nothing more to come either way: the relay can be forgotten.
    bool finished() const { return m_state == State::Done; }
    uint32_t localId() const { return m_localId; }

private:
    enum class State {
        Opening,     // OPEN sent
        Open,
        ClientGone,  // the client ended before the unit's answer to OPEN
        Done,
    };

    uint32_t m_localId;
    uint32_t m_remoteId = 0;
    uint32_t m_maxPayload;
    State m_state = State::Opening;
    bool m_writeInFlight = false;
    bool m_ackOwed = false;
};

}  // namespace pelmar::pair
