#include "app/ServerOwnership.h"

#include "app/AdbServerProbe.h"
#include "app/AdbServerWatch.h"

#include <QSocketNotifier>

#include <optional>
#include <utility>

#include <unistd.h>

ServerOwnership::ServerOwnership(QObject *parent) : QObject(parent) {}

ServerOwnership::~ServerOwnership()
{
    delete m_notifier;
    if (m_watchFd >= 0)
        ::close(m_watchFd);
    if (m_pendingFd >= 0)
        ::close(m_pendingFd);
}

void ServerOwnership::ourServerStarted()
{
    const std::optional<AdbServerAddress> address = carriedClientServerAddress();
    adopt(address ? openAdbServerWatch(*address, kWatchBoundMs) : -1);
}

void ServerOwnership::adopt(int watchFd)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_pendingFd >= 0)
            ::close(m_pendingFd);
        m_pending = true;
        m_pendingFd = watchFd;
        m_ours = true;
    }
    // The notifier belongs to the main thread.
    QMetaObject::invokeMethod(this, &ServerOwnership::watchNewest, Qt::QueuedConnection);
}

void ServerOwnership::watchNewest()
{
    const std::lock_guard lock(m_mutex);
    if (!m_pending)
        return;
    delete std::exchange(m_notifier, nullptr);
    if (m_watchFd >= 0)
        ::close(m_watchFd);
    m_watchFd = std::exchange(m_pendingFd, -1);
    m_pending = false;
    if (m_watchFd < 0)
        return;
    m_notifier = new QSocketNotifier(qintptr(m_watchFd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ServerOwnership::watchActivity);
}

void ServerOwnership::watchActivity()
{
    const std::lock_guard lock(m_mutex);
    if (m_watchFd < 0 || !adbServerWatchEnded(m_watchFd))
        return;
    // Later, not now: this runs inside the notifier's own signal.
    m_notifier->setEnabled(false);
    std::exchange(m_notifier, nullptr)->deleteLater();
    ::close(std::exchange(m_watchFd, -1));
    // A server started since, not yet taken over here, is ours all the same.
    if (!m_pending)
        m_ours = false;
}

int ServerOwnership::newestWatchLocked() const
{
    return m_pending ? m_pendingFd : m_watchFd;
}

void ServerOwnership::trackerSawServerGo()
{
    const std::lock_guard lock(m_mutex);
    // A watched server's end is its watch's to tell: the tracker may have been talking to an
    // older one.
    if (newestWatchLocked() < 0)
        m_ours = false;
}

bool ServerOwnership::isOurs() const
{
    const std::lock_guard lock(m_mutex);
    return m_ours;
}

bool ServerOwnership::takeForStopping()
{
    const std::lock_guard lock(m_mutex);
    const int watch = newestWatchLocked();
    if (m_ours && watch >= 0 && adbServerWatchEnded(watch))
        m_ours = false;
    return std::exchange(m_ours, false);
}
