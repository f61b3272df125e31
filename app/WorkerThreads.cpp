#include "app/WorkerThreads.h"

WorkerThreads::WorkerThreads()
{
    m_pool.setObjectName(QStringLiteral("pelmar-workers"));
    // Threads are made as work needs them, up to the bound, and an idle one is used again.
    m_pool.setMaxThreadCount(kMostThreads);
}

WorkerThreads::~WorkerThreads()
{
    m_pool.waitForDone();
}

void WorkerThreads::start(std::function<void()> task)
{
    m_pool.start(std::move(task));
}
