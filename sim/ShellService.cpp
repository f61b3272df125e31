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

// The stream of a v2 shell: stdout packets (id 1), stderr packets (id 2), the exit packet (3).
QByteArray shellV2Stream(const ShellResult &r)
{
    QByteArray stream;
    constexpr qint64 chunk = 16 * 1024;
    for (qint64 i = 0; i < r.out.size(); i += chunk)
        stream += shellPacket(1, r.out.mid(i, chunk));
    for (qint64 i = 0; i < r.err.size(); i += chunk)
        stream += shellPacket(2, r.err.mid(i, chunk));
    stream += shellPacket(3, QByteArray(1, char(r.exitCode & 0xff)));
    return stream;
}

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
    } else {
        // Without the shell protocol the command runs on a terminal: one stream for both
        // outputs, CR LF line ends, and no exit status.
        c.write(toCrLf(r.out + r.err));
    }
    c.finish();
}

} // namespace headunit_sim
