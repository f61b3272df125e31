#include "UnitSession.h"

#include <algorithm>
#include <utility>

namespace headunit_sim {

using namespace adbwire;

UnitSession::UnitSession(Setup setup, TokenSource newToken, SignatureCheck verify)
    : m_setup(std::move(setup)), m_newToken(std::move(newToken)), m_verify(std::move(verify))
{
}

SessionAction UnitSession::send(quint32 command, quint32 arg0, quint32 arg1, QByteArray payload)
{
    SessionAction a;
    a.kind = SessionAction::Kind::Send;
    a.message = Message{command, arg0, arg1, std::move(payload)};
    return a;
}

QList<SessionAction> UnitSession::connected()
{
    m_phase = Phase::Online;
    // As adbd: its own version, and the maximum payload both sides accept.
    return {send(kCnxn, kVersion, m_maxPayload, m_setup.banner)};
}

QList<SessionAction> UnitSession::askForSignature()
{
    m_phase = Phase::Authenticating;
    m_token = m_newToken();
    return {send(kAuth, kAuthToken, 0, m_token)};
}

QList<SessionAction> UnitSession::receive(const Message &m)
{
    QList<SessionAction> out;
    switch (m.command) {
    case kCnxn: {
        // A new handshake ends whatever the connection carried before.
        for (auto it = m_streams.begin(); it != m_streams.end(); ++it)
            out.append(SessionAction{SessionAction::Kind::EndService, {}, it.key(), {}});
        m_streams.clear();
        m_phase = Phase::Waiting;
        m_maxPayload = std::clamp<quint32>(m.arg1, 1, kMaxPayload);
        if (!m_setup.answerConnect)
            return out;
        out += m_setup.requireAuth ? askForSignature() : connected();
        return out;
    }
    case kAuth:
        if (m_phase != Phase::Authenticating)
            return out;
        if (m.arg0 == kAuthSignature) {
            // A signature that no stored key verifies is answered with a fresh token, as adbd
            // does, so that the server tries its next key or offers its public key.
            if (m_verify && m_verify(m_token, m.payload))
                return connected();
            return askForSignature();
        }
        if (m.arg0 == kAuthPublicKey) {
            m_phase = Phase::Asking;
            out.append(SessionAction{SessionAction::Kind::AskKey, {}, 0, m.payload});
        }
        return out;
    case kOpen: {
        if (m_phase != Phase::Online || m.arg0 == 0 || m.arg1 != 0)
            return out;
        QByteArray service = m.payload;
        if (service.endsWith('\0'))
            service.chop(1);
        const quint32 local = m_nextLocalId++;
        Stream s;
        s.remote = m.arg0;
        m_streams.insert(local, s);
        out.append(SessionAction{SessionAction::Kind::StartService, {}, local, service});
        return out;
    }
    case kWrte: {
        auto it = m_streams.find(m.arg1);
        if (m_phase != Phase::Online || it == m_streams.end() || it->remote != m.arg0)
            return out;
        // Acknowledged once the service has taken it (delivered()), as adbd acknowledges a
        // WRTE once the stream's local socket took it: a service that does not read holds
        // back its own stream only.
        out.append(SessionAction{SessionAction::Kind::Deliver, {}, m.arg1, m.payload});
        return out;
    }
    case kOkay: {
        auto it = m_streams.find(m.arg1);
        if (m_phase != Phase::Online || it == m_streams.end() || it->remote != m.arg0
            || !it->inFlight)
            return out;
        it->inFlight = false;
        it->inFlightBytes = 0;
        sendNext(m.arg1, *it, out);
        return out;
    }
    case kClse: {
        auto it = m_streams.find(m.arg1);
        if (it == m_streams.end() || (m.arg0 != 0 && it->remote != m.arg0))
            return out;
        // adbd closes its end too and says so: CLSE(its id, the server's id), whatever was
        // still queued or in flight for the stream.
        const quint32 remote = it->remote;
        const bool accepted = it->accepted;
        m_streams.erase(it);
        if (accepted)
            out.append(send(kClse, m.arg1, remote));
        out.append(SessionAction{SessionAction::Kind::EndService, {}, m.arg1, {}});
        return out;
    }
    default:
        return out;
    }
}

QList<SessionAction> UnitSession::keyAccepted()
{
    if (m_phase != Phase::Asking)
        return {};
    return connected();
}

QList<SessionAction> UnitSession::serviceAccepted(quint32 stream)
{
    auto it = m_streams.find(stream);
    if (it == m_streams.end() || it->accepted)
        return {};
    it->accepted = true;
    return {send(kOkay, stream, it->remote)};
}

QList<SessionAction> UnitSession::serviceOutput(quint32 stream, const QByteArray &bytes)
{
    QList<SessionAction> out;
    auto it = m_streams.find(stream);
    if (it == m_streams.end() || !it->accepted || it->ending)
        return out;
    for (qsizetype i = 0; i < bytes.size(); i += m_maxPayload)
        it->queue.append(bytes.mid(i, m_maxPayload));
    if (!it->inFlight)
        sendNext(stream, *it, out);
    return out;
}

QList<SessionAction> UnitSession::delivered(quint32 stream)
{
    QList<SessionAction> out;
    const auto it = m_streams.constFind(stream);
    if (m_phase == Phase::Online && it != m_streams.cend())
        out.append(send(kOkay, stream, it->remote));
    return out;
}

QList<SessionAction> UnitSession::serviceEnded(quint32 stream)
{
    QList<SessionAction> out;
    auto it = m_streams.find(stream);
    if (it == m_streams.end())
        return out;
    if (!it->accepted) {
        // A refused opening is answered with CLSE without a local id.
        out.append(send(kClse, 0, it->remote));
        m_streams.erase(it);
        return out;
    }
    it->ending = true;
    if (!it->inFlight)
        sendNext(stream, *it, out);
    return out;
}

void UnitSession::sendNext(quint32 localId, Stream &stream, QList<SessionAction> &out)
{
    if (!stream.queue.isEmpty()) {
        const QByteArray chunk = stream.queue.takeFirst();
        stream.inFlight = true;
        stream.inFlightBytes = chunk.size();
        out.append(send(kWrte, localId, stream.remote, chunk));
        return;
    }
    if (stream.ending) {
        out.append(send(kClse, localId, stream.remote));
        m_streams.remove(localId);
    }
}

qint64 UnitSession::unacknowledged(quint32 stream) const
{
    const auto it = m_streams.constFind(stream);
    if (it == m_streams.constEnd())
        return -1;
    qint64 n = it->inFlightBytes;
    for (const QByteArray &chunk : it->queue)
        n += chunk.size();
    return n;
}

} // namespace headunit_sim
