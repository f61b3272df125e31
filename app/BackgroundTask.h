#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

#include <functional>

// Runs work on the global thread pool, then hands its result by value to report on the main
// thread. The report is dropped when the receiver no longer exists by then.
//
// A task blocked on a tool that never answers keeps its pool thread. The pool grows by one
// rather than queueing behind it, so a new scan always starts at once.
template <typename Receiver, typename Work, typename Report>
void runInBackground(Receiver *receiver, Work work, Report report)
{
    QPointer<Receiver> guard(receiver);
    std::function<void()> task = [guard, work, report]() mutable {
        auto result = work();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, report, result]() mutable {
                if (guard)
                    report(*guard, result);
            },
            Qt::QueuedConnection);
    };
    QThreadPool *pool = QThreadPool::globalInstance();
    if (!pool->tryStart(task)) {
        pool->setMaxThreadCount(pool->maxThreadCount() + 1);
        pool->start(task);
    }
}
