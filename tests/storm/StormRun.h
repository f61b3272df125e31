#pragma once

// One schedule played against the real AppDelegate and its window. The class is one; its parts
// stand in files of their own: the run (StormRun.cpp), the events played (StormEvents.cpp), the
// world and what the units hold (StormWorld.cpp), the stand-in's script written from that world
// (StandInWorld.cpp), and the oracle, the owner's model and the rules checked (StormOracle.cpp).
#include "storm/OwnerModel.h"
#include "storm/Pulse.h"
#include "storm/Schedule.h"
#include "storm/SeenWindow.h"
#include "storm/ToolWatcher.h"

#include "app/AppDelegate.h"
#include "support/InstallerFixture.h"

#ifdef STORM_WITH_SIMULATOR
#include "e2e/SimulatedHeadUnits.h"
#include "launcher/SimulatorProcess.h"

#include <QTcpSocket>
#endif

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QSignalSpy>

#include <memory>
#include <optional>

namespace storm {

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
    void pressRemove(int answer);
    void removalEnded();
    int writesOfSwitch(const QString &serial) const;
    void followInstallation();

    // The world, as the stand-in's script and files or the simulator's commands make it.
    void worldChanged();
    QJsonArray worldRules() const;
    QJsonObject normalAnswer(const QStringList &arguments, const QJsonArray &rules) const;
    QStringList callArguments(CallKind call, const QString &serial) const;
    bool worldCommand(Kind kind, int unit);
    void reboot(int unit);
    void restartServer();
    void otherRestartsServer();
    QStringList readySerials() const;
    QStringList listedSerials() const;
    bool anyUnauthorized() const;
    QString unitFile(const QString &serial, const char *what) const;
    QString readUnitFile(const QString &serial, const char *what) const;
    void writeUnitFile(const QString &serial, const char *what, const QString &text) const;
    void writeTrackFile() const;
    // What the unit holds now: its enabled services, the accessibility switch, our package.
    QString recordName(const QString &serial) const;
    QString secureSettingOf(const QString &serial, const QString &name, const char *file) const;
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
    bool m_removalAsked = false;            // the open question is the removal's
    // A removal under way: its unit, and how many writes of its accessibility switch had
    // been made when it began.
    struct RemovalBegun
    {
        QString serial;
        int switchWrites = 0;
    };
    std::optional<RemovalBegun> m_removal;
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
    // Another program's adb client on the same server: the storm's own call; its standard
    // error, and its standard output in *out.
    QString ownAdb(const QString &verb) { return ownAdb(QStringList{verb}); }
    QString ownAdb(const QStringList &arguments, QString *out = nullptr);
    void restoreEnvironment();

    // The Wi-Fi road (StormWorld.cpp): the network units, the other program's server watched
    // and its connections; the rules that hold them (StormOracle.cpp).
    QString addressOf(int unit) const;
    bool networkCommand(const QString &verb, int unit);
    void otherConnects(int unit);
    void ownerConnects(int unit);
    void watchOtherServer();
    QStringList serverListing() const;
    void checkNetworkRules(const QString &after);
#ifdef STORM_WITH_SIMULATOR
    std::unique_ptr<headunit_sim::SimulatorProcess> m_networkUnits;
    // A connection to the other program's server that ends only when that server goes.
    std::unique_ptr<QTcpSocket> m_otherServerWatch;
#endif
    // The addresses the other program connected on its own server, while that server runs.
    QStringList m_otherConnections;
    // A network unit has been shown: from then on no text speaks of a cable.
    bool m_networkShown = false;
    qsizetype m_alertsLooked = 0;
    bool m_lastLook = false;
    bool m_healed = false;
};

} // namespace storm
