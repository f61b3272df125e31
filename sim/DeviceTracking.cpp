// host:track-devices: the client keeps the connection open and the server sends the device
// listing at once, then again whenever it changes, each time as four hex digits of length and
// the lines of host:devices. The connection ends when the client goes, when the server stops,
// or after host:kill (a real server exits then, and `adb track-devices` exits with status 0).
#include "AdbConnection.h"
#include "Services.h"
#include "Simulator.h"

#include <mutex>

namespace headunit_sim {

namespace {

// How often a waiting tracker looks whether the client has gone or the server stops.
constexpr int kLookIntervalMs = 100;

QByteArray frame(const QByteArray &listing)
{
    return QByteArray::number(listing.size(), 16).rightJustified(4, '0') + listing;
}

} // namespace

void serveTrackDevices(AdbConnection &c, const QString &service)
{
    Simulator &sim = c.simulator();
    c.record(service.toUtf8(), [] { return Answer{}; });
    c.sendOkay();

    std::unique_lock lock(sim.mutex());
    const quint64 epoch = sim.trackingEpoch();
    QByteArray sent;
    bool first = true;
    while (!sim.stopRequested && sim.trackingEpoch() == epoch) {
        // A change while the lock is let go below shows in the count, so none is missed.
        const quint64 seen = sim.changeCount();
        const QByteArray listing = sim.deviceListing(false);
        if (first || listing != sent) {
            lock.unlock();
            const bool written = c.write(frame(listing));
            lock.lock();
            if (!written)
                break;
            sent = listing;
            first = false;
            continue;
        }
        lock.unlock();
        const bool gone = c.clientHasClosed();
        lock.lock();
        if (gone)
            break;
        sim.waitForChange(lock, seen, kLookIntervalMs);
    }
    lock.unlock();
    c.finish();
}

} // namespace headunit_sim
