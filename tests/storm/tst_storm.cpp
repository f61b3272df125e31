// Random schedules against the real AppDelegate and window: clicks on "Обновить" and the
// install button, answers to the confirmation, another unit picked in the pop-up, units
// plugged, unplugged, authorized and revoked, the adb server killed, tools that answer slowly,
// never, with a failure or with garbage, a unit that goes in the middle of an installation,
// and at the end the window closed. After every event, and once all is quiet, the rules of
// overlapping work are checked.
//
// Every schedule comes from a seed. Most play against the scripted stand-in adb; every fourth
// plays against headunit-sim with the real adb that the build carries (when the build has
// both). A schedule that breaks a rule prints its seed and its events; STORM_SEED=n plays that
// one again. STORM_SCHEDULES sets how many are played, STORM_FIRST_SEED the first seed.
#include "bridge/AdbCommands.h"
#include "bridge/ServiceList.h"
#include "support/AppDelegateProbe.h"
#include "support/InstallerFixture.h"
#include "support/RunningProcesses.h"
#include "ui/MainWindow.h"
#include "view/WindowTexts.h"
#include "view/WindowView.h"

#ifdef STORM_WITH_SIMULATOR
#include "e2e/SimulatedHeadUnits.h"
#endif

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>

using namespace WindowTexts;

namespace {

// The longest the main thread may go without turning its event loop, time spent in the
// storm's own blocking calls left out. Generous for a loaded machine with 2 cores; a tool
// call or a wait on the main thread shows as seconds.
constexpr qint64 kMainThreadGapBoundMs = 500;
// Closing the window ends the program within this.
constexpr qint64 kCloseBoundMs = 2000;
// How long a schedule waits for quiet (not busy, no scan in flight).
constexpr int kQuietWaitMs = 8000;
constexpr int kFinalQuietWaitMs = 30000;

const QString kService = QStringLiteral("ru.pelmar.vazodudaz/ru.pelmar.vazodudaz.GeneralTranslationService");
const QString kPackage = QStringLiteral("ru.pelmar.vazodudaz");
const QStringList kSerials{QStringLiteral("HU1"), QStringLiteral("HU2"), QStringLiteral("HU3")};
// The name the delegate's pool gives its threads (WorkerThreads).
const QString kWorkerThreadName = QStringLiteral("pelmar-workers");
const QStringList kServiceLists{QString(), QStringLiteral("com.other/.Svc"),
                                QStringLiteral("com.a/.A:com.b/.B$Inner")};

// ---- the tool processes of the installer, watched from a thread of their own ----------------

// Reads the command lines of this process's children every few milliseconds: how many
// installs run at once, and every argument vector seen. Works for the stand-in and the real
// adb alike.
class ToolWatcher
{
public:
    explicit ToolWatcher(QString folder) : m_folder(std::move(folder))
    {
        m_thread = std::thread([this] { loop(); });
    }
    ~ToolWatcher()
    {
        m_stop = true;
        m_thread.join();
    }
    int maxConcurrentInstalls() const { return m_maxInstalls; }
    QList<QStringList> seen() const
    {
        std::lock_guard lock(m_mutex);
        return m_seen.values();
    }

private:
    void loop()
    {
        const QByteArray prefix = m_folder.toLocal8Bit() + '/';
        while (!m_stop) {
            int installs = 0;
            const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
            for (const QString &task : tasks) {
                QFile children(QStringLiteral("/proc/self/task/%1/children").arg(task));
                if (!children.open(QIODevice::ReadOnly))
                    continue;
                for (const QByteArray &pid : children.readAll().split(' ')) {
                    if (pid.trimmed().isEmpty())
                        continue;
                    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(QString::fromLatin1(pid.trimmed())));
                    if (!cmdline.open(QIODevice::ReadOnly))
                        continue;
                    const QByteArray line = cmdline.readAll();
                    if (!line.startsWith(prefix))
                        continue;
                    QStringList argv;
                    for (const QByteArray &word : line.split('\0'))
                        argv.append(QString::fromLocal8Bit(word));
                    if (!argv.isEmpty() && argv.last().isEmpty())
                        argv.removeLast();
                    argv.removeFirst();
                    if (argv.size() >= 3 && argv.at(2) == QStringLiteral("install"))
                        ++installs;
                    std::lock_guard lock(m_mutex);
                    m_seen.insert(argv.join(QChar(0x1F)), argv);
                }
            }
            if (installs > m_maxInstalls)
                m_maxInstalls = installs;
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
    }

    const QString m_folder;
    std::atomic_bool m_stop{false};
    std::atomic_int m_maxInstalls{0};
    mutable std::mutex m_mutex;
    QMap<QString, QStringList> m_seen;
    std::thread m_thread;
};


// The names of this process's threads.
QStringList threadNames()
{
    QStringList names;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly))
            names.append(QString::fromLocal8Bit(comm.readAll().trimmed()));
    }
    return names;
}

// ---- the main thread's pulse ------------------------------------------------------------------

// A 1 ms timer on the main thread: the longest time between two of its ticks. The storm's own
// blocking calls are left out: each one, through Blocking, restarts the measure.
class Pulse
{
public:
    Pulse()
    {
        m_clock.start();
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.elapsed();
            const qint64 gap = now - m_last;
            if (gap > m_longest) {
                m_longest = gap;
                m_longestAt = m_where;
            }
            m_last = now;
        });
        m_timer.start();
    }
    void restart() { m_last = m_clock.elapsed(); }
    void setWhere(const QString &where) { m_where = where; }
    qint64 longest() const { return m_longest; }
    QString longestAt() const { return m_longestAt; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    QString m_where;
    QString m_longestAt;
};

// Marks a blocking call of the storm's own: the pulse does not count it.
class Blocking
{
public:
    explicit Blocking(Pulse &pulse) : m_pulse(pulse) {}
    ~Blocking() { m_pulse.restart(); }

private:
    Pulse &m_pulse;
};

// ---- schedules --------------------------------------------------------------------------------

enum class Kind {
    Refresh,
    Install,        // the install button, the confirmation answered with `answer`
    SlippedInstall, // a click queued before the button was disabled: the window's signal
    Pick,           // another entry of the pop-up, as the user picks it
    Plug,
    Unplug,
    Authorize,
    Revoke,
    KillServer,     // the simulator only
    Fault,          // the stand-in only: the next call of a kind misbehaves
    VanishInstalling,
    Quiet,          // wait until quiet and check the window
};

enum class CallKind { StartServer, Listing, Property, ServicesRead, Install, ServicesWrite, Launch };
enum class FaultKind { Slow, Hang, Fail, Garbage, Signal };

struct Event
{
    Kind kind;
    int unit = 0;      // index into kSerials
    int answer = 0;    // Install: 0 "Продолжить", 1 "Отмена"; Pick: the pop-up entry
    CallKind call = CallKind::Listing;
    FaultKind fault = FaultKind::Slow;
    int faultMs = 0;
    int pauseMs = 0;   // event-loop time after the event
};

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
    }
    return text + QStringLiteral("; pause %1 ms").arg(event.pauseMs);
}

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
    QList<UnitSetup> units;
    QList<Event> events;
};

Schedule makeSchedule(quint32 seed, bool simulator)
{
    std::mt19937 rng(seed);
    const auto pick = [&](int from, int to) { return std::uniform_int_distribution<int>(from, to)(rng); };
    Schedule schedule;
    schedule.seed = seed;
    schedule.simulator = simulator;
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
            if (simulator) {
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
        schedule.events.append(event);
    }
    return schedule;
}

// ---- one schedule played ----------------------------------------------------------------------

class StormRun
{
public:
    StormRun(const Schedule &schedule) : m_schedule(schedule), m_units(schedule.units) {}

    // Plays the schedule; answers the rules it broke.
    QStringList play();

private:
    bool setUp();
    void playEvent(const Event &event);
    void checkAlways(const QString &after);
    bool waitForQuiet(int timeoutMs);
    void checkQuiet(const QString &after, bool final);
    void close();

    // The world, as the stand-in's script or the simulator's commands make it.
    void worldChanged();
    QJsonArray worldRules() const;
    QJsonObject normalAnswer(const QStringList &arguments, const QJsonArray &rules) const;
    QStringList callArguments(CallKind call, const QString &serial) const;
    bool worldCommand(Kind kind, int unit);
    QStringList readySerials() const;

    QList<QStringList> catalogue() const;
    QString expectedServicesList(int unit) const;
    QString simulatorUnits() const;

    void violation(const QString &text)
    {
        if (!m_violations.contains(text))
            m_violations.append(text);
    }

    const Schedule m_schedule;
    QList<UnitSetup> m_units;
    std::unique_ptr<InstallerFixture> m_fixture;
#ifdef STORM_WITH_SIMULATOR
    std::unique_ptr<SimulatedHeadUnits> m_sim;
#endif
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<ToolWatcher> m_watcher;
    std::unique_ptr<QSignalSpy> m_reports;
    Pulse m_pulse;
    struct PendingFault
    {
        QStringList arguments;
        QJsonObject answer;
        int atCall = 0; // the earlier calls with these arguments when it was set
    };
    QList<PendingFault> m_faults;
    // The holds of the calls made to hang, released when the world is healed.
    QStringList m_hangs;
    QStringList m_violations;
    QStringList m_played;
    QStringList m_threadsBefore;
    bool m_closedByButton = false;
};

QStringList StormRun::play()
{
    if (!setUp())
        return m_violations;
    for (const Event &event : m_schedule.events) {
        m_played.append(describe(event));
        m_pulse.setWhere(describe(event));
        playEvent(event);
        QTest::qWait(event.pauseMs);
        checkAlways(describe(event));
        if (m_closedByButton) {
            m_played.append(QStringLiteral("(the button closed the program)"));
            close();
            return m_violations;
        }
    }
    // Everything healed, and once more asked afresh: the window must come to rest on what the
    // world holds.
    m_pulse.setWhere(QStringLiteral("final refresh"));
    if (!m_schedule.simulator) {
        m_faults.clear();
        worldChanged();
        for (const QString &hold : std::as_const(m_hangs))
            m_fixture->release(hold);
    }
    {
        AppDelegateProbe probe(*m_delegate);
        // Waits out an installation first: a refresh does not end it.
        (void)QTest::qWaitFor([&] { return !probe.operations().installationRuns(); }, kFinalQuietWaitMs);
        probe.window()->refreshButton()->click();
    }
    if (waitForQuiet(kFinalQuietWaitMs))
        checkQuiet(QStringLiteral("the final refresh"), true);
    else
        violation(QStringLiteral("not quiet %1 ms after the final refresh with every fault healed").arg(kFinalQuietWaitMs));
    checkAlways(QStringLiteral("the final refresh"));
    close();
    return m_violations;
}

bool StormRun::setUp()
{
    m_threadsBefore = threadNames();
    if (m_schedule.simulator) {
#ifdef STORM_WITH_SIMULATOR
        m_fixture = std::make_unique<InstallerFixture>(InstallerFixture::Tool::Real);
        QJsonArray units;
        for (int i = 0; i < kSerials.size(); ++i) {
            const UnitSetup &setup = m_units.at(i);
            units.append(SimulatedHeadUnits::headUnit(
                kSerials.at(i), setup.services,
                {{"state", setup.authorized ? "device" : "unauthorized"},
                 {"plugged", setup.plugged},
                 {"faults", QJsonObject{{"delay_ms", setup.delayMs}}}}));
        }
        Blocking blocking(m_pulse);
        m_sim = std::make_unique<SimulatedHeadUnits>(QJsonObject{{"units", units}},
                                                     SimulatedHeadUnits::Route::SimulatedServer, 300);
        if (!m_sim->isRunning()) {
            violation(QStringLiteral("the simulator did not start: ") + m_sim->startError());
            return false;
        }
#endif
    } else {
        m_fixture = std::make_unique<InstallerFixture>(InstallerFixture::Tool::StandIn);
        worldChanged();
    }
    m_watcher = std::make_unique<ToolWatcher>(m_fixture->resourceDirectory());
    m_delegate = m_fixture->makeDelegate();
    m_reports = std::make_unique<QSignalSpy>(m_delegate.get(), &AppDelegate::installationReported);
    m_pulse.restart();
    m_pulse.setWhere(QStringLiteral("launch"));
    m_delegate->applicationDidFinishLaunching();
    if (!InstallerFixture::waitUntilIdle(*m_delegate, 30000))
        violation(QStringLiteral("the first scan did not end"));
    return true;
}

void StormRun::playEvent(const Event &event)
{
    AppDelegateProbe probe(*m_delegate);
    MainWindow *window = probe.window();
    switch (event.kind) {
    case Kind::Refresh:
        window->refreshButton()->click();
        break;
    case Kind::Install:
    case Kind::SlippedInstall:
        // The answer goes to the next alert; a click on a disabled button shows none.
        m_fixture->alertAnswers.resize(m_fixture->alerts.size());
        m_fixture->alertAnswers.append(event.kind == Kind::Install ? event.answer : 0);
        // After a verified installation the button closes the program: the schedule ends.
        if (window->drawn().installAction == InstallAction::Close
            && (event.kind == Kind::SlippedInstall || window->installButton()->isEnabled()))
            m_closedByButton = true;
        if (event.kind == Kind::Install)
            window->installButton()->click();
        else
            emit window->installButtonClicked();
        break;
    case Kind::Pick: {
        QComboBox *popup = window->devicePopup();
        if (popup->isEnabled() && popup->count() > 0) {
            const int index = event.answer % popup->count();
            popup->setCurrentIndex(index);
            emit popup->activated(index);
        }
        break;
    }
    case Kind::Plug:
    case Kind::Unplug:
    case Kind::Authorize:
    case Kind::Revoke:
        worldCommand(event.kind, event.unit);
        break;
    case Kind::KillServer: {
        Blocking blocking(m_pulse);
        QProcess tool;
        tool.setStandardInputFile(QProcess::nullDevice());
        tool.start(QStringLiteral(BUILD_RESOURCE_DIR "/adb"), AdbCommands::killServer());
        if (!tool.waitForFinished(10000))
            tool.kill();
        tool.waitForFinished(-1);
        break;
    }
    case Kind::Fault: {
        const QString serial = kSerials.at(event.unit);
        PendingFault fault;
        fault.arguments = callArguments(event.call, serial);
        QJsonObject answer;
        switch (event.fault) {
        case FaultKind::Slow:
            answer = normalAnswer(fault.arguments, worldRules());
            answer.insert("sleepMs", event.faultMs);
            break;
        case FaultKind::Hang: {
            // The call answers only once the world is healed at the end (or the tool is
            // killed): an installation's tool that hangs holds the installation until then.
            answer = normalAnswer(fault.arguments, worldRules());
            const QString hold = QStringLiteral("storm-hang-%1").arg(m_hangs.size());
            answer = InstallerFixture::held(answer, hold);
            m_hangs.append(hold);
            break;
        }
        case FaultKind::Fail:
            answer = QJsonObject{{"stderr", "error: closed\n"}, {"status", 1}};
            break;
        case FaultKind::Garbage:
            answer = QJsonObject{{"stdoutHex", "ff00fe0a6572726f723a2067617262616765203a2f0a"},
                                 {"stdout", ""}};
            break;
        case FaultKind::Signal:
            answer = QJsonObject{{"stdout", "Succ"}, {"signal", 9}};
            break;
        }
        {
            Blocking blocking(m_pulse);
            fault.atCall = int(m_fixture->allCalls().count(fault.arguments));
        }
        fault.answer = answer;
        m_faults.append(fault);
        worldChanged();
        break;
    }
    case Kind::VanishInstalling:
        if (const std::optional<QString> serial = probe.operations().installingSerial())
            worldCommand(Kind::Unplug, int(kSerials.indexOf(*serial)));
        break;
    case Kind::Quiet:
        if (waitForQuiet(kQuietWaitMs))
            checkQuiet(describe(event), false);
        break;
    }
}

// Applies a change of the world; false when it does not apply (a unit plugged already, ...).
bool StormRun::worldCommand(Kind kind, int unit)
{
    UnitSetup &setup = m_units[unit];
    QString command;
    switch (kind) {
    case Kind::Plug:
        if (setup.plugged)
            return false;
        setup.plugged = true;
        command = QStringLiteral("plug ");
        break;
    case Kind::Unplug:
        if (!setup.plugged)
            return false;
        setup.plugged = false;
        command = QStringLiteral("unplug ");
        break;
    case Kind::Authorize:
        if (!setup.plugged || setup.authorized)
            return false;
        setup.authorized = true;
        command = QStringLiteral("authorize ");
        break;
    case Kind::Revoke:
        if (!setup.plugged || !setup.authorized)
            return false;
        setup.authorized = false;
        command = QStringLiteral("revoke ");
        break;
    default:
        return false;
    }
    if (m_schedule.simulator) {
#ifdef STORM_WITH_SIMULATOR
        Blocking blocking(m_pulse);
        QString error;
        if (!m_sim->command(command + kSerials.at(unit), &error))
            violation(QStringLiteral("the simulator refused %1%2: %3").arg(command, kSerials.at(unit), error));
#endif
    } else {
        worldChanged();
    }
    return true;
}

QStringList StormRun::readySerials() const
{
    QStringList ready;
    for (int i = 0; i < kSerials.size(); ++i) {
        if (m_units.at(i).plugged && m_units.at(i).authorized)
            ready.append(kSerials.at(i));
    }
    return ready;
}

QJsonArray StormRun::worldRules() const
{
    using namespace AdbCommands;
    QString listing = QStringLiteral("List of devices attached\n");
    QJsonArray rules;
    for (int i = 0; i < kSerials.size(); ++i) {
        const QString &serial = kSerials.at(i);
        const UnitSetup &setup = m_units.at(i);
        if (!setup.plugged) {
            rules.append(QJsonObject{{"prefix", QJsonArray{"-s", serial}},
                                     {"stderr", QStringLiteral("error: device '%1' not found\n").arg(serial)},
                                     {"status", 1}});
            continue;
        }
        listing += serial + (setup.authorized ? QStringLiteral("\tdevice\n") : QStringLiteral("\tunauthorized\n"));
        if (!setup.authorized) {
            rules.append(QJsonObject{{"prefix", QJsonArray{"-s", serial}},
                                     {"stderr", QStringLiteral("error: device unauthorized.\n")},
                                     {"status", 1}});
            continue;
        }
        FakeDevice device;
        device.serial = serial;
        device.services = setup.services.isEmpty() ? QStringLiteral("null") : setup.services;
        for (const QJsonValue &rule : InstallerFixture::deviceRules(device))
            rules.append(rule);
        QJsonArray installation = InstallerFixture::installationRules(
            serial, m_fixture->filePath(QStringLiteral("PelmarVazodudaz.apk")));
        QJsonObject install = installation.at(0).toObject();
        install.insert("sleepMs", setup.installMs);
        installation.replace(0, install);
        for (const QJsonValue &rule : installation)
            rules.append(rule);
    }
    listing += QLatin1Char('\n');
    QJsonArray all = InstallerFixture::listingRules(listing);
    for (const QJsonValue &rule : rules)
        all.append(rule);
    return all;
}

QJsonObject StormRun::normalAnswer(const QStringList &arguments, const QJsonArray &rules) const
{
    for (const QJsonValue &value : rules) {
        QJsonObject rule = value.toObject();
        QStringList words;
        for (const QJsonValue &word : rule.value("args").toArray())
            words.append(word.toString());
        QStringList prefix;
        for (const QJsonValue &word : rule.value("prefix").toArray())
            prefix.append(word.toString());
        const bool hit = rule.contains("args") ? words == arguments
                                               : arguments.mid(0, prefix.size()) == prefix;
        if (!hit)
            continue;
        rule.remove("args");
        rule.remove("prefix");
        return rule;
    }
    return {};
}

QStringList StormRun::callArguments(CallKind call, const QString &serial) const
{
    using namespace AdbCommands;
    const int unit = int(kSerials.indexOf(serial));
    switch (call) {
    case CallKind::StartServer: return startServer();
    case CallKind::Listing: return listDevices();
    case CallKind::Property: return deviceShell(serial, getPropertyWords(QStringLiteral("ro.product.model")));
    case CallKind::ServicesRead: return deviceShell(serial, secureSettingGetWords(kEnabledServicesSetting));
    case CallKind::Install: return installPackage(serial, m_fixture->filePath(QStringLiteral("PelmarVazodudaz.apk")));
    case CallKind::ServicesWrite: return secureSettingPut(serial, kEnabledServicesSetting, expectedServicesList(unit));
    case CallKind::Launch: return launchPackage(serial, kPackage);
    }
    return {};
}

// Rewrites the stand-in's script from the world, the faults still to come first. A fault
// whose call has happened since is gone.
void StormRun::worldChanged()
{
    if (m_schedule.simulator)
        return;
    Blocking blocking(m_pulse);
    const QJsonArray world = worldRules();
    const QList<QStringList> calls = m_fixture->allCalls();
    QJsonArray rules;
    QList<PendingFault> pending;
    for (const PendingFault &fault : std::as_const(m_faults)) {
        const int made = int(calls.count(fault.arguments));
        if (made > fault.atCall)
            continue;
        pending.append(fault);
        // The stand-in answers the n-th call with these arguments from "then"[n - 2]: the
        // fault goes to the next one, the world's answer to every other.
        const QJsonObject normal = normalAnswer(fault.arguments, world);
        QJsonObject rule;
        QJsonArray later;
        if (fault.atCall == 0) {
            rule = fault.answer;
        } else {
            rule = normal;
            for (int i = 0; i < fault.atCall - 1; ++i)
                later.append(normal);
            later.append(fault.answer);
        }
        later.append(normal);
        rule.insert("args", QJsonArray::fromStringList(fault.arguments));
        rule.insert("then", later);
        rules.append(rule);
    }
    m_faults = pending;
    for (const QJsonValue &rule : world)
        rules.append(rule);
    // As the fixture's setRules writes it, but replaced in one step: a stand-in started while
    // the script is rewritten must read the old one or the new one, never a cut one (it would
    // answer nothing, and an empty services list is a list).
    rules.append(QJsonObject{{"args", QJsonArray::fromStringList(AdbCommands::trackDevices())},
                             {"stdout", "0000"},
                             {"holdMs", 600000}});
    QSaveFile script(m_fixture->filePath(QStringLiteral("adb-script.json")));
    if (!script.open(QIODevice::WriteOnly)
        || script.write(QJsonDocument(QJsonObject{{"rules", rules}}).toJson()) <= 0 || !script.commit())
        violation(QStringLiteral("the stand-in's script could not be written"));
}

// The simulator's own word on its units, for a report.
QString StormRun::simulatorUnits() const
{
    QString text;
#ifdef STORM_WITH_SIMULATOR
    if (m_sim) {
        for (const QString &serial : kSerials) {
            const QJsonObject unit = m_sim->unitRecord(serial);
            (void)0;
            text += QStringLiteral("; simulator: %1 %2 %3").arg(serial, unit.value("present").toBool() ? "present" : "absent",
                                                             unit.value("state").toString());
        }
        if (qEnvironmentVariableIsSet("STORM_SHOW_CALLS")) {
            const QJsonArray requests = m_sim->record().value("requests").toArray();
            for (qsizetype i = std::max<qsizetype>(0, requests.size() - 40); i < requests.size(); ++i)
                text += QStringLiteral("\n      ") + QString::fromUtf8(QJsonDocument(requests.at(i).toObject()).toJson(QJsonDocument::Compact));
        }
    }
#endif
    return text;
}

QString StormRun::expectedServicesList(int unit) const
{
    const QString read = m_units.at(unit).services.isEmpty() ? QStringLiteral("null") : m_units.at(unit).services;
    return composeServicesList(read, kService).value_or(QString());
}

QList<QStringList> StormRun::catalogue() const
{
    using namespace AdbCommands;
    QList<QStringList> calls{startServer(), listDevices(), trackDevices(), killServer()};
    const QString apk = m_fixture->filePath(QStringLiteral("PelmarVazodudaz.apk"));
    for (int i = 0; i < kSerials.size(); ++i) {
        const QString &serial = kSerials.at(i);
        for (const char *key : {"ro.product.manufacturer", "ro.product.model", "ro.build.version.release",
                                "ro.build.version.sdk", "ro.build.display.id"})
            calls.append(deviceShell(serial, getPropertyWords(QString::fromLatin1(key))));
        calls.append(deviceShell(serial, windowSizeWords()));
        calls.append(deviceShell(serial, windowDensityWords()));
        calls.append(deviceShell(serial, packagePathWords(kPackage)));
        calls.append(deviceShell(serial, secureSettingGetWords(kEnabledServicesSetting)));
        calls.append(deviceShell(serial, secureSettingGetWords(kAccessibilitySwitchSetting)));
        calls.append(installPackage(serial, apk));
        calls.append(secureSettingPut(serial, kEnabledServicesSetting, expectedServicesList(i)));
        calls.append(secureSettingPut(serial, kAccessibilitySwitchSetting, QStringLiteral("1")));
        calls.append(launchPackage(serial, kPackage));
    }
    return calls;
}

void StormRun::checkAlways(const QString &after)
{
    Blocking blocking(m_pulse);
    const QList<QStringList> catalogued = catalogue();

    // One installation at a time.
    if (m_watcher->maxConcurrentInstalls() > 1 && m_violations.filter(QStringLiteral("install tools ran at once")).isEmpty())
        violation(QStringLiteral("%1 install tools ran at once (seen by %2)")
                      .arg(m_watcher->maxConcurrentInstalls()).arg(after));
    if (!m_schedule.simulator) {
        const QList<QStringList> calls = m_fixture->allCalls();
        qsizetype installs = 0;
        for (const QStringList &call : calls) {
            if (call.size() >= 3 && call.at(2) == QStringLiteral("install"))
                ++installs;
            if (!catalogued.contains(call))
                violation(QStringLiteral("a call outside the catalogue: adb %1").arg(call.join(' ')));
        }
        if (installs - m_reports->count() > 1)
            violation(QStringLiteral("%1 installations started, %2 reported: two ran at once (after %3)")
                          .arg(installs).arg(m_reports->count()).arg(after));
        // What is written to a unit's list is what it held plus our service.
        for (const QStringList &call : calls) {
            const QStringList putPrefix = AdbCommands::secureSettingPut(call.value(1), AdbCommands::kEnabledServicesSetting, QString()).mid(0, 7);
            if (call.size() >= 7 && call.mid(0, 7) == putPrefix) {
                const int unit = int(kSerials.indexOf(call.value(1)));
                if (unit < 0 || call != AdbCommands::secureSettingPut(call.value(1), AdbCommands::kEnabledServicesSetting, expectedServicesList(unit)))
                    violation(QStringLiteral("a services list written that is not the read list plus ours: adb %1").arg(call.join(' ')));
            }
        }
    } else {
#ifdef STORM_WITH_SIMULATOR
        for (int i = 0; i < kSerials.size(); ++i) {
            const QString now = m_sim->secureSetting(kSerials.at(i), AdbCommands::kEnabledServicesSetting);
            const QString before = m_schedule.units.at(i).services;
            if (now != before && now != expectedServicesList(i))
                violation(QStringLiteral("%1's enabled services became \"%2\" (was \"%3\") after %4")
                              .arg(kSerials.at(i), now, before, after));
        }
#endif
    }
    for (const QStringList &call : m_watcher->seen()) {
        if (!catalogued.contains(call))
            violation(QStringLiteral("a tool ran outside the catalogue: adb %1").arg(call.join(' ')));
    }
    // The state's own word on what runs.
    if (m_delegate) {
        if (const std::optional<QString> serial = AppDelegateProbe(*m_delegate).operations().installingSerial()) {
            if (!kSerials.contains(*serial))
                violation(QStringLiteral("an installation runs on an unknown unit %1").arg(*serial));
        }
    }
    if (m_pulse.longest() > kMainThreadGapBoundMs)
        violation(QStringLiteral("the main thread stood still for %1 ms (during: %2)")
                      .arg(m_pulse.longest()).arg(m_pulse.longestAt()));
}

bool StormRun::waitForQuiet(int timeoutMs)
{
    AppDelegateProbe probe(*m_delegate);
    return QTest::qWaitFor([&] {
        return !probe.isBusy() && probe.operations().scansInFlight().isEmpty();
    }, timeoutMs);
}

void StormRun::checkQuiet(const QString &after, bool final)
{
    Blocking blocking(m_pulse);
    AppDelegateProbe probe(*m_delegate);
    const WindowState &state = probe.state();
    const WindowView view = viewOf(state);
    MainWindow *window = probe.window();
    const WindowView &drawn = window->drawn();
    const auto differs = [&](const QString &what) {
        violation(QStringLiteral("once quiet after %1, %2").arg(after, what));
    };
    if (!(drawn == view))
        differs(QStringLiteral("the window drawn is not viewOf(state)"));
    if (probe.popupItems() != drawn.popupItems)
        differs(QStringLiteral("the pop-up holds %1, the view %2").arg(probe.popupItems().join('|'), drawn.popupItems.join('|')));
    if (probe.devicePopup()->currentIndex() != drawn.popupIndex)
        differs(QStringLiteral("the pop-up shows entry %1, the view %2").arg(probe.devicePopup()->currentIndex()).arg(drawn.popupIndex));
    if (probe.devicePopup()->isEnabled() != drawn.popupEnabled)
        differs(QStringLiteral("the pop-up's enabled state is not the view's"));
    if (probe.statusBadge()->text() != drawn.badge)
        differs(QStringLiteral("the badge says \"%1\", the view \"%2\"").arg(probe.statusBadge()->text(), drawn.badge));
    if (probe.installButton()->text() != drawn.installTitle || probe.installButton()->isEnabled() != drawn.installEnabled)
        differs(QStringLiteral("the install button is not the view's"));
    if (probe.logView()->toPlainText() != drawn.log)
        differs(QStringLiteral("the log is not the view's"));
    if (probe.progress()->isHidden() == drawn.barRunning)
        differs(QStringLiteral("the bar is not the view's"));
    if (drawn.barRunning || !drawn.popupEnabled)
        differs(QStringLiteral("quiet, yet the window looks busy"));
    // No report on another unit's card.
    if (drawn.badge == kDoneBadge || drawn.badge == kActivationIncompleteBadge) {
        const bool own = state.report && state.selected >= 0 && state.selected < state.devices.size()
                         && state.devices.at(state.selected).serial == state.report->serial;
        if (!own)
            differs(QStringLiteral("the badge \"%1\" sits on a card that is not its report's unit").arg(drawn.badge));
    }
    if (final) {
        QStringList shown;
        for (const DeviceInfo &device : state.devices)
            shown.append(device.serial);
        if (shown != readySerials())
            differs(QStringLiteral("the window shows units %1, the world has %2 ready (badge \"%3\", log \"%4\")")
                        .arg(shown.join(','), readySerials().join(','), drawn.badge, drawn.log)
                    + simulatorUnits());
    }
}

void StormRun::close()
{
    m_pulse.setWhere(QStringLiteral("closing"));
    const QString folder = m_fixture->resourceDirectory();
    const qint64 elapsed = m_fixture->closeWindowAndEnd(m_delegate);
    if (elapsed < 0)
        violation(QStringLiteral("closing the window did not end the program"));
    else if (elapsed > kCloseBoundMs)
        violation(QStringLiteral("closing took %1 ms").arg(elapsed));
    Blocking blocking(m_pulse);
    // A killed tool is reaped by the thread that waited for it: give that a moment.
    QStringList left;
    (void)QTest::qWaitFor([&] { left = processesStartedFrom(folder); return left.isEmpty(); }, 500);
    if (!left.isEmpty())
        violation(QStringLiteral("tools left after closing: ") + left.join(QStringLiteral("; ")));
    checkAlways(QStringLiteral("closing"));
    m_reports.reset();
    m_watcher.reset();
    // The delegate's own threads carry its pool's name.
    QStringList workers;
    (void)QTest::qWaitFor([&] {
        workers = threadNames().filter(kWorkerThreadName);
        return workers.isEmpty();
    }, 500);
    if (!workers.isEmpty())
        violation(QStringLiteral("%1 worker threads left after closing").arg(workers.size()));

#ifdef STORM_WITH_SIMULATOR
    m_sim.reset();
#endif
    // With a rule broken, the stand-in's calls help to read what happened.
    if (!m_violations.isEmpty() && !m_schedule.simulator && qEnvironmentVariableIsSet("STORM_SHOW_CALLS")) {
        for (const QStringList &call : m_fixture->allCalls())
            std::fprintf(stderr, "    adb %s\n", qPrintable(call.join(' ')));
        std::fprintf(stderr, "    script: %s\n", qPrintable(QString::fromUtf8([&] {
            QFile script(m_fixture->filePath(QStringLiteral("adb-script.json")));
            return script.open(QIODevice::ReadOnly) ? script.readAll() : QByteArray();
        }())));
    }
    m_fixture.reset();
}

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
        const quint32 count = replay ? 1 : environmentNumber("STORM_SCHEDULES", 24);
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
            std::fprintf(stderr, "storm: seed %u (%s, %lld events) played in %lld ms%s\n", seed,
                         simulator ? "simulator" : "stand-in", qlonglong(schedule.events.size()),
                         qlonglong(timer.elapsed()), violations.isEmpty() ? "" : ": VIOLATED");
            if (violations.isEmpty())
                continue;
            ++violated;
            std::fprintf(stderr, "storm: seed %u broke:\n", seed);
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
