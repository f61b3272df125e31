#include "support/RunningProcesses.h"

#include <QDir>
#include <QFile>

QStringList runningProcesses(const std::function<bool(const QByteArray &commandLine)> &matches)
{
    QStringList found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : entries) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = cmdline.readAll();
        if (matches(line))
            found.append(pid + QLatin1Char(' ') + QString::fromLocal8Bit(line).replace(QChar(0), QChar(' ')));
    }
    return found;
}

QStringList processesStartedFrom(const QString &folder)
{
    const QByteArray prefix = folder.toLocal8Bit();
    return runningProcesses([&prefix](const QByteArray &line) { return line.startsWith(prefix); });
}
