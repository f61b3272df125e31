#pragma once

#include "bridge/AdbServerVersion.h"

#include <QList>
#include <QObject>

#include <memory>
#include <mutex>
#include <optional>

class QSocketNotifier;

// Which adb server is on the port, as far as the installer knows, and whether it is the
// installer's own.
//
// A server is known when a client of ours said "daemon started successfully" and the server
// answers the watch right then (then it is ours)
// or when it answered the carried client's own protocol version (AdbGate asks before the
// client talks to a server it does not know). Right then a watch is opened on it
// (AdbServerWatch): a connection that only that server's end closes. So a server that goes and
// another program's that comes in its place at the same address are told apart, whether or not
// the tracker's client was talking to the server meanwhile. Where no watch could be opened (a
// setting the watch does not follow, or nothing answering by then), the tracker's word that the
// server went away is what ends it.
//
// Every change of the known server (one known, or the known one gone) gives a new ServerId: a
// connection made on a server is remembered with the id current then, and is that server's only
// while the id has not changed (stillRuns).
//
// Only the installer's own server is stopped when it quits; a server that was running before,
// or that another program started after ours went away, is left alone.
//
// Lives on the main thread; everything but trackerSawServerGo and takeForStopping may be
// called on any thread.
class ServerOwnership final : public QObject
{
    Q_OBJECT

public:
    // Which server was known on the port at some moment (see above).
    using ServerId = quint64;

    // How long opening a watch may take: a loopback server answers at once.
    static constexpr int kWatchBoundMs = 250;
    // The same, on a worker thread, for a server that a client has just started.
    static constexpr int kStartedWatchBoundMs = 1000;

    explicit ServerOwnership(QObject *parent = nullptr);
    // The same for a server at a fixed address instead of the carried client's: a link of the
    // installer's own, which serves one unit on a port of its own.
    explicit ServerOwnership(AdbServerAddress fixedAddress, QObject *parent = nullptr);
    ~ServerOwnership() override;

    ServerOwnership(const ServerOwnership &) = delete;
    ServerOwnership &operator=(const ServerOwnership &) = delete;

    // A client of ours has just said that it started the server: it is ours, and watched from
    // now on. Blocks while the watch is opened (at most boundMs). When nothing answers where
    // the client connects by then, the server it started has gone already: nothing is ours,
    // and no server is known (the next one found is another program's). Only where no watch
    // can be opened at all (a setting it does not follow) is it ours without a watch, until
    // the tracker sees it go.
    void ourServerStarted(int boundMs = kWatchBoundMs);
    // The server on the port answered the carried client's own version: the carried client
    // may talk to it. Unless it is the known server still running, it is watched from now on,
    // as another program's. Blocks while the watch is opened (at most kWatchBoundMs).
    void serverFoundClear();
    // The owner agreed to stop another program's server: whatever was known is gone.
    void serverReplaced();
    // The tracker's client saw the server go (main thread).
    void trackerSawServerGo();

    // Whether the known server runs still, as its watch tells right now: the carried client may
    // talk to it without asking its version again. False for a server without a watch.
    bool wayKnownClear();
    // The known server as of now (after looking at its watch).
    ServerId currentServer();
    // Whether the server known as id is still the one on the port: nothing has changed since.
    bool stillRuns(ServerId id);

    // Whether the server is ours, as last known.
    bool isOurs() const;
    // At quit (main thread): whether the server is still ours, looking at its watch once more;
    // from then on it is not.
    bool takeForStopping();

private:
    void adopt(int watchFd, bool ours);
    // Where the watched server is: the fixed address, or where the carried client connects.
    std::optional<AdbServerAddress> serverAddress() const;
    int openWatch(int boundMs = kWatchBoundMs) const;
    // Looks at the current watch; when it has ended, the known server is gone.
    void lookAtWatchLocked();
    void serverGoneLocked();
    void followWatches();
    void watchActivity(int fd);

    const std::optional<AdbServerAddress> m_fixedAddress;
    mutable std::mutex m_mutex;
    ServerId m_server = 0;
    // A server is known on the port (it may have no watch).
    bool m_known = false;
    bool m_ours = false;
    // The watch on the known server, or -1.
    int m_watchFd = -1;
    // Watches of servers known before, to be closed on the main thread (their notifiers may
    // still refer to them).
    QList<int> m_retiredFds;
    // Main thread only: the notifier of each watch that it follows.
    QList<std::pair<int, QSocketNotifier *>> m_notifiers;
};
