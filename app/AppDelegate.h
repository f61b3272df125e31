#pragma once

#include "app/AdbGate.h"
#include "app/AnnouncedUnitFinder.h"
#include "app/DeviceTracker.h"
#include "app/LinkProcess.h"
#include "app/ServerOwnership.h"
#include "app/WorkerThreads.h"
#include "bridge/AdbProcessRunner.h"
#include "bridge/DeviceDiscovery.h"
#include "bridge/DeviceInfo.h"
#include "bridge/LinkOutcome.h"
#include "bridge/PairingOutcome.h"
#include "bridge/TrackedDevice.h"
#include "bridge/ListingFollower.h"
#include "install/InstallWorkflow.h"
#include "install/RemovalWorkflow.h"
#include "ui/Alert.h"
#include "view/WindowState.h"

#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <map>
#include <memory>
#include <optional>

class MainWindow;
class QProcess;
struct PairingEntryView;

// Owns every piece of state of the running installer: the window, the list of ready devices,
// the step titles, the colours, the constants of the installation, and what runs in the
// background. Scans and installations run their tool calls on the delegate's own threads and
// hand their results back here, by value, on the main thread; the window and `devices` are
// touched on the main thread only.
class AppDelegate final : public QObject
{
    Q_OBJECT

public:
    // resourceDirectory holds the application's own files: adb, the APK and the logo.
    explicit AppDelegate(QString resourceDirectory, QObject *parent = nullptr);
    // Stops every tool still running and waits for the threads that ran them: a running tool is
    // killed within the runner's 50 ms wait slice, and every later command of that work
    // returns at once.
    ~AppDelegate() override;

    // Builds the window, starts the first scan and starts following the adb server's device
    // listing: a cable plugged in or out, a unit authorized on its screen or rebooted starts
    // a scan by itself.
    void applicationDidFinishLaunching();

    // The application is about to quit (its window closed, closeClicked, or a signal from
    // the desktop): stops every tool, waits a bounded time for the threads that ran them, and
    // stops the adb server if it is the installer's own (see m_serverOwnership). Only the first
    // call does that; a later one (the destructor's) returns at once: it neither waits again
    // nor stops a server again.
    void applicationWillTerminate();

    // Tests answer the alerts through this instead of a modal dialog.
    void setAlertPresenter(AlertPresenter presenter);
    // Tests give the finder of units on the network their own avahi-browse through this.
    void setAnnouncedUnitLauncher(AnnouncedUnitFinder::Launcher launcher);

public slots:
    void refreshClicked();
    void deviceChanged();
    void installClicked();
    void closeClicked();
    // "Подключить по Wi-Fi…": asks for the address in a modal dialog (prefilled with the last
    // address that connected) and, on "Подключить", connects to it.
    void wifiConnectClicked();
    // "Удалить перевод с мультимедиа…": asks about the unit shown and, on "Удалить", takes the
    // app and its accessibility service off that unit alone.
    void removeClicked();

public:
    // Runs `adb connect ADDRESS` (HOST:PORT, checked) on the delegate's threads, bounded in
    // time, and shows its outcome in the log. The unit itself is shown by the following of
    // the listing, without a click. Only the owner's "Подключить" calls this: the installer
    // never connects by itself.
    void connectOverWifi(const QString &address);
    // The dialog's way by code: pairs the installer's key with the unit at the pairing address
    // (the pairing helper, on the delegate's threads, bounded in time), then starts the
    // installer's own link to the unit's address, which serves it from then on and at every
    // later start, without a code. Only the owner's "Подключить" calls this.
    void pairAndLink(const PairingEntryView &entry);

signals:
    // A connect over Wi-Fi has reported and its outcome is in the log.
    void connectionReported();
    // Pairing by code has reported and its outcome is in the log.
    void pairingReported();
    // A link of the installer's own said something (`linked`, `down WORD`), now in the log.
    void linkStateReported();
    // A scan's report has been shown (a dropped older report does not count).
    void scanPresented();
    // An installation's report has been shown.
    void installationReported();
    // A removal's report has been shown.
    void removalReported();
    // The busy state has changed.
    void busyChanged(bool busy);

private:
    friend class AppDelegateProbe; // read-only access for the widget tests

    QString resourcePath(const QString &fileName) const;
    // The adb that the installer carries, in its resource directory.
    QString toolPath() const;
    QString apkPath() const;
    // The gate (AdbGate) in front of the carried adb, so that no road talks to another
    // program's server, and every server a command of ours starts is known as ours. A road
    // gets it through roadRunner, which sends the commands of a unit of the installer's own
    // links to that link's gate instead.
    // Only an owner's act (a scan the owner asked for, an installation, a removal, a connect)
    // gets a runner that may start a server (AdbGate::ServerStart).
    std::shared_ptr<AdbGate>
    makeRunner(const WorkStopFlag &stopFlag,
               AdbGate::ServerStart serverStart = AdbGate::ServerStart::Never) const;
    // The tracker's process, after the gate's look (AdbGate::followingProcess).
    QProcess *followingProcess(QObject *parent);
    std::optional<QString> apkSha256() const;
    int presentAlert(const AlertRequest &request);
    // Asks the owner about one unit, the question naming it: while the question is open the
    // card stays with that unit, whatever scans find meanwhile. Answers the unit as now listed
    // when the owner chose the first button, nothing otherwise; when it went while the question
    // was open, goneNotice takes the place of the reports on screen and nothing goes to another
    // unit.
    const DeviceInfo *ownerConfirmsFor(const DeviceInfo &asked, AlertRequest question,
                                       const QString &goneNotice);
    void stopAllTools();
    void stopOwnServer();

    // Window construction and presentation. Every change of the state ends in redraw(),
    // which draws the window from the state alone.
    void buildWindow();
    void showSelectedDevice();
    void redraw();
    void installButtonClicked();

    // Following the listing.
    void startFollowing();
    void listingReceived(const QList<TrackedDevice> &listing);
    void followTimerFired();
    void armFollowTimer(qint64 dueAtMs);

    // Units over the network (AppDelegateNetwork.cpp).
    void startNetworkFollowing();
    void reportConnection(const QString &address, const CommandResult &result,
                          ServerOwnership::ServerId server, bool timedOut);
    void networkListingSeen(const QList<TrackedDevice> &listing);
    void pollNetworkUnits();
    void reviveOwnConnections(const QList<TrackedDevice> &listing);
    void stopNetworkTools();
    void forgetConnectionsOfGoneServers();
    void endOwnConnections();

    // Links of the installer's own to paired units (AppDelegateLinks.cpp).
    QString helperPath() const;
    void reportPairing(const QString &unitAddress, const PairingReport &report, bool timedOut);
    void startLink(const QString &address, bool ownersAct);
    void linkPortKnown(const QString &address, int port);
    void linkPortGone(const QString &address);
    void linkSaid(const QString &address, std::optional<LinkOutcome> down);
    void relinkRemembered();
    void endLinks();
    // The runner a road gets: the main gate, and each link's gate for its unit
    // (UnitLinksRunner), all stopped by stopFlag.
    std::shared_ptr<CommandRunner> roadRunner(std::shared_ptr<AdbGate> main,
                                              const WorkStopFlag &stopFlag) const;
    // The tracker's process for a link, through that link's gate.
    QProcess *linkFollowingProcess(const QString &address, QObject *parent);
    // The main tracker's listing, and the links': the listing the following reads is both.
    void mainListingArrived(const QList<TrackedDevice> &listing);
    void followMergedListing();

    // Scan. Only the owner's own (the start, "Обновить", the replacement agreed to) may start
    // the server; every other (the listing changed) reads the server that runs, if any.
    void refreshDevices(AdbGate::ServerStart serverStart = AdbGate::ServerStart::Never);
    // noServer: the scan could not start the server and found none running.
    void presentScan(int generation, ScanResult scan, bool noServer);
    // A unit shown as still starting is read again after kStartingRescanMs, by a scan like the
    // follower's (not the owner's act: a report on screen stays), until it answers as ready.
    static constexpr int kStartingRescanMs = 2000;
    QTimer m_startingRescan;
    void startingRescanFired();

    // The adb server: whether the carried client may talk to it (AppDelegateServer.cpp).
    static std::optional<int> prepareServer(bool replace, AdbGate &gate);
    void serverStepReported(const ScanResult &scan);
    void replaceServerClicked();
    void serverWentAway();
    // A road's command was refused by the gate: another program's server of another version is
    // on the port.
    void otherServerMet();
    // Whether the network reading may run: a scan found the way clear and nothing said since
    // that the server went or that another program's is there.
    void startNetworkReading();

    // Installation.
    void startInstallation(const DeviceInfo &snapshot);
    // otherServerVersion: a command of the installation was refused by the gate (another
    // program's server took the port meanwhile), and the ones after it did not run.
    void reportInstallation(const QString &serial, const InstallOutcome &outcome,
                            std::optional<int> otherServerVersion);

    // Removal (AppDelegateRemoval.cpp).
    void startRemoval(const QString &serial);
    // otherServerVersion: as for the installation.
    void reportRemoval(const QString &serial, const RemovalOutcome &outcome,
                       std::optional<int> otherServerVersion);
    // The newest scan no longer lists the unit under removal as ready: its tools are stopped.
    // `adb uninstall` for a unit that is not there waits for it without end.
    void stopRemovalOfGoneUnit();

    std::unique_ptr<MainWindow> window;
    // What the window shows, `devices` among it, and what runs.
    WindowState state;
    const QStringList stepTitles;
    const QColor navy;
    const QColor blue;
    const QColor green;
    const QString expectedApkSha256;
    const QString vazodudazPackage;
    const QString vazodudazService;

    const QString m_resourceDirectory;
    AlertPresenter m_alertPresenter;
    // The busy state last announced with busyChanged.
    bool m_announcedBusy = false;
    // Set to stop the tools of one piece of work: a scan's when a newer scan starts (kept
    // until that scan reports), every one when the application quits.
    QMap<int, WorkStopFlag> m_scanStopFlags;
    WorkStopFlag m_installationStopFlag;
    WorkStopFlag m_removalStopFlag;
    // The removal's tools were stopped because its unit went away.
    bool m_removalUnitGone = false;
    bool m_quitting = false;
    // applicationWillTerminate has run.
    bool m_terminated = false;
    // Whether the server is ours (ServerOwnership): told on a worker thread by the work itself,
    // right after its start-server, not by its report, so that a scan still under way when the
    // window closes counts too.
    std::shared_ptr<ServerOwnership> m_serverOwnership = std::make_shared<ServerOwnership>();
    // A scan found that the carried client may talk to the server on the port, and nothing
    // said since that the server went away or another program's came: only then does the
    // network reading run.
    bool m_wayClear = false;
    // The owner agreed to replace another program's server: the next scan stops it first.
    bool m_replaceServer = false;
    // Runs `adb track-devices` while the window is open; absent without a tool. Held until a
    // scan has found that the carried client may talk to the server.
    std::unique_ptr<DeviceTracker> m_tracker;
    // Which listing change makes a scan due, and the timer that waits for its quiet window.
    ListingFollower m_follower;
    QTimer m_followTimer;
    QElapsedTimer m_clock;
    // Units over the network. The connect that runs, and its bound in time.
    WorkStopFlag m_connectStopFlag;
    QTimer m_connectBound;
    // The addresses that the installer's own connects left with the server, each with the
    // server it was made on: ended with `adb disconnect ADDRESS` at exit while still ours.
    // Connections made by anyone else are not here. The server's listing does not say who made
    // a connection, so one is ours only while its server lists it without a break: forgotten
    // when that server goes, and when a listing of it no longer names the address (another
    // program's disconnect; its connect to the same address afterwards is its own).
    struct OwnConnection
    {
        QString address;
        ServerOwnership::ServerId server = 0;
        // A listing has named it since it was made: only from then does a listing without it
        // say that it ended (one read before the connect made it does not).
        bool listed = false;
    };
    QList<OwnConnection> m_ownConnections;
    // The serials of the newest listing that the stream or the network reading gave.
    QStringList m_newestListing;
    // The connect that runs, as it started: its address, the server known then, and whether
    // the address was listed already (then whatever the connect does, the connection is not
    // ours). Kept until the connect reports before the window closes; one stopped at quit is
    // ended at exit (endOwnConnections) when its server lists its address.
    struct ConnectAttempt
    {
        QString address;
        ServerOwnership::ServerId server = 0;
        bool listedBefore = false;
    };
    std::optional<ConnectAttempt> m_connectAttempt;
    // The address whose connection the installer makes anew, while it does: its absence from
    // the listing meanwhile is the installer's own disconnect.
    QString m_renewedAddress;
    // The listing names the own connections it names; those it no longer names are forgotten.
    void followOwnConnections(const QList<TrackedDevice> &listing);
    bool isOwnConnection(const QString &address) const;
    // While a network unit is listed, `adb devices` every kNetworkPollMs: the server's listing
    // stream often says nothing when a network unit's connection drops. A drop and a return
    // are shown within about one period, the follower's quiet window and a scan.
    static constexpr int kNetworkPollMs = 1000;
    QTimer m_networkPoll;
    WorkStopFlag m_pollStopFlag;
    // The look whether a unit of the installer's own connection, listed offline, answers
    // again; and, when it does, its connection made anew.
    WorkStopFlag m_reviveStopFlag;
    WorkStopFlag m_reviveLookStopFlag;
    // Pairing by code: the helper's run, and its bound in time.
    WorkStopFlag m_pairingStopFlag;
    QTimer m_pairingBound;
    // The newest listing of the main tracker.
    QList<TrackedDevice> m_mainListing;
    // Each link of the installer's own, by the unit's address (its serial on the link).
    struct LinkedUnit
    {
        std::unique_ptr<LinkProcess> link;
        // While the helper listens: its port, and what is known of the server there.
        int port = 0;
        std::shared_ptr<ServerOwnership> servers;
        std::unique_ptr<DeviceTracker> tracker;
        QList<TrackedDevice> listing;
        // The owner paired it in this window (its failures are all shown), or it was linked
        // here once: from then on its drops are shown too. A link of a remembered unit that
        // is not around (the car is off) says nothing, but for a forgotten pairing.
        bool shown = false;
    };
    std::map<QString, LinkedUnit> m_links;
    // Destroyed before everything above, so that no work outlives what it reports to.
    WorkerThreads m_workers;
    // Looks for units in «Отладка по Wi-Fi» while the Wi-Fi dialog is open. After the workers,
    // so destroyed before them: its browses are stopped before the workers are waited for.
    AnnouncedUnitFinder m_unitFinder{m_workers, AnnouncedUnitFinder::avahiLauncher()};
};
