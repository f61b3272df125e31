#pragma once

#include "bridge/DeviceTrackStream.h"
#include "bridge/TrackedDevice.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QProcess;

// Follows the adb server's device listing: runs `<toolPath> track-devices` as a child process
// on the thread that owns it (the main thread) and reports every listing it prints.
//
// Its process comes from the launcher: the tracker holds no process of adb of its own making.
// The process is started again, after a pause, whenever it ends (it exits with 0 when the
// server goes away), crashes, cannot be started, is refused by the launcher, or prints
// something that is not a listing (then it is killed first). The pause is 0.5 s the
// first time and doubles up to 8 s, and is 0.5 s again once a listing has arrived.
//
// Standard input is the null device; standard error is read only for the notice of a server
// that the tracker's client started itself (serverStarted). On Linux the process is
// killed by the kernel when this program ends, even by a crash, so a tracker never outlives
// it; an adb server that the tracker starts on its way is not affected (the setting does not
// pass to a forked child), as with every other adb call. Nothing runs on a thread pool.
class DeviceTracker final : public QObject
{
    Q_OBJECT

public:
    static constexpr int kFirstPauseMs = 500;
    static constexpr int kLongestPauseMs = 8000;
    // How long stop() waits for the killed process: well inside the window's 2 s close bound.
    static constexpr int kStopWaitMs = 1000;

    // Gives the process of `track-devices` to start (AdbProcessRunner::preparedProcess, owned
    // by parent), or nothing when it may not run now: then the tracker asks again after its
    // pause. The installer's gives it only after a look at the server (AdbGate).
    using Launcher = std::function<QProcess *(QObject *parent)>;

    // The process as AdbProcessRunner prepares it, with the inherited environment.
    explicit DeviceTracker(QString toolPath, QObject *parent = nullptr);
    DeviceTracker(QString toolPath, Launcher launcher, QObject *parent = nullptr);
    // Stops (see stop()).
    ~DeviceTracker() override;

    DeviceTracker(const DeviceTracker &) = delete;
    DeviceTracker &operator=(const DeviceTracker &) = delete;

    // Starts following the listing. Does nothing when it already follows it, or when there is
    // no file at toolPath.
    void start();
    // Stops following: no restart is pending any more, and a running process is killed and
    // waited for (at most kStopWaitMs). Its words that it started the server, written but not
    // read yet, still give serverStarted.
    void stop();

    // True from start() (with a tool file) to stop(): a process runs or a restart is pending.
    bool isFollowing() const { return m_following; }

    // While held, no process is started: a start that comes due waits for release(). The owner
    // holds the tracker until it knows that the server it would talk to is one the carried
    // client may talk to (a client meeting a server of another version kills it).
    void hold();
    // Starts the process that waited, if any.
    void release();
    bool isHeld() const { return m_held; }

signals:
    // A complete listing, as the server sent it (order kept).
    void listingReceived(const QList<TrackedDevice> &listing);
    // The process ended, could not start or was dropped; it starts again after pauseMs.
    void restartScheduled(int pauseMs);
    // The tracker's client found no server and started one (adb says "daemon started
    // successfully"): like a start-server of the installer's own.
    void serverStarted();
    // The server went away: the process ended by itself, with status 0, after it had received
    // a listing (adb's client ends so when its server stops, and only then). The next process
    // talks to whatever server runs by then, or starts one.
    void serverWentAway();

private:
    void launch();
    void readOutput();
    void readErrors();
    void processEnded();
    void dropProcess();
    void scheduleRestart();

    QString m_toolPath;
    Launcher m_launcher;
    QProcess *m_process = nullptr;
    DeviceTrackStream m_stream;
    QTimer m_restartTimer;
    int m_nextPauseMs = kFirstPauseMs;
    bool m_following = false;
    bool m_held = false;
    bool m_launchWaits = false;
    // The running process has received a listing.
    bool m_listingSeen = false;
    QByteArray m_errorTail;
    bool m_serverNoticeSeen = false;
};
