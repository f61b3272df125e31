#include "UnitEndpoint.h"

#include "AdbConnection.h"
#include "AdbKey.h"
#include "AdbMessage.h"
#include "HeadUnit.h"
#include "Services.h"
#include "Simulator.h"
#include "SocketIo.h"
#include "UnitSession.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace headunit_sim {

namespace {

// A stream's service runs as in server mode, on one end of a socket pair: it reads the
// request framed as a client would send it, answers OKAY or FAIL, then talks raw. The other
// end is read by the stream's pump, which turns the answer into OKAY or CLSE and the rest into
// WRTE messages.
struct StreamIo
{
    int fd = -1; // the pump's end
    std::thread service;
    std::thread pump;
    // Each thread says when it has ended; a stream is let go only once both have, so that the
    // reader thread never waits for a service that is still running: a command held back by
    // the unit's delay goes on after the server closed its stream, and the connection's other
    // streams are answered meanwhile, as adbd answers them.
    std::atomic<bool> pumpDone{false};
    std::atomic<bool> serviceDone{false};

    // What the server wrote to the stream goes to the service by a writer of its own, and is
    // acknowledged once the service took it: a service that does not read holds back only its
    // own stream, never the connection's reader.
    std::thread writer;
    std::mutex writeMutex;
    std::condition_variable writeWake;
    std::deque<QByteArray> toWrite;
    bool writerStop = false;
    std::atomic<bool> writerDone{false};

    void stopWriter()
    {
        {
            std::lock_guard lock(writeMutex);
            writerStop = true;
        }
        writeWake.notify_all();
    }
};

QByteArray hex4(qsizetype n)
{
    return QByteArray::number(n, 16).rightJustified(4, '0');
}

} // namespace

struct UnitConnection
{
    UnitConnection(Simulator &s, QString unitSerial, int socketFd, UnitSession::Setup setup,
                   UnitSession::SignatureCheck verify, std::function<void(QByteArray)> askKey,
                   std::function<void()> vanished)
        : sim(s), serial(std::move(unitSerial)), fd(socketFd),
          session(std::move(setup), &AdbKey::newToken, std::move(verify)),
          onAskKey(std::move(askKey)), onVanished(std::move(vanished))
    {
    }

    Simulator &sim;
    const QString serial;
    const int fd;
    std::mutex mutex; // the session, and writes to fd
    std::condition_variable acknowledged;
    UnitSession session;
    std::function<void(QByteArray)> onAskKey;
    // The unit's vanish fault struck (HeadUnit::countCommand): it goes once the service that
    // counted the last command has ended.
    std::function<void()> onVanished;
    std::atomic<bool> closing{false};
    // The key the server offered on this connection, while the unit asks about it; guarded by
    // the endpoint's mutex.
    QByteArray askedKey;
    std::thread reader;
    std::map<quint32, std::unique_ptr<StreamIo>> streams; // the reader thread's own

    void run();
    // Carries out what the session decided: sends under the lock (so messages leave in the
    // order the session made them), the rest after.
    void sendLocked(const QList<SessionAction> &actions);
    void perform(const QList<SessionAction> &actions);
    void startService(quint32 stream, const QByteArray &service);
    void pump(quint32 stream, int pairFd);
    void write(quint32 stream, StreamIo *io);
    void reapStreams(bool all);
};

void UnitConnection::sendLocked(const QList<SessionAction> &actions)
{
    for (const SessionAction &a : actions)
        if (a.kind == SessionAction::Kind::Send)
            SocketIo::writeAll(fd, adbwire::encode(a.message));
}

void UnitConnection::perform(const QList<SessionAction> &actions)
{
    for (const SessionAction &a : actions) {
        switch (a.kind) {
        case SessionAction::Kind::Send:
            break;
        case SessionAction::Kind::StartService:
            startService(a.stream, a.data);
            break;
        case SessionAction::Kind::Deliver: {
            const auto it = streams.find(a.stream);
            if (it != streams.end()) {
                StreamIo &io = *it->second;
                {
                    std::lock_guard lock(io.writeMutex);
                    io.toWrite.push_back(a.data);
                }
                io.writeWake.notify_all();
            }
            break;
        }
        case SessionAction::Kind::EndService: {
            const auto it = streams.find(a.stream);
            if (it != streams.end()) {
                ::shutdown(it->second->fd, SHUT_RDWR);
                it->second->stopWriter();
            }
            break;
        }
        case SessionAction::Kind::AskKey:
            onAskKey(a.data);
            break;
        }
    }
}

void UnitConnection::run()
{
    adbwire::MessageReader messages;
    char buf[64 * 1024];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        messages.append(QByteArray(buf, n));
        adbwire::Message m;
        QString error;
        adbwire::MessageReader::Status status;
        while ((status = messages.next(&m, &error)) == adbwire::MessageReader::Status::Message) {
            QList<SessionAction> actions;
            {
                std::lock_guard lock(mutex);
                actions = session.receive(m);
                sendLocked(actions);
            }
            acknowledged.notify_all();
            perform(actions);
        }
        if (status == adbwire::MessageReader::Status::Error) {
            qWarning("headunit-sim: %s: %s", qPrintable(serial), qPrintable(error));
            break;
        }
    }
    closing = true;
    ::shutdown(fd, SHUT_RDWR);
    for (auto &[id, s] : streams) {
        ::shutdown(s->fd, SHUT_RDWR);
        s->stopWriter();
    }
    acknowledged.notify_all();
    reapStreams(true);
}

void UnitConnection::startService(quint32 stream, const QByteArray &service)
{
    reapStreams(false);
    int pair[2];
    if (service.size() > 0xffff || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        std::lock_guard lock(mutex);
        sendLocked(session.serviceEnded(stream));
        return;
    }
    auto io = std::make_unique<StreamIo>();
    io->fd = pair[1];
    // The request as the service reads it in server mode: four hex digits of length, the text.
    SocketIo::writeAll(pair[1], hex4(service.size()) + service);
    const int serviceFd = pair[0];
    StreamIo *raw = io.get();
    io->service = std::thread([this, serviceFd, raw] {
        AdbConnection c(serviceFd, sim, {});
        c.selectedSerial = serial;
        serveDeviceRequest(c);
        ::close(serviceFd);
        bool gone = false;
        {
            std::lock_guard lock(sim.mutex());
            const HeadUnit *unit = sim.configuredUnit(serial);
            gone = unit && !unit->present;
        }
        if (gone)
            onVanished();
        raw->stopWriter();
        raw->serviceDone = true;
    });
    io->writer = std::thread([this, stream, raw] {
        write(stream, raw);
        raw->writerDone = true;
    });
    io->pump = std::thread([this, stream, raw] {
        pump(stream, raw->fd);
        raw->pumpDone = true;
    });
    streams.emplace(stream, std::move(io));
}

void UnitConnection::pump(quint32 stream, int pairFd)
{
    QByteArray answer;
    bool accepted = false;
    if (SocketIo::readExact(pairFd, &answer, 4) && answer == "OKAY") {
        accepted = true;
    } else if (answer == "FAIL") {
        QByteArray length, text;
        if (SocketIo::readExact(pairFd, &length, 4))
            SocketIo::readExact(pairFd, &text, length.toInt(nullptr, 16));
    }
    {
        std::lock_guard lock(mutex);
        sendLocked(accepted ? session.serviceAccepted(stream) : session.serviceEnded(stream));
    }
    if (!accepted) {
        ::shutdown(pairFd, SHUT_RDWR);
        return;
    }
    QByteArray chunk;
    for (;;) {
        quint32 limit = 0;
        {
            // One write in flight: the next read waits until the server acknowledged the last.
            std::unique_lock lock(mutex);
            acknowledged.wait(lock, [&] { return closing || session.unacknowledged(stream) <= 0; });
            if (closing || session.unacknowledged(stream) < 0)
                break;
            limit = session.maxPayload();
        }
        chunk.resize(limit);
        const ssize_t n = ::recv(pairFd, chunk.data(), size_t(limit), 0);
        if (n < 0 && errno == EINTR)
            continue;
        std::lock_guard lock(mutex);
        if (n <= 0) {
            sendLocked(session.serviceEnded(stream));
            break;
        }
        sendLocked(session.serviceOutput(stream, chunk.first(n)));
    }
    // The service waits for its peer to close after its last byte (SocketIo::finish).
    ::shutdown(pairFd, SHUT_RDWR);
}

void UnitConnection::write(quint32 stream, StreamIo *io)
{
    for (;;) {
        QByteArray data;
        {
            std::unique_lock lock(io->writeMutex);
            io->writeWake.wait(lock, [io] { return io->writerStop || !io->toWrite.empty(); });
            if (io->writerStop)
                return;
            data = std::move(io->toWrite.front());
            io->toWrite.pop_front();
        }
        if (!SocketIo::writeAll(io->fd, data))
            return;
        std::lock_guard lock(mutex);
        if (closing)
            return;
        sendLocked(session.delivered(stream));
    }
}

void UnitConnection::reapStreams(bool all)
{
    for (auto it = streams.begin(); it != streams.end();) {
        if (all || (it->second->pumpDone && it->second->serviceDone && it->second->writerDone)) {
            it->second->pump.join();
            it->second->service.join();
            it->second->writer.join();
            ::close(it->second->fd);
            it = streams.erase(it);
        } else {
            ++it;
        }
    }
}

UnitEndpoint::UnitEndpoint(Simulator &sim, Setup setup) : m_sim(sim), m_setup(std::move(setup)) {}

UnitEndpoint::~UnitEndpoint()
{
    stop();
}

bool UnitEndpoint::start(QString *error)
{
    std::unique_lock lock(m_mutex);
    if (!listenLocked(error))
        return false;
    if (!m_setup.plugged)
        stopListening(lock);
    return true;
}

bool UnitEndpoint::listenLocked(QString *error)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(m_setup.port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
        *error = QStringLiteral("%1: cannot listen on 127.0.0.1:%2: %3")
                     .arg(m_setup.serial)
                     .arg(m_setup.port)
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        return false;
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    m_setup.port = ntohs(addr.sin_port);
    m_listenFd = fd;
    m_acceptThread = std::thread([this, fd] { acceptLoop(fd); });
    return true;
}

void UnitEndpoint::stopListening(std::unique_lock<std::mutex> &lock)
{
    if (m_listenFd < 0)
        return;
    // Closing alone would leave the socket listening while the accepting thread is blocked in
    // accept(); shutting it down wakes the thread and ends the listening at once. The thread
    // may need the lock for a connection it has just accepted, so it is waited for without.
    const int fd = std::exchange(m_listenFd, -1);
    ::shutdown(fd, SHUT_RDWR);
    std::thread acceptThread = std::move(m_acceptThread);
    lock.unlock();
    acceptThread.join();
    ::close(fd);
    lock.lock();
}

void UnitEndpoint::acceptLoop(int listenFd)
{
    for (;;) {
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        // As adbd does for its TCP transport: the transport's small messages (OKAY, a shell's
        // few bytes) would otherwise wait for the peer's delayed acknowledgement.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        UnitSession::Setup setup;
        {
            std::lock_guard lock(m_mutex);
            setup.banner = m_setup.banner;
            setup.requireAuth = m_setup.requireAuth;
            setup.answerConnect = m_setup.answerConnect;
        }
        auto connection = std::make_shared<UnitConnection>(
            m_sim, m_setup.serial, fd, setup,
            [this](const QByteArray &token, const QByteArray &signature) {
                return verifyWithStoredKeys(token, signature);
            },
            nullptr, [this] { vanish(); });
        UnitConnection *raw = connection.get();
        connection->onAskKey = [this, raw](QByteArray key) {
            std::lock_guard lock(m_mutex);
            raw->askedKey = std::move(key);
        };
        std::vector<std::shared_ptr<UnitConnection>> ended;
        {
            // Connections that the server closed are let go as a new one comes.
            std::lock_guard lock(m_mutex);
            for (auto it = m_connections.begin(); it != m_connections.end();) {
                if ((*it)->closing) {
                    ended.push_back(*it);
                    it = m_connections.erase(it);
                } else {
                    ++it;
                }
            }
            // Started under the lock, so that whoever takes the connection out to drop it
            // finds its reader there to wait for.
            connection->reader = std::thread([raw] { raw->run(); });
            m_connections.push_back(connection);
        }
        dropAll(ended);
    }
}

void UnitEndpoint::vanish()
{
    // Called on a stream's thread, which unplugging waits for: another thread unplugs.
    std::lock_guard lock(m_mutex);
    if (m_vanishing || m_stopping)
        return;
    m_vanishing = true;
    if (m_vanishThread.joinable())
        m_vanishThread.join(); // a finished one, from an earlier vanishing
    m_vanishThread = std::thread([this] {
        unplug();
        std::lock_guard done(m_mutex);
        m_vanishing = false;
    });
}

void UnitEndpoint::drop(const std::shared_ptr<UnitConnection> &connection)
{
    if (!connection)
        return;
    ::shutdown(connection->fd, SHUT_RDWR);
    if (connection->reader.joinable())
        connection->reader.join();
    ::close(connection->fd);
}

std::vector<std::shared_ptr<UnitConnection>> UnitEndpoint::takeConnectionsLocked()
{
    return std::exchange(m_connections, {});
}

void UnitEndpoint::dropAll(const std::vector<std::shared_ptr<UnitConnection>> &connections)
{
    for (const auto &c : connections)
        drop(c);
}

bool UnitEndpoint::verifyWithStoredKeys(const QByteArray &token, const QByteArray &signature)
{
    std::lock_guard lock(m_keysMutex);
    for (const QByteArray &key : m_keys)
        if (AdbKey::verify(key, token, signature))
            return true;
    return false;
}

QString UnitEndpoint::plug()
{
    std::lock_guard lock(m_mutex);
    if (m_listenFd >= 0 || m_rebooting)
        return QStringLiteral("%1 is plugged in already").arg(m_setup.serial);
    QString error;
    if (!listenLocked(&error))
        return error;
    m_setup.plugged = true;
    return QString();
}

QString UnitEndpoint::unplug()
{
    std::vector<std::shared_ptr<UnitConnection>> connections;
    {
        std::unique_lock lock(m_mutex);
        if (m_listenFd < 0 && !m_rebooting)
            return QStringLiteral("%1 is not plugged in").arg(m_setup.serial);
        stopListening(lock);
        m_setup.plugged = false;
        connections = takeConnectionsLocked();
    }
    dropAll(connections);
    return QString();
}

QString UnitEndpoint::authorize()
{
    std::vector<std::shared_ptr<UnitConnection>> asking;
    {
        std::lock_guard lock(m_mutex);
        for (const auto &c : m_connections) {
            if (c->askedKey.isEmpty() || c->closing)
                continue;
            const QByteArray key = AdbKey::parsePublicKey(c->askedKey);
            c->askedKey.clear();
            if (key.isEmpty())
                continue; // nothing the unit could store
            {
                std::lock_guard keys(m_keysMutex);
                if (!m_keys.contains(key))
                    m_keys.append(key);
            }
            asking.push_back(c);
        }
    }
    if (asking.empty())
        return QStringLiteral("%1 is not asking about a key").arg(m_setup.serial);
    for (const auto &c : asking) {
        std::lock_guard lock(c->mutex);
        c->sendLocked(c->session.keyAccepted());
    }
    return QString();
}

QString UnitEndpoint::revoke()
{
    std::vector<std::shared_ptr<UnitConnection>> connections;
    {
        std::lock_guard lock(m_mutex);
        {
            std::lock_guard keys(m_keysMutex);
            m_keys.clear();
        }
        m_setup.requireAuth = true;
        connections = takeConnectionsLocked();
    }
    dropAll(connections);
    return QString();
}

QString UnitEndpoint::goOffline()
{
    std::vector<std::shared_ptr<UnitConnection>> connections;
    {
        std::lock_guard lock(m_mutex);
        m_setup.answerConnect = false;
        connections = takeConnectionsLocked();
    }
    dropAll(connections);
    return QString();
}

QString UnitEndpoint::reboot(int ms)
{
    std::vector<std::shared_ptr<UnitConnection>> connections;
    std::thread previousReboot;
    {
        std::unique_lock lock(m_mutex);
        if (m_listenFd < 0 || m_rebooting)
            return QStringLiteral("%1 is not plugged in").arg(m_setup.serial);
        stopListening(lock);
        connections = takeConnectionsLocked();
        m_rebooting = true;
        // A unit comes back from a reboot answering again.
        m_setup.answerConnect = true;
        previousReboot = std::move(m_rebootThread);
        m_rebootThread = std::thread([this, ms] {
            std::unique_lock wait(m_mutex);
            m_rebootWake.wait_for(wait, std::chrono::milliseconds(ms), [this] { return m_stopping; });
            m_rebooting = false;
            if (m_stopping || !m_setup.plugged)
                return; // unplugged while it was down
            QString error;
            if (!listenLocked(&error))
                qWarning("headunit-sim: %s", qPrintable(error));
        });
    }
    if (previousReboot.joinable())
        previousReboot.join();
    dropAll(connections);
    return QString();
}

void UnitEndpoint::stop()
{
    std::vector<std::shared_ptr<UnitConnection>> connections;
    std::thread rebootThread;
    std::thread vanishThread;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        rebootThread = std::move(m_rebootThread);
        vanishThread = std::move(m_vanishThread);
    }
    m_rebootWake.notify_all();
    if (rebootThread.joinable())
        rebootThread.join();
    if (vanishThread.joinable())
        vanishThread.join();
    {
        std::unique_lock lock(m_mutex);
        stopListening(lock);
        connections = takeConnectionsLocked();
    }
    dropAll(connections);
}

QString UnitEndpoint::status() const
{
    std::lock_guard lock(m_mutex);
    if (m_rebooting)
        return QStringLiteral("rebooting");
    if (m_listenFd < 0)
        return QStringLiteral("unplugged");
    bool connected = false;
    for (const auto &c : m_connections) {
        if (c->closing)
            continue;
        if (!c->askedKey.isEmpty())
            return QStringLiteral("asking");
        connected = true;
    }
    if (!connected)
        return QStringLiteral("listening");
    if (!m_setup.answerConnect)
        return QStringLiteral("offline");
    return QStringLiteral("connected");
}

int UnitEndpoint::storedKeys() const
{
    std::lock_guard lock(m_keysMutex);
    return int(m_keys.size());
}

} // namespace headunit_sim
