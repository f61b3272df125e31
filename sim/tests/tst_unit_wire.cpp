// A unit in unit mode, spoken to by a host side of adb's transport written here from adb's
// protocol.txt and sync.txt (not the simulator's own framing): what adbd answers at the points
// where a client that nobody here wrote depends on it.
#include "launcher/SimulatorProcess.h"

#include <QElapsedTimer>
#include <QTest>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>

using headunit_sim::SimulatorProcess;

namespace {

constexpr quint32 kCnxn = 0x4e584e43;
constexpr quint32 kOpen = 0x4e45504f;
constexpr quint32 kOkay = 0x59414b4f;
constexpr quint32 kClse = 0x45534c43;
constexpr quint32 kWrte = 0x45545257;
constexpr int kAnswerMs = 5000;

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xff);
    return b;
}

quint32 readLe32(const QByteArray &b, qsizetype at)
{
    quint32 v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | quint8(b.at(at + i));
    return v;
}

struct Message
{
    quint32 command = 0;
    quint32 arg0 = 0;
    quint32 arg1 = 0;
    QByteArray payload;
};

QString name(quint32 command)
{
    return QString::fromLatin1(le32(command));
}

// The host's end of one connection to a unit.
class Host
{
public:
    explicit Host(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(quint16(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~Host()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Host(const Host &) = delete;
    Host &operator=(const Host &) = delete;

    bool isConnected() const { return m_fd >= 0; }

    void send(quint32 command, quint32 arg0, quint32 arg1, const QByteArray &payload = {})
    {
        quint32 sum = 0;
        for (char c : payload)
            sum += quint8(c);
        const QByteArray bytes = le32(command) + le32(arg0) + le32(arg1)
            + le32(quint32(payload.size())) + le32(sum) + le32(~command) + payload;
        for (qsizetype sent = 0; sent < bytes.size();) {
            const ssize_t n = ::send(m_fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += n;
        }
    }

    // The next message from the unit, or nothing within ms milliseconds.
    std::optional<Message> next(int ms = kAnswerMs)
    {
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            if (m_buffer.size() >= 24) {
                const quint32 length = readLe32(m_buffer, 12);
                if (m_buffer.size() >= 24 + qsizetype(length)) {
                    Message m{readLe32(m_buffer, 0), readLe32(m_buffer, 4), readLe32(m_buffer, 8),
                              m_buffer.mid(24, length)};
                    m_buffer.remove(0, 24 + length);
                    return m;
                }
            }
            const qint64 left = ms - timer.elapsed();
            pollfd p{m_fd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, int(left)) <= 0)
                return std::nullopt;
            char chunk[64 * 1024];
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return std::nullopt;
            m_buffer.append(chunk, n);
        }
    }

    // CNXN with the given maximum payload; the unit's CNXN.
    std::optional<Message> handshake(quint32 maxPayload)
    {
        send(kCnxn, 0x01000001, maxPayload, "host::features=shell_v2,cmd,stat_v2,ls_v2");
        return next();
    }

    // OPEN of a service as stream local; the unit's id for it once it answered OKAY, 0 otherwise.
    quint32 open(quint32 local, const QByteArray &service)
    {
        send(kOpen, local, 0, service + '\0');
        const std::optional<Message> m = next();
        return m && m->command == kOkay && m->arg1 == local ? m->arg0 : 0;
    }

    // What the unit writes on a stream until it closes it, each WRTE acknowledged; the sizes
    // of the WRTE messages in *sizes.
    std::optional<QByteArray> readToClose(quint32 local, quint32 remote, QList<qsizetype> *sizes = nullptr)
    {
        QByteArray data;
        while (const std::optional<Message> m = next()) {
            if (m->command == kWrte && m->arg0 == remote && m->arg1 == local) {
                data += m->payload;
                if (sizes)
                    sizes->append(m->payload.size());
                send(kOkay, local, remote);
            } else if (m->command == kClse && m->arg0 == remote && m->arg1 == local) {
                return data;
            }
        }
        return std::nullopt;
    }

    // A WRTE on a stream, and the unit's OKAY for it; what the unit wrote meanwhile is kept
    // for read().
    bool write(quint32 local, quint32 remote, const QByteArray &data)
    {
        send(kWrte, local, remote, data);
        while (const std::optional<Message> m = next()) {
            if (m->command == kOkay && m->arg0 == remote && m->arg1 == local)
                return true;
            if (!keep(*m, local, remote))
                return false;
        }
        return false;
    }

    // n bytes of the stream, or nothing when the unit closed it first (*closed) or went quiet.
    std::optional<QByteArray> read(quint32 local, quint32 remote, qsizetype n, bool *closed = nullptr)
    {
        while (m_stream.size() < n) {
            const std::optional<Message> m = next();
            if (!m || !keep(*m, local, remote)) {
                if (closed)
                    *closed = m.has_value();
                return std::nullopt;
            }
        }
        const QByteArray out = m_stream.first(n);
        m_stream.remove(0, n);
        return out;
    }

private:
    // A WRTE of the stream is kept and acknowledged; false for its CLSE.
    bool keep(const Message &m, quint32 local, quint32 remote)
    {
        if (m.command == kWrte && m.arg0 == remote && m.arg1 == local) {
            m_stream += m.payload;
            send(kOkay, local, remote);
        }
        return !(m.command == kClse && m.arg1 == local);
    }

    int m_fd = -1;
    QByteArray m_buffer;
    QByteArray m_stream;
};

// Shell protocol v2 packets: id and payload.
QList<std::pair<int, QByteArray>> shellPackets(const QByteArray &stream)
{
    QList<std::pair<int, QByteArray>> packets;
    for (qsizetype i = 0; i + 5 <= stream.size();) {
        const quint32 length = readLe32(stream, i + 1);
        packets.append({int(stream.at(i)), stream.mid(i + 5, length)});
        i += 5 + qsizetype(length);
    }
    return packets;
}

QByteArray config(const QByteArray &unitFields)
{
    return R"({"units": [{"serial": "HU1", )" + unitFields + "}]}";
}

SimulatorProcess::Options unitMode()
{
    SimulatorProcess::Options o;
    o.units = true;
    o.timeLimitSeconds = 60;
    return o;
}

QByteArray syncRequest(const char *id, const QByteArray &text)
{
    return QByteArray(id, 4) + le32(quint32(text.size())) + text;
}

} // namespace

Q_DECLARE_METATYPE(QList<QByteArray>)

class TestUnitWire : public QObject
{
    Q_OBJECT
private slots:
    void maximumPayload_data();
    void maximumPayload();
    void streamClosedWhileItsCommandRuns();
    void aStreamThatDoesNotReadHoldsBackOnlyItself();
    void shellV2KeepsTheOrderOfItsOutputs();
    void sync_data();
    void sync();
};

// adbd answers CNXN with the smaller of the two maxima and writes no more than that at once.
void TestUnitWire::maximumPayload_data()
{
    QTest::addColumn<quint32>("offered");
    QTest::addColumn<quint32>("answered");
    QTest::newRow("4 KiB, as adb before 1.0.36 offers") << quint32(4096) << quint32(4096);
    QTest::newRow("1 MiB, as adb 29 offers") << quint32(1024 * 1024) << quint32(1024 * 1024);
    QTest::newRow("more than adbd's 1 MiB") << quint32(4 * 1024 * 1024) << quint32(1024 * 1024);
}

void TestUnitWire::maximumPayload()
{
    QFETCH(quint32, offered);
    QFETCH(quint32, answered);
    const QByteArray value(10000, 'v');
    SimulatorProcess sim(QStringLiteral(HEADUNIT_SIM_EXE),
                         config(R"("properties": {"ro.long": ")" + value + R"("})"), unitMode());
    QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
    Host host(sim.unitPort(QStringLiteral("HU1")));
    QVERIFY(host.isConnected());
    const std::optional<Message> cnxn = host.handshake(offered);
    QVERIFY(cnxn && cnxn->command == kCnxn);
    QCOMPARE(cnxn->arg0, quint32(0x01000001));
    QCOMPARE(cnxn->arg1, answered);

    const quint32 remote = host.open(1, "shell:getprop ro.long");
    QVERIFY(remote != 0);
    QList<qsizetype> sizes;
    const std::optional<QByteArray> out = host.readToClose(1, remote, &sizes);
    QVERIFY(out.has_value());
    QCOMPARE(*out, value + '\n');
    for (const qsizetype size : sizes)
        QVERIFY2(size <= qsizetype(answered), qPrintable(QString::number(size)));
}

// The server closes a stream whose command is held back by the unit's delay (a client that
// gave up): adbd answers the CLSE with its own, and the next streams open at once, while the
// closed one's command is still running.
void TestUnitWire::streamClosedWhileItsCommandRuns()
{
    constexpr int delayMs = 4000;
    SimulatorProcess sim(QStringLiteral(HEADUNIT_SIM_EXE),
                         config(R"("faults": {"delay_ms": )" + QByteArray::number(delayMs) + "}"), unitMode());
    QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
    Host host(sim.unitPort(QStringLiteral("HU1")));
    QVERIFY(host.isConnected());
    QVERIFY(host.handshake(1024 * 1024).has_value());

    const quint32 slow = host.open(1, "shell,v2,raw:echo slow");
    QVERIFY(slow != 0);
    host.send(kClse, 1, slow);
    const std::optional<Message> answer = host.next(1000);
    QVERIFY2(answer && answer->command == kClse, answer ? qPrintable(name(answer->command)) : "nothing");
    QCOMPARE(answer->arg0, slow);
    QCOMPARE(answer->arg1, quint32(1));

    // Two more, so that the second opens after the closed stream has surely been let go.
    QElapsedTimer timer;
    timer.start();
    const quint32 next = host.open(2, "shell,v2,raw:echo next");
    QVERIFY(next != 0);
    const quint32 third = host.open(3, "shell,v2,raw:echo third");
    QVERIFY(third != 0);
    // Well within the closed command's delay, with room for a slow machine.
    QVERIFY2(timer.elapsed() < delayMs / 2, qPrintable(QStringLiteral("answered after %1 ms").arg(timer.elapsed())));
    const std::optional<QByteArray> out = host.readToClose(2, next);
    QVERIFY(out.has_value());
    QCOMPARE(shellPackets(*out).value(0).second, QByteArray("next\n"));
}

// The server writes to a stream whose command does not read (held back by the unit's delay):
// adbd acknowledges each write only once the command's socket took it, so that stream stops,
// and the connection's other streams open and answer meanwhile. The test's host writes more
// than a socket holds without waiting for acknowledgements, then opens another stream.
void TestUnitWire::aStreamThatDoesNotReadHoldsBackOnlyItself()
{
    constexpr int delayMs = 8000;
    SimulatorProcess sim(QStringLiteral(HEADUNIT_SIM_EXE),
                         config(R"("faults": {"delay_ms": )" + QByteArray::number(delayMs) + "}"), unitMode());
    QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
    Host host(sim.unitPort(QStringLiteral("HU1")));
    QVERIFY(host.isConnected());
    QVERIFY(host.handshake(1024 * 1024).has_value());

    const quint32 busy = host.open(1, "shell,v2,raw:echo busy");
    QVERIFY(busy != 0);
    constexpr int writes = 64;
    for (int i = 0; i < writes; ++i)
        host.send(kWrte, 1, busy, QByteArray(64 * 1024, 'x'));
    QElapsedTimer timer;
    timer.start();
    host.send(kOpen, 2, 0, QByteArrayLiteral("shell,v2,raw:echo other") + '\0');
    int acknowledged = 0;
    quint32 other = 0;
    while (other == 0) {
        const std::optional<Message> m = host.next(delayMs * 2);
        QVERIFY2(m.has_value(), "the unit went quiet");
        if (m->command == kOkay && m->arg1 == 2)
            other = m->arg0;
        else if (m->command == kOkay && m->arg1 == 1)
            ++acknowledged;
    }
    // Well within the busy command's delay, with room for a slow machine; the busy stream has
    // not had all its writes taken.
    QVERIFY2(timer.elapsed() < delayMs / 2, qPrintable(QStringLiteral("opened after %1 ms").arg(timer.elapsed())));
    QVERIFY2(acknowledged < writes, qPrintable(QString::number(acknowledged)));
}

// stdout and stderr packets go out as the commands of the line wrote them.
void TestUnitWire::shellV2KeepsTheOrderOfItsOutputs()
{
    SimulatorProcess sim(QStringLiteral(HEADUNIT_SIM_EXE), config(R"("state": "device")"), unitMode());
    QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
    Host host(sim.unitPort(QStringLiteral("HU1")));
    QVERIFY(host.isConnected());
    QVERIFY(host.handshake(1024 * 1024).has_value());
    const quint32 remote = host.open(1, "shell,v2,raw:echo one; nosuchtool; echo two; exit 3");
    QVERIFY(remote != 0);
    const std::optional<QByteArray> out = host.readToClose(1, remote);
    QVERIFY(out.has_value());
    const QList<std::pair<int, QByteArray>> expected{{1, "one\n"},
                                                     {2, "/system/bin/sh: nosuchtool: inaccessible or not found\n"},
                                                     {1, "two\n"},
                                                     {3, QByteArray(1, '\3')}};
    QCOMPARE(shellPackets(*out), expected);
}

// The file transfer protocol inside a sync: stream: a SEND's DATA holds at most 64 KiB
// (adbd's SYNC_DATA_MAX), and LIST lists what is there.
void TestUnitWire::sync_data()
{
    QTest::addColumn<int>("dataSize");
    QTest::addColumn<QByteArray>("sendAnswer");
    QTest::addColumn<QList<QByteArray>>("listed"); // names LIST gives for /data/local/tmp
    const QByteArray okay = "OKAY" + le32(0);
    QTest::newRow("DATA of 64 KiB is taken, and listed")
        << 64 * 1024 << okay << QList<QByteArray>{".", "..", "app.apk"};
    QTest::newRow("DATA of 64 KiB and one byte is refused")
        << 64 * 1024 + 1 << "FAIL" + le32(21) + "oversize data message" << QList<QByteArray>{};
}

void TestUnitWire::sync()
{
    QFETCH(int, dataSize);
    QFETCH(QByteArray, sendAnswer);
    QFETCH(QList<QByteArray>, listed);
    SimulatorProcess sim(QStringLiteral(HEADUNIT_SIM_EXE), config(R"("state": "device")"), unitMode());
    QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
    Host host(sim.unitPort(QStringLiteral("HU1")));
    QVERIFY(host.isConnected());
    QVERIFY(host.handshake(1024 * 1024).has_value());
    const quint32 remote = host.open(1, "sync:");
    QVERIFY(remote != 0);

    QVERIFY(host.write(1, remote, syncRequest("SEND", "/data/local/tmp/app.apk,33188")));
    QVERIFY(host.write(1, remote, "DATA" + le32(quint32(dataSize)) + QByteArray(dataSize, 'a')));
    // A refused DATA is answered at once; a SEND that was taken, after its DONE.
    if (!listed.isEmpty())
        QVERIFY(host.write(1, remote, "DONE" + le32(1700000000)));
    bool closed = false;
    const std::optional<QByteArray> answer = host.read(1, remote, sendAnswer.size(), &closed);
    QVERIFY2(answer.has_value(), closed ? "closed" : "no answer");
    QCOMPARE(*answer, sendAnswer);
    if (listed.isEmpty()) {
        // A refused SEND ends the session, as adbd's does.
        QVERIFY(!host.read(1, remote, 1, &closed).has_value());
        QVERIFY(closed);
        return;
    }

    QVERIFY(host.write(1, remote, syncRequest("LIST", "/data/local/tmp")));
    QList<QByteArray> names;
    for (;;) {
        const std::optional<QByteArray> dent = host.read(1, remote, 20);
        QVERIFY(dent.has_value());
        const quint32 length = readLe32(*dent, 16);
        if (dent->startsWith("DONE")) {
            QCOMPARE(*dent, "DONE" + QByteArray(16, '\0'));
            break;
        }
        QVERIFY(dent->startsWith("DENT"));
        const std::optional<QByteArray> entryName = host.read(1, remote, length);
        QVERIFY(entryName.has_value());
        names << *entryName;
        if (*entryName == "app.apk") {
            QCOMPARE(readLe32(*dent, 4), quint32(0100644));
            QCOMPARE(readLe32(*dent, 8), quint32(dataSize));
            QCOMPARE(readLe32(*dent, 12), quint32(1700000000));
        }
    }
    QCOMPARE(names, listed);
}

QTEST_GUILESS_MAIN(TestUnitWire)
#include "tst_unit_wire.moc"
