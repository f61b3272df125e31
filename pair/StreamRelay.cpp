/*
 * Moves one stream between Opening, Open, ClientGone and Done as the unit's and the client's
 * events arrive, and appends what must be sent to a RelayOutput. m_writeInFlight allows one WRTE
 * until the unit's OKAY, and m_ackOwed holds back our OKAY until the client has taken the unit's
 * bytes.
 */
#include "StreamRelay.h"

namespace pelmar::pair {

using namespace packet;

Message StreamRelay::open(const std::string &service) const
{
    // The service name is sent with its trailing zero and remote id 0, because the unit's id is
    // only learned from its OKAY.
    return {kOpen, m_localId, 0, service + '\0'};
}

void StreamRelay::unitOkay(uint32_t remoteId, RelayOutput &out)
{
    switch (m_state) {
    case State::Opening:
        m_remoteId = remoteId;
        m_state = State::Open;
        out.toClient += "OKAY";
        break;
    case State::Open:
        // An OKAY carrying another remote id is ignored, and the write stays in flight.
        if (remoteId == m_remoteId)
            m_writeInFlight = false;
        break;
    case State::ClientGone:
        // Accepted after the client left: the stream ends at once.
        out.toUnit.push_back({kClse, m_localId, remoteId, {}});
        m_state = State::Done;
        break;
    case State::Done:
        break;
    }
}

void StreamRelay::unitWrite(uint32_t remoteId, std::string payload, RelayOutput &out)
{
    // Data that arrives before the OKAY, after a close, or for another remote id is dropped
    // without an acknowledgement.
    if (m_state != State::Open || remoteId != m_remoteId)
        return;
    out.toClient += payload;
    m_ackOwed = true;
}

void StreamRelay::unitClose(RelayOutput &out)
{
    switch (m_state) {
    case State::Opening:
        // The unit refused the service; the client prints "error: closed".
        out.toClient += "FAIL0006closed";
        out.closeClient = true;
        break;
    case State::Open:
        out.toUnit.push_back({kClse, m_localId, m_remoteId, {}});
        out.closeClient = true;
        break;
    case State::ClientGone:
    case State::Done:
        break;
    }
    // Every path ends in Done, so later events produce no output.
    m_state = State::Done;
}

bool StreamRelay::wantsClientInput() const
{
    return m_state == State::Open && !m_writeInFlight;
}

void StreamRelay::clientWrote(std::string data, RelayOutput &out)
{
    // An empty read sends nothing and leaves no write in flight.
    if (!wantsClientInput() || data.empty())
        return;
    out.toUnit.push_back({kWrte, m_localId, m_remoteId, std::move(data)});
    m_writeInFlight = true;
}

void StreamRelay::clientDelivered(RelayOutput &out)
{
    if (m_state != State::Open || !m_ackOwed)
        return;
    out.toUnit.push_back({kOkay, m_localId, m_remoteId, {}});
    m_ackOwed = false;
}

void StreamRelay::clientEnded(RelayOutput &out)
{
    switch (m_state) {
    case State::Opening:
        m_state = State::ClientGone;
        break;
    case State::Open:
        out.toUnit.push_back({kClse, m_localId, m_remoteId, {}});
        m_state = State::Done;
        break;
    case State::ClientGone:
    case State::Done:
        break;
    }
}

}  // namespace pelmar::pair
