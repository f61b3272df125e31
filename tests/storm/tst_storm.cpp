// Random schedules against the real AppDelegate and window: clicks on "Обновить" and the
// install button, answers to the confirmation, another unit picked in the pop-up, units
// plugged, unplugged, authorized, revoked or rebooted, the adb server stopped and started by
// another program, tools that answer slowly, never, with a failure or with garbage, a unit
// that goes in the middle of an installation, and at the end the window closed.
//
// After every event the rules of overlapping work are checked. Once quiet, the window is
// compared with what its owner should see: a model kept by the storm from the world (which
// units are listed and ready, what their settings and packages hold) and from the owner's own
// acts (what was picked, which unit the confirmation asked about and how it was answered),
// never from the product's own functions. The window is read from its widgets: texts, enabled
// states, and colours from the pixels of the grabbed window.
//
// Every schedule comes from a seed. Most play against the scripted stand-in adb, whose world
// (listing, settings, packages) lives in files that its calls read and write and whose
// track-devices follows the listing; every fourth plays against headunit-sim with the real adb
// that the build carries (when the build has both). A schedule that breaks a rule prints its
// seed and its events; STORM_SEED=n plays that one again. STORM_SCHEDULES sets how many are
// played, STORM_FIRST_SEED the first seed.
// The stand-in answers and the faults are keyed by the calls the installer makes; no expected
// value comes from the catalogue.
//
// The storm's parts, each in a file of its own under tests/storm/: the schedules and their
// events (Schedule), the units every schedule shares (StormUnits), one schedule played
// (StormRun, with its events in StormEvents.cpp, the world in StormWorld.cpp, the stand-in's
// script written from it in StandInWorld.cpp and the oracle in StormOracle.cpp), what the owner
// should see (OwnerModel), the window as read from its widgets and pixels (SeenWindow), and the
// watches on the installer's tools and on the main thread (ToolWatcher, Pulse).
#include "storm/Schedule.h"
#include "storm/StormRun.h"
#include "storm/StormUnits.h"

#include <QElapsedTimer>
#include <QTest>

#include <cstdio>

using namespace storm;

namespace {

quint32 environmentNumber(const char *name, quint32 fallback)
{
    bool ok = false;
    const quint32 value = qEnvironmentVariable(name).toUInt(&ok);
    return ok ? value : fallback;
}

} // namespace

class StormTest final : public QObject
{
    Q_OBJECT

private slots:
    // Schedules that once found a fault, played on every run.
    void foundFaults_data()
    {
        QTest::addColumn<quint32>("seed");
        // The services list read answered with bytes that were not UTF-8, status 0: the
        // installation took the empty text for an empty list and wrote our service alone.
        QTest::newRow("list read not text") << quint32(27);
        // Seeds that saw faults of what the owner sees, each put back once: the "Перевод" row
        // never redrawn, the installation sent to a unit other than the one asked about, the
        // done badge drawn blue (seed 2); the pick moved to the first entry by a follower's
        // scan (seed 5); a verified report kept over a newer reading of its unit (seed 18).
        QTest::newRow("rows, target, colours") << quint32(2);
        QTest::newRow("pick kept") << quint32(5);
        QTest::newRow("newer reading") << quint32(18);
        // The server kept as the installer's after another program had stopped it and started
        // its own: closing stopped the other program's server (seed 15, the real server).
        QTest::newRow("another program's server") << quint32(15);
        // The same, with the tracker's client not talking to the server while ours went and
        // the other program's came: closing stopped the other program's server (seeds 207,
        // 263, 279, the real server).
        QTest::newRow("server replaced while the tracker was held") << quint32(207);
        QTest::newRow("server replaced, again") << quint32(263);
        QTest::newRow("server replaced, once more") << quint32(279);
        // A unit unplugged a moment before the owner answered "Продолжить": its installation
        // failed ("device not found"), and the storm took the unit's app, installed and active
        // by an earlier installation, for this one verified (seed 118).
        QTest::newRow("unit gone under the answer") << quint32(118);
        // A reboot drawn for HU2 that the storm plays on the report's unit, HU1: the owner's
        // model must follow the unit that rebooted (seed 102).
        QTest::newRow("the report's unit reboots") << quint32(102);
        // Another program restarted the server (kill-server, then start-server) while the
        // owner's scan ran: the scan's next command started the carried server in between, and
        // the other program's start-server failed (seed 45, the real server).
        QTest::newRow("another program's restart mid-scan") << quint32(45);
        // A removal over Wi-Fi reported done: the storm read the unit's record under its
        // address, found no record, and took the others' services for gone and the package
        // for removed whatever the unit held (seed 29, the real server).
        QTest::newRow("removal from a network unit") << quint32(29);
    }
    void foundFaults()
    {
        QFETCH(quint32, seed);
#ifdef STORM_WITH_SIMULATOR
        const bool simulator = seed % 4 == 0;
#else
        const bool simulator = false;
#endif
        StormRun run(makeSchedule(seed, simulator));
        const QStringList violations = run.play();
        QVERIFY2(violations.isEmpty(), qPrintable(violations.join(QStringLiteral("; "))));
    }

    void randomSchedules()
    {
        const bool replay = qEnvironmentVariableIsSet("STORM_SEED");
        const quint32 first = replay ? environmentNumber("STORM_SEED", 1) : environmentNumber("STORM_FIRST_SEED", 1);
        const quint32 count = replay ? 1 : environmentNumber("STORM_SCHEDULES", 48);
        int violated = 0;
        for (quint32 seed = first; seed < first + count; ++seed) {
#ifdef STORM_WITH_SIMULATOR
            const bool simulator = seed % 4 == 0;
#else
            const bool simulator = false;
#endif
            const Schedule schedule = makeSchedule(seed, simulator);
            QElapsedTimer timer;
            timer.start();
            StormRun run(schedule);
            const QStringList violations = run.play();
            std::fprintf(stderr, "storm: seed %u (%s%s, %lld events, %d full looks) played in %lld ms%s\n", seed,
                         simulator ? "simulator" : schedule.realServer ? "real server" : "stand-in", schedule.calm ? ", calm" : "",
                         qlonglong(schedule.events.size()), run.fullChecks(),
                         qlonglong(timer.elapsed()), violations.isEmpty() ? "" : ": VIOLATED");
            // A replay shows its schedule whether or not it broke a rule.
            if (violations.isEmpty() && !replay)
                continue;
            if (!violations.isEmpty()) {
                ++violated;
                std::fprintf(stderr, "storm: seed %u broke:\n", seed);
            }
            for (const QString &text : violations)
                std::fprintf(stderr, "  - %s\n", qPrintable(text));
            std::fprintf(stderr, "storm: the schedule of seed %u (replay with STORM_SEED=%u):\n", seed, seed);
            for (int i = 0; i < kSerials.size(); ++i) {
                const UnitSetup &unit = schedule.units.at(i);
                std::fprintf(stderr, "  %s: %s, %s, services \"%s\", delay %d ms, install %d ms\n",
                             qPrintable(kSerials.at(i)), unit.plugged ? "plugged" : "unplugged",
                             unit.authorized ? "authorized" : "unauthorized", qPrintable(unit.services),
                             unit.delayMs, unit.installMs);
            }
            for (qsizetype i = 0; i < schedule.events.size(); ++i)
                std::fprintf(stderr, "  %lld. %s\n", qlonglong(i + 1), qPrintable(describe(schedule.events.at(i))));
        }
        std::fprintf(stderr, "storm: %u schedules, %d violations\n", count, violated);
        QVERIFY2(violated == 0, "a schedule broke a rule: see its seed and events above");
    }
};

QTEST_MAIN(StormTest)
#include "tst_storm.moc"
