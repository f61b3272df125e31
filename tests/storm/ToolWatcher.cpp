#include "storm/ToolWatcher.h"

#include <QDir>
#include <QFile>

#include <chrono>

namespace storm {

void ToolWatcher::loop()
{
    const QByteArray prefix = m_folder.toLocal8Bit() + '/';
    while (!m_stop) {
        int installs = 0;
        const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &task : tasks) {
            QFile children(QStringLiteral("/proc/self/task/%1/children").arg(task));
            if (!children.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray &pid : children.readAll().split(' ')) {
                if (pid.trimmed().isEmpty())
                    continue;
                QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(QString::fromLatin1(pid.trimmed())));
                if (!cmdline.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray line = cmdline.readAll();
                if (!line.startsWith(prefix))
                    continue;
                QStringList argv;
                for (const QByteArray &word : line.split('\0'))
                    argv.append(QString::fromLocal8Bit(word));
                if (!argv.isEmpty() && argv.last().isEmpty())
                    argv.removeLast();
                argv.removeFirst();
                std::lock_guard lock(m_mutex);
                if (argv.size() >= 3 && argv.at(2) == QStringLiteral("install"))
                    ++installs;
                m_seen.insert(argv.join(QChar(0x1F)), argv);
            }
        }
        if (installs > m_maxInstalls)
            m_maxInstalls = installs;
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
}

// The names of this process's threads.
QStringList threadNames()
{
    QStringList names;
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &task : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
        if (comm.open(QIODevice::ReadOnly))
            names.append(QString::fromLocal8Bit(comm.readAll().trimmed()));
    }
    return names;
}

} // namespace storm
