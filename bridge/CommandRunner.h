#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

// What one run of the tool gave: its exit status (-1 when it could not be started) and
// everything it wrote to standard output and standard error, in the order written.
struct CommandResult
{
    qint32 status = 0;
    QString output;
    // False when the tool wrote bytes that are not UTF-8 text. The output is then empty, and
    // it must never be taken for an empty answer: an empty services list read that way,
    // written back with our service, would drop every other service of the unit.
    bool textValid = true;
};

// Runs the tool with an argument vector and blocks until it has ended. The scan and the
// installation talk to devices only through this, so tests can answer from a script.
class CommandRunner
{
public:
    // Told everything a running tool has written so far, each time more has come, on the
    // thread that runs it; once more with what a tool stopped before its end had written.
    using OutputObserver = std::function<void(const QByteArray &soFar)>;

    virtual ~CommandRunner() = default;
    virtual CommandResult run(const QStringList &arguments) = 0;
    // A runner that reads its tool's output only at the end does not call the observer.
    virtual void observeOutput(OutputObserver observer) { (void)observer; }
    // What the tools it runs from now on read on their standard input (empty: nothing): a
    // secret goes there, never into the argument vector, which every user of the computer can
    // read while the tool runs.
    virtual void setStandardInput(QByteArray input) { (void)input; }
};

// Runs one command on one device and returns only its trimmed text; the status is dropped, so
// the caller decides by the words of the answer.
QString shell(CommandRunner &runner, const QString &serial, const QStringList &words);
