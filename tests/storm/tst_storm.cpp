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
#include "bridge/AdbCommands.h"
#include "support/AppDelegateProbe.h"
#include "support/InstallerFixture.h"
#include "support/RunningProcesses.h"
#include "ui/MainWindow.h"
#include "view/WindowTexts.h"

#ifdef STORM_WITH_SIMULATOR
#include "e2e/SimulatedHeadUnits.h"

#include <QTcpServer>
#include <QTcpSocket>
#endif

#include <QDir>
#include <QImage>
#include <QEventLoop>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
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
// How long a schedule waits for quiet (not busy, no scan in flight); not quiet by then is a
// broken rule. A held installation keeps the window busy: the bound counts from its end.
constexpr int kQuietWaitMs = 8000;
constexpr int kFinalQuietWaitMs = 30000;
// Once quiet, how long the window may take to come to what the owner should see: a change of
// the listing is followed after a short wait for passing states, and its scan takes a moment.
constexpr int kSettleMs = 6000;

const QString kService = QStringLiteral("ru.pelmar.vazodudaz/ru.pelmar.vazodudaz.GeneralTranslationService");
const QString kPackage = QStringLiteral("ru.pelmar.vazodudaz");
const QStringList kSerials{QStringLiteral("HU1"), QStringLiteral("HU2"), QStringLiteral("HU3")};
// The name the delegate's pool gives its threads (WorkerThreads).
const QString kWorkerThreadName = QStringLiteral("pelmar-workers");
// What every unit of the storm answers about itself (the stand-in's FakeDevice and the
// simulator's head unit are configured alike), and so the rows that show it.
const QString kUnitName = QStringLiteral("LI_AUTO HU_SS2MAX");
const QString kUnitAndroidRow = QStringLiteral("Android 11  ·  API 30");
const QString kUnitBuildRow = QStringLiteral("LI-OS 5.2.1");
const QString kUnitScreenRow = QStringLiteral("1920x720  ·  160 dpi");
const QString kInstalledPath = QStringLiteral("package:/data/app/ru.pelmar.vazodudaz-1/base.apk\n");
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
                    std::lock_guard lock(m_mutex);
                    if (argv.size() >= 3 && argv.at(2) == QStringLiteral("install"))
                        ++installs;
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

// ---- the window as its owner sees it -----------------------------------------------------------

// The colours a person tells apart in the window, as its design gives them.
struct Paint
{
    const char *name;
    QRgb rgb;
};
const Paint kPaints[] = {
    {"blue", qRgb(0x0A, 0x6E, 0xFF)},  // the badge, the install button
    {"green", qRgb(0x14, 0xAD, 0x61)}, // a verified installation, all steps done
    {"white", qRgb(0xFF, 0xFF, 0xFF)}, // a done or current step on the sidebar
    {"grey", qRgb(0x9E, 0x9E, 0x9E)},  // a step still to come
    {"dark", qRgb(0x21, 0x21, 0x21)},  // an information value
};

int distance(QRgb a, QRgb b)
{
    const int r = qRed(a) - qRed(b), g = qGreen(a) - qGreen(b), bl = qBlue(a) - qBlue(b);
    return r * r + g * g + bl * bl;
}

// The design colour nearest to a pixel; the pixel itself when none is near.
QString paintName(QRgb rgb)
{
    const Paint *nearest = nullptr;
    for (const Paint &paint : kPaints) {
        if (!nearest || distance(rgb, paint.rgb) < distance(rgb, nearest->rgb))
            nearest = &paint;
    }
    if (distance(rgb, nearest->rgb) > 40 * 40)
        return QColor(rgb).name();
    return QString::fromLatin1(nearest->name);
}

// A widget's rectangle in the grabbed image of the window.
QRect rectIn(const QImage &image, const QWidget *window, const QWidget *widget)
{
    const qreal ratio = image.devicePixelRatio();
    const QRect rect(widget->mapTo(window, QPoint(0, 0)), widget->size());
    return QRect(int(rect.x() * ratio), int(rect.y() * ratio), int(rect.width() * ratio),
                 int(rect.height() * ratio)).intersected(image.rect());
}

// The colour that covers most of a rectangle: a button's fill, a label's background.
QRgb commonest(const QImage &image, const QRect &rect)
{
    QHash<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return best;
}

// The colour of a label's text: of its pixels, the one farthest from its background (the
// middle of a stroke, where the edges' smoothing does not reach). None when it shows no text.
QString inkOf(const QImage &image, const QRect &rect)
{
    const QRgb background = commonest(image, rect);
    QRgb ink = background;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb pixel = image.pixel(x, y) | 0xFF000000u;
            if (distance(pixel, background) > distance(ink, background))
                ink = pixel;
        }
    return ink == background ? QStringLiteral("none") : paintName(ink);
}

// Every field of the window that a person sees and that changes.
struct Seen
{
    QStringList popupItems;
    int popupIndex = -1;
    bool popupEnabled = true;
    QString badge;
    QString badgeColour;
    QStringList rows; // model, Android / API, build, screen, translation
    QString translationColour;
    QStringList steps;
    QStringList stepColours;
    QString installTitle;
    QString installColour;
    bool installEnabled = false;
    QString log;
    bool logIsPrefix = false; // expected only: the log begins with this text
    bool barShown = false;
};

Seen readWindow(AppDelegateProbe &probe)
{
    Seen seen;
    MainWindow *window = probe.window();
    const QImage image = window->grab().toImage();
    seen.popupItems = probe.popupItems();
    seen.popupIndex = probe.devicePopup()->currentIndex();
    seen.popupEnabled = probe.devicePopup()->isEnabled();
    seen.badge = probe.statusBadge()->text();
    seen.badgeColour = inkOf(image, rectIn(image, window, probe.statusBadge()));
    for (const char *key : {"model", "android", "build", "screen", "installed"})
        seen.rows.append(probe.infoLabels().value(QString::fromLatin1(key))->text());
    QLabel *translation = probe.infoLabels().value(QStringLiteral("installed"));
    seen.translationColour = inkOf(image, rectIn(image, window, translation));
    for (QLabel *step : probe.stepLabels()) {
        seen.steps.append(step->text());
        seen.stepColours.append(inkOf(image, rectIn(image, window, step)));
    }
    QPushButton *install = probe.installButton();
    seen.installTitle = install->text();
    seen.installColour = paintName(commonest(image, rectIn(image, window, install)));
    seen.installEnabled = install->isEnabled();
    seen.log = probe.logView()->toPlainText();
    seen.barShown = probe.progress()->isVisible();
    return seen;
}

// What differs between the window seen and the one expected, field by field.
QStringList differences(const Seen &seen, const Seen &expected)
{
    QStringList out;
    const auto field = [&](const char *name, const QString &was, const QString &should) {
        if (was != should)
            out.append(QStringLiteral("%1 \"%2\", expected \"%3\"").arg(QString::fromLatin1(name), was, should));
    };
    field("pop-up", seen.popupItems.join(QStringLiteral(" | ")), expected.popupItems.join(QStringLiteral(" | ")));
    field("pop-up entry", seen.popupItems.value(seen.popupIndex), expected.popupItems.value(expected.popupIndex));
    field("pop-up enabled", QString::number(seen.popupEnabled), QString::number(expected.popupEnabled));
    field("badge", seen.badge, expected.badge);
    field("badge colour", seen.badgeColour, expected.badgeColour);
    field("rows", seen.rows.join(QStringLiteral(" | ")), expected.rows.join(QStringLiteral(" | ")));
    field("Перевод colour", seen.translationColour, expected.translationColour);
    field("steps", seen.steps.join(QStringLiteral(" | ")), expected.steps.join(QStringLiteral(" | ")));
    field("step colours", seen.stepColours.join(QLatin1Char(',')), expected.stepColours.join(QLatin1Char(',')));
    field("install title", seen.installTitle, expected.installTitle);
    field("install colour", seen.installColour, expected.installColour);
    field("install enabled", QString::number(seen.installEnabled), QString::number(expected.installEnabled));
    if (expected.logIsPrefix ? !seen.log.startsWith(expected.log) : seen.log != expected.log)
        out.append(QStringLiteral("log \"%1\", expected %2\"%3\"")
                       .arg(seen.log.left(120), expected.logIsPrefix ? QStringLiteral("to begin with ") : QString(),
                            expected.log));
    field("bar shown", QString::number(seen.barShown), QString::number(expected.barShown));
    return out;
}

// The three steps of the sidebar as the window paints them: the first `done` ones with a
// check mark, the rest numbered; all three done are green, a done or the current one white,
// the others grey.
void expectSteps(Seen &view, int done, int current)
{
    const QStringList titles{kStepFindScreen, kStepCheckSystem, kStepInstall};
    view.steps.clear();
    view.stepColours.clear();
    for (int i = 0; i < 3; ++i) {
        view.steps.append((i < done ? kStepDone : QString::number(i + 1)) + QStringLiteral("   ") + titles.at(i));
        view.stepColours.append(done == 3 ? QStringLiteral("green")
                                : (i < done || i == current) ? QStringLiteral("white")
                                                             : QStringLiteral("grey"));
    }
}

// The services a unit's list enables, empty entries left out; "null" is no list.
QStringList enabledEntries(const QString &list)
{
    const QString text = list.trimmed();
    if (text.isEmpty() || text == QStringLiteral("null"))
        return {};
    return text.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

// A word as a POSIX shell reads it (single quotes, backslashes outside them).
QString shellWord(const QString &quoted)
{
    QString word;
    bool inQuotes = false;
    for (qsizetype i = 0; i < quoted.size(); ++i) {
        const QChar c = quoted.at(i);
        if (inQuotes) {
            if (c == u'\'')
                inQuotes = false;
            else
                word.append(c);
        } else if (c == u'\'') {
            inQuotes = true;
        } else if (c == u'\\' && i + 1 < quoted.size()) {
            word.append(quoted.at(++i));
        } else {
            word.append(c);
        }
    }
    return word;
}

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
    KillServer,     // another program stops the adb server (simulator and real server)
    Fault,          // the stand-in only: the next call of a kind misbehaves
    VanishInstalling,
    Quiet,          // wait until quiet and check the window
    PickThenPlug,   // the owner picks an entry, and a unit is plugged in right after
    PlugUnderQuestion, // install pressed; while the confirmation is open a unit is plugged in
    Reboot,         // a unit reboots (offline a moment) and comes back with accessibility off
    ServerRestart,  // another program stops the adb server and starts it again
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
    case Kind::PickThenPlug: text = QStringLiteral("pick pop-up entry %1, then plug %2").arg(event.answer).arg(unit); break;
    case Kind::PlugUnderQuestion:
        text = QStringLiteral("press install, plug %1 under the confirmation, answer Продолжить").arg(unit);
        break;
    case Kind::Reboot: text = QStringLiteral("%1 reboots and comes back with accessibility off").arg(unit); break;
    case Kind::ServerRestart: text = QStringLiteral("another program stops and restarts the adb server"); break;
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
    bool calm = false; // no call misbehaves: every quiet is checked in full
    // The real adb and its own server on a free port, no unit: who started the server decides
    // whether it is there after closing. Another program may have started it before.
    bool realServer = false;
    bool otherServerFirst = false;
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
#endif
    if (schedule.realServer) {
        // No unit reaches the real server: what moves is the server itself.
        schedule.calm = false;
        schedule.otherServerFirst = pickMore(0, 1) == 0;
        for (UnitSetup &unit : schedule.units)
            unit.plugged = false;
        for (Event &event : schedule.events) {
            switch (event.kind) {
            case Kind::Plug: case Kind::Unplug: case Kind::Authorize: case Kind::Revoke:
            case Kind::Fault: case Kind::VanishInstalling: case Kind::Reboot:
            case Kind::PickThenPlug: case Kind::PlugUnderQuestion:
                event.kind = pickMore(0, 1) == 0 ? Kind::KillServer : Kind::ServerRestart;
                break;
            default:
                break;
            }
        }
    }
    return schedule;
}

// ---- one schedule played ----------------------------------------------------------------------

// How an installation ended, as the owner reads it.
enum class Outcome { Verified, ActivationFailed, InstallFailed };

// What the owner should see, kept from the world and the owner's own acts. Where the storm
// cannot know which of several things happened (a unit gone and back between two looks, a
// misbehaving call), it keeps each possibility, and the window must show one of them.
struct OwnerModel
{
    // The unit the owner is acting on: picked, asked about, or the first entry when nothing
    // was selected. It moves only by the owner's pick, or when it is no longer listed.
    std::optional<QString> selected;
    // The selected unit was not ready at some moment since the last look: a scan may have
    // selected another.
    bool selectionMayHaveMoved = false;
    // The units a scan may have selected since, each by the rule at the moment the listing
    // changed: the unit under installation, else the report's unit, else the first entry.
    QStringList newSelections;
    struct Report
    {
        QString serial;
        QList<Outcome> outcomes;
    };
    // The last installation's report while it lasts: until the owner acts (refresh, another
    // unit picked, another installation) or a scan started after it reads its unit otherwise
    // than it says.
    std::optional<Report> report;
    bool reportMayHaveEnded = false;
    // The unit that the confirmation asked about and that the owner answered "Продолжить" for.
    std::optional<QString> installing;
    bool installingDisturbed = false; // the world moved under the installation
    QStringList installsBefore;       // install tools started before it
    // Per unit, what its last reading may have shown in the "Перевод" row; empty: the world.
    QMap<QString, QStringList> translationRead;
    // A call made to misbehave since the start: what scans read is no longer known, and the
    // quiet checks before the final one only check that quiet comes.
    bool disturbed = false;
    // A listing or a server call made to misbehave, or the server stopped: a scan may have
    // seen no unit, and the selection may have moved to any unit.
    bool listingDisturbed = false;
};

class StormRun
{
public:
    StormRun(const Schedule &schedule) : m_schedule(schedule), m_units(schedule.units) {}

    // Plays the schedule; answers the rules it broke.
    QStringList play();
    // How many times the window was compared in full with the owner's model.
    int fullChecks() const { return m_fullChecks; }

private:
    bool setUp();
    void playEvent(const Event &event);
    void checkAlways(const QString &after);
    bool waitForQuiet(int timeoutMs);
    void checkQuiet(const QString &after, bool final);
    void close();
    int answerAlert(const AlertRequest &request);
    void pressInstall(bool slipped, int answer);
    void followInstallation();

    // The world, as the stand-in's script and files or the simulator's commands make it.
    void worldChanged();
    QJsonArray worldRules() const;
    QJsonObject normalAnswer(const QStringList &arguments, const QJsonArray &rules) const;
    QStringList callArguments(CallKind call, const QString &serial) const;
    bool worldCommand(Kind kind, int unit);
    void reboot(int unit);
    void restartServer();
    QStringList readySerials() const;
    QStringList listedSerials() const;
    bool anyUnauthorized() const;
    QString unitFile(const QString &serial, const char *what) const;
    QString readUnitFile(const QString &serial, const char *what) const;
    void writeUnitFile(const QString &serial, const char *what, const QString &text) const;
    void writeTrackFile() const;
    // What the unit holds now: its enabled services, the accessibility switch, our package.
    QString servicesOf(const QString &serial) const;
    QString switchOf(const QString &serial) const;
    bool installedOn(const QString &serial) const;
    bool activeOn(const QString &serial) const;
    QString translationOf(const QString &serial) const;

    // The owner's model, moved by what the owner and the world did.
    void listingMoved(const QString &serial, bool wasReady);
    void scanDue();
    Seen expectedView(const std::optional<QString> &selected, bool reportShown, Outcome outcome,
                      const QString &translation) const;

    QList<QStringList> catalogue() const;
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
    bool m_serverDown = false; // stand-in: another program stopped the server
    QSet<QString> m_offline;   // units rebooting

    OwnerModel m_model;
    std::optional<int> m_nextAnswer;        // the owner's answer to the next question
    std::optional<int> m_plugUnderQuestion; // a unit to plug in while the question is open
    // After a quiet check that found the window as expected, until the next event: whether
    // the install button closes the program.
    std::optional<bool> m_buttonCloses;
    int m_fullChecks = 0;
    // The real server's schedules: its port, and who started the server that runs there now.
    enum class ServerOwner { None, Installer, Other };
    ServerOwner m_serverOwner = ServerOwner::None;
    quint16 m_port = 0;
    std::optional<QByteArray> m_savedSocket;
    std::optional<QByteArray> m_savedPort;
    bool serverListening() const;
    QString ownAdb(const QString &verb);
    void restoreEnvironment();
    bool m_lastLook = false;
    bool m_healed = false;
};

QStringList StormRun::play()
{
    if (!setUp())
        return m_violations;
    for (const Event &event : m_schedule.events) {
        m_played.append(describe(event));
        m_pulse.setWhere(describe(event));
        if (event.kind != Kind::Quiet && event.kind != Kind::Install && event.kind != Kind::SlippedInstall)
            m_buttonCloses.reset();
        playEvent(event);
        QTest::qWait(event.pauseMs);
        followInstallation();
        checkAlways(describe(event));
        if (m_closedByButton) {
            std::fprintf(stderr, "storm: seed %u: the install button closed the program at event %lld\n",
                         m_schedule.seed, qlonglong(m_played.size()));
            close();
            return m_violations;
        }
    }
    // Everything healed: the window must come to rest on what the world holds and the owner
    // did. Then the owner looks once more, and presses "Обновить".
    m_pulse.setWhere(QStringLiteral("final refresh"));
    m_faults.clear();
    m_offline.clear();
    m_serverDown = false;
    worldChanged();
    for (const QString &hold : std::as_const(m_hangs))
        m_fixture->release(hold);
    m_healed = true;
    {
        AppDelegateProbe probe(*m_delegate);
        // Waits out an installation first: a refresh does not end it.
        if (!QTest::qWaitFor([&] { return !probe.operations().installationRuns(); }, kFinalQuietWaitMs))
            violation(QStringLiteral("an installation still runs %1 ms after every fault was healed").arg(kFinalQuietWaitMs));
        followInstallation();
        if (!m_model.disturbed)
            checkQuiet(QStringLiteral("the last event"), false);
        if (m_closedByButton) {
            m_played.append(QStringLiteral("(the button closed the program)"));
            close();
            return m_violations;
        }
        m_model.report.reset();
        m_model.reportMayHaveEnded = false;
        scanDue();
        m_model.translationRead.clear();
        probe.window()->refreshButton()->click();
    }
    checkQuiet(QStringLiteral("the final refresh"), true);
    checkAlways(QStringLiteral("the final refresh"));
    close();
    return m_violations;
}

bool StormRun::setUp()
{
    m_threadsBefore = threadNames();
    if (m_schedule.realServer) {
        m_fixture = std::make_unique<InstallerFixture>(InstallerFixture::Tool::Real);
#ifdef STORM_WITH_SIMULATOR
        {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            m_port = probe.serverPort();
        }
#endif
        if (qEnvironmentVariableIsSet("ADB_SERVER_SOCKET"))
            m_savedSocket = qgetenv("ADB_SERVER_SOCKET");
        if (qEnvironmentVariableIsSet("ANDROID_ADB_SERVER_PORT"))
            m_savedPort = qgetenv("ANDROID_ADB_SERVER_PORT");
        qunsetenv("ADB_SERVER_SOCKET");
        qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(m_port));
        if (m_schedule.otherServerFirst) {
            if (!ownAdb(QStringLiteral("start-server")).contains(QStringLiteral("daemon started successfully")))
                violation(QStringLiteral("another program's server did not start on port %1").arg(m_port));
            m_serverOwner = ServerOwner::Other;
        }
    } else if (m_schedule.simulator) {
#ifdef STORM_WITH_SIMULATOR
        m_fixture = std::make_unique<InstallerFixture>(InstallerFixture::Tool::Real);
        // The real adb answers behind the stand-in, which lets the faults through first.
        if (!QFile::rename(m_fixture->filePath(QStringLiteral("adb")), m_fixture->filePath(QStringLiteral("adb.real")))
            || !QFile::copy(QStringLiteral(FAKE_ADB_PATH), m_fixture->filePath(QStringLiteral("adb")))) {
            violation(QStringLiteral("the stand-in could not be put before the real adb"));
            return false;
        }
        worldChanged();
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
        // The stand-in's world has no server socket: the installer's look at where a server
        // would answer must find nothing, whatever runs on this machine's default port.
        qputenv("ADB_SERVER_SOCKET", "tcp:127.0.0.1:1");
        for (int i = 0; i < kSerials.size(); ++i) {
            const QString &serial = kSerials.at(i);
            writeUnitFile(serial, "services",
                          (m_units.at(i).services.isEmpty() ? QStringLiteral("null") : m_units.at(i).services)
                              + QLatin1Char('\n'));
            writeUnitFile(serial, "switch", QStringLiteral("0\n"));
            writeUnitFile(serial, "package", QString());
        }
        worldChanged();
    }
    m_watcher = std::make_unique<ToolWatcher>(m_fixture->resourceDirectory());
    m_delegate = m_fixture->makeDelegate();
    m_delegate->setAlertPresenter([this](const AlertRequest &request) { return answerAlert(request); });
    m_reports = std::make_unique<QSignalSpy>(m_delegate.get(), &AppDelegate::installationReported);
    // How an installation ended is read from the unit as it reports, before the world moves on.
    QObject::connect(m_delegate.get(), &AppDelegate::installationReported, m_delegate.get(),
                     [this] { followInstallation(); }, Qt::DirectConnection);
    m_pulse.restart();
    m_pulse.setWhere(QStringLiteral("launch"));
    scanDue();
    m_delegate->applicationDidFinishLaunching();
    if (!InstallerFixture::waitUntilIdle(*m_delegate, 30000))
        violation(QStringLiteral("the first scan did not end"));
    if (m_schedule.realServer && m_serverOwner == ServerOwner::None && serverListening())
        m_serverOwner = ServerOwner::Installer;
    return true;
}

// Whether an adb server answers on the real server's port.
bool StormRun::serverListening() const
{
#ifdef STORM_WITH_SIMULATOR
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_port);
    return socket.waitForConnected(1000);
#else
    return false;
#endif
}

// Another program's adb client on the same server: the storm's own call; its standard error.
QString StormRun::ownAdb(const QString &verb)
{
    Blocking blocking(m_pulse);
    QProcess tool;
    tool.setStandardInputFile(QProcess::nullDevice());
    tool.start(QStringLiteral(BUILD_RESOURCE_DIR "/adb"), {verb});
    if (!tool.waitForFinished(10000))
        tool.kill();
    tool.waitForFinished(-1);
    return QString::fromLocal8Bit(tool.readAllStandardError());
}

void StormRun::restoreEnvironment()
{
    if (!m_schedule.realServer)
        return;
    if (m_savedSocket)
        qputenv("ADB_SERVER_SOCKET", *m_savedSocket);
    if (m_savedPort)
        qputenv("ANDROID_ADB_SERVER_PORT", *m_savedPort);
    else
        qunsetenv("ANDROID_ADB_SERVER_PORT");
}

// The serial that a pop-up entry names: its last word, after the " · " separator.
QString serialOfEntry(const QString &entry)
{
    const qsizetype at = entry.lastIndexOf(QStringLiteral("  ·  "));
    return at < 0 ? QString() : entry.mid(at + 5);
}

void StormRun::pressInstall(bool slipped, int answer)
{
    AppDelegateProbe probe(*m_delegate);
    MainWindow *window = probe.window();
    const bool enabled = window->installButton()->isEnabled();
    // The owner presses "Готово" only at the end of a schedule (the last look): pressed, it
    // ends the program, and with it the schedule.
    if (window->installButton()->text() == kDoneButton && !m_lastLook)
        return;
    const qsizetype alertsBefore = m_fixture->alerts.size();
    m_nextAnswer = answer;
    if (slipped)
        emit window->installButtonClicked();
    else
        window->installButton()->click();
    // Pressed when it closes the program, the delegate begins to end it.
    const bool ended = probe.quitting();
    m_nextAnswer.reset();
    const bool asked = m_fixture->alerts.size() > alertsBefore;
    if (ended)
        m_closedByButton = true;
    if (!(enabled || slipped))
        return;
    if (m_buttonCloses && *m_buttonCloses && !ended)
        violation(QStringLiteral("after a verified installation the install button did not close the program"));
    if (m_buttonCloses && !*m_buttonCloses && ended)
        violation(QStringLiteral("the install button closed the program, though no verified installation was on the card"));
    if (m_buttonCloses && !*m_buttonCloses && !asked && !slipped)
        violation(QStringLiteral("the install button was pressed and asked nothing"));
}

int StormRun::answerAlert(const AlertRequest &request)
{
    m_fixture->alerts.append(request);
    if (request.warning || !m_nextAnswer)
        return -1;
    const int answer = *m_nextAnswer;
    m_nextAnswer.reset();
    AppDelegateProbe probe(*m_delegate);
    // The unit the question is about: the one it names, else the one the card shows.
    QString named;
    for (const QString &serial : kSerials) {
        if ((request.message + QLatin1Char('\n') + request.informativeText).contains(serial))
            named = serial;
    }
    const QString shown = serialOfEntry(probe.devicePopup()->currentText());
    if (named.isEmpty())
        violation(QStringLiteral("the confirmation does not name the unit it is about (\"%1\" / \"%2\")")
                      .arg(request.message, request.informativeText));
    if (!m_model.disturbed && !m_model.selectionMayHaveMoved && m_model.selected && !named.isEmpty()
        && named != *m_model.selected)
        violation(QStringLiteral("the confirmation names %1, the owner's unit is %2").arg(named, *m_model.selected));
    const QString asked = named.isEmpty() ? shown : named;

    if (m_plugUnderQuestion) {
        const int unit = *m_plugUnderQuestion;
        m_plugUnderQuestion.reset();
        if (worldCommand(Kind::Plug, unit)) {
            // The follower finds it while the question is open; the card keeps the unit asked about.
            Blocking blocking(m_pulse);
            (void)QTest::qWaitFor([&] {
                return probe.popupItems().join(QLatin1Char('|')).contains(kSerials.at(unit))
                       && !probe.isBusy() && probe.operations().scansInFlight().isEmpty();
            }, kSettleMs);
            // A listing made to misbehave may have emptied the pop-up: then it proves nothing.
            if (!m_model.listingDisturbed && serialOfEntry(probe.devicePopup()->currentText()) != asked)
                violation(QStringLiteral("with the confirmation about %1 open, the card changed to \"%2\"")
                              .arg(asked, probe.devicePopup()->currentText()));
        }
    }
    if (answer == 0 && !probe.operations().installationRuns() && kSerials.contains(asked)) {
        // Another installation ends the report of the last one.
        m_model.report.reset();
        m_model.reportMayHaveEnded = false;
        m_model.installing = asked;
        m_model.installingDisturbed = m_model.disturbed;
        m_model.installsBefore.clear();
        for (const QStringList &call : m_fixture->allCalls())
            if (call.size() >= 3 && call.at(2) == QStringLiteral("install"))
                m_model.installsBefore.append(call.at(1));
        m_model.selected = asked;
        m_model.selectionMayHaveMoved = !readySerials().contains(asked);
    }
    return answer;
}

// An installation's end, seen by its report signal (the timing only): how it ended is read
// from the unit, and the calls that reached a unit must all have gone to the one asked about.
void StormRun::followInstallation()
{
    if (!m_model.installing || m_reports->count() == 0)
        return;
    AppDelegateProbe probe(*m_delegate);
    if (probe.operations().installationRuns())
        return;
    const QString serial = *m_model.installing;
    m_model.installing.reset();
    QStringList installs;
    for (const QStringList &call : m_fixture->allCalls())
        if (call.size() >= 3 && call.at(2) == QStringLiteral("install"))
            installs.append(call.at(1));
    for (const QString &target : installs.mid(m_model.installsBefore.size())) {
        if (target != serial)
            violation(QStringLiteral("the confirmation asked about %1, the installation went to %2").arg(serial, target));
    }
    OwnerModel::Report report;
    report.serial = serial;
    const bool moved = m_model.installingDisturbed || m_model.disturbed;
    if (!installedOn(serial))
        report.outcomes = {Outcome::InstallFailed};
    else if (activeOn(serial))
        report.outcomes = moved ? QList<Outcome>{Outcome::Verified, Outcome::ActivationFailed, Outcome::InstallFailed}
                                : QList<Outcome>{Outcome::Verified};
    else
        report.outcomes = moved ? QList<Outcome>{Outcome::ActivationFailed, Outcome::InstallFailed}
                                : QList<Outcome>{Outcome::ActivationFailed};
    m_model.report = report;
    m_model.reportMayHaveEnded = false;
    // A verified installation is read again by the report itself.
    if (report.outcomes.contains(Outcome::Verified)) {
        QStringList &read = m_model.translationRead[serial];
        if (report.outcomes.size() == 1)
            read = {kInstalledAndActive};
        else if (!read.isEmpty() && !read.contains(kInstalledAndActive))
            read.append(kInstalledAndActive);
    }
}

// A scan is due (the listing moved, or "Обновить"): what it reads of each ready unit is the
// world, unless an installation is changing that unit meanwhile.
void StormRun::scanDue()
{
    for (const QString &serial : readySerials()) {
        if (m_model.installing && *m_model.installing == serial)
            m_model.translationRead[serial] = {kNotInstalled, kInstalledInactive, kInstalledAndActive};
        else
            m_model.translationRead.remove(serial);
    }
    // A newer reading ends a report that it contradicts.
    if (m_model.report && readySerials().contains(m_model.report->serial)) {
        const QString now = translationOf(m_model.report->serial);
        bool agrees = false;
        for (Outcome outcome : m_model.report->outcomes) {
            if (outcome == Outcome::Verified && now == kInstalledAndActive)
                agrees = true;
            // A failed activation says the app is there and its service not on.
            if (outcome == Outcome::ActivationFailed && now == kInstalledInactive)
                agrees = true;
            if (outcome == Outcome::InstallFailed)
                agrees = true;
        }
        if (!agrees)
            m_model.report.reset();
        else if (m_model.report->outcomes.size() > 1)
            m_model.reportMayHaveEnded = true;
    }
}

// A unit's place in the listing changed.
void StormRun::listingMoved(const QString &serial, bool wasReady)
{
    if (wasReady && m_model.selected && *m_model.selected == serial)
        m_model.selectionMayHaveMoved = true;
    const QStringList ready = readySerials();
    if (!ready.isEmpty() && (!m_model.selected || !ready.contains(*m_model.selected) || m_model.selectionMayHaveMoved)) {
        if (m_model.installing && ready.contains(*m_model.installing))
            m_model.newSelections.append(*m_model.installing);
        else if (m_model.report && ready.contains(m_model.report->serial))
            m_model.newSelections.append(m_model.report->serial);
        else
            m_model.newSelections.append(ready.first());
    }
    if (m_model.installing && *m_model.installing == serial)
        m_model.installingDisturbed = true;
    scanDue();
}

void StormRun::playEvent(const Event &event)
{
    AppDelegateProbe probe(*m_delegate);
    MainWindow *window = probe.window();
    switch (event.kind) {
    case Kind::Refresh:
        // The owner's act: the report ends; the selection stays while its unit is listed.
        m_model.report.reset();
        m_model.reportMayHaveEnded = false;
        scanDue();
        window->refreshButton()->click();
        break;
    case Kind::Install:
    case Kind::SlippedInstall:
        pressInstall(event.kind == Kind::SlippedInstall, event.kind == Kind::Install ? event.answer : 0);
        break;
    case Kind::Pick:
    case Kind::PickThenPlug: {
        QComboBox *popup = window->devicePopup();
        if (popup->isEnabled() && popup->count() > 0) {
            const int index = event.answer % popup->count();
            const QString picked = serialOfEntry(popup->itemText(index));
            popup->setCurrentIndex(index);
            emit popup->activated(index);
            if (!picked.isEmpty()) {
                // Picking another unit than the selected one ends the report; picking the
                // selected one again changes nothing.
                const bool sure = m_model.selected && !m_model.selectionMayHaveMoved && !m_model.listingDisturbed;
                if (m_model.report && sure && *m_model.selected != picked) {
                    m_model.report.reset();
                    m_model.reportMayHaveEnded = false;
                } else if (m_model.report && !sure) {
                    m_model.reportMayHaveEnded = true;
                }
                m_model.selected = picked;
                m_model.selectionMayHaveMoved = !readySerials().contains(picked);
                m_model.newSelections.clear();
            }
        }
        if (event.kind == Kind::PickThenPlug) {
            for (int i = 0; i < kSerials.size(); ++i) {
                if (worldCommand(Kind::Plug, (event.unit + i) % int(kSerials.size())))
                    break;
            }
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
        (void)ownAdb(QStringLiteral("kill-server"));
        m_serverOwner = ServerOwner::None;
        // Scans under way lose their server: what they read is not known.
        m_model.disturbed = true;
        m_model.listingDisturbed = true;
        break;
    }
    case Kind::ServerRestart:
        restartServer();
        break;
    case Kind::PlugUnderQuestion: {
        int unit = -1;
        for (int i = 0; i < kSerials.size() && unit < 0; ++i) {
            if (!m_units.at((event.unit + i) % int(kSerials.size())).plugged)
                unit = (event.unit + i) % int(kSerials.size());
        }
        if (unit >= 0)
            m_plugUnderQuestion = unit;
        pressInstall(false, 0);
        m_plugUnderQuestion.reset();
        break;
    }
    case Kind::Reboot: {
        int unit = event.unit;
        if (m_model.report)
            unit = int(kSerials.indexOf(m_model.report->serial));
        reboot(unit);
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
        m_model.disturbed = true;
        if (event.call == CallKind::Listing || event.call == CallKind::StartServer)
            m_model.listingDisturbed = true;
        worldChanged();
        break;
    }
    case Kind::VanishInstalling:
        if (const std::optional<QString> serial = probe.operations().installingSerial())
            worldCommand(Kind::Unplug, int(kSerials.indexOf(*serial)));
        break;
    case Kind::Quiet:
        checkQuiet(describe(event), false);
        break;
    }
    if (event.kind == Kind::PickThenPlug)
        checkQuiet(describe(event), false);
}

// Applies a change of the world; false when it does not apply (a unit plugged already, ...).
bool StormRun::worldCommand(Kind kind, int unit)
{
    UnitSetup &setup = m_units[unit];
    const QString serial = kSerials.at(unit);
    const bool wasReady = readySerials().contains(serial);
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
        m_offline.remove(serial);
        command = QStringLiteral("unplug ");
        break;
    case Kind::Authorize:
        if (!setup.plugged || setup.authorized || m_offline.contains(serial))
            return false;
        setup.authorized = true;
        command = QStringLiteral("authorize ");
        break;
    case Kind::Revoke:
        if (!setup.plugged || !setup.authorized || m_offline.contains(serial))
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
        if (!m_sim->command(command + serial, &error))
            violation(QStringLiteral("the simulator refused %1%2: %3").arg(command, serial, error));
#endif
    } else {
        worldChanged();
    }
    listingMoved(serial, wasReady);
    return true;
}

// The unit goes offline as it restarts, and comes back with the accessibility switch off, as
// some units do after a restart.
void StormRun::reboot(int unit)
{
    const QString serial = kSerials.at(unit);
    if (!m_units.at(unit).plugged || !m_units.at(unit).authorized)
        return;
    const bool wasReady = readySerials().contains(serial);
    m_offline.insert(serial);
    if (m_schedule.simulator) {
#ifdef STORM_WITH_SIMULATOR
        Blocking blocking(m_pulse);
        QString error;
        if (!m_sim->command(QStringLiteral("offline ") + serial, &error))
            violation(QStringLiteral("the simulator refused offline %1: %2").arg(serial, error));
#endif
    } else {
        worldChanged();
    }
    listingMoved(serial, wasReady);
    QTest::qWait(300);
    m_offline.remove(serial);
    if (m_schedule.simulator) {
#ifdef STORM_WITH_SIMULATOR
        Blocking blocking(m_pulse);
        QString error;
        if (!m_sim->command(QStringLiteral("setting %1 secure accessibility_enabled 0").arg(serial), &error)
            || !m_sim->command(QStringLiteral("state %1 device").arg(serial), &error))
            violation(QStringLiteral("the simulator refused the restart of %1: %2").arg(serial, error));
#endif
    } else {
        writeUnitFile(serial, "switch", QStringLiteral("0\n"));
        worldChanged();
    }
    listingMoved(serial, false);
}

// Another program stops the server and starts it again: the listing's followers lose their
// connection and find the same units again.
void StormRun::restartServer()
{
    if (m_schedule.realServer) {
        (void)ownAdb(QStringLiteral("kill-server"));
        // Only the client that prints this line started the server; when ours does not, the
        // installer's started it in between.
        m_serverOwner = ownAdb(QStringLiteral("start-server")).contains(QStringLiteral("daemon started successfully"))
                            ? ServerOwner::Other
                            : ServerOwner::Installer;
        m_model.disturbed = true;
        m_model.listingDisturbed = true;
        return;
    }
    if (m_schedule.simulator) {
        Blocking blocking(m_pulse);
        for (const QString &verb : {QStringLiteral("kill-server"), QStringLiteral("start-server")}) {
            QProcess tool;
            tool.setStandardInputFile(QProcess::nullDevice());
            tool.start(QStringLiteral(BUILD_RESOURCE_DIR "/adb"), {verb});
            if (!tool.waitForFinished(10000))
                tool.kill();
            tool.waitForFinished(-1);
        }
        m_model.disturbed = true;
        m_model.listingDisturbed = true;
        return;
    }
    m_serverDown = true;
    writeTrackFile();
    QTest::qWait(200);
    m_serverDown = false;
    writeTrackFile();
}

QStringList StormRun::readySerials() const
{
    QStringList ready;
    for (int i = 0; i < kSerials.size(); ++i) {
        if (m_units.at(i).plugged && m_units.at(i).authorized && !m_offline.contains(kSerials.at(i)))
            ready.append(kSerials.at(i));
    }
    return ready;
}

QStringList StormRun::listedSerials() const
{
    QStringList listed;
    for (int i = 0; i < kSerials.size(); ++i) {
        if (m_units.at(i).plugged)
            listed.append(kSerials.at(i));
    }
    return listed;
}

bool StormRun::anyUnauthorized() const
{
    for (int i = 0; i < kSerials.size(); ++i) {
        if (m_units.at(i).plugged && !m_units.at(i).authorized && !m_offline.contains(kSerials.at(i)))
            return true;
    }
    return false;
}

QString StormRun::unitFile(const QString &serial, const char *what) const
{
    return m_fixture->filePath(QStringLiteral("world-%1-%2").arg(serial, QString::fromLatin1(what)));
}

QString StormRun::readUnitFile(const QString &serial, const char *what) const
{
    QFile file(unitFile(serial, what));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void StormRun::writeUnitFile(const QString &serial, const char *what, const QString &text) const
{
    QSaveFile file(unitFile(serial, what));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text.toUtf8());
        file.commit();
    }
}

QString StormRun::servicesOf(const QString &serial) const
{
#ifdef STORM_WITH_SIMULATOR
    if (m_sim)
        return m_sim->secureSetting(serial, QStringLiteral("enabled_accessibility_services"));
#endif
    return readUnitFile(serial, "services").trimmed();
}

QString StormRun::switchOf(const QString &serial) const
{
#ifdef STORM_WITH_SIMULATOR
    if (m_sim)
        return m_sim->secureSetting(serial, QStringLiteral("accessibility_enabled"));
#endif
    return readUnitFile(serial, "switch").trimmed();
}

bool StormRun::installedOn(const QString &serial) const
{
#ifdef STORM_WITH_SIMULATOR
    if (m_sim) {
        const QJsonValue packages = m_sim->unitRecord(serial).value("packages");
        return packages.isObject() ? packages.toObject().contains(kPackage)
                                   : packages.toArray().contains(QJsonValue(kPackage));
    }
#endif
    return !readUnitFile(serial, "package").trimmed().isEmpty();
}

bool StormRun::activeOn(const QString &serial) const
{
    return enabledEntries(servicesOf(serial)).contains(kService) && switchOf(serial) == QStringLiteral("1");
}

// The "Перевод" row for what the unit holds.
QString StormRun::translationOf(const QString &serial) const
{
    if (activeOn(serial))
        return kInstalledAndActive;
    return installedOn(serial) ? kInstalledInactive : kNotInstalled;
}

// The window the owner should see, for one choice among what may have happened: which unit
// is selected, whether the report still lasts and how its installation ended, and what the
// shown unit's last reading said.
Seen StormRun::expectedView(const std::optional<QString> &selected, bool reportShown, Outcome outcome,
                            const QString &translation) const
{
    Seen view;
    const QStringList ready = readySerials();
    view.popupEnabled = true;
    view.barShown = false;
    view.badgeColour = QStringLiteral("blue");
    view.translationColour = QStringLiteral("dark");
    view.installColour = QStringLiteral("blue");
    view.installTitle = kInstallButton;
    if (ready.isEmpty()) {
        // Nothing ready: one entry that says why, the badge that says what to do.
        view.popupItems = {anyUnauthorized() ? kConfirmDebuggingItem : kNoDeviceItem};
        view.popupIndex = 0;
        view.badge = listedSerials().isEmpty() ? kConnectCarBadge : kAwaitingConfirmationBadge;
        view.rows = QStringList(5, QStringLiteral("—"));
        expectSteps(view, 0, 0);
        view.installEnabled = false;
        
    } else {
        for (const QString &serial : ready)
            view.popupItems.append(kUnitName + QStringLiteral("  ·  ") + serial);
        view.popupIndex = selected ? int(ready.indexOf(*selected)) : -1;
        view.rows = {kUnitName, kUnitAndroidRow, kUnitBuildRow, kUnitScreenRow, translation};
        view.badge = kHeadUnitReadyBadge;
        expectSteps(view, 2, 2);
        view.installTitle = translation == kInstalledAndActive ? kReinstallButton : kInstallButton;
        view.installEnabled = true;
        const bool onCard = reportShown && m_model.report && selected && m_model.report->serial == *selected;
        if (onCard && outcome == Outcome::Verified) {
            view.badge = kDoneBadge;
            view.badgeColour = QStringLiteral("green");
            view.rows[4] = kInstalledAndActive;
            view.translationColour = QStringLiteral("green");
            expectSteps(view, 3, -1);
            view.installTitle = kDoneButton;
            view.installColour = QStringLiteral("green");
        } else if (onCard) {
            view.badge = kActivationIncompleteBadge;
        }
    }
    if (reportShown && m_model.report) {
        view.logIsPrefix = outcome != Outcome::Verified;
        view.log = outcome == Outcome::Verified           ? kVerifiedLog
                   : outcome == Outcome::ActivationFailed ? kActivationFailedLog
                                                          : kInstallFailedLog;
    } else {
        view.log = ready.isEmpty() ? kReconnectLog : kFoundDevicesLog.arg(ready.size());
    }
    return view;
}

bool StormRun::waitForQuiet(int timeoutMs)
{
    AppDelegateProbe probe(*m_delegate);
    return QTest::qWaitFor([&] {
        return !probe.isBusy() && probe.operations().scansInFlight().isEmpty();
    }, timeoutMs);
}

// Once quiet, the window must show what the owner should see. A window that has not come to
// it within the settling time, or a quiet that does not come, breaks a rule.
void StormRun::checkQuiet(const QString &after, bool final)
{
    AppDelegateProbe probe(*m_delegate);
    {
        // A tool made to hang holds its work, and may keep the window busy, until the world is
        // healed at the end.
        if (!m_hangs.isEmpty() && !m_healed)
            return;
        if (!waitForQuiet(final ? kFinalQuietWaitMs : kQuietWaitMs)) {
            violation(QStringLiteral("not quiet %1 ms after %2").arg(final ? kFinalQuietWaitMs : kQuietWaitMs).arg(after));
            return;
        }
    }
    followInstallation();
    if (m_model.listingDisturbed && !final)
        return;
    // With a read made to misbehave, the rows, the badge and the report are not known until
    // the final refresh; which units are listed and which is selected still are.
    const bool onlyTheSelection = m_model.disturbed && !final;

    // Every possibility the owner's model leaves open.
    const QStringList ready = readySerials();
    QList<std::optional<QString>> selections;
    if (!ready.isEmpty()) {
        if (m_model.selected && ready.contains(*m_model.selected))
            selections.append(m_model.selected);
        if (!m_model.selected || !ready.contains(*m_model.selected) || m_model.selectionMayHaveMoved
            || m_model.listingDisturbed) {
            // A new selection: the report's unit, else the first entry.
            if (m_model.report && ready.contains(m_model.report->serial))
                selections.append(m_model.report->serial);
            if (!m_model.report || m_model.reportMayHaveEnded || !ready.contains(m_model.report->serial))
                selections.append(ready.first());
            for (const QString &serial : std::as_const(m_model.newSelections)) {
                if (ready.contains(serial))
                    selections.append(serial);
            }
            if (m_model.listingDisturbed) {
                for (const QString &serial : ready)
                    selections.append(serial);
            }
        }
    } else {
        selections.append(std::nullopt);
    }
    QList<bool> reports{bool(m_model.report)};
    if (m_model.report && m_model.reportMayHaveEnded)
        reports.append(false);
    const QList<Outcome> outcomes = m_model.report ? m_model.report->outcomes : QList<Outcome>{Outcome::Verified};

    struct Choice
    {
        std::optional<QString> selected;
        bool report;
        Outcome outcome;
        QString translation;
    };
    const auto choices = [&] {
        QList<Choice> all;
        for (const std::optional<QString> &selected : selections)
            for (bool report : reports)
                for (Outcome outcome : outcomes) {
                    QStringList texts{QStringLiteral("—")};
                    if (selected) {
                        texts = m_model.translationRead.value(*selected);
                        if (texts.isEmpty())
                            texts = {translationOf(*selected)};
                    }
                    for (const QString &text : texts)
                        all.append({selected, report, outcome, text});
                }
        return all;
    }();
    std::optional<Choice> matched;
    QStringList firstDifferences;
    const auto look = [&] {
        Blocking blocking(m_pulse);
        const Seen seen = readWindow(probe);
        firstDifferences.clear();
        for (const Choice &choice : choices) {
            Seen expected = expectedView(choice.selected, choice.report, choice.outcome, choice.translation);
            Seen shown = seen;
            if (onlyTheSelection) {
                // A unit's name may have been read wrong: the entries by their serials.
                for (QStringList *items : {&expected.popupItems, &shown.popupItems})
                    for (QString &item : *items)
                        if (!serialOfEntry(item).isEmpty())
                            item = serialOfEntry(item);
            }
            QStringList diff = differences(shown, expected);
            if (onlyTheSelection)
                diff = diff.filter(QRegularExpression(QStringLiteral("^(pop-up|bar shown)")));
            if (diff.isEmpty()) {
                matched = choice;
                return true;
            }
            // The nearest possibility tells best what went wrong.
            if (firstDifferences.isEmpty() || diff.size() < firstDifferences.size())
                firstDifferences = diff;
        }
        return false;
    };
    // A change of the listing is followed after a short wait: the window may take a moment.
    QElapsedTimer settling;
    settling.start();
    while (!look() && settling.elapsed() < kSettleMs)
        QTest::qWait(100);
    if (!matched) {
        violation(QStringLiteral("once quiet after %1, the window is not what its owner should see: %2 (the owner's "
                                 "unit %3%4, report %5%6)%7")
                      .arg(after, firstDifferences.join(QStringLiteral("; ")), m_model.selected.value_or(QStringLiteral("none")),
                           m_model.selectionMayHaveMoved ? QStringLiteral(" or another") : QString(),
                           m_model.report ? m_model.report->serial : QStringLiteral("none"),
                           m_model.reportMayHaveEnded ? QStringLiteral(" or none") : QString(), simulatorUnits()));
        m_buttonCloses.reset();
        return;
    }
    if (onlyTheSelection)
        return;
    ++m_fullChecks;
    // What the window showed is one of the possibilities: from here on it is the one.
    m_model.selected = matched->selected;
    m_model.selectionMayHaveMoved = false;
    m_model.newSelections.clear();
    if (!matched->report)
        m_model.report.reset();
    else
        m_model.report->outcomes = {matched->outcome};
    m_model.reportMayHaveEnded = false;
    if (matched->selected)
        m_model.translationRead[*matched->selected] = {matched->translation};
    m_buttonCloses = matched->report && matched->outcome == Outcome::Verified && matched->selected
                     && m_model.report && m_model.report->serial == *matched->selected;
    // What pressing the button does, now and then, at the end of a schedule.
    if (!final && after == QStringLiteral("the last event") && *m_buttonCloses) {
        m_lastLook = true;
        pressInstall(false, 1);
        if (!m_closedByButton)
            violation(QStringLiteral("the done button did not close the program"));
    }
}

// The stand-in's world. The listing and the units' answers are its script; what a unit holds
// (its enabled services, the accessibility switch, our package) lives in files that its reads
// answer from and its writes and install change, as the unit's own commands would.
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
        if (m_offline.contains(serial)) {
            listing += serial + QStringLiteral("\toffline\n");
            rules.append(QJsonObject{{"prefix", QJsonArray{"-s", serial}},
                                     {"stderr", QStringLiteral("error: device offline\n")},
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
        const auto fromFile = [&](QJsonObject rule, const char *what) {
            rule.insert("stdoutFile", QStringLiteral("world-%1-%2").arg(serial, QString::fromLatin1(what)));
            return rule;
        };
        FakeDevice device;
        device.serial = serial;
        for (const QJsonValue &value : InstallerFixture::deviceRules(device)) {
            const QJsonObject rule = value.toObject();
            const QJsonArray args = rule.value("args").toArray();
            const QString last = args.last().toString();
            if (last == kEnabledServicesSetting)
                rules.append(fromFile(rule, "services"));
            else if (last == kAccessibilitySwitchSetting)
                rules.append(fromFile(rule, "switch"));
            else if (args.contains(QJsonValue(QStringLiteral("path"))))
                rules.append(fromFile(rule, "package"));
            else
                rules.append(rule);
        }
        QJsonObject install{{"args", QJsonArray::fromStringList(installPackage(serial, m_fixture->filePath(QStringLiteral("PelmarVazodudaz.apk"))))},
                            {"stdout", "Success\n"},
                            {"sleepMs", setup.installMs},
                            {"writeFile", QStringLiteral("world-%1-package").arg(serial)},
                            {"writeText", kInstalledPath}};
        rules.append(install);
        QStringList put = secureSettingPut(serial, kEnabledServicesSetting, QString());
        put.removeLast();
        rules.append(QJsonObject{{"prefix", QJsonArray::fromStringList(put)},
                                 {"writeFile", QStringLiteral("world-%1-services").arg(serial)},
                                 {"writeLastArgument", true}});
        put = secureSettingPut(serial, kAccessibilitySwitchSetting, QString());
        put.removeLast();
        rules.append(QJsonObject{{"prefix", QJsonArray::fromStringList(put)},
                                 {"writeFile", QStringLiteral("world-%1-switch").arg(serial)},
                                 {"writeLastArgument", true}});
        rules.append(QJsonObject{{"args", QJsonArray::fromStringList(launchPackage(serial, kPackage))}, {"stdout", ""}});
    }
    listing += QLatin1Char('\n');
    QJsonArray all = InstallerFixture::listingRules(listing);
    for (const QJsonValue &rule : rules)
        all.append(rule);
    return all;
}

// The listing that track-devices follows: the server's own lines, no header; no file while
// the server is down.
void StormRun::writeTrackFile() const
{
    const QString path = m_fixture->filePath(QStringLiteral("world-listing"));
    if (m_serverDown) {
        QFile::remove(path);
        return;
    }
    QString listing;
    for (int i = 0; i < kSerials.size(); ++i) {
        const QString &serial = kSerials.at(i);
        if (!m_units.at(i).plugged)
            continue;
        listing += serial + (m_offline.contains(serial) ? QStringLiteral("\toffline\n")
                             : m_units.at(i).authorized ? QStringLiteral("\tdevice\n")
                                                        : QStringLiteral("\tunauthorized\n"));
    }
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(listing.toUtf8());
        file.commit();
    }
}

QJsonObject StormRun::normalAnswer(const QStringList &arguments, const QJsonArray &rules) const
{
    // The simulator answers every call through the real adb.
    if (m_schedule.simulator)
        return QJsonObject{{"exec", "adb.real"}};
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
    switch (call) {
    case CallKind::StartServer: return startServer();
    case CallKind::Listing: return listDevices();
    case CallKind::Property: return deviceShell(serial, getPropertyWords(QStringLiteral("ro.product.model")));
    case CallKind::ServicesRead: return deviceShell(serial, secureSettingGetWords(kEnabledServicesSetting));
    case CallKind::Install: return installPackage(serial, m_fixture->filePath(QStringLiteral("PelmarVazodudaz.apk")));
    case CallKind::ServicesWrite: {
        // The list as the unit holds it, with ours added once.
        QStringList entries = enabledEntries(servicesOf(serial));
        if (!entries.contains(kService))
            entries.append(kService);
        return secureSettingPut(serial, kEnabledServicesSetting, entries.join(QLatin1Char(':')));
    }
    case CallKind::Launch: return launchPackage(serial, kPackage);
    }
    return {};
}

// Rewrites the stand-in's script from the world, the faults still to come first. A fault
// whose call has happened since is gone.
void StormRun::worldChanged()
{
    Blocking blocking(m_pulse);
    const QJsonArray world = m_schedule.simulator ? QJsonArray{QJsonObject{{"prefix", QJsonArray()}, {"exec", "adb.real"}}}
                                                  : worldRules();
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
    if (!m_schedule.simulator) {
        rules.append(QJsonObject{{"args", QJsonArray{"track-devices"}}, {"trackFile", "world-listing"}});
        writeTrackFile();
    }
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

// Every call the installer may make, as its design lists them: the server and the listing,
// the scan's reads of each unit, and the seven commands of an installation.
QList<QStringList> StormRun::catalogue() const
{
    const QString apk = m_fixture->filePath(QStringLiteral("PelmarVazodudaz.apk"));
    QList<QStringList> calls{{"start-server"}, {"devices"}, {"track-devices"}, {"kill-server"}};
    for (const QString &serial : kSerials) {
        const QStringList shell{"-s", serial, "shell"};
        for (const char *key : {"ro.product.manufacturer", "ro.product.model", "ro.build.version.release",
                                "ro.build.version.sdk", "ro.build.display.id"})
            calls.append(shell + QStringList{"getprop", QString::fromLatin1(key)});
        calls.append(shell + QStringList{"wm", "size"});
        calls.append(shell + QStringList{"wm", "density"});
        calls.append(shell + QStringList{"pm", "path", kPackage});
        calls.append(shell + QStringList{"settings", "get", "secure", "enabled_accessibility_services"});
        calls.append(shell + QStringList{"settings", "get", "secure", "accessibility_enabled"});
        calls.append(QStringList{"-s", serial, "install", "-r", apk});
        calls.append(shell + QStringList{"settings", "put", "secure", "accessibility_enabled", "1"});
        calls.append(shell + QStringList{"monkey", "-p", kPackage, "-c", "android.intent.category.LAUNCHER", "1"});
    }
    return calls;
}

// A write of the enabled services: the list the unit held, in its order, with ours once.
bool isServicesWrite(const QStringList &call)
{
    return call.size() == 8 && call.at(2) == QStringLiteral("shell") && call.at(3) == QStringLiteral("settings")
           && call.at(4) == QStringLiteral("put") && call.at(5) == QStringLiteral("secure")
           && call.at(6) == QStringLiteral("enabled_accessibility_services");
}

void StormRun::checkAlways(const QString &after)
{
    Blocking blocking(m_pulse);
    const QList<QStringList> catalogued = catalogue();

    // One installation at a time.
    if (m_watcher->maxConcurrentInstalls() > 1 && m_violations.filter(QStringLiteral("install tools ran at once")).isEmpty())
        violation(QStringLiteral("%1 install tools ran at once (seen by %2)")
                      .arg(m_watcher->maxConcurrentInstalls()).arg(after));
    // Every call passes the stand-in first, which logs it (in the simulator's schedules it then
    // becomes the real adb); the tool processes' own command lines add what the log could miss.
    // A process read from /proc while it becomes the real adb may show a torn command line:
    // those are left to the log.
    QList<QStringList> calls = m_fixture->allCalls();
    qsizetype installs = 0;
    for (const QStringList &call : std::as_const(calls)) {
        if (call.size() >= 3 && call.at(2) == QStringLiteral("install"))
            ++installs;
    }
    if (installs - m_reports->count() > 1)
        violation(QStringLiteral("%1 installations started, %2 reported: two ran at once (after %3)")
                      .arg(installs).arg(m_reports->count()).arg(after));
    if (!m_schedule.simulator)
        calls += m_watcher->seen();
    for (const QStringList &call : std::as_const(calls)) {
        if (isServicesWrite(call))
            continue; // its list is checked on the unit
        if (!catalogued.contains(call))
            violation(QStringLiteral("a call outside the catalogue: adb %1").arg(call.join(' ')));
    }
    // What a unit's enabled services hold: what they held, in their order, and ours at most
    // once more; nothing else written.
    for (int i = 0; i < kSerials.size() && !m_schedule.realServer; ++i) {
        const QStringList before = enabledEntries(m_schedule.units.at(i).services);
        QStringList withOurs = before;
        if (!withOurs.contains(kService))
            withOurs.append(kService);
        const QStringList now = enabledEntries(servicesOf(kSerials.at(i)));
        if (now != before && now != withOurs)
            violation(QStringLiteral("%1's enabled services became \"%2\" (were \"%3\") after %4")
                          .arg(kSerials.at(i), now.join(':'), before.join(':'), after));
    }
    if (m_pulse.longest() > kMainThreadGapBoundMs)
        violation(QStringLiteral("the main thread stood still for %1 ms (during: %2)")
                      .arg(m_pulse.longest()).arg(m_pulse.longestAt()));
}

void StormRun::close()
{
    m_pulse.setWhere(QStringLiteral("closing"));
    const QString folder = m_fixture->resourceDirectory();
    // A server that came back since another program stopped it was started by the installer.
    if (m_schedule.realServer && m_serverOwner == ServerOwner::None && serverListening())
        m_serverOwner = ServerOwner::Installer;
    const qint64 elapsed = m_fixture->closeWindowAndEnd(m_delegate);
    if (m_schedule.realServer) {
        Blocking blocking(m_pulse);
        // Checked by the port: a server the installer started is gone once it has closed;
        // another program's is still there.
        if (m_serverOwner == ServerOwner::Other) {
            if (!serverListening())
                violation(QStringLiteral("closing stopped the adb server that another program started (port %1)").arg(m_port));
        } else {
            bool gone = false;
            for (int i = 0; i < 20 && !(gone = !serverListening()); ++i)
                QThread::msleep(100);
            if (!gone)
                violation(QStringLiteral("the adb server the installer started still answers on port %1 after closing").arg(m_port));
        }
        if (serverListening())
            (void)ownAdb(QStringLiteral("kill-server"));
        restoreEnvironment();
    }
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
