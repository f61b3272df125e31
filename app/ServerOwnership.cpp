#include "app/ServerOwnership.h"

#include "app/AdbServerProbe.h"
#include "app/AdbServerWatch.h"

#include <QSocketNotifier>

#include <optional>
#include <utility>

#include <unistd.h>

ServerOwnership::ServerOwnership(QObject *parent) : QObject(parent) {}

ServerOwnership::ServerOwnership(AdbServerAddress fixedAddress, QObject *parent)
    : QObject(parent), m_fixedAddress(std::move(fixedAddress))
{
}

std::optional<AdbServerAddress> ServerOwnership::serverAddress() const
{
    return m_fixedAddress ? m_fixedAddress : carriedClientServerAddress();
}

int ServerOwnership::openWatch(int boundMs) const
{
    const std::optional<AdbServerAddress> address = serverAddress();
    return address ? openAdbServerWatch(*address, boundMs) : -1;
}

ServerOwnership::~ServerOwnership()
{
    for (const auto &[fd, notifier] : std::as_const(m_notifiers))
        delete notifier;
    if (m_watchFd >= 0)
        ::close(m_watchFd);
    for (int fd : std::as_const(m_retiredFds))
        ::close(fd);
}

void ServerOwnership::ourServerStarted(int boundMs)
{
    if (!serverAddress()) {
        adopt(-1, true);
        return;
    }
    const int watch = openWatch(boundMs);
    if (watch >= 0) {
        adopt(watch, true);
        return;
    }
    // Ours has gone before it could be watched: whatever serves next is not ours, and must
    // be looked at before it is known.
    const std::lock_guard lock(m_mutex);
    serverGoneLocked();
}

void ServerOwnership::serverFoundClear()
{
    {
        const std::lock_guard lock(m_mutex);
        lookAtWatchLocked();
        if (m_known && m_watchFd >= 0)
            return;
    }
    const int watch = openWatch();
    {
        const std::lock_guard lock(m_mutex);
        lookAtWatchLocked();
        if (m_known && m_watchFd >= 0) {
            // Another thread's command made it known meanwhile.
            if (watch >= 0)
                ::close(watch);
            return;
        }
        // Whatever was known without a watch may have gone and come back meanwhile: nothing
        // tells that the server answering now is that one, so ownership does not pass to it.
        m_watchFd = watch;
        m_known = true;
        m_ours = false;
        ++m_server;
    }
    QMetaObject::invokeMethod(this, &ServerOwnership::followWatches, Qt::QueuedConnection);
}

void ServerOwnership::adopt(int watchFd, bool ours)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_watchFd >= 0)
            m_retiredFds.append(m_watchFd);
        m_watchFd = watchFd;
        m_known = true;
        m_ours = ours;
        ++m_server;
    }
    // The notifier belongs to the main thread.
    QMetaObject::invokeMethod(this, &ServerOwnership::followWatches, Qt::QueuedConnection);
}

void ServerOwnership::serverReplaced()
{
    const std::lock_guard lock(m_mutex);
    if (m_known)
        serverGoneLocked();
}

void ServerOwnership::trackerSawServerGo()
{
    const std::lock_guard lock(m_mutex);
    lookAtWatchLocked();
    // A watched server's end is its watch's to tell: the tracker may have been talking to an
    // older one.
    if (m_known && m_watchFd < 0)
        serverGoneLocked();
}

void ServerOwnership::lookAtWatchLocked()
{
    if (m_watchFd >= 0 && adbServerWatchEnded(m_watchFd))
        serverGoneLocked();
}

void ServerOwnership::serverGoneLocked()
{
    if (m_watchFd >= 0) {
        m_retiredFds.append(std::exchange(m_watchFd, -1));
        QMetaObject::invokeMethod(this, &ServerOwnership::followWatches, Qt::QueuedConnection);
    }
    m_known = false;
    m_ours = false;
    ++m_server;
}

bool ServerOwnership::wayKnownClear()
{
    const std::lock_guard lock(m_mutex);
    lookAtWatchLocked();
    return m_known && m_watchFd >= 0;
}

ServerOwnership::ServerId ServerOwnership::currentServer()
{
    const std::lock_guard lock(m_mutex);
    lookAtWatchLocked();
    return m_server;
}

bool ServerOwnership::stillRuns(ServerId id)
{
    const std::lock_guard lock(m_mutex);
    lookAtWatchLocked();
    return id == m_server;
}

bool ServerOwnership::isOurs() const
{
    const std::lock_guard lock(m_mutex);
    return m_ours;
}

bool ServerOwnership::takeForStopping()
{
    const std::lock_guard lock(m_mutex);
    lookAtWatchLocked();
    return std::exchange(m_ours, false);
}

void ServerOwnership::followWatches()
{
    const std::lock_guard lock(m_mutex);
    // Retired watches: their notifiers go (later: this may run inside one's own signal), then
    // the sockets.
    for (auto it = m_notifiers.begin(); it != m_notifiers.end();) {
        if (it->first == m_watchFd) {
            ++it;
            continue;
        }
        it->second->setEnabled(false);
        it->second->deleteLater();
        it = m_notifiers.erase(it);
    }
    for (int fd : std::as_const(m_retiredFds))
        ::close(fd);
    m_retiredFds.clear();
    if (m_watchFd < 0 || !m_notifiers.isEmpty())
        return;
    const int fd = m_watchFd;
    auto *notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this, fd] { watchActivity(fd); });
    m_notifiers.append({fd, notifier});
}

void ServerOwnership::watchActivity(int fd)
{
    {
        const std::lock_guard lock(m_mutex);
        if (fd != m_watchFd)
            return;
        const int before = m_watchFd;
        lookAtWatchLocked();
        if (m_watchFd == before)
            return;
    }
    followWatches();
}
