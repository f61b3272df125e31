#pragma once

// A storm's schedule: the units it starts with and the events it plays, every one drawn from
// its seed, so that a seed plays the same schedule again.
#include <QList>
#include <QString>

namespace storm {

// What happens: the owner's acts, the world's moves, a call made to misbehave, a look.
enum class Kind {
    Refresh,
    Install,        // the install button, the confirmation answered with `answer`
    SlippedInstall, // a click queued before the button was disabled: the window's signal
    Pick,           // another entry of the pop-up, as the user picks it
    Plug,
    Unplug,
    Authorize,
    Revoke,
    KillServer,     // another program stops the adb server (simulator and real server)
    Fault,          // the stand-in only: the next call of a kind misbehaves
    VanishInstalling,
    Quiet,          // wait until quiet and check the window
    PickThenPlug,   // the owner picks an entry, and a unit is plugged in right after
    PlugUnderQuestion, // install pressed; while the confirmation is open a unit is plugged in
    Reboot,         // a unit reboots (offline a moment) and comes back with accessibility off
    ServerRestart,  // another program stops the adb server and starts it again
    // The Wi-Fi road (network schedules): units on the network behind a real adb server.
    WifiConnect,    // the owner's "Подключить" with the unit's address
    OtherConnect,   // another program connects the unit's address on the server that runs
    WifiDrop,       // the unit's network link drops (its port stops answering)
    WifiReturn,     // the unit's link comes back
    Remove,         // the removal link, the question answered with `answer`
    // Another program restarts the adb server as an IDE's "restart adb" does: kill-server, then
    // start-server once the port is free (real server). Its start-server must start the server
    // (no client of the installer's started one in between), and that server outlives the
    // installer.
    OtherRestart,
};

enum class CallKind { StartServer, Listing, Property, ServicesRead, Install, ServicesWrite, Launch };
enum class FaultKind { Slow, Hang, Fail, Garbage, Signal };

struct Event
{
    Kind kind;
    int unit = 0;      // index into kSerials
    int answer = 0;    // Install: 0 "Продолжить", 1 "Отмена"; Remove: 0 "Удалить", 1 "Отмена"; Pick: the pop-up entry
    CallKind call = CallKind::Listing;
    FaultKind fault = FaultKind::Slow;
    int faultMs = 0;
    int pauseMs = 0;   // event-loop time after the event
};

struct UnitSetup
{
    bool plugged = true;
    bool authorized = true;
    QString services;
    int delayMs = 0;     // simulator: every device command answers this late
    int installMs = 0;   // stand-in: the install takes this long
};

struct Schedule
{
    quint32 seed = 0;
    bool simulator = false;
    bool calm = false; // no call misbehaves: every quiet is checked in full
    // The real adb and its own server on a free port, no unit: who started the server decides
    // whether it is there after closing. Another program may have started it before.
    bool realServer = false;
    bool otherServerFirst = false;
    // With the real server: the units are on the network (headunit-sim's unit mode), reached
    // only by connects, the owner's and another program's.
    bool network = false;
    QList<UnitSetup> units;
    QList<Event> events;
};

// Draws the schedule of a seed: against the simulator with the real adb, or the stand-in.
Schedule makeSchedule(quint32 seed, bool simulator);

// An event as a line of a report.
QString describe(const Event &event);

} // namespace storm
