// What a unit's adb daemon says on one connection from an adb server, without any I/O: the
// handshake (CNXN, and AUTH when the unit asks for a key), then streams that the server OPENs,
// each carried by WRTE messages that the other side acknowledges with OKAY, one write in flight
// per stream, until either side sends CLSE. The connection's owner (UnitEndpoint) feeds it what
// arrives and what the services write, and carries out the actions it returns, in order.
#pragma once

#include "AdbMessage.h"

#include <QByteArray>
#include <QList>
#include <QMap>

#include <functional>

namespace headunit_sim {

struct SessionAction
{
    enum class Kind {
        Send,         // message to the server
        StartService, // stream opened: run the service named by data
        Deliver,      // data for stream's service; delivered() once the service has taken it
        EndService,   // the server closed stream: stop its service
        AskKey,       // the server offered its public key (data): the unit shows its dialog
    };
    Kind kind = Kind::Send;
    adbwire::Message message;
    quint32 stream = 0;
    QByteArray data;

    friend bool operator==(const SessionAction &, const SessionAction &) = default;
};

class UnitSession
{
public:
    enum class Phase { Waiting, Authenticating, Asking, Online };

    struct Setup
    {
        // The identity sent in CNXN: "device::ro.product.name=...;...;features=...".
        QByteArray banner;
        // The unit verifies the server's key before it answers CNXN.
        bool requireAuth = false;
        // False for a unit that accepts the connection but never answers (listed offline).
        bool answerConnect = true;
    };
    // A new random token to be signed (20 bytes on a real unit).
    using TokenSource = std::function<QByteArray()>;
    // Whether signature is the token signed by one of the keys the unit has stored.
    using SignatureCheck = std::function<bool(const QByteArray &token, const QByteArray &signature)>;

    UnitSession(Setup setup, TokenSource newToken, SignatureCheck verify);

    Phase phase() const { return m_phase; }
    // The largest payload of a WRTE to the server: the smaller of the two CNXN maxima.
    quint32 maxPayload() const { return m_maxPayload; }

    QList<SessionAction> receive(const adbwire::Message &message);
    // The person at the unit accepted the key it is asking about; nothing happens otherwise.
    QList<SessionAction> keyAccepted();

    // The service of a started stream answers its opening, or refuses it (CLSE).
    QList<SessionAction> serviceAccepted(quint32 stream);
    // Output of the stream's service, sent in pieces of at most maxPayload(), each once the
    // previous one has been acknowledged.
    QList<SessionAction> serviceOutput(quint32 stream, const QByteArray &bytes);
    // The service has taken what the last Deliver carried: the server may send the next WRTE.
    QList<SessionAction> delivered(quint32 stream);
    // The service ended (or refused to start): CLSE once its output has all been acknowledged.
    QList<SessionAction> serviceEnded(quint32 stream);

    // Output bytes of stream not yet acknowledged; -1 when there is no such stream.
    qint64 unacknowledged(quint32 stream) const;
    QList<quint32> streams() const { return m_streams.keys(); }

private:
    struct Stream
    {
        quint32 remote = 0;
        bool accepted = false;
        bool inFlight = false;
        bool ending = false;
        qint64 inFlightBytes = 0;
        QList<QByteArray> queue;
    };

    QList<SessionAction> connected();
    QList<SessionAction> askForSignature();
    void sendNext(quint32 localId, Stream &stream, QList<SessionAction> &out);
    static SessionAction send(quint32 command, quint32 arg0, quint32 arg1, QByteArray payload = {});

    Setup m_setup;
    TokenSource m_newToken;
    SignatureCheck m_verify;
    Phase m_phase = Phase::Waiting;
    QByteArray m_token;
    quint32 m_maxPayload = adbwire::kMaxPayload;
    quint32 m_nextLocalId = 1;
    QMap<quint32, Stream> m_streams;
};

} // namespace headunit_sim
