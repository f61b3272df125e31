#include "CommandInput.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <utility>

namespace headunit_sim {

CommandInput::CommandInput(int fd, Handler handler) : m_fd(fd), m_handler(std::move(handler))
{
    if (::pipe2(m_stopPipe, O_CLOEXEC) != 0)
        m_stopPipe[0] = m_stopPipe[1] = -1;
    m_thread = std::thread([this] { run(); });
}

CommandInput::~CommandInput()
{
    stop();
    for (int &fd : m_stopPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void CommandInput::stop()
{
    if (!m_thread.joinable())
        return;
    if (m_stopPipe[1] >= 0) {
        const char c = 's';
        [[maybe_unused]] ssize_t r = ::write(m_stopPipe[1], &c, 1);
    }
    m_thread.join();
}

void CommandInput::run()
{
    QByteArray pending;
    const auto handleLines = [&] {
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.first(end).trimmed();
            pending.remove(0, end + 1);
            if (!line.isEmpty())
                m_handler(line);
        }
    };
    for (;;) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        const int pr = ::poll(fds, m_stopPipe[0] >= 0 ? 2 : 1, -1);
        if (pr < 0 && errno == EINTR)
            continue;
        if (pr < 0 || (fds[1].revents & POLLIN))
            return;
        char buf[4096];
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0) {
            // The last line may come without a line break.
            pending += '\n';
            handleLines();
            return;
        }
        pending.append(buf, n);
        handleLines();
    }
}

} // namespace headunit_sim
