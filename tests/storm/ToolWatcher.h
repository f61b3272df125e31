#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <thread>

namespace storm {

// Reads the command lines of this process's children every few milliseconds: how many
// installs run at once, and every argument vector seen. Works for the stand-in and the real
// adb alike.
class ToolWatcher
{
public:
    explicit ToolWatcher(QString folder) : m_folder(std::move(folder))
    {
        m_thread = std::thread([this] { loop(); });
    }
    ~ToolWatcher()
    {
        m_stop = true;
        m_thread.join();
    }
    int maxConcurrentInstalls() const { return m_maxInstalls; }
    QList<QStringList> seen() const
    {
        std::lock_guard lock(m_mutex);
        return m_seen.values();
    }

private:
    void loop();

    const QString m_folder;
    std::atomic_bool m_stop{false};
    std::atomic_int m_maxInstalls{0};
    mutable std::mutex m_mutex;
    QMap<QString, QStringList> m_seen;
    std::thread m_thread;
};

// The name the delegate's pool gives its threads (WorkerThreads).
inline const QString kWorkerThreadName = QStringLiteral("pelmar-workers");

// The names of this process's threads.
QStringList threadNames();

} // namespace storm
