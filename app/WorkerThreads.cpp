#include "app/WorkerThreads.h"

WorkerThreads::WorkerThreads()
{
    m_pool.setObjectName(QStringLiteral("pelmar-workers"));
}

WorkerThreads::~WorkerThreads()
{
    m_pool.waitForDone();
}

void WorkerThreads::start(std::function<void()> task)
{
    if (!m_pool.tryStart(task)) {
        m_pool.setMaxThreadCount(m_pool.maxThreadCount() + 1);
        m_pool.start(std::move(task));
    }
}
