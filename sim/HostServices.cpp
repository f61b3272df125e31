// Host requests: the ones the adb server answers itself, without a device's help.
#include "AdbConnection.h"
#include "HeadUnit.h"
#include "Services.h"
#include "Simulator.h"
#include "UnitTarget.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace headunit_sim {

namespace {

constexpr char kProtocolVersion[] = "0029"; // adb 1.0.41

// host:version, host:kill, host:devices, host:devices-l, host:host-features.
void serveServerRequest(AdbConnection &c, const QString &service)
{
    const Answer answer = c.record(service.toUtf8(), [&] {
        Answer a;
        if (service == u"host:version")
            a.data = kProtocolVersion;
        else if (service == u"host:host-features")
            a.data = "shell_v2,cmd";
        else if (service == u"host:devices" || service == u"host:devices-l")
            a.data = c.simulator().deviceListing(service == u"host:devices-l");
        return a;
    });
    if (service == u"host:kill") {
        // The client wants a bare OKAY and the close. A real server exits now, which ends the
        // connections that follow the listing.
        {
            std::lock_guard lock(c.simulator().mutex());
            c.simulator().endTracking();
        }
        c.sendOkay();
        c.finish();
        c.killed();
        return;
    }
    c.reply(answer);
}

// wait-for-<transport>-<state>: OKAY at once, then OKAY again when the device has reached the
// state.
void waitFor(AdbConnection &c, const QString &service, const QString &target, const QString &what)
{
    const QString state = what.section(u'-', -1);
    c.record(service.toUtf8(), [&] {
        return Answer{loggedSerial(target, lookupTarget(c.simulator(), target, false)), {}, {}};
    });
    c.sendOkay();
    Simulator &sim = c.simulator();
    while (!sim.stopRequested) {
        bool ready = false;
        {
            std::lock_guard lock(sim.mutex());
            const UnitLookup l = lookupTarget(sim, target, false);
            if (state == u"disconnect")
                ready = !l.unit;
            else if (state == u"any")
                ready = l.unit != nullptr;
            else
                ready = l.unit && l.unit->state == state;
        }
        if (ready) {
            c.sendOkay();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    c.finish();
}

// A question about one device: features, get-state, get-serialno, get-devpath, wait-for-*.
void serveDeviceQuery(AdbConnection &c, const QString &service, const QString &target,
                      const QString &query)
{
    if (query.startsWith(QLatin1String("wait-for-"))) {
        waitFor(c, service, target, query.mid(9));
        return;
    }
    const bool known = query == u"features" || query == u"get-state" || query == u"get-serialno"
        || query == u"get-devpath";
    // Only "features" needs a usable device; the state queries answer for unauthorized and
    // offline devices too.
    const bool requireOnline = query == u"features";
    c.reply(c.record(service.toUtf8(), [&] {
        const UnitLookup l = lookupTarget(c.simulator(), target, requireOnline);
        Answer a;
        a.serial = loggedSerial(target, l);
        if (!known)
            a.error = QStringLiteral("unknown host service");
        else if (!l.unit)
            a.error = l.error;
        else if (query == u"features")
            a.data = l.unit->features.join(u',').toUtf8();
        else if (query == u"get-state")
            a.data = l.unit->state.toUtf8();
        else if (query == u"get-serialno")
            a.data = l.unit->serial.toUtf8();
        else
            a.data = "usb:1-1";
        return a;
    }));
}

} // namespace

bool serveHostRequest(AdbConnection &c, const QString &service)
{
    if (service == u"host:version" || service == u"host:kill" || service == u"host:devices"
        || service == u"host:devices-l" || service == u"host:host-features") {
        serveServerRequest(c, service);
        return false;
    }
    if (service == u"host:track-devices") {
        serveTrackDevices(c, service);
        return false;
    }

    if (service.startsWith(QLatin1String("host:tport:"))
        || service.startsWith(QLatin1String("host:transport")))
        return selectTransport(c, service);

    // Requests about one device: host-serial:S:Q, host-transport-id:N:Q, host-usb:Q,
    // host-local:Q and host:Q (the only device).
    if (service.startsWith(QLatin1String("host-serial:"))) {
        const QString rest = service.mid(12);
        const qsizetype colon = rest.lastIndexOf(u':');
        if (colon > 0) {
            serveDeviceQuery(c, service, rest.left(colon), rest.mid(colon + 1));
            return false;
        }
    } else if (service.startsWith(QLatin1String("host-transport-id:"))) {
        const QString rest = service.mid(18);
        const qsizetype colon = rest.indexOf(u':');
        if (colon > 0) {
            serveDeviceQuery(c, service, QStringLiteral("id:") + rest.left(colon),
                             rest.mid(colon + 1));
            return false;
        }
    } else if (service.startsWith(QLatin1String("host-usb:"))) {
        serveDeviceQuery(c, service, QStringLiteral("usb"), service.mid(9));
        return false;
    } else if (service.startsWith(QLatin1String("host-local:"))) {
        serveDeviceQuery(c, service, QStringLiteral("local"), service.mid(11));
        return false;
    } else if (service.startsWith(QLatin1String("host:"))) {
        serveDeviceQuery(c, service, QStringLiteral("any"), service.mid(5));
        return false;
    }

    c.reply(c.record(service.toUtf8(),
                     [] { return Answer{QString(), {}, QStringLiteral("unknown host service")}; }));
    return false;
}

} // namespace headunit_sim
