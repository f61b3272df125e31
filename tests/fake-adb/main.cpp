// A stand-in for adb that answers from a script. It lives as "adb" in a test's resource
// directory, beside "adb-script.json", and appends every argument vector it is called with to
// "adb-calls.jsonl" in the same folder.
//
// Script: {"rules": [RULE, ...]}; the first rule whose "args" equal the arguments (or whose
// "prefix" begins them) answers. A rule holds "status", "stdout", "stderr" (texts; "stdoutHex"
// for raw bytes), "stdoutRepeat" (write stdout that many times), "sleepMs", "signal" (kill
// itself with that signal after writing), and "then": a list of further answers for the
// second, third, ... call with the same arguments (the last one stays). "stdoutParts" (texts)
// are written after stdout, one at a time, with "partPauseMs" between them; "holdMs" keeps the
// process running that long after writing, before it exits or signals; "pidFile" names a file
// in the same folder to write the process id into first. "stdoutFile" names a file in the same
// folder whose content is the answer's stdout when it exists (a unit's state that its own
// commands change); "writeFile" names a file that the call writes, with "writeText", or with
// its last argument as the unit's shell reads it, and a line feed, when "writeLastArgument" is true (a settings write, an
// installation). "trackFile" answers as `adb track-devices` does: the file holds the server's
// listing (SERIAL\tSTATE lines); it is written at once as 4 hex digits of length and the
// bytes, and again after every change of the file; while the file is absent there is no
// server: a stream that runs ends with status 0, one that starts waits for it. "exec" names a
// program in the same folder that the call becomes (after "sleepMs"), with the same
// arguments: a real adb behind the script, whose calls the script may still answer itself.
// Unmatched calls answer
// nothing with status 0, unless the script says "strict": true: then an unmatched call is
// written to "adb-unmatched.jsonl", complains on standard error and exits with status 99, and
// the test's fixture fails the test for it.
//
// Tests order concurrent calls by files in the same folder, never by time: an answer with
// "touchFile" creates that file once the call has reached it (the call is logged by then), and
// one with "waitForFile" answers only once the test has created that file; "touchFileAtEnd"
// creates a file once the answer is written, so a call that was killed never makes it. A stand-in waiting
// for a file gives up when its folder is gone, so none outlives its test.
//
// Calls running at once log themselves under a lock on the log, and count their earlier calls
// under the same lock, so that the n-th call with some arguments always takes the n-th answer.
#include "support/StandInScript.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QThread>

#include <algorithm>
#include <vector>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

void writeAll(int fd, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n <= 0)
            return;
        written += n;
    }
}

QByteArray logLine(const QStringList &arguments)
{
    return QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact) + '\n';
}

// Appends the call to the log at path and answers how many calls before it had the same
// arguments: the count and the append under one exclusive lock on the log.
int logCall(const QString &path, const QStringList &arguments)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return 0;
    ::flock(fd, LOCK_EX);
    QByteArray earlier;
    char buffer[65536];
    ssize_t n = 0;
    while ((n = ::pread(fd, buffer, sizeof buffer, earlier.size())) > 0)
        earlier.append(buffer, n);
    int count = 0;
    for (const QByteArray &line : earlier.split('\n')) {
        if (!line.isEmpty() && scriptStrings(QJsonDocument::fromJson(line).array()) == arguments)
            ++count;
    }
    writeAll(fd, logLine(arguments));
    ::close(fd); // and with it the lock
    return count;
}

// Blocks until the file appears in the folder; false when the folder itself is gone.
bool waitForFile(const QDir &here, const QString &name)
{
    const QString path = here.filePath(name);
    while (!QFileInfo::exists(path)) {
        if (!QFileInfo::exists(here.path()))
            return false;
        QThread::msleep(5);
    }
    return true;
}

// A word as the unit's shell reads it: single quotes taken literally, a backslash outside
// them escapes the next character.
QString shellWord(const QString &quoted)
{
    QString word;
    bool inQuotes = false;
    for (qsizetype i = 0; i < quoted.size(); ++i) {
        const QChar c = quoted.at(i);
        if (inQuotes) {
            if (c == u'\'')
                inQuotes = false;
            else
                word.append(c);
        } else if (c == u'\'') {
            inQuotes = true;
        } else if (c == u'\\' && i + 1 < quoted.size()) {
            word.append(quoted.at(++i));
        } else {
            word.append(c);
        }
    }
    return word;
}

// The stream of `adb track-devices`, from the listing in the named file; see the script's rules.
int followListing(const QDir &here, const QString &name)
{
    const QString path = here.filePath(name);
    QByteArray written;
    bool started = false;
    for (;;) {
        if (!QFileInfo::exists(here.path()))
            return 98;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            if (started)
                return 0; // the server went away
            QThread::msleep(5);
            continue;
        }
        const QByteArray listing = file.readAll();
        file.close();
        if (!started || listing != written) {
            const QByteArray frame = QByteArray::number(listing.size(), 16).rightJustified(4, '0') + listing;
            if (::write(STDOUT_FILENO, frame.constData(), size_t(frame.size())) != frame.size())
                return 0; // nobody reads any more
            written = listing;
            started = true;
        }
        QThread::msleep(5);
    }
}

void touch(const QDir &here, const QString &name)
{
    QFile file(here.filePath(name));
    file.open(QIODevice::WriteOnly | QIODevice::Append);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    const QDir here(QCoreApplication::applicationDirPath());

    const int previous = logCall(here.filePath(QStringLiteral("adb-calls.jsonl")), arguments);

    QFile scriptFile(here.filePath(QStringLiteral("adb-script.json")));
    QJsonObject script;
    if (scriptFile.open(QIODevice::ReadOnly))
        script = QJsonDocument::fromJson(scriptFile.readAll()).object();
    const QJsonArray rules = script.value(QStringLiteral("rules")).toArray();

    for (const QJsonValue &value : std::as_const(rules)) {
        QJsonObject rule = value.toObject();
        if (!ruleAnswers(rule, arguments))
            continue;
        const QJsonArray later = rule.value(QStringLiteral("then")).toArray();
        if (previous > 0 && !later.isEmpty())
            rule = later.at(std::min<qsizetype>(previous - 1, later.size() - 1)).toObject();

        if (rule.contains(QStringLiteral("pidFile"))) {
            QFile pidFile(here.filePath(rule.value(QStringLiteral("pidFile")).toString()));
            if (pidFile.open(QIODevice::WriteOnly))
                pidFile.write(QByteArray::number(qint64(::getpid())));
        }
        if (rule.contains(QStringLiteral("touchFile")))
            touch(here, rule.value(QStringLiteral("touchFile")).toString());
        if (rule.contains(QStringLiteral("waitForFile"))
            && !waitForFile(here, rule.value(QStringLiteral("waitForFile")).toString()))
            return 98;
        if (rule.contains(QStringLiteral("trackFile")))
            return followListing(here, rule.value(QStringLiteral("trackFile")).toString());
        if (rule.contains(QStringLiteral("sleepMs"))) {
            const int sleepMs = std::max(0, rule.value(QStringLiteral("sleepMs")).toInt());
            QThread::msleep(static_cast<unsigned long>(sleepMs));
        }
        if (rule.contains(QStringLiteral("exec"))) {
            const QByteArray program = QFile::encodeName(here.filePath(rule.value(QStringLiteral("exec")).toString()));
            std::vector<QByteArray> words{program};
            for (const QString &argument : arguments)
                words.push_back(argument.toLocal8Bit());
            std::vector<char *> argvOut;
            for (QByteArray &word : words)
                argvOut.push_back(word.data());
            argvOut.push_back(nullptr);
            ::execv(program.constData(), argvOut.data());
            return 97;
        }
        QByteArray out = rule.contains(QStringLiteral("stdoutHex"))
            ? QByteArray::fromHex(rule.value(QStringLiteral("stdoutHex")).toString().toLatin1())
            : rule.value(QStringLiteral("stdout")).toString().toUtf8();
        if (rule.contains(QStringLiteral("stdoutFile"))) {
            QFile state(here.filePath(rule.value(QStringLiteral("stdoutFile")).toString()));
            if (state.open(QIODevice::ReadOnly))
                out = state.readAll();
        }
        if (rule.contains(QStringLiteral("writeFile"))) {
            QSaveFile state(here.filePath(rule.value(QStringLiteral("writeFile")).toString()));
            const QByteArray text = rule.value(QStringLiteral("writeLastArgument")).toBool()
                ? shellWord(arguments.value(arguments.size() - 1)).toUtf8() + '\n'
                : rule.value(QStringLiteral("writeText")).toString().toUtf8();
            if (state.open(QIODevice::WriteOnly) && state.write(text) == text.size())
                state.commit();
        }
        const int repeat = rule.value(QStringLiteral("stdoutRepeat")).toInt(1);
        if (repeat > 1)
            out = out.repeated(repeat);
        writeAll(STDOUT_FILENO, out);
        const QJsonArray parts = rule.value(QStringLiteral("stdoutParts")).toArray();
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i > 0)
                QThread::msleep(static_cast<unsigned long>(std::max(0, rule.value(QStringLiteral("partPauseMs")).toInt())));
            writeAll(STDOUT_FILENO, parts.at(i).toString().toUtf8());
        }
        writeAll(STDERR_FILENO, rule.value(QStringLiteral("stderr")).toString().toUtf8());
        if (rule.contains(QStringLiteral("holdMs")))
            QThread::msleep(static_cast<unsigned long>(std::max(0, rule.value(QStringLiteral("holdMs")).toInt())));
        if (rule.contains(QStringLiteral("touchFileAtEnd")))
            touch(here, rule.value(QStringLiteral("touchFileAtEnd")).toString());
        if (rule.contains(QStringLiteral("signal")))
            ::kill(::getpid(), rule.value(QStringLiteral("signal")).toInt());
        return rule.value(QStringLiteral("status")).toInt();
    }

    if (script.value(QStringLiteral("strict")).toBool()) {
        logCall(here.filePath(QStringLiteral("adb-unmatched.jsonl")), arguments);
        writeAll(STDERR_FILENO, "fake-adb: no rule for this call\n");
        return 99;
    }
    return 0;
}
