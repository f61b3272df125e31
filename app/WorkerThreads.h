#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <functional>
#include <utility>

// Threads of the installer's own for the tool calls of scans and installations.
//
// Qt paints effects and scales images in pieces on its global thread pool, and the main thread
// waits for those pieces. A tool that never answers holds its thread for as long as it runs,
// so tool calls never run there: with the global pool's threads all held by hung tools, the
// window could no longer paint or even close.
//
// The pool has at most kMostThreads threads; work beyond that waits for one of them. Few tasks
// ever hold a thread for long: the one installation and the newest scan, whose tools run
// until they answer. An abandoned scan's tools are stopped (within the runner's wait slice; an
// `adb start-server` already running, within its grace), so its thread is soon free again,
// and a burst of refreshes, a held-down Return on "Обновить", needs no more threads than that.
class WorkerThreads
{
public:
    static constexpr int kMostThreads = 8;

    WorkerThreads();
    // Waits for the work still running; the owner stops its tools first.
    ~WorkerThreads();

    WorkerThreads(const WorkerThreads &) = delete;
    WorkerThreads &operator=(const WorkerThreads &) = delete;

    // Runs work on a thread of this pool, then report(result) on receiver's thread, by value.
    // The report is dropped when the receiver no longer exists by then.
    template <typename Work, typename Report>
    void run(QObject *receiver, Work work, Report report)
    {
        start([receiver, work = std::move(work), report = std::move(report)]() mutable {
            auto result = work();
            QMetaObject::invokeMethod(
                receiver,
                [report = std::move(report), result = std::move(result)]() mutable {
                    report(std::move(result));
                },
                Qt::QueuedConnection);
        });
    }

    int activeThreadCount() const { return m_pool.activeThreadCount(); }

    // Waits at most timeoutMs for the work still running; true when none is left.
    bool waitForDone(int timeoutMs) { return m_pool.waitForDone(timeoutMs); }

private:
    void start(std::function<void()> task);

    QThreadPool m_pool;
};
