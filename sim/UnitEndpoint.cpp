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
    std::atomic<bool> done{false};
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
    std::thread reader;
    std::map<quint32, std::unique_ptr<StreamIo>> streams; // the reader thread's own

    void run();
    // Carries out what the session decided: sends under the lock (so messages leave in the
    // order the session made them), the rest after.
    void sendLocked(const QList<SessionAction> &actions);
    void perform(const QList<SessionAction> &actions);
    void startService(quint32 stream, const QByteArray &service);
    void pump(quint32 stream, int pairFd);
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
            if (it != streams.end())
                SocketIo::writeAll(it->second->fd, a.data);
            break;
        }
        case SessionAction::Kind::EndService: {
            const auto it = streams.find(a.stream);
            if (it != streams.end())
                ::shutdown(it->second->fd, SHUT_RDWR);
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
    for (auto &[id, s] : streams)
        ::shutdown(s->fd, SHUT_RDWR);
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
    io->service = std::thread([this, serviceFd] {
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
    });
    StreamIo *raw = io.get();
    io->pump = std::thread([this, stream, raw] {
        pump(stream, raw->fd);
        raw->done = true;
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

void UnitConnection::reapStreams(bool all)
{
    for (auto it = streams.begin(); it != streams.end();) {
        if (all || it->second->done) {
            it->second->pump.join();
            it->second->service.join();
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
            [this](QByteArray key) {
                std::lock_guard lock(m_mutex);
                m_askedKey = std::move(key);
            },
            [this] { vanish(); });
        std::shared_ptr<UnitConnection> previous;
        {
            std::lock_guard lock(m_mutex);
            previous = std::exchange(m_connection, connection);
            m_askedKey.clear();
        }
        drop(previous);
        UnitConnection *c = connection.get();
        c->reader = std::thread([c] { c->run(); });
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

std::shared_ptr<UnitConnection> UnitEndpoint::takeConnectionLocked()
{
    m_askedKey.clear();
    return std::exchange(m_connection, nullptr);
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
    std::shared_ptr<UnitConnection> connection;
    {
        std::unique_lock lock(m_mutex);
        if (m_listenFd < 0 && !m_rebooting)
            return QStringLiteral("%1 is not plugged in").arg(m_setup.serial);
        stopListening(lock);
        m_setup.plugged = false;
        connection = takeConnectionLocked();
    }
    drop(connection);
    return QString();
}

QString UnitEndpoint::authorize()
{
    std::shared_ptr<UnitConnection> connection;
    {
        std::lock_guard lock(m_mutex);
        if (m_askedKey.isEmpty() || !m_connection)
            return QStringLiteral("%1 is not asking about a key").arg(m_setup.serial);
        const QByteArray key = AdbKey::parsePublicKey(m_askedKey);
        if (key.isEmpty())
            return QStringLiteral("%1 was offered a key it cannot read").arg(m_setup.serial);
        {
            std::lock_guard keys(m_keysMutex);
            if (!m_keys.contains(key))
                m_keys.append(key);
        }
        m_askedKey.clear();
        connection = m_connection;
    }
    std::lock_guard lock(connection->mutex);
    connection->sendLocked(connection->session.keyAccepted());
    return QString();
}

QString UnitEndpoint::revoke()
{
    std::shared_ptr<UnitConnection> connection;
    {
        std::lock_guard lock(m_mutex);
        {
            std::lock_guard keys(m_keysMutex);
            m_keys.clear();
        }
        m_setup.requireAuth = true;
        connection = takeConnectionLocked();
    }
    drop(connection);
    return QString();
}

QString UnitEndpoint::goOffline()
{
    std::shared_ptr<UnitConnection> connection;
    {
        std::lock_guard lock(m_mutex);
        m_setup.answerConnect = false;
        connection = takeConnectionLocked();
    }
    drop(connection);
    return QString();
}

QString UnitEndpoint::reboot(int ms)
{
    std::shared_ptr<UnitConnection> connection;
    std::thread previousReboot;
    {
        std::unique_lock lock(m_mutex);
        if (m_listenFd < 0 || m_rebooting)
            return QStringLiteral("%1 is not plugged in").arg(m_setup.serial);
        stopListening(lock);
        connection = takeConnectionLocked();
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
    drop(connection);
    return QString();
}

void UnitEndpoint::stop()
{
    std::shared_ptr<UnitConnection> connection;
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
        connection = takeConnectionLocked();
    }
    drop(connection);
}

QString UnitEndpoint::status() const
{
    std::lock_guard lock(m_mutex);
    if (m_rebooting)
        return QStringLiteral("rebooting");
    if (m_listenFd < 0)
        return QStringLiteral("unplugged");
    if (!m_connection || m_connection->closing)
        return QStringLiteral("listening");
    if (!m_askedKey.isEmpty())
        return QStringLiteral("asking");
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
