#pragma once

#include "bridge/TrackedDevice.h"

#include <QList>

#include <optional>

// Decides which change of the adb server's device listing starts a scan. Time comes in as
// milliseconds of any steady clock; the follower keeps no timer of its own. The shell arms one
// single-shot timer for the time listingArrived answers and asks scanDue when it fires.
//
// - The first listing ever received is the baseline and starts nothing: the program makes its
//   own scan at start-up.
// - A listing whose (serial, state) pairs are those of the listing before, in any order,
//   starts nothing. The pairs are compared as a multiset: two units that share a serial (cheap
//   head units often do) count twice.
// - Any other listing is a change, and a scan falls due once the listing has stayed quiet for
//   kQuietWindowMs. Each change within the window moves the due time on, so a burst of
//   changes gives one scan, taken after its last change. A change that is undone within the
//   window (unplugged and plugged again) still gives that one scan.
//
// Why 300 ms: plugging in a unit makes the server list it as "offline" or "connecting" first
// and as "device" or "unauthorized" a moment later, and a unit that is being authorized passes
// through "authorizing"; the window lets such a burst end in one scan of the settled state,
// while a scan that starts 0.3 s after the last change still feels immediate.
class ListingFollower
{
public:
    static constexpr qint64 kQuietWindowMs = 300;

    // A listing arrived at nowMs. Answers the time at which the shell's timer must fire
    // (re-arming it when it already runs), or nothing when the timer stays as it is.
    std::optional<qint64> listingArrived(const QList<TrackedDevice> &listing, qint64 nowMs);

    // The shell's timer fired at nowMs: true when a scan is to start now; the pending change is
    // then taken. False when nothing is pending or the due time is still ahead (dueAtMs says
    // when, for a timer that fired early).
    bool scanDue(qint64 nowMs);

    // When the pending scan falls due, or nothing when none is pending.
    std::optional<qint64> dueAtMs() const { return m_dueAtMs; }

private:
    std::optional<QList<TrackedDevice>> m_lastListing; // sorted
    std::optional<qint64> m_dueAtMs;
};
