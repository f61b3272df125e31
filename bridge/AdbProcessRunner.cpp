#include "bridge/AdbProcessRunner.h"

#include "bridge/AdbCommands.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringDecoder>

#include <utility>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace {

// How long one wait lasts before the work's stop is looked at again.
constexpr int kWaitSliceMs = 50;

QString decodedStrictUtf8(const QByteArray &bytes, bool *valid)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    *valid = !decoder.hasError();
    return text;
}

// Whether a running tool is to be killed now, given why its work was stopped. An abandoned
// start-server runs on until the grace has passed since the abandonment was first seen.
bool killsNow(WorkStop::Reason reason, bool startsServer, QElapsedTimer &abandonedFor,
              std::chrono::milliseconds grace)
{
    switch (reason) {
    case WorkStop::Reason::None:
        return false;
    case WorkStop::Reason::Abandoned:
        if (!startsServer)
            return true;
        if (!abandonedFor.isValid())
            abandonedFor.start();
        return abandonedFor.hasExpired(grace.count());
    case WorkStop::Reason::Quitting:
        return true;
    }
    return true;
}

} // namespace

AdbProcessRunner::AdbProcessRunner(QString toolPath, WorkStopFlag stop,
                                   std::chrono::milliseconds startServerGrace)
    : m_toolPath(std::move(toolPath)), m_stop(std::move(stop)), m_startServerGrace(startServerGrace)
{
}

CommandResult AdbProcessRunner::run(const QStringList &arguments)
{
    if (m_stop && m_stop->isStopped())
        return {-1, QString::fromLatin1(kWorkStoppedOutput)};
    // The client that starts the server hands it the port once it runs; killed before that,
    // it can leave no server for the scan that replaced this one, which then finds no device.
    const bool startsServer = arguments == AdbCommands::startServer();
    QElapsedTimer abandonedFor;

    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!m_serverSocket.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ADB_SERVER_SOCKET"), m_serverSocket);
        process.setProcessEnvironment(environment);
    }
    // `adb shell` forwards its standard input to the device: the device's shell must never
    // get the terminal (or anything else) that the installer was started with.
    if (m_input.isEmpty())
        process.setStandardInputFile(QProcess::nullDevice());
    // The tool is the one in the resource directory, never looked up on a search path. The
    // arguments go to it as an argument vector: no host shell sees them, so a serial or a
    // settings value from a device cannot change what runs on this computer.
    process.start(m_toolPath, arguments,
                  m_input.isEmpty() ? QIODevice::ReadOnly : QIODevice::ReadWrite);
    if (!process.waitForStarted(-1))
        return {-1, process.errorString()};
    if (!m_input.isEmpty()) {
        // A few bytes: the pipe takes them at once; then the tool reads its end.
        process.write(m_input);
        process.closeWriteChannel();
    }

    // QProcess reads the pipe into its own buffer while it waits, so a tool that writes more
    // than the pipe holds is never left blocked.
    QByteArray bytes;
    const auto readMore = [&] {
        const QByteArray more = process.readAll();
        if (more.isEmpty())
            return;
        bytes += more;
        if (m_observer)
            m_observer(bytes);
    };
    while (!process.waitForFinished(kWaitSliceMs)) {
        readMore();
        if (process.state() == QProcess::NotRunning)
            break;
        if (m_stop && killsNow(m_stop->reason(), startsServer, abandonedFor, m_startServerGrace)) {
            process.kill();
            process.waitForFinished(-1);
            // What it wrote before it was killed still tells whether it started the server.
            readMore();
            return {-1, QString::fromLatin1(kWorkStoppedOutput)};
        }
    }
    readMore();

    CommandResult result;
    if (process.exitStatus() == QProcess::CrashExit) {
        // Killed by a signal: never a success, whatever number Qt reports.
        result.status = process.exitCode() != 0 ? process.exitCode() : -1;
    } else {
        result.status = process.exitCode();
    }
    bool valid = false;
    QString text = decodedStrictUtf8(bytes, &valid);
    result.textValid = valid;
    if (valid)
        result.output = std::move(text);
    return result;
}

QProcess *AdbProcessRunner::preparedProcess(const QString &toolPath, const QStringList &arguments,
                                            const QString &serverSocket, QObject *parent)
{
    auto *process = new QProcess(parent);
    process->setProgram(toolPath);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    if (!serverSocket.isEmpty()) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ADB_SERVER_SOCKET"), serverSocket);
        process->setProcessEnvironment(environment);
    }
#ifdef Q_OS_LINUX
    // In the child, between fork and exec: the kernel kills it when this program's main thread
    // ends, however it ends. When this program died before the request was made, the child
    // has another parent already and goes at once.
    const pid_t parentPid = ::getpid();
    process->setChildProcessModifier([parentPid] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parentPid)
            ::_exit(1);
    });
#endif
    return process;
}
