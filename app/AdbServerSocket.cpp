#include "app/AdbServerSocket.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kSliceMs = 50;

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

} // namespace

bool waitForAdbServerSocket(int fd, short events, const QDeadlineTimer &deadline,
                            const WorkStopFlag &stop, bool *stopped)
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

AdbServerRequest sendAdbServerRequest(const AdbServerAddress &address, const QByteArray &request,
                                      const QDeadlineTimer &deadline, const WorkStopFlag &stop)
{
    using Outcome = AdbServerRequest::Outcome;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(address.host.toUtf8().constData(),
                      QByteArray::number(address.port).constData(), &hints, &found) != 0) {
        // A host that cannot be found: the client cannot connect either.
        return {Outcome::NoServer, -1};
    }
    AdbServerRequest result{Outcome::NoServer, -1};
    for (addrinfo *candidate = found; candidate; candidate = candidate->ai_next) {
        const int fd = ::socket(candidate->ai_family, candidate->ai_socktype, candidate->ai_protocol);
        if (fd < 0)
            continue;
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        if (::connect(fd, candidate->ai_addr, candidate->ai_addrlen) != 0) {
            if (errno != EINPROGRESS) {
                ::close(fd);
                continue; // refused or unreachable: nothing listens there
            }
            bool stopped = false;
            if (!waitForAdbServerSocket(fd, POLLOUT, deadline, stop, &stopped)) {
                ::close(fd);
                result = {stopped ? Outcome::Stopped : Outcome::NoAnswer, -1};
                break;
            }
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
                ::close(fd);
                continue;
            }
        }
        // A request this short goes into an empty socket buffer at once.
        if (::send(fd, request.constData(), size_t(request.size()), kSendFlags) != request.size()) {
            ::close(fd);
            result = {Outcome::NoAnswer, -1};
            break;
        }
        result = {Outcome::Sent, fd};
        break;
    }
    ::freeaddrinfo(found);
    return result;
}
