#include "bridge/ListingFollower.h"

#include <algorithm>
#include <tuple>

namespace {

QList<TrackedDevice> sortedListing(QList<TrackedDevice> listing)
{
    std::sort(listing.begin(), listing.end(), [](const TrackedDevice &a, const TrackedDevice &b) {
        return std::tie(a.serial, a.state) < std::tie(b.serial, b.state);
    });
    return listing;
}

} // namespace

std::optional<qint64> ListingFollower::listingArrived(const QList<TrackedDevice> &listing,
                                                      qint64 nowMs)
{
    QList<TrackedDevice> sorted = sortedListing(listing);
    bool changed = false;
    if (m_lastListing) {
        changed = sorted != *m_lastListing;
    } else if (m_firstScanListing) {
        // The stream's first listing against what the first scan read.
        changed = sorted != *m_firstScanListing;
        m_firstScanListing.reset();
        m_baselineCompared = true;
    }
    m_lastListing = std::move(sorted);
    if (!changed)
        return std::nullopt;
    return changeArrived(nowMs);
}

std::optional<qint64> ListingFollower::scanListed(const QList<TrackedDevice> &listing,
                                                  qint64 nowMs)
{
    if (m_baselineCompared || m_firstScanListing)
        return std::nullopt;
    if (!m_lastListing) {
        // The stream has not spoken yet: its first listing is compared with this one.
        m_firstScanListing = sortedListing(listing);
        return std::nullopt;
    }
    m_baselineCompared = true;
    if (sortedListing(listing) == *m_lastListing)
        return std::nullopt;
    return changeArrived(nowMs);
}

qint64 ListingFollower::changeArrived(qint64 nowMs)
{
    const bool settled = std::all_of(m_lastListing->begin(), m_lastListing->end(), isSettled);
    m_dueAtMs = settled ? nowMs : nowMs + kQuietWindowMs;
    return *m_dueAtMs;
}

bool ListingFollower::isSettled(const TrackedDevice &device)
{
    return device.state == QLatin1String("device") || device.state == QLatin1String("unauthorized")
           || device.state.startsWith(QLatin1String("no permissions"));
}

bool ListingFollower::scanDue(qint64 nowMs)
{
    if (!m_dueAtMs || nowMs < *m_dueAtMs)
        return false;
    m_dueAtMs.reset();
    return true;
}
