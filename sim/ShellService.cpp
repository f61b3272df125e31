// shell: and shell,v2,...: one command line run on the unit's shell.
#include "AdbConnection.h"
#include "DeviceShell.h"
#include "HeadUnit.h"
#include "Services.h"
#include "SocketIo.h"

#include <QStringList>

namespace headunit_sim {

namespace {

// Shell protocol v2 packet: id, little-endian length, payload.
QByteArray shellPacket(char id, const QByteArray &data)
{
    return QByteArray(1, id) + SocketIo::u32le(quint32(data.size())) + data;
}

} // namespace

QByteArray shellV2Stream(const ShellResult &r)
{
    QByteArray stream;
    constexpr qint64 chunk = 16 * 1024;
    for (const OutputPiece &piece : r.inOrder())
        for (qint64 i = 0; i < piece.bytes.size(); i += chunk)
            stream += shellPacket(char(piece.stream), piece.bytes.mid(i, chunk));
    stream += shellPacket(3, QByteArray(1, char(r.exitCode & 0xff)));
    return stream;
}

namespace {

QByteArray toCrLf(const QByteArray &data)
{
    QByteArray out;
    out.reserve(data.size() + data.count('\n'));
    for (char c : data) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

} // namespace

void serveShell(AdbConnection &c, HeadUnit &unit, const QString &service, int delayMs)
{
    const qsizetype colon = service.indexOf(u':');
    const QStringList options = service.mid(5, colon - 5).split(u',', Qt::SkipEmptyParts);
    const QString command = service.mid(colon + 1);
    const bool v2 = options.contains(QStringLiteral("v2"));
    // Features never change after loading, so they are read without the lock. An adbd without
    // the shell protocol does not know the v2 service.
    if (v2 && !unit.hasFeature(QStringLiteral("shell_v2"))) {
        c.sendFail(QStringLiteral("closed"));
        c.finish();
        return;
    }
    c.sendOkay();
    const ShellResult r = c.runCommand([&] { return DeviceShell::run(unit, command); }, delayMs);
    if (v2) {
        c.write(shellV2Stream(r));
    } else if (options.contains(QStringLiteral("pty")) || !unit.hasFeature(QStringLiteral("shell_v2"))) {
        // On a terminal (asked for, or an adbd from before the shell protocol, which runs
        // every command on one): one stream for both outputs, CR LF line ends, no exit status.
        c.write(toCrLf(r.merged()));
    } else {
        // adbd of the shell protocol runs a command of shell: without a terminal: both outputs
        // on the one stream as written, line ends as they are, no exit status.
        c.write(r.merged());
    }
    c.finish();
}

} // namespace headunit_sim
