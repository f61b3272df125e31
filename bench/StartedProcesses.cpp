#include "StartedProcesses.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace bench {

namespace {

constexpr char kMarkVariable[] = "PELMAR_RUN_MARK";

QByteArray &mark()
{
    static QByteArray value;
    return value;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QList<pid_t> markedPids()
{
    QList<pid_t> pids;
    if (mark().isEmpty())
        return pids;
    const QByteArray entry = QByteArray(kMarkVariable) + '=' + mark();
    const pid_t self = ::getpid();
    const QStringList entries =
        QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &name : entries) {
        bool number = false;
        const pid_t pid = pid_t(name.toInt(&number));
        if (!number || pid == self)
            continue;
        // The environment a process was started with, NUL-separated; empty for a process that
        // has ended and waits to be reaped.
        const QList<QByteArray> environment =
            readAll(QStringLiteral("/proc/%1/environ").arg(name)).split('\0');
        if (environment.contains(entry))
            pids.append(pid);
    }
    return pids;
}

QString describe(pid_t pid)
{
    QByteArray line = readAll(QStringLiteral("/proc/%1/cmdline").arg(pid));
    line.replace('\0', ' ');
    return QStringLiteral("%1 %2").arg(pid).arg(QString::fromLocal8Bit(line.trimmed()));
}

} // namespace

void markStartedProcesses()
{
    mark() = qgetenv(kMarkVariable);
    if (mark().isEmpty()) {
        mark() = "pelmar-bench-" + QByteArray::number(qint64(::getpid())) + '-'
                 + QByteArray::number(QDeadlineTimer::current().deadlineNSecs());
        qputenv(kMarkVariable, mark());
    }
}

QStringList startedProcesses()
{
    QStringList described;
    for (pid_t pid : markedPids())
        described.append(describe(pid));
    return described;
}

QStringList stopStartedProcesses()
{
    const QStringList running = startedProcesses();
    for (pid_t pid : markedPids())
        ::kill(pid, SIGTERM);
    const QDeadlineTimer deadline(2000);
    while (!markedPids().isEmpty() && !deadline.hasExpired())
        QThread::msleep(20);
    for (pid_t pid : markedPids())
        ::kill(pid, SIGKILL);
    return running;
}

} // namespace bench
