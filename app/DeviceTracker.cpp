#include "app/DeviceTracker.h"

#include "bridge/AdbCommands.h"
#include "bridge/AdbProcessRunner.h"

#include <QFileInfo>
#include <QPointer>
#include <QProcess>

#include <algorithm>
#include <utility>

DeviceTracker::DeviceTracker(QString toolPath, QObject *parent)
    : DeviceTracker(toolPath, Launcher(), parent)
{
}

DeviceTracker::DeviceTracker(QString toolPath, Launcher launcher, QObject *parent)
    : QObject(parent), m_toolPath(std::move(toolPath)), m_launcher(std::move(launcher))
{
    if (!m_launcher) {
        m_launcher = [toolPath = m_toolPath](QObject *owner) {
            return AdbProcessRunner::preparedProcess(toolPath, AdbCommands::trackDevices(),
                                                     QString(), owner);
        };
    }
    m_restartTimer.setSingleShot(true);
    connect(&m_restartTimer, &QTimer::timeout, this, &DeviceTracker::launch);
}

DeviceTracker::~DeviceTracker()
{
    stop();
}

void DeviceTracker::start()
{
    if (m_following || !QFileInfo(m_toolPath).isFile())
        return;
    m_following = true;
    m_nextPauseMs = kFirstPauseMs;
    launch();
}

void DeviceTracker::stop()
{
    m_following = false;
    m_launchWaits = false;
    m_restartTimer.stop();
    // A client that has said it started the server, before this program read the words, still
    // started it: that server is ours, to be stopped at exit like any other. So the process is
    // killed and waited for while its output is still connected (the wait reads it).
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(kStopWaitMs);
    }
    readErrors();
    dropProcess();
}

void DeviceTracker::hold()
{
    m_held = true;
}

void DeviceTracker::release()
{
    m_held = false;
    if (std::exchange(m_launchWaits, false))
        launch();
}

void DeviceTracker::launch()
{
    if (!m_following || m_process)
        return;
    if (m_held) {
        m_launchWaits = true;
        return;
    }
    m_listingSeen = false;
    m_stream.reset();
    m_process = m_launcher(this);
    if (!m_process) {
        // Not now: asked again after the pause.
        scheduleRestart();
        return;
    }
    m_serverNoticeSeen = false;
    connect(m_process, &QProcess::readyReadStandardOutput, this, &DeviceTracker::readOutput);
    connect(m_process, &QProcess::readyReadStandardError, this, &DeviceTracker::readErrors);
    connect(m_process, &QProcess::finished, this, &DeviceTracker::processEnded);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A process that cannot start never finishes; every other error is followed by
        // finished().
        if (error == QProcess::FailedToStart)
            processEnded();
    });
    m_errorTail.clear();
    m_process->start(QIODevice::ReadOnly);
}

void DeviceTracker::readOutput()
{
    if (!m_process)
        return;
    const QList<QList<TrackedDevice>> listings = m_stream.feed(m_process->readAllStandardOutput());
    const bool malformed = m_stream.isMalformed();
    if (!listings.isEmpty()) {
        m_nextPauseMs = kFirstPauseMs;
        m_listingSeen = true;
    }
    // A receiver may stop this tracker, or start it anew, while it is told.
    const QPointer<QProcess> reading = m_process;
    for (const QList<TrackedDevice> &listing : listings) {
        emit listingReceived(listing);
        if (m_process != reading || !reading)
            return;
    }
    if (malformed) {
        dropProcess();
        scheduleRestart();
    }
}

void DeviceTracker::readErrors()
{
    if (!m_process)
        return;
    // Only the notice of a server that this very client started matters; the rest is dropped.
    // It is the client's first words, so a short tail of what came before is kept for a notice
    // split across reads.
    m_errorTail += m_process->readAllStandardError();
    if (!m_serverNoticeSeen && m_errorTail.contains(AdbCommands::kServerStartedNotice.toLatin1())) {
        m_serverNoticeSeen = true;
        emit serverStarted();
    }
    m_errorTail = m_errorTail.right(AdbCommands::kServerStartedNotice.size());
}

void DeviceTracker::processEnded()
{
    if (!m_process)
        return;
    // What the process printed last is read before it goes; a receiver of those listings may
    // have stopped or restarted the tracker.
    const QPointer<QProcess> ended = m_process;
    readErrors();
    readOutput();
    if (m_process != ended || !ended)
        return;
    const bool serverGone = m_listingSeen && ended->exitStatus() == QProcess::NormalExit
                            && ended->exitCode() == 0;
    dropProcess();
    scheduleRestart();
    if (serverGone)
        emit serverWentAway();
}

void DeviceTracker::dropProcess()
{
    if (!m_process)
        return;
    QProcess *process = std::exchange(m_process, nullptr);
    disconnect(process, nullptr, this, nullptr);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        process->waitForFinished(kStopWaitMs);
    }
    // Later, not now: this may run inside one of the process's own signals.
    process->deleteLater();
}

void DeviceTracker::scheduleRestart()
{
    if (!m_following)
        return;
    const int pauseMs = m_nextPauseMs;
    m_nextPauseMs = std::min(m_nextPauseMs * 2, kLongestPauseMs);
    m_restartTimer.start(pauseMs);
    emit restartScheduled(pauseMs);
}
