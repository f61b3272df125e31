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
class WorkerThreads
{
public:
    WorkerThreads();
    // Waits for the work still running; the owner stops its tools first.
    ~WorkerThreads();

    WorkerThreads(const WorkerThreads &) = delete;
    WorkerThreads &operator=(const WorkerThreads &) = delete;

    // Runs work on a thread of this pool, then report(result) on receiver's thread, by value.
    // The report is dropped when the receiver no longer exists by then. Work never waits for a
    // free thread: a hung task keeps its thread and the pool grows by one for the next.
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
