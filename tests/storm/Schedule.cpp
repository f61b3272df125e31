#include "storm/Schedule.h"

#include "storm/StormUnits.h"

#include <random>

namespace storm {

namespace {

QString callName(CallKind call)
{
    switch (call) {
    case CallKind::StartServer: return QStringLiteral("start-server");
    case CallKind::Listing: return QStringLiteral("devices");
    case CallKind::Property: return QStringLiteral("getprop ro.product.model");
    case CallKind::ServicesRead: return QStringLiteral("settings get enabled services");
    case CallKind::Install: return QStringLiteral("install");
    case CallKind::ServicesWrite: return QStringLiteral("settings put enabled services");
    case CallKind::Launch: return QStringLiteral("monkey launch");
    }
    return {};
}

QString faultName(FaultKind fault)
{
    switch (fault) {
    case FaultKind::Slow: return QStringLiteral("slow");
    case FaultKind::Hang: return QStringLiteral("hangs");
    case FaultKind::Fail: return QStringLiteral("fails");
    case FaultKind::Garbage: return QStringLiteral("answers garbage");
    case FaultKind::Signal: return QStringLiteral("dies of a signal");
    }
    return {};
}

} // namespace

QString describe(const Event &event)
{
    const QString unit = kSerials.value(event.unit);
    QString text;
    switch (event.kind) {
    case Kind::Refresh: text = QStringLiteral("press Обновить"); break;
    case Kind::Install:
        text = QStringLiteral("press install, answer %1")
                   .arg(event.answer == 0 ? QStringLiteral("Продолжить") : QStringLiteral("Отмена"));
        break;
    case Kind::SlippedInstall: text = QStringLiteral("install click slips through, answer Продолжить"); break;
    case Kind::Pick: text = QStringLiteral("pick pop-up entry %1").arg(event.answer); break;
    case Kind::Plug: text = QStringLiteral("plug %1").arg(unit); break;
    case Kind::Unplug: text = QStringLiteral("unplug %1").arg(unit); break;
    case Kind::Authorize: text = QStringLiteral("authorize %1").arg(unit); break;
    case Kind::Revoke: text = QStringLiteral("revoke %1").arg(unit); break;
    case Kind::KillServer: text = QStringLiteral("adb kill-server"); break;
    case Kind::Fault:
        text = QStringLiteral("next %1 call for %2 %3").arg(callName(event.call), unit, faultName(event.fault));
        if (event.fault == FaultKind::Slow)
            text += QStringLiteral(" (%1 ms)").arg(event.faultMs);
        break;
    case Kind::VanishInstalling: text = QStringLiteral("the unit being installed vanishes"); break;
    case Kind::Quiet: text = QStringLiteral("wait for quiet, check the window"); break;
    case Kind::PickThenPlug: text = QStringLiteral("pick pop-up entry %1, then plug %2").arg(event.answer).arg(unit); break;
    case Kind::PlugUnderQuestion:
        text = QStringLiteral("press install, plug %1 under the confirmation, answer Продолжить").arg(unit);
        break;
    case Kind::Reboot: text = QStringLiteral("%1 reboots and comes back with accessibility off").arg(unit); break;
    case Kind::ServerRestart: text = QStringLiteral("another program stops and restarts the adb server"); break;
    case Kind::WifiConnect: text = QStringLiteral("connect %1 over Wi-Fi").arg(unit); break;
    case Kind::OtherConnect: text = QStringLiteral("another program connects %1").arg(unit); break;
    case Kind::WifiDrop: text = QStringLiteral("%1's network link drops").arg(unit); break;
    case Kind::WifiReturn: text = QStringLiteral("%1's network link returns").arg(unit); break;
    case Kind::OtherRestart: text = QStringLiteral("another program restarts the adb server (kill-server, start-server)"); break;
    case Kind::Remove:
        text = QStringLiteral("press the removal link, answer %1")
                   .arg(event.answer == 0 ? QStringLiteral("Удалить") : QStringLiteral("Отмена"));
        break;
    }
    return text + QStringLiteral("; pause %1 ms").arg(event.pauseMs);
}

Schedule makeSchedule(quint32 seed, bool simulator)
{
    std::mt19937 rng(seed);
    const auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(rng); };
    Schedule schedule;
    schedule.seed = seed;
    schedule.simulator = simulator;
    // The events of the owner-first rules come from a generator of their own, so that the
    // schedules drawn before them stay as they were.
    std::mt19937 more(seed ^ 0x5EEDu);
    const auto pickMore = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(more); };
    schedule.calm = !simulator && (seed % 4 == 1 || seed % 4 == 2);
    for (int i = 0; i < kSerials.size(); ++i) {
        UnitSetup unit;
        unit.plugged = i == 0 || pick(0, 2) > 0;
        unit.authorized = i == 0 || pick(0, 3) > 0;
        unit.services = kServiceLists.at(pick(0, int(kServiceLists.size()) - 1));
        unit.delayMs = pick(0, 60);
        unit.installMs = pick(100, 1500);
        schedule.units.append(unit);
    }
    const int count = pick(8, 22);
    for (int i = 0; i < count; ++i) {
        Event event{};
        const int roll = pick(0, 99);
        if (roll < 14) {
            event.kind = Kind::Refresh;
        } else if (roll < 34) {
            event.kind = Kind::Install;
            event.answer = pick(0, 3) == 0 ? 1 : 0;
        } else if (roll < 38) {
            event.kind = Kind::SlippedInstall;
        } else if (roll < 46) {
            event.kind = Kind::Pick;
            event.answer = pick(0, 2);
        } else if (roll < 66) {
            const Kind world[] = {Kind::Plug, Kind::Unplug, Kind::Authorize, Kind::Revoke};
            event.kind = world[pick(0, 3)];
            event.unit = pick(0, int(kSerials.size()) - 1);
        } else if (roll < 80) {
            if (simulator && pick(0, 1) == 0) {
                event.kind = Kind::KillServer;
            } else {
                event.kind = Kind::Fault;
                event.unit = pick(0, int(kSerials.size()) - 1);
                event.call = CallKind(pick(0, 6));
                event.fault = FaultKind(pick(0, 4));
                event.faultMs = pick(200, 2500);
            }
        } else if (roll < 88) {
            event.kind = Kind::VanishInstalling;
        } else {
            event.kind = Kind::Quiet;
        }
        event.pauseMs = pick(0, 300);
        if (schedule.calm && event.kind == Kind::Fault)
            event.kind = Kind::Quiet;
        schedule.events.append(event);
        if (pickMore(0, 99) < 18) {
            Event added{};
            const Kind kinds[] = {Kind::PickThenPlug, Kind::PlugUnderQuestion, Kind::Reboot, Kind::ServerRestart};
            added.kind = kinds[pickMore(0, 3)];
            added.unit = pickMore(0, int(kSerials.size()) - 1);
            added.answer = pickMore(0, 2);
            added.pauseMs = pickMore(0, 300);
            schedule.events.append(added);
        }
    }
#ifdef STORM_WITH_SIMULATOR
    schedule.realServer = !simulator && seed % 8 == 7;
    // Two in sixteen: the Wi-Fi road, drawn from seeds that no fixed row plays.
    schedule.network = !simulator && (seed % 16 == 9 || seed % 16 == 13);
    schedule.realServer = schedule.realServer || schedule.network;
#endif
    if (schedule.realServer) {
        // No unit reaches the real server: what moves is the server itself.
        schedule.calm = false;
        schedule.otherServerFirst = pickMore(0, 1) == 0;
        for (UnitSetup &unit : schedule.units)
            unit.plugged = false;
        // The network units, each with its own generator so that the schedules drawn before
        // the Wi-Fi road stay as they were.
        std::mt19937 wifi(seed ^ 0x3A1Fu);
        const auto pickWifi = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(wifi); };
        for (Event &event : schedule.events) {
            switch (event.kind) {
            case Kind::Plug: case Kind::Unplug: case Kind::Authorize: case Kind::Revoke:
            case Kind::Fault: case Kind::VanishInstalling: case Kind::Reboot:
            case Kind::PickThenPlug: case Kind::PlugUnderQuestion:
                if (schedule.network) {
                    const Kind road[] = {Kind::WifiConnect, Kind::WifiConnect, Kind::OtherConnect, Kind::WifiDrop,
                                         Kind::WifiReturn, Kind::ServerRestart, Kind::KillServer};
                    event.kind = road[pickWifi(0, 6)];
                    event.unit = pickWifi(0, int(kSerials.size()) - 1);
                } else {
                    event.kind = pickMore(0, 1) == 0 ? Kind::KillServer : Kind::ServerRestart;
                }
                break;
            default:
                break;
            }
        }
        if (schedule.network) {
            // The owner's first act is a connect: the road is taken in every such schedule.
            Event connect{};
            connect.kind = Kind::WifiConnect;
            connect.unit = pickWifi(0, int(kSerials.size()) - 1);
            connect.pauseMs = pickWifi(0, 300);
            schedule.events.prepend(connect);
        }
    }
    if (schedule.realServer) {
        // Another program's restarts of the server, from a generator of their own: a schedule
        // that draws none plays as it did before they came. Only where the server is the real
        // one on a port of its own, which that program's start-server can start.
        std::mt19937 restarts(seed ^ 0x7E57u);
        const auto pickRestart = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(restarts); };
        QList<Event> events;
        for (const Event &event : std::as_const(schedule.events)) {
            events.append(event);
            if (pickRestart(0, 99) < 8) {
                Event restart{};
                restart.kind = Kind::OtherRestart;
                restart.pauseMs = pickRestart(0, 300);
                events.append(restart);
            }
        }
        schedule.events = events;
    }
    {
        // The owner's removals, at random moments among the events, on every world, from a
        // generator of their own: a schedule that draws none plays as it did before they came.
        std::mt19937 removals(seed ^ 0x29E1u);
        const auto pickRemoval = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(removals); };
        QList<Event> events;
        for (const Event &event : std::as_const(schedule.events)) {
            events.append(event);
            if (pickRemoval(0, 99) < 10) {
                Event removal{};
                removal.kind = Kind::Remove;
                removal.answer = pickRemoval(0, 3) == 0 ? 1 : 0;
                removal.pauseMs = pickRemoval(0, 300);
                events.append(removal);
            }
        }
        schedule.events = events;
    }
    return schedule;
}

} // namespace storm
