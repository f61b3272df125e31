#include "app/AdbServerProbe.h"

#include <QByteArray>
#include <QDeadlineTimer>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kSliceMs = 50;

// The socket's file descriptor, closed when it goes.
class Socket
{
public:
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// Waits in slices for the socket to become ready; false on timeout or a stopped work.
bool waitFor(int fd, short events, const QDeadlineTimer &deadline, const WorkStopFlag &stop,
             bool *stopped)
{
    while (true) {
        if (stop && stop->isStopped()) {
            *stopped = true;
            return false;
        }
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return false;
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, int(std::min<qint64>(left, kSliceMs)));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

} // namespace

ServerProbe probeAdbServer(const AdbServerAddress &address, const WorkStopFlag &stop,
                           int timeoutMs)
{
    using Outcome = ServerProbe::Outcome;
    const QDeadlineTimer deadline(timeoutMs);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(address.host.toUtf8().constData(),
                      QByteArray::number(address.port).constData(), &hints, &found) != 0) {
        // A host that cannot be found: the client cannot connect either.
        return {Outcome::NoServer, 0};
    }
    ServerProbe result{Outcome::NoServer, 0};
    for (addrinfo *candidate = found; candidate; candidate = candidate->ai_next) {
        Socket connection(::socket(candidate->ai_family, candidate->ai_socktype, candidate->ai_protocol));
        if (connection.fd() < 0)
            continue;
        ::fcntl(connection.fd(), F_SETFD, FD_CLOEXEC);
        ::fcntl(connection.fd(), F_SETFL, ::fcntl(connection.fd(), F_GETFL) | O_NONBLOCK);
        bool stopped = false;
        if (::connect(connection.fd(), candidate->ai_addr, candidate->ai_addrlen) != 0) {
            if (errno != EINPROGRESS)
                continue; // refused or unreachable: nothing listens there
            if (!waitFor(connection.fd(), POLLOUT, deadline, stop, &stopped)) {
                result = {stopped ? Outcome::Stopped : Outcome::NoAnswer, 0};
                break;
            }
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(connection.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
                continue;
        }
        const QByteArray request = hostRequest("host:version");
#ifdef MSG_NOSIGNAL
        constexpr int kSendFlags = MSG_NOSIGNAL;
#else
        constexpr int kSendFlags = 0;
#endif
        // Twelve bytes go into an empty socket buffer at once.
        if (::send(connection.fd(), request.constData(), size_t(request.size()), kSendFlags)
            != request.size()) {
            result = {Outcome::NoAnswer, 0};
            break;
        }
        QByteArray reply;
        result = {Outcome::NoAnswer, 0};
        while (waitFor(connection.fd(), POLLIN, deadline, stop, &stopped)) {
            char buffer[64];
            const ssize_t count = ::recv(connection.fd(), buffer, sizeof buffer, 0);
            if (count < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (count <= 0)
                break;
            reply.append(buffer, count);
            const ServerVersionReply parsed = parseServerVersionReply(reply);
            if (parsed.kind == ServerVersionReply::Kind::Version)
                result = {Outcome::Version, parsed.version};
            if (parsed.kind != ServerVersionReply::Kind::Incomplete)
                break;
        }
        if (stopped)
            result = {Outcome::Stopped, 0};
        break;
    }
    ::freeaddrinfo(found);
    return result;
}

std::optional<AdbServerAddress> carriedClientServerAddress()
{
    return adbServerAddress(qEnvironmentVariable("ADB_SERVER_SOCKET"),
                            qEnvironmentVariable("ANDROID_ADB_SERVER_PORT"));
}
