#include "app/AppDelegate.h"

#include "app/DeviceTracker.h"

void AppDelegate::startFollowing()
{
    if (m_tracker)
        return;
    m_clock.start();
    m_followTimer.setSingleShot(true);
    connect(&m_followTimer, &QTimer::timeout, this, &AppDelegate::followTimerFired);
    // Its process comes through the gate, which looks right before each start and gives one
    // only while a server of the carried client's version runs; the client is pointed so that
    // it cannot start a server. So the tracker never starts one, and follows another
    // program's server without owning it.
    m_tracker = std::make_unique<DeviceTracker>(
        toolPath(), [this](QObject *owner) { return followingProcess(owner); });
    // Its listings, with those of the installer's own links, are what the following reads.
    connect(m_tracker.get(), &DeviceTracker::listingReceived, this,
            &AppDelegate::mainListingArrived);
    // A server that the tracker's own client started is the installer's as much as one its
    // scans started.
    connect(m_tracker.get(), &DeviceTracker::serverStarted, this,
            [ownership = m_serverOwnership] { ownership->ourServerStarted(); });
    connect(m_tracker.get(), &DeviceTracker::serverWentAway, this, &AppDelegate::serverWentAway);
    // Its client talks to the server only once a scan has found that it may.
    m_tracker->hold();
    m_tracker->start();
}

void AppDelegate::listingReceived(const QList<TrackedDevice> &listing)
{
    if (m_quitting)
        return;
    // A server runs again after another program stopped ours (the tracker follows only a
    // running one): a scan reads it, starting none.
    if (state.serverStoppedByOther && !state.operations.newestScanRuns()) {
        refreshDevices();
        return;
    }
    if (const std::optional<qint64> due = m_follower.listingArrived(listing, m_clock.elapsed()))
        armFollowTimer(*due);
}

void AppDelegate::followTimerFired()
{
    if (m_quitting)
        return;
    // The same scan as "Обновить", but not the user's act: a report on screen stays.
    if (m_follower.scanDue(m_clock.elapsed()))
        refreshDevices();
    else if (const std::optional<qint64> due = m_follower.dueAtMs())
        armFollowTimer(*due);
}

void AppDelegate::armFollowTimer(qint64 dueAtMs)
{
    m_followTimer.start(int(std::max<qint64>(0, dueAtMs - m_clock.elapsed())));
}
