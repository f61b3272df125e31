#include "SocketIo.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace headunit_sim {

bool SocketIo::readExact(int fd, QByteArray *out, qint64 n)
{
    out->resize(n);
    qint64 got = 0;
    while (got < n) {
        const ssize_t r = ::recv(fd, out->data() + got, size_t(n - got), 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        got += r;
    }
    return true;
}

bool SocketIo::writeAll(int fd, const QByteArray &data)
{
    qint64 sent = 0;
    while (sent < data.size()) {
        const ssize_t r = ::send(fd, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        sent += r;
    }
    return true;
}

bool SocketIo::peerHasClosed(int fd)
{
    char buf[256];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int pr = ::poll(&p, 1, 0);
        if (pr < 0 && errno == EINTR)
            continue;
        if (pr < 0 || (p.revents & (POLLERR | POLLNVAL)))
            return true;
        if (pr == 0)
            return false;
        const ssize_t r = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (r < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (r <= 0)
            return true;
    }
}

void SocketIo::finish(int fd)
{
    ::shutdown(fd, SHUT_WR);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    char buf[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        const int pr = ::poll(&p, 1, 200);
        if (pr < 0 && errno != EINTR)
            return;
        if (pr <= 0)
            continue;
        const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
        if (r == 0 || (r < 0 && errno != EINTR))
            return;
    }
}

QByteArray SocketIo::u32le(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xff);
    return b;
}

quint32 SocketIo::readU32le(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint32(u[0]) | quint32(u[1]) << 8 | quint32(u[2]) << 16 | quint32(u[3]) << 24;
}

} // namespace headunit_sim
