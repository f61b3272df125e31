#include "bridge/ListingFollower.h"

#include <algorithm>
#include <tuple>

std::optional<qint64> ListingFollower::listingArrived(const QList<TrackedDevice> &listing,
                                                      qint64 nowMs)
{
    QList<TrackedDevice> sorted = listing;
    std::sort(sorted.begin(), sorted.end(), [](const TrackedDevice &a, const TrackedDevice &b) {
        return std::tie(a.serial, a.state) < std::tie(b.serial, b.state);
    });
    const bool baseline = !m_lastListing.has_value();
    const bool changed = !baseline && sorted != *m_lastListing;
    m_lastListing = std::move(sorted);
    if (!changed)
        return std::nullopt;
    const bool settled = std::all_of(m_lastListing->begin(), m_lastListing->end(), isSettled);
    m_dueAtMs = settled ? nowMs : nowMs + kQuietWindowMs;
    return m_dueAtMs;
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
