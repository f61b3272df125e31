#include "app/AdbServerProbe.h"

#include "app/AdbServerSocket.h"

#include <QByteArray>
#include <QDeadlineTimer>

#include <cerrno>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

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

} // namespace

ServerProbe probeAdbServer(const AdbServerAddress &address, const WorkStopFlag &stop,
                           int timeoutMs)
{
    using Outcome = ServerProbe::Outcome;
    const QDeadlineTimer deadline(timeoutMs);
    const AdbServerRequest sent = sendAdbServerRequest(address, hostRequest("host:version"), deadline, stop);
    switch (sent.outcome) {
    case AdbServerRequest::Outcome::NoServer: return {Outcome::NoServer, 0};
    case AdbServerRequest::Outcome::NoAnswer: return {Outcome::NoAnswer, 0};
    case AdbServerRequest::Outcome::Stopped: return {Outcome::Stopped, 0};
    case AdbServerRequest::Outcome::Sent: break;
    }
    const Socket connection(sent.fd);
    ServerProbe result{Outcome::NoAnswer, 0};
    QByteArray reply;
    bool stopped = false;
    while (waitForAdbServerSocket(connection.fd(), POLLIN, deadline, stop, &stopped)) {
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
    return result;
}

std::optional<AdbServerAddress> carriedClientServerAddress()
{
    return adbServerAddress(qEnvironmentVariable("ADB_SERVER_SOCKET"),
                            qEnvironmentVariable("ANDROID_ADB_SERVER_PORT"),
                            qEnvironmentVariable("ANDROID_ADB_SERVER_ADDRESS"));
}
