#include "app/AdbServerWatch.h"

#include "app/AdbServerSocket.h"

#include <cerrno>

#include <sys/socket.h>

int openAdbServerWatch(const AdbServerAddress &address, int timeoutMs)
{
    const AdbServerRequest sent = sendAdbServerRequest(address, hostRequest("host:track-devices"),
                                                       QDeadlineTimer(timeoutMs), WorkStopFlag());
    return sent.outcome == AdbServerRequest::Outcome::Sent ? sent.fd : -1;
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
