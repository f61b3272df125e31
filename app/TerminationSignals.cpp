#include "app/TerminationSignals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array kTerminationSignals{SIGTERM, SIGINT, SIGHUP};

// The pipe's write end, read by the handler; -1 while no object lives.
volatile sig_atomic_t s_writeEnd = -1;
int s_readEnd = -1;
std::array<struct sigaction, kTerminationSignals.size()> s_replacedActions{};
std::array<bool, kTerminationSignals.size()> s_caught{};

// Runs in whatever thread the kernel picked, between any two instructions of it: only
// async-signal-safe calls, and errno as it was.
extern "C" void writeSignalNumber(int signalNumber)
{
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds more signals than anyone needs reported.
    [[maybe_unused]] const ssize_t written = ::write(s_writeEnd, &byte, 1);
    errno = savedErrno;
}

// Not inherited by the tools the program starts, and never blocking either side.
bool makePrivateNonBlocking(int fd)
{
    const int fdFlags = ::fcntl(fd, F_GETFD);
    const int statusFlags = ::fcntl(fd, F_GETFL);
    return fdFlags != -1 && statusFlags != -1 && ::fcntl(fd, F_SETFD, fdFlags | FD_CLOEXEC) != -1
        && ::fcntl(fd, F_SETFL, statusFlags | O_NONBLOCK) != -1;
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal, QObject *parent)
    : QObject(parent), m_onSignal(std::move(onSignal))
{
    Q_ASSERT_X(s_writeEnd == -1, "TerminationSignals", "only one may live at a time");
    int ends[2];
    if (::pipe(ends) != 0)
        return;
    if (!makePrivateNonBlocking(ends[0]) || !makePrivateNonBlocking(ends[1])) {
        ::close(ends[0]);
        ::close(ends[1]);
        return;
    }
    s_readEnd = ends[0];
    s_writeEnd = ends[1];
    m_notifier = new QSocketNotifier(s_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignals);

    struct sigaction action {};
    action.sa_handler = writeSignalNumber;
    sigemptyset(&action.sa_mask);
    // Calls that another thread is in when the signal comes go on rather than fail with EINTR.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kTerminationSignals.size(); ++i) {
        struct sigaction current {};
        ::sigaction(kTerminationSignals[i], nullptr, &current);
        // A signal that the program was started with ignored (nohup, or a background job of a
        // script for SIGINT) stays ignored, as whoever started it asked.
        if (current.sa_handler == SIG_IGN)
            continue;
        s_caught[i] = ::sigaction(kTerminationSignals[i], &action, &s_replacedActions[i]) == 0;
    }
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    for (std::size_t i = 0; i < kTerminationSignals.size(); ++i) {
        if (s_caught[i])
            ::sigaction(kTerminationSignals[i], &s_replacedActions[i], nullptr);
        s_caught[i] = false;
    }
    const int writeEnd = s_writeEnd;
    s_writeEnd = -1;
    delete m_notifier;
    m_notifier = nullptr;
    ::close(writeEnd);
    ::close(s_readEnd);
    s_readEnd = -1;
}

void TerminationSignals::readSignals()
{
    unsigned char bytes[16];
    ssize_t count = 0;
    while ((count = ::read(s_readEnd, bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i)
            m_onSignal(bytes[i]);
    }
}
