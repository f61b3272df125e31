#pragma once

#include "bridge/CommandRunner.h"
#include "bridge/WorkStop.h"

#include <QString>

#include <chrono>

class QObject;
class QProcess;

// What a call answers, with status -1, once its work has been stopped.
inline constexpr char kWorkStoppedOutput[] = "The work was stopped.";

// Starts the tool at a fixed path as a child process, with standard output and standard error
// merged into one channel and an empty standard input (or the text given by
// setStandardInput, then its end).
//
// What the tool writes is told to the observer as it comes (observeOutput), and what a killed
// tool had written is read too: a client that said it started the server did, killed or not.
//
// Once its work is stopped (stop), it starts no further tool, and kills a running one within
// its 50 ms wait slice, so that a worker never holds the exit, or a thread, waiting for an adb
// that does not answer. The one exception: when the work is abandoned, a running
// `adb start-server` is let finish, for at most startServerGrace; it is killed at once when
// the application quits.
class AdbProcessRunner final : public CommandRunner
{
public:
    static constexpr std::chrono::milliseconds kStartServerGrace{10000};

    AdbProcessRunner(QString toolPath, WorkStopFlag stop,
                     std::chrono::milliseconds startServerGrace = kStartServerGrace);

    CommandResult run(const QStringList &arguments) override;
    void observeOutput(OutputObserver observer) override { m_observer = std::move(observer); }
    void setStandardInput(QByteArray input) override { m_input = std::move(input); }

    // Points the tool at the server with ADB_SERVER_SOCKET set to serverSocket (see
    // serverSocketStartingNothing) instead of the environment it inherits; empty: inherited.
    void setServerSocket(QString serverSocket) { m_serverSocket = std::move(serverSocket); }

    // A process of the tool that lives as long as its reader wants (the listing that
    // `track-devices` follows), ready to be started with QProcess::start(QIODevice::ReadOnly):
    // the tool at toolPath, never looked up on a search path, with these arguments, an empty
    // standard input, serverSocket as above, and, on Linux, killed by the kernel when this
    // program ends, however it ends (a server it starts is not: the setting does not pass to
    // a forked child).
    static QProcess *preparedProcess(const QString &toolPath, const QStringList &arguments,
                                     const QString &serverSocket, QObject *parent);

private:
    QString m_toolPath;
    WorkStopFlag m_stop;
    std::chrono::milliseconds m_startServerGrace;
    OutputObserver m_observer;
    QString m_serverSocket;
    QByteArray m_input;
};
