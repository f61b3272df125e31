#pragma once

#include "bridge/AnnouncedUnits.h"
#include "bridge/CommandRunner.h"
#include "bridge/WorkStop.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <utility>

class WorkerThreads;

// Looks for units in «Отладка по Wi-Fi» on the local network, so that the Wi-Fi dialog can
// offer their addresses and the owner types only the code.
//
// One look runs avahi-browse once per service type (pairing and connect, side by side, each on a
// worker thread) through the launcher it was given, within a bounded time: a browse still
// running when the time is up is stopped, and what it printed until then is read. The units
// found come back by value on the application's main thread, where the finder lives (found).
// Finding nothing is no failure: where Avahi is
// missing (no avahi-browse, the launcher gives no runner) or its daemon does not run
// (avahi-browse says so on standard error and ends), found reports an empty list, and the
// owner types the addresses as before.
class AnnouncedUnitFinder final : public QObject
{
    Q_OBJECT

public:
    // Gives the runner of avahi-browse for one look, stopped by stop; nullptr where there is
    // no avahi-browse.
    using Launcher = std::function<std::unique_ptr<CommandRunner>(WorkStopFlag stop)>;

    // Long enough for avahi-browse --terminate on a home network, which ends by itself once
    // the daemon has told what it knows and the services found have resolved (avahi-browse 0.8
    // took 1.0 s for each type on a network with three such services); short enough
    // that the owner of a dialog opened while a resolve hangs is not kept waiting.
    static constexpr std::chrono::milliseconds kLookTime{4000};

    AnnouncedUnitFinder(WorkerThreads &workers, Launcher launcher,
                        std::chrono::milliseconds lookTime = kLookTime, QObject *parent = nullptr);
    // Stops a look still running (its browse is killed within the runner's wait slice).
    ~AnnouncedUnitFinder() override;

    // The launcher of the desktop: avahi-browse as found in folders (the PATH's when empty),
    // run as a child process with an empty standard input; nullptr-giving when it is found
    // nowhere.
    static Launcher avahiLauncher(const QStringList &folders = {});

    // Gives the browses of the next look to launcher (a look running keeps its own).
    void setLauncher(Launcher launcher) { m_launcher = std::move(launcher); }

    // Starts a look unless one runs already (its found will answer this call too).
    void look();
    bool isLooking() const { return m_looking; }
    // Stops the browses of a look still running, as at quitting: each ends within the runner's
    // wait slice, and found then reports what they printed until then.
    void stop();

signals:
    // The units found by the look (those the pairing browse resolved first, in its order, then
    // the others); empty when none or no Avahi.
    void found(const QList<AnnouncedUnit> &units);

private:
    static constexpr int kBrowses = 2;

    void browseEnded(int browse, QString printed);

    WorkerThreads &m_workers;
    Launcher m_launcher;
    std::chrono::milliseconds m_lookTime;
    bool m_looking = false;
    // Of the look running: each browse's stop, what each printed, how many have not answered.
    WorkStopFlag m_stops[kBrowses];
    QString m_printed[kBrowses];
    int m_browsesRunning = 0;
};

// One browse of one service type, as a worker runs it: what avahi-browse printed until it
// ended or stop stopped it; empty when the launcher gives no runner.
QString browseAnnouncements(const AnnouncedUnitFinder::Launcher &launcher, const WorkStopFlag &stop,
                            const QString &serviceType);
