#pragma once

#include "bridge/TrackedDevice.h"

#include <QList>

#include <optional>

// Decides which change of the adb server's device listing starts a scan. Time comes in as
// milliseconds of any steady clock; the follower keeps no timer of its own. The shell arms one
// single-shot timer for the time listingArrived answers and asks scanDue when it fires.
//
// - The first listing ever received is compared with the listing that the program's own first
//   scan read, whichever of the two comes first: a unit that came or went between the two is a
//   change like any other. Until both are there, nothing starts.
// - A listing whose (serial, state) pairs are those of the listing before, in any order,
//   starts nothing. The pairs are compared as a multiset: two units that share a serial (cheap
//   head units often do) count twice.
// - Any other listing is a change. When every unit it lists is in a settled state ("device",
//   "unauthorized", "no permissions ..."; a unit gone is settled too), a scan falls due at
//   once: the window shows a plug, an unplugging or an authorization as fast as one scan
//   allows. While a unit is in a passing state ("offline", "connecting", "authorizing", or any
//   other word), the scan falls due once the listing has stayed quiet for kQuietWindowMs; each
//   change within the window moves the due time on, and a settled listing brings it to now.
//   So a burst of passing states gives one scan, of the state it settles in.
//
// Why 300 ms: plugging in a unit makes the server list it as "offline" or "connecting" first
// and as "device" or "unauthorized" a moment later, and a unit that is being authorized passes
// through "authorizing"; a unit that stays in such a state is scanned 0.3 s after it came,
// which still feels immediate.
class ListingFollower
{
public:
    static constexpr qint64 kQuietWindowMs = 300;

    // A listing arrived at nowMs. Answers the time at which the shell's timer must fire
    // (re-arming it when it already runs), or nothing when the timer stays as it is.
    std::optional<qint64> listingArrived(const QList<TrackedDevice> &listing, qint64 nowMs);

    // The first scan shown read this listing at nowMs (later scans are ignored). Answers the
    // time at which the shell's timer must fire when it differs from the first listing of the
    // stream, or nothing.
    std::optional<qint64> scanListed(const QList<TrackedDevice> &listing, qint64 nowMs);

    // The shell's timer fired at nowMs: true when a scan is to start now; the pending change is
    // then taken. False when nothing is pending or the due time is still ahead (dueAtMs says
    // when, for a timer that fired early).
    bool scanDue(qint64 nowMs);

    // A state in which a unit stays until something happens to it.
    static bool isSettled(const TrackedDevice &device);

    // When the pending scan falls due, or nothing when none is pending.
    std::optional<qint64> dueAtMs() const { return m_dueAtMs; }

private:
    // Makes a scan due for a changed listing (m_lastListing) at nowMs.
    qint64 changeArrived(qint64 nowMs);

    std::optional<QList<TrackedDevice>> m_lastListing; // sorted
    // What the first scan read, until the stream's first listing has been compared with it.
    std::optional<QList<TrackedDevice>> m_firstScanListing; // sorted
    // Both the first scan's listing and the stream's first listing have been there.
    bool m_baselineCompared = false;
    std::optional<qint64> m_dueAtMs;
};
