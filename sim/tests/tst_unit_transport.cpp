// The unit's side of the adb transport without sockets: how bytes become messages, and what the
// unit answers to each message and to its services, step by step.
#include "AdbMessage.h"
#include "SocketIo.h"
#include "UnitSession.h"

#include <QTest>

using namespace headunit_sim;
using namespace headunit_sim::adbwire;

namespace {

// What happens to the session at one step.
struct Step
{
    // Each event maps to one UnitSession call in session(). Delivered uses stream like the other
    // service events, and KeyAccepted uses no field.
    enum class Event { Receive, Accepted, Output, Ended, KeyAccepted, Delivered } event = Event::Receive;
    Message message;   // Receive
    quint32 stream = 0; // Accepted, Output, Ended
    QByteArray bytes;  // Output
    // The exact actions the call must return, in order; an empty list means the call must do
    // nothing.
    QList<SessionAction> expected;
};

// Builds a Send action carrying one message, with stream and data left empty.
SessionAction sent(quint32 command, quint32 arg0, quint32 arg1, const QByteArray &payload = {})
{
    return SessionAction{SessionAction::Kind::Send, Message{command, arg0, arg1, payload}, 0, {}};
}
// Builds a non-send action from a stream and data, leaving the message default.
SessionAction action(SessionAction::Kind kind, quint32 stream, const QByteArray &data = {})
{
    return SessionAction{kind, {}, stream, data};
}
Step receive(const Message &m, QList<SessionAction> expected)
{
    return Step{Step::Event::Receive, m, 0, {}, std::move(expected)};
}
// bytes comes last so it can default to empty for events that carry none.
Step service(Step::Event event, quint32 stream, QList<SessionAction> expected, QByteArray bytes = {})
{
    return Step{event, {}, stream, std::move(bytes), std::move(expected)};
}

const QByteArray kBanner = "device::ro.product.name=ss2max;ro.product.model=HU;ro.product.device=ss2max;features=shell_v2,cmd";
const QByteArray kHostBanner = "host::features=shell_v2,cmd";
const Message kServerCnxn{kCnxn, 0x01000001, 0x100000, kHostBanner};
// The expected answer to kServerCnxn: the unit's version, kMaxPayload and its banner.
const SessionAction kUnitCnxn = sent(kCnxn, kVersion, kMaxPayload, kBanner);

// Renders actions as text for the failure message, so a mismatch shows both lists readably.
QString describe(const QList<SessionAction> &actions)
{
    QStringList parts;
    for (const SessionAction &a : actions) {
        switch (a.kind) {
        case SessionAction::Kind::Send: parts << adbwire::describe(a.message); break;
        case SessionAction::Kind::StartService: parts << QStringLiteral("start %1 %2").arg(a.stream).arg(QString::fromUtf8(a.data)); break;
        case SessionAction::Kind::Deliver: parts << QStringLiteral("deliver %1 %2 bytes").arg(a.stream).arg(a.data.size()); break;
        case SessionAction::Kind::EndService: parts << QStringLiteral("end %1").arg(a.stream); break;
        case SessionAction::Kind::AskKey: parts << QStringLiteral("ask ") + QString::fromUtf8(a.data); break;
        }
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace

// Registers the types so QTest data columns can hold them.
Q_DECLARE_METATYPE(Message)
Q_DECLARE_METATYPE(QList<Message>)
Q_DECLARE_METATYPE(Step)
Q_DECLARE_METATYPE(QList<Step>)

class TestUnitTransport : public QObject
{
    Q_OBJECT
private slots:
    void framing_data();
    void framing();
    void session_data();
    void session();
};

void TestUnitTransport::framing_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<quint32>("maxPayload");
    QTest::addColumn<QList<Message>>("messages");
    // fails means the reader reports an error after yielding exactly the listed messages.
    QTest::addColumn<bool>("fails"); // after the messages

    const Message cnxn = kServerCnxn;
    const Message okay{kOkay, 7, 1, {}};
    const Message wrte{kWrte, 7, 1, QByteArray("\x05\x00\x00\x00\x00", 5)};
    QTest::newRow("the server's CNXN") << encode(cnxn) << kMaxPayload << QList<Message>{cnxn} << false;
    QTest::newRow("three messages in one stretch")
        << encode(okay) + encode(wrte) + encode(cnxn) << kMaxPayload << QList<Message>{okay, wrte, cnxn} << false;
    QTest::newRow("a payload of exactly the maximum")
        << encode(Message{kWrte, 1, 2, QByteArray(64, 'x')}) << quint32(64)
        << QList<Message>{Message{kWrte, 1, 2, QByteArray(64, 'x')}} << false;
    // The 65-byte payload is over the limit of 64, so the OKAY before it is still yielded and then
    // the reader reports an error.
    QTest::newRow("a payload longer than the maximum")
        << encode(okay) + encode(Message{kWrte, 1, 2, QByteArray(65, 'x')}) << quint32(64)
        << QList<Message>{okay} << true;
    QByteArray badMagic = encode(wrte);
    // Offset 20 is the magic word, which the header check below reads as ~command. Flipping one
    // bit there breaks the second message, so the OKAY after it is never reached.
    badMagic[20] = char(badMagic[20] ^ 1);
    QTest::newRow("a bad magic word") << encode(okay) + badMagic + encode(okay) << kMaxPayload
                                      << QList<Message>{okay} << true;
    // Lengths and checksums are little-endian; the checksum is never what frames a message.
    QByteArray wrongSum = encode(wrte);
    // Offset 16 lies in the checksum. The row expects the message to be read as normal even with
    // it zeroed.
    wrongSum[16] = 0;
    QTest::newRow("a checksum of zero, as new servers send")
        << wrongSum << kMaxPayload << QList<Message>{wrte} << false;
}

void TestUnitTransport::framing()
{
    QFETCH(QByteArray, bytes);
    QFETCH(quint32, maxPayload);
    QFETCH(QList<Message>, messages);
    QFETCH(bool, fails);

    // Whole, and split at every byte: what a read happens to hold changes nothing.
    for (qsizetype split = 0; split <= bytes.size(); ++split) {
        // A fresh reader per split, so no state carries over from one split to the next.
        MessageReader reader(maxPayload);
        QList<Message> got;
        bool failed = false;
        for (const QByteArray &piece : {bytes.first(split), bytes.mid(split)}) {
            reader.append(piece);
            Message m;
            QString error;
            MessageReader::Status status;
            // next is called until it stops returning Message. Error ends this split; any other
            // status waits for the next piece.
            while ((status = reader.next(&m, &error)) == MessageReader::Status::Message)
                got.append(m);
            if (status == MessageReader::Status::Error) {
                QVERIFY(!error.isEmpty());
                failed = true;
                // Bytes after an error are not fed in, because the error is final.
                break;
            }
        }
        QCOMPARE(got, messages);
        QCOMPARE(failed, fails);
    }
    // The header as adb's protocol.txt lays it out.
    if (!messages.isEmpty()) {
        const QByteArray first = encode(messages.first());
        QCOMPARE(SocketIo::readU32le(first.constData()), messages.first().command);
        QCOMPARE(SocketIo::readU32le(first.constData() + 12), quint32(messages.first().payload.size()));
        QCOMPARE(SocketIo::readU32le(first.constData() + 20), ~messages.first().command);
    }
}

void TestUnitTransport::session_data()
{
    // requireAuth makes CNXN start token authentication. When answerConnect is false, the unit
    // stays silent like an offline one.
    QTest::addColumn<bool>("requireAuth");
    QTest::addColumn<bool>("answerConnect");
    QTest::addColumn<QList<Step>>("steps");
    using K = SessionAction::Kind;
    using E = Step::Event;
    // Service names arrive NUL-terminated in OPEN and are handed to StartService without the NUL.
    const QByteArray shellService = "shell,v2,raw:getprop ro.product.model";

    QTest::newRow("a unit that lets any server in answers CNXN with its banner")
        << false << true
        << QList<Step>{receive(kServerCnxn, {kUnitCnxn})};
    QTest::newRow("an offline unit leaves CNXN unanswered and opens nothing")
        << false << false
        << QList<Step>{receive(kServerCnxn, {}), receive(Message{kOpen, 5, 0, "shell:true\0"}, {})};
    QTest::newRow("nothing opens before the handshake")
        << false << true
        << QList<Step>{receive(Message{kOpen, 5, 0, "shell:true\0"}, {}), receive(kServerCnxn, {kUnitCnxn})};
    // Local ids start at 1 and rise with each OPEN. OKAY carries the local id, then the server's
    // id: stream 2, opened by remote 12, is acknowledged as OKAY 2 12. A second Accepted for
    // stream 1 sends nothing.
    QTest::newRow("streams get increasing local ids; OKAY names both ids")
        << false << true
        << QList<Step>{receive(kServerCnxn, {kUnitCnxn}),
                       receive(Message{kOpen, 9, 0, shellService + '\0'}, {action(K::StartService, 1, shellService)}),
                       receive(Message{kOpen, 12, 0, QByteArray("sync:\0", 6)}, {action(K::StartService, 2, "sync:")}),
                       service(E::Accepted, 2, {sent(kOkay, 2, 12)}),
                       service(E::Accepted, 1, {sent(kOkay, 1, 9)}),
                       service(E::Accepted, 1, {})};
    // A service that ends before being accepted is closed as CLSE 0 3, with local id 0. Later
    // writes to remote 3 are ignored.
    QTest::newRow("a refused service is closed with no local id")
        << false << true
        << QList<Step>{receive(kServerCnxn, {kUnitCnxn}),
                       receive(Message{kOpen, 3, 0, "reboot:\0"}, {action(K::StartService, 1, "reboot:")}),
                       service(E::Ended, 1, {sent(kClse, 0, 3)}),
                       receive(Message{kWrte, 3, 1, "x"}, {})};
    // A WRTE matches only when arg0 is the server's id and arg1 is the unit's local id. Its OKAY
    // goes out when the service reports delivery, not on receipt. After the server's CLSE, a late
    // Delivered sends nothing.
    QTest::newRow("each WRTE is delivered and acknowledged once taken; other ids are ignored")
        << false << true
        << QList<Step>{receive(kServerCnxn, {kUnitCnxn}),
                       receive(Message{kOpen, 4, 0, "exec:cmd\0"}, {action(K::StartService, 1, "exec:cmd")}),
                       service(E::Accepted, 1, {sent(kOkay, 1, 4)}),
                       receive(Message{kWrte, 4, 1, "apk1"}, {action(K::Deliver, 1, "apk1")}),
                       service(E::Delivered, 1, {sent(kOkay, 1, 4)}),
                       receive(Message{kWrte, 5, 1, "wrong remote"}, {}),
                       receive(Message{kWrte, 4, 2, "no such stream"}, {}),
                       receive(Message{kWrte, 4, 1, "apk2"}, {action(K::Deliver, 1, "apk2")}),
                       service(E::Delivered, 1, {sent(kOkay, 1, 4)}),
                       receive(Message{kClse, 4, 1, {}}, {sent(kClse, 1, 4), action(K::EndService, 1)}),
                       service(E::Delivered, 1, {})};
    // The server allows 4-byte payloads, so ten output bytes go as abcd, efgh and ij. Only one
    // WRTE is outstanding at a time, and each piece waits for an OKAY naming this stream. kl,
    // queued behind them, is still sent after Ended, and CLSE follows the final ack.
    QTest::newRow("one write in flight, pieces of the server's maximum payload")
        << false << true
        << QList<Step>{receive(Message{kCnxn, 0x01000001, 4, kHostBanner}, {sent(kCnxn, kVersion, 4, kBanner)}),
                       receive(Message{kOpen, 4, 0, "shell:x\0"}, {action(K::StartService, 1, "shell:x")}),
                       service(E::Accepted, 1, {sent(kOkay, 1, 4)}),
                       service(E::Output, 1, {sent(kWrte, 1, 4, "abcd")}, "abcdefghij"),
                       service(E::Output, 1, {}, "kl"),
                       receive(Message{kOkay, 5, 1, {}}, {}), // another stream's id: not an ack
                       receive(Message{kOkay, 4, 1, {}}, {sent(kWrte, 1, 4, "efgh")}),
                       receive(Message{kOkay, 4, 1, {}}, {sent(kWrte, 1, 4, "ij")}),
                       service(E::Ended, 1, {}),
                       receive(Message{kOkay, 4, 1, {}}, {sent(kWrte, 1, 4, "kl")}),
                       receive(Message{kOkay, 4, 1, {}}, {sent(kClse, 1, 4)}),
                       receive(Message{kOkay, 4, 1, {}}, {})};
    // With nothing in flight, Ended sends CLSE at once, and any later output is dropped.
    QTest::newRow("a service that ends with nothing unacknowledged is closed at once")
        << false << true
        << QList<Step>{receive(kServerCnxn, {kUnitCnxn}),
                       receive(Message{kOpen, 4, 0, "shell:x\0"}, {action(K::StartService, 1, "shell:x")}),
                       service(E::Accepted, 1, {sent(kOkay, 1, 4)}),
                       service(E::Ended, 1, {sent(kClse, 1, 4)}),
                       service(E::Output, 1, {}, "late")};
    // Once the server has closed the stream, the in-flight WRTE's OKAY, later output, Ended and a
    // repeated CLSE all send nothing.
    QTest::newRow("the server's CLSE is answered with CLSE and ends the service; nothing is sent for it after")
        << false << true
        << QList<Step>{receive(kServerCnxn, {kUnitCnxn}),
                       receive(Message{kOpen, 4, 0, "shell:x\0"}, {action(K::StartService, 1, "shell:x")}),
                       service(E::Accepted, 1, {sent(kOkay, 1, 4)}),
                       service(E::Output, 1, {sent(kWrte, 1, 4, "in flight")}, "in flight"),
                       receive(Message{kClse, 4, 1, {}}, {sent(kClse, 1, 4), action(K::EndService, 1)}),
                       receive(Message{kOkay, 4, 1, {}}, {}),
                       service(E::Output, 1, {}, "out"),
                       service(E::Ended, 1, {}),
                       receive(Message{kClse, 4, 1, {}}, {})};
    QTest::newRow("a CLSE after the unit's own CLSE is not answered")
        << false << true
        << QList<Step>{receive(kServerCnxn, {kUnitCnxn}),
                       receive(Message{kOpen, 4, 0, "shell:x\0"}, {action(K::StartService, 1, "shell:x")}),
                       service(E::Accepted, 1, {sent(kOkay, 1, 4)}),
                       service(E::Ended, 1, {sent(kClse, 1, 4)}),
                       receive(Message{kClse, 4, 1, {}}, {})};
    // adbd answers with the smaller of the server's maximum payload and its own, 1 MiB.
    QTest::newRow("a server offering more than 1 MiB is answered with 1 MiB")
        << false << true
        << QList<Step>{receive(Message{kCnxn, 0x01000001, 4 * 1024 * 1024, kHostBanner},
                               {sent(kCnxn, kVersion, 1024 * 1024, kBanner)})};
    // A smaller offer is echoed back, and the unit still answers with its own kVersion.
    QTest::newRow("a server offering 4 KiB, as adb before 1.0.36, is answered with 4 KiB")
        << false << true
        << QList<Step>{receive(Message{kCnxn, 0x01000000, 4096, kHostBanner},
                               {sent(kCnxn, kVersion, 4096, kBanner)})};
    // EndService for the old stream comes before the unit's new CNXN.
    QTest::newRow("a new CNXN ends the streams of the old handshake")
        << false << true
        << QList<Step>{receive(kServerCnxn, {kUnitCnxn}),
                       receive(Message{kOpen, 4, 0, "shell:x\0"}, {action(K::StartService, 1, "shell:x")}),
                       receive(kServerCnxn, {action(K::EndService, 1), kUnitCnxn})};
    // The fake check accepts "signed:" + the token; tokens are TOKEN1, TOKEN2, ...
    QTest::newRow("a signature no stored key verifies gets a new token; a good one is let in")
        << true << true
        << QList<Step>{receive(kServerCnxn, {sent(kAuth, kAuthToken, 0, "TOKEN1")}),
                       receive(Message{kOpen, 4, 0, "shell:x\0"}, {}),
                       receive(Message{kAuth, kAuthSignature, 0, "signed:TOKEN0"}, {sent(kAuth, kAuthToken, 0, "TOKEN2")}),
                       receive(Message{kAuth, kAuthSignature, 0, "signed:TOKEN1"}, {sent(kAuth, kAuthToken, 0, "TOKEN3")}),
                       receive(Message{kAuth, kAuthSignature, 0, "signed:TOKEN3"}, {kUnitCnxn})};
    // An offered public key yields AskKey. While the unit waits, a signature and an OPEN get
    // nothing. The next KeyAccepted sends the banner, but a KeyAccepted before any ask, or after
    // connecting, does nothing.
    QTest::newRow("the offered key makes the unit ask until the key is accepted")
        << true << true
        << QList<Step>{service(E::KeyAccepted, 0, {}),
                       receive(kServerCnxn, {sent(kAuth, kAuthToken, 0, "TOKEN1")}),
                       receive(Message{kAuth, kAuthSignature, 0, "bad"}, {sent(kAuth, kAuthToken, 0, "TOKEN2")}),
                       receive(Message{kAuth, kAuthPublicKey, 0, "QUFB user@host"}, {action(K::AskKey, 0, "QUFB user@host")}),
                       receive(Message{kAuth, kAuthSignature, 0, "signed:TOKEN2"}, {}),
                       receive(Message{kOpen, 4, 0, "shell:x\0"}, {}),
                       service(E::KeyAccepted, 0, {kUnitCnxn}),
                       service(E::KeyAccepted, 0, {}),
                       receive(Message{kOpen, 4, 0, "shell:x\0"}, {action(K::StartService, 1, "shell:x")})};
}

void TestUnitTransport::session()
{
    QFETCH(bool, requireAuth);
    QFETCH(bool, answerConnect);
    QFETCH(QList<Step>, steps);

    // Counts calls to the token generator, so tokens run TOKEN1, TOKEN2 and so on in each row.
    int tokens = 0;
    UnitSession session(UnitSession::Setup{kBanner, requireAuth, answerConnect},
                        [&tokens] { return QByteArray("TOKEN") + QByteArray::number(++tokens); },
                        [](const QByteArray &token, const QByteArray &signature) {
                            return signature == "signed:" + token;
                        });
    // Steps run in order against one session. Each step's returned actions must equal its expected
    // list exactly, and a mismatch names the step index.
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const Step &step = steps.at(i);
        QList<SessionAction> got;
        switch (step.event) {
        case Step::Event::Receive: got = session.receive(step.message); break;
        case Step::Event::Accepted: got = session.serviceAccepted(step.stream); break;
        case Step::Event::Output: got = session.serviceOutput(step.stream, step.bytes); break;
        case Step::Event::Ended: got = session.serviceEnded(step.stream); break;
        case Step::Event::KeyAccepted: got = session.keyAccepted(); break;
        case Step::Event::Delivered: got = session.delivered(step.stream); break;
        }
        QVERIFY2(got == step.expected,
                 qPrintable(QStringLiteral("step %1: got [%2], expected [%3]")
                                .arg(i)
                                .arg(describe(got), describe(step.expected))));
    }
}

QTEST_GUILESS_MAIN(TestUnitTransport)
#include "tst_unit_transport.moc"
