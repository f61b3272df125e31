// exec:CMD and abb_exec:ARGS: a command whose raw output is the whole answer. An install among
// them is streamed (StreamedInstall.cpp). abb:ARGS runs as abb_exec does, its answer in shell
// protocol v2 packets.
#include "AdbConnection.h"
#include "DeviceShell.h"
#include "HeadUnit.h"
#include "PosixWords.h"
#include "Services.h"

#include <QStringList>

#include <functional>

namespace headunit_sim {

namespace {

// "-S N" in an install command line, or -1.
qint64 streamedSize(const QStringList &words)
{
    const qsizetype s = words.indexOf(QStringLiteral("-S"));
    if (s < 0 || s + 1 >= words.size())
        return -1;
    bool ok = false;
    const qint64 n = words[s + 1].toLongLong(&ok);
    return ok && n >= 0 ? n : -1;
}

// Runs a command under the lock and writes its output raw, then closes.
void serveCommandOutput(AdbConnection &c, const std::function<ShellResult()> &command,
                        int delayMs)
{
    // Both outputs go to the stream, in the order written, as adbd's raw subprocess does.
    const ShellResult r = c.runCommand(command, delayMs);
    c.write(r.merged());
    c.finish();
}

} // namespace

void serveExec(AdbConnection &c, HeadUnit &unit, const QString &command, int delayMs)
{
    bool ok = false;
    const QStringList words = splitPosixWords(command, &ok);
    const bool hasCmd = unit.hasFeature(QStringLiteral("cmd"));
    const bool isInstall = ok
        && ((hasCmd && words.value(0) == u"cmd" && words.value(1) == u"package"
             && words.value(2) == u"install")
            || (words.value(0) == u"pm" && words.value(1) == u"install"));
    const qint64 size = isInstall ? streamedSize(words) : -1;
    c.sendOkay();
    if (size >= 0) {
        serveStreamedInstall(c, unit, size, delayMs);
        return;
    }
    serveCommandOutput(c, [&] { return DeviceShell::run(unit, command); }, delayMs);
}

// abb's arguments are NUL-separated and not quoted.
QStringList abbWords(const QByteArray &args)
{
    QStringList words;
    for (const QByteArray &a : args.split('\0'))
        words << QString::fromUtf8(a);
    return words;
}

void serveAbb(AdbConnection &c, HeadUnit &unit, const QByteArray &args, int delayMs)
{
    const QStringList words = abbWords(args);
    c.sendOkay();
    const ShellResult r = c.runCommand(
        [&] { return DeviceShell::runWords(unit, QStringList{QStringLiteral("cmd")} + words); }, delayMs);
    c.write(shellV2Stream(r));
    c.finish();
}

void serveAbbExec(AdbConnection &c, HeadUnit &unit, const QByteArray &args, int delayMs)
{
    const QStringList words = abbWords(args);
    const qint64 size = words.value(0) == u"package" && words.value(1) == u"install"
        ? streamedSize(words)
        : -1;
    c.sendOkay();
    if (size >= 0) {
        serveStreamedInstall(c, unit, size, delayMs);
        return;
    }
    serveCommandOutput(
        c, [&] { return DeviceShell::runWords(unit, QStringList{QStringLiteral("cmd")} + words); },
        delayMs);
}

} // namespace headunit_sim
