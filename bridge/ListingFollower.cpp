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
    m_dueAtMs = nowMs + kQuietWindowMs;
    return m_dueAtMs;
}

bool ListingFollower::scanDue(qint64 nowMs)
{
    if (!m_dueAtMs || nowMs < *m_dueAtMs)
        return false;
    m_dueAtMs.reset();
    return true;
}
