// The file transfer protocol after sync: requests of a 4-byte id and a little-endian length,
// repeated until QUIT. STAT and SEND are what a push install needs; RECV and LIST are answered
// too.
#include "AdbConnection.h"
#include "HeadUnit.h"
#include "Services.h"
#include "Simulator.h"
#include "SocketIo.h"

#include <mutex>

namespace headunit_sim {

namespace {

using SocketIo::readU32le;
using SocketIo::u32le;

constexpr qint64 kMaxSyncChunk = 256 * 1024;
constexpr qint64 kMaxPushedFile = 512ll * 1024 * 1024;
constexpr quint32 kMaxPathLength = 1024;

bool isWritableDevicePath(const QString &path)
{
    return path.startsWith(QLatin1String("/data/local/tmp/"))
        || path.startsWith(QLatin1String("/sdcard/"))
        || path.startsWith(QLatin1String("/storage/"));
}

void sendSyncFail(AdbConnection &c, const QString &message)
{
    const QByteArray m = message.toUtf8();
    c.write(QByteArrayLiteral("FAIL") + u32le(quint32(m.size())) + m);
}

// STAT path: mode, size and mtime; all zero when nothing is there.
void stat(AdbConnection &c, HeadUnit &unit, const QString &path)
{
    quint32 mode = 0, size = 0, mtime = 0;
    {
        std::lock_guard lock(c.simulator().mutex());
        if (unit.files.contains(path)) {
            const PushedFile &f = unit.files[path];
            mode = f.mode;
            size = quint32(f.data.size());
            mtime = f.mtime;
        } else if (path == u"/" || path == u"/data/local/tmp" || path == u"/data/local/tmp/"
                   || path == u"/sdcard" || path == u"/sdcard/") {
            mode = 040771;
            size = 4096;
        }
    }
    c.write(QByteArrayLiteral("STAT") + u32le(mode) + u32le(size) + u32le(mtime));
}

// RECV path: the file in DATA chunks and DONE, or FAIL.
void receive(AdbConnection &c, HeadUnit &unit, const QString &path)
{
    QByteArray data;
    bool found = false;
    {
        std::lock_guard lock(c.simulator().mutex());
        found = unit.files.contains(path);
        data = unit.files.value(path).data;
    }
    if (!found) {
        sendSyncFail(c, QStringLiteral("remote object '") + path + QStringLiteral("' does not exist"));
        return;
    }
    QByteArray out;
    for (qint64 i = 0; i < data.size(); i += 64 * 1024) {
        const QByteArray part = data.mid(i, 64 * 1024);
        out += QByteArrayLiteral("DATA") + u32le(quint32(part.size())) + part;
    }
    c.write(out + QByteArrayLiteral("DONE") + u32le(0));
}

// SEND "path,mode", then DATA chunks and DONE <mtime>. Returns false when the connection is
// over.
bool send(AdbConnection &c, HeadUnit &unit, const QString &pathAndMode)
{
    const qsizetype comma = pathAndMode.lastIndexOf(u',');
    const QString target = comma >= 0 ? pathAndMode.left(comma) : pathAndMode;
    const quint32 mode = comma >= 0 ? pathAndMode.mid(comma + 1).toUInt() : 0100644;
    QByteArray data;
    quint32 mtime = 0;
    for (;;) {
        QByteArray h;
        if (!c.readExact(&h, 8))
            return false;
        const quint32 n = readU32le(h.constData() + 4);
        if (h.startsWith("DONE")) {
            mtime = n;
            break;
        }
        QByteArray part;
        if (!h.startsWith("DATA") || n > kMaxSyncChunk || data.size() + n > kMaxPushedFile
            || !c.readExact(&part, n)) {
            sendSyncFail(c, QStringLiteral("invalid data message"));
            c.finish();
            return false;
        }
        data += part;
    }
    if (!isWritableDevicePath(target)) {
        sendSyncFail(c, QStringLiteral("couldn't create file: Permission denied"));
        return true;
    }
    c.change([&] { unit.files.insert(target, PushedFile{data, mode ? mode : 0100644, mtime}); });
    c.write(QByteArrayLiteral("OKAY") + u32le(0));
    return true;
}

} // namespace

void serveSync(AdbConnection &c, HeadUnit &unit)
{
    for (;;) {
        QByteArray header;
        if (!c.readExact(&header, 8))
            return;
        const QByteArray id = header.left(4);
        const quint32 len = readU32le(header.constData() + 4);
        if (id == "QUIT") {
            c.finish();
            return;
        }
        if (id != "STAT" && id != "SEND" && id != "RECV" && id != "LIST") {
            sendSyncFail(c, QStringLiteral("unknown sync request"));
            c.finish();
            return;
        }
        QByteArray raw;
        if (len > kMaxPathLength || !c.readExact(&raw, len)) {
            sendSyncFail(c, QStringLiteral("path too long"));
            c.finish();
            return;
        }
        const QString path = QString::fromUtf8(raw);

        if (id == "STAT")
            stat(c, unit, path);
        else if (id == "LIST")
            c.write(QByteArrayLiteral("DONE") + QByteArray(16, '\0'));
        else if (id == "RECV")
            receive(c, unit, path);
        else if (!send(c, unit, path))
            return;
    }
}

} // namespace headunit_sim
