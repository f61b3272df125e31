#include "app/AdbServerWatch.h"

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

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

// Connects fd to the address, waiting at most until the deadline; true when connected.
bool connectWithin(int fd, const addrinfo &candidate, const QDeadlineTimer &deadline)
{
    if (::connect(fd, candidate.ai_addr, candidate.ai_addrlen) == 0)
        return true;
    if (errno != EINPROGRESS)
        return false;
    while (true) {
        pollfd entry{fd, POLLOUT, 0};
        const int ready = ::poll(&entry, 1, int(std::max<qint64>(0, deadline.remainingTime())));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        int error = 0;
        socklen_t length = sizeof error;
        return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
    }
}

} // namespace

int openAdbServerWatch(const AdbServerAddress &address, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(address.host.toUtf8().constData(),
                      QByteArray::number(address.port).constData(), &hints, &found) != 0)
        return -1;
    int watch = -1;
    for (addrinfo *candidate = found; candidate && watch < 0; candidate = candidate->ai_next) {
        const int fd = ::socket(candidate->ai_family, candidate->ai_socktype, candidate->ai_protocol);
        if (fd < 0)
            continue;
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        const QByteArray request = hostRequest("host:track-devices");
        // A request this short goes into an empty socket buffer at once.
        if (connectWithin(fd, *candidate, deadline)
            && ::send(fd, request.constData(), size_t(request.size()), kSendFlags) == request.size())
            watch = fd;
        else
            ::close(fd);
    }
    ::freeaddrinfo(found);
    return watch;
}

bool adbServerWatchEnded(int fd)
{
    char buffer[512];
    while (true) {
        const ssize_t count = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (count > 0)
            continue;
        if (count == 0)
            return true;
        if (errno == EINTR)
            continue;
        return errno != EAGAIN && errno != EWOULDBLOCK;
    }
}
