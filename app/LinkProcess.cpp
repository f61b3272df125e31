/*
 * Runs the helper as a child process, splits its standard output into whole lines and turns each
 * parsed state line into the port, linked and down signals. When the helper ends, processEnded
 * clears the port and link state and schedules a restart with a doubling pause. end() sets
 * m_ending first, so neither processEnded nor a restart timer that is already pending can start
 * the helper again.
 */
#include "app/LinkProcess.h"

#include "bridge/LinkStateLine.h"

#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <utility>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

LinkProcess::LinkProcess(QString helperPath, QStringList arguments, QString address, QObject *parent)
    : QObject(parent),
      m_helperPath(std::move(helperPath)),
      m_arguments(std::move(arguments)),
      m_address(std::move(address))
{
}

LinkProcess::~LinkProcess()
{
    end();
}

void LinkProcess::start()
{
    // At most one helper runs at a time, and none starts again once end() has begun.
    if (m_ending || m_process)
        return;
    // Bytes left from a previous helper's unfinished line must not be glued onto the new helper's
    // first line.
    m_pending.clear();
    m_process = new QProcess(this);
    m_process->setProgram(m_helperPath);
    m_process->setArguments(m_arguments);
    // Its diagnostics are its own; standard output carries the state lines alone.
    m_process->setStandardErrorFile(QProcess::nullDevice());
#ifdef Q_OS_LINUX
    // The parent's pid is taken before the fork: if the parent died before prctl armed the death
    // signal, getppid differs and the child exits at once.
    const pid_t parentPid = ::getpid();
    m_process->setChildProcessModifier([parentPid] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parentPid)
            ::_exit(1);
    });
#endif
    connect(m_process, &QProcess::readyReadStandardOutput, this, &LinkProcess::readLines);
    connect(m_process, &QProcess::finished, this, &LinkProcess::processEnded);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            processEnded();
    });
    // Standard input stays open: its end is the helper's signal to end.
    m_process->start(QIODevice::ReadWrite);
}

void LinkProcess::readLines()
{
    if (!m_process)
        return;
    m_pending.append(m_process->readAllStandardOutput());
    qsizetype newline = 0;
    // Only whole lines are parsed; a partial tail waits in m_pending for the next read, e.g. bytes
    // "A\nB" parse "A" and keep "B".
    while ((newline = m_pending.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_pending.left(newline));
        m_pending.remove(0, newline + 1);
        const LinkStateLine state = parseLinkStateLine(line);
        switch (state.kind) {
        case LinkStateLine::Kind::Port:
            // Only the first port a helper reports is kept and announced; m_port is cleared when
            // that helper ends.
            if (!m_port) {
                m_port = state.port;
                emit portKnown(state.port);
            }
            break;
        case LinkStateLine::Kind::Linked:
            m_linked = true;
            // A successful link resets the backoff, so the next end is followed by a
            // kRestartPauseMs pause again.
            m_nextPauseMs = kRestartPauseMs;
            emit linked();
            break;
        case LinkStateLine::Kind::Down:
            m_linked = false;
            emit down(state.why);
            break;
        case LinkStateLine::Kind::Unknown:
            break;
        }
    }
}

void LinkProcess::processEnded()
{
    // Clearing the pointer first turns a second call, such as finished() after FailedToStart, into
    // a no-op.
    QProcess *process = std::exchange(m_process, nullptr);
    if (!process)
        return;
    process->disconnect(this);
    process->deleteLater();
    m_port.reset();
    m_linked = false;
    // After end() nothing is announced and nothing restarts.
    if (m_ending)
        return;
    emit ended();
    // Successive pauses are 1000, 2000, 4000, 8000, 16000, then 16000 ms for every later end.
    const int pause = m_nextPauseMs;
    m_nextPauseMs = std::min(2 * m_nextPauseMs, kLongestRestartPauseMs);
    QTimer::singleShot(pause, this, [this] {
        // An end() during the pause must still stop this restart.
        if (!m_ending)
            start();
    });
}

void LinkProcess::end()
{
    // Set before the process is touched, so a pending restart timer or a late end signal starts
    // nothing.
    m_ending = true;
    QProcess *process = std::exchange(m_process, nullptr);
    m_port.reset();
    m_linked = false;
    if (!process)
        return;
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        // EOF first: the helper closes its TLS link to the unit and exits.
        process->closeWriteChannel();
        // Each stage waits a third of the bound, 200 ms, so all three together take at most 600
        // ms.
        if (!process->waitForFinished(kEndBoundMs / 3)) {
            process->terminate();
            if (!process->waitForFinished(kEndBoundMs / 3)) {
                process->kill();
                process->waitForFinished(kEndBoundMs / 3);
            }
        }
    }
    delete process;
}
