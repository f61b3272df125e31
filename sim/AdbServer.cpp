/*
 * Accepts loopback adb connections and gives each one an AdbConnection on its own thread, tracked
 * by a Worker. The accept loop in run() polls the listening socket and a process-wide wake pipe.
 * The signal handler and a connection's host:kill callback write to that pipe, so poll returns at
 * once. reap() joins finished workers on each pass. At the end it sets the simulator's
 * stopRequested flag, shuts every open socket down and joins all threads before run() returns.
 */
#include "AdbServer.h"

#include "AdbConnection.h"
#include "Simulator.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace headunit_sim {

// fdMutex stops the worker's close and reap()'s shutdown from racing. fd becomes -1 once closed,
// so a reused descriptor is never shut down. done lets the loop join without blocking.
struct Worker
{
    std::thread thread;
    std::mutex fdMutex;
    int fd = -1;
    std::atomic<bool> done{false};
};

namespace {

// One pipe wakes the accept loop: written by the signal handler and by
// connections that ask the server to stop.
int g_wakePipe[2] = {-1, -1};
volatile std::sig_atomic_t g_signal = 0;

// Only a sig_atomic_t store and a write happen here, and both are usable in a signal handler. The
// pipe is non-blocking, so a full pipe never stalls the handler.
void onSignal(int sig)
{
    g_signal = sig;
    if (g_wakePipe[1] >= 0) {
        const char c = 's';
        [[maybe_unused]] ssize_t r = ::write(g_wakePipe[1], &c, 1);
    }
}

void ensureWakePipe()
{
    // The pipe is created only once; later calls see it set. On failure both ends are -1, so
    // writers skip it and poll ignores the negative descriptor.
    if (g_wakePipe[0] < 0 && ::pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_wakePipe[0] = g_wakePipe[1] = -1;
    }
}

} // namespace

AdbServer::AdbServer(Simulator &sim) : m_sim(sim)
{
    ensureWakePipe();
}

AdbServer::~AdbServer()
{
    reap(true);
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

void AdbServer::installSignalHandlers()
{
    ensureWakePipe();
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    // Writing to a socket the peer has closed then fails with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
}

bool AdbServer::listen(quint16 port, QString *error)
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
        || ::listen(m_listenFd, 64) != 0) {
        *error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2")
                     .arg(port)
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    return true;
}

void AdbServer::wake()
{
    if (g_wakePipe[1] >= 0) {
        const char c = 'k';
        [[maybe_unused]] ssize_t r = ::write(g_wakePipe[1], &c, 1);
    }
}

void AdbServer::reap(bool all)
{
    if (all) {
        m_sim.stopRequested = true;
        for (auto &w : m_workers) {
            std::lock_guard lock(w->fdMutex);
            // Shutting the socket down makes the worker's blocked reads return, so its thread can
            // end and be joined.
            if (w->fd >= 0)
                ::shutdown(w->fd, SHUT_RDWR);
        }
    }
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        // Workers leave the vector only after their thread is joined, so the raw Worker pointer
        // each thread holds stays valid for its whole run.
        if (all || (*it)->done) {
            (*it)->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
}

QString AdbServer::run(double timeLimitSeconds)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now()
        + std::chrono::milliseconds(qint64(timeLimitSeconds > 0 ? timeLimitSeconds * 1000 : 0));
    std::atomic<bool> killed{false};
    QString reason;

    for (;;) {
        // Each poll waits at most one second, so the deadline and the flags are rechecked. With
        // 2.5 s left the waits are 1000, 1000 and 500 ms.
        int timeoutMs = 1000;
        if (timeLimitSeconds > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                reason = QStringLiteral("time limit reached");
                break;
            }
            timeoutMs = int(std::min<qint64>(left, 1000));
        }
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {g_wakePipe[0], POLLIN, 0}};
        const int pr = ::poll(fds, 2, timeoutMs);
        if (g_signal != 0) {
            reason = QStringLiteral("signal %1").arg(int(g_signal));
            break;
        }
        if (killed) {
            reason = QStringLiteral("host:kill");
            break;
        }
        // A poll failure other than an interruption ends the loop with an empty reason.
        if (pr < 0 && errno != EINTR)
            break;
        if (pr > 0 && (fds[1].revents & POLLIN)) {
            // The pipe is non-blocking, so this loop drains every wake byte and then stops.
            char buf[16];
            while (::read(g_wakePipe[0], buf, sizeof buf) > 0) {
            }
        }
        reap(false);
        if (pr > 0 && (fds[0].revents & POLLIN)) {
            const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            auto worker = std::make_unique<Worker>();
            Worker *w = worker.get();
            w->fd = fd;
            std::function<void()> onKill;
            if (m_exitOnKill)
                onKill = [this, &killed] {
                    killed = true;
                    wake();
                };
            w->thread = std::thread([this, w, fd, onKill] {
                AdbConnection(fd, m_sim, onKill).run();
                std::lock_guard lock(w->fdMutex);
                ::close(w->fd);
                w->fd = -1;
                w->done = true;
            });
            m_workers.push_back(std::move(worker));
        }
    }
    reap(true);
    return reason;
}

} // namespace headunit_sim
