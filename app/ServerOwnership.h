#pragma once

#include <QObject>

#include <memory>
#include <mutex>

class QSocketNotifier;

// Whether the adb server is the installer's own: a client of ours said "daemon started
// successfully" and that server has not gone away since. Only then does the installer stop it
// when it quits; a server that was running before, or that another program started after ours
// went away, is left alone.
//
// Right where a client of ours says it started the server, a watch is opened on that server
// (AdbServerWatch): a connection that only its end closes. So a server that goes and another
// program's that comes in its place at the same address are told apart, whether or not the
// tracker's client was talking to the server meanwhile. Where no watch could be opened (a
// setting the watch does not follow, or nothing answering by then), the tracker's word that
// the server went away is what ends ownership.
//
// Lives on the main thread; ourServerStarted may be called on any thread.
class ServerOwnership final : public QObject
{
    Q_OBJECT

public:
    // How long opening a watch may take: a loopback server answers at once.
    static constexpr int kWatchBoundMs = 250;

    explicit ServerOwnership(QObject *parent = nullptr);
    ~ServerOwnership() override;

    ServerOwnership(const ServerOwnership &) = delete;
    ServerOwnership &operator=(const ServerOwnership &) = delete;

    // A client of ours has just said that it started the server: it is ours, and watched from
    // now on. Blocks while the watch is opened (at most kWatchBoundMs).
    void ourServerStarted();
    // The tracker's client saw the server go (main thread).
    void trackerSawServerGo();
    // Whether the server is ours, as last known.
    bool isOurs() const;
    // At quit (main thread): whether the server is still ours, looking at its watch once more;
    // from then on it is not.
    bool takeForStopping();

private:
    void adopt(int watchFd);
    void watchNewest();
    void watchActivity();
    int newestWatchLocked() const;

    mutable std::mutex m_mutex;
    bool m_ours = false;
    // A watch opened on a worker thread, not yet taken over by the main thread.
    bool m_pending = false;
    int m_pendingFd = -1;
    // The watch the main thread follows, and its notifier.
    int m_watchFd = -1;
    QSocketNotifier *m_notifier = nullptr;
};
