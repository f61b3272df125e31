// The file transfer protocol after sync: requests of a 4-byte id and a little-endian length,
// repeated until QUIT. STAT and SEND are what a push install needs; RECV and LIST are answered
// too, and with stat_v2 and ls_v2 the second forms STA2, LST2 and LIS2, as adbd answers them.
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

// adbd's SYNC_DATA_MAX: a DATA of a SEND may carry at most this much; a larger one is refused
// with "oversize data message" and the session ends.
constexpr quint32 kMaxSyncChunk = 64 * 1024;
constexpr quint32 kDirectoryMode = 040771;
constexpr quint32 kEnoent = 2;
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

QByteArray u64le(quint64 v)
{
    return u32le(quint32(v & 0xffffffffu)) + u32le(quint32(v >> 32));
}

QString withoutTrailingSlash(const QString &path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    return p;
}

// What is at a path of the unit: a pushed file, a folder, or nothing (mode 0).
struct Entry
{
    quint32 mode = 0;
    quint64 size = 0;
    quint32 mtime = 0;
};

// The folders every unit has: the way to the places a client writes to.
const QStringList kFolders{QStringLiteral("/"), QStringLiteral("/data"), QStringLiteral("/data/local"),
                           QStringLiteral("/data/local/tmp"), QStringLiteral("/sdcard"),
                           QStringLiteral("/storage")};

// Called with the simulator's lock held. The unit's folders are those above and every folder
// that holds a pushed file.
Entry entryAt(const HeadUnit &unit, const QString &path)
{
    const QString p = withoutTrailingSlash(path);
    if (unit.files.contains(p)) {
        const PushedFile &f = unit.files[p];
        return Entry{f.mode, quint64(f.data.size()), f.mtime};
    }
    const QString prefix = p == u"/" ? p : p + u'/';
    bool holdsFiles = false;
    for (auto it = unit.files.keyBegin(); it != unit.files.keyEnd() && !holdsFiles; ++it)
        holdsFiles = it->startsWith(prefix);
    if (kFolders.contains(p) || holdsFiles)
        return Entry{kDirectoryMode, 4096, 0};
    return {};
}

// The entries of a folder, as readdir gives them: ".", "..", then what it holds; nothing when
// the path is not a folder.
QList<std::pair<QString, Entry>> listing(const HeadUnit &unit, const QString &path)
{
    QList<std::pair<QString, Entry>> out;
    const QString p = withoutTrailingSlash(path);
    const Entry self = entryAt(unit, p);
    if (self.mode != kDirectoryMode)
        return out;
    out.append({QStringLiteral("."), self});
    out.append({QStringLiteral(".."), Entry{kDirectoryMode, 4096, 0}});
    const QString prefix = p == u"/" ? p : p + u'/';
    QStringList names;
    for (const QString &inside : kFolders + unit.files.keys()) {
        if (!inside.startsWith(prefix))
            continue;
        const QString name = inside.mid(prefix.size()).section(u'/', 0, 0);
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    }
    for (const QString &name : names)
        out.append({name, entryAt(unit, prefix + name)});
    return out;
}

// The fields of stat_v2 and dent_v2 after the id: error, dev, ino, mode, nlink, uid, gid,
// size, atime, mtime, ctime.
QByteArray statV2Fields(const Entry &e)
{
    const bool found = e.mode != 0;
    return u32le(found ? 0 : kEnoent) + u64le(0) + u64le(0) + u32le(e.mode) + u32le(found ? 1 : 0)
        + u32le(found ? 2000 : 0) + u32le(found ? 2000 : 0) + u64le(e.size) + u64le(e.mtime)
        + u64le(e.mtime) + u64le(e.mtime);
}

Entry lookup(AdbConnection &c, HeadUnit &unit, const QString &path)
{
    std::lock_guard lock(c.simulator().mutex());
    return entryAt(unit, path);
}

// STAT path: mode, size and mtime; all zero when nothing is there.
void stat(AdbConnection &c, HeadUnit &unit, const QString &path)
{
    const Entry e = lookup(c, unit, path);
    c.write(QByteArrayLiteral("STAT") + u32le(e.mode) + u32le(quint32(e.size)) + u32le(e.mtime));
}

// STA2 and LST2 path (stat_v2): the same id back, then the fields; an error number instead
// when nothing is there.
void statV2(AdbConnection &c, HeadUnit &unit, const QByteArray &id, const QString &path)
{
    c.write(id + statV2Fields(lookup(c, unit, path)));
}

// LIST path: a DENT (mode, size, mtime, name length, name) for each entry, then DONE with
// the same fields zero. LIS2 (ls_v2): DNT2 with the fields of stat_v2.
void list(AdbConnection &c, HeadUnit &unit, const QString &path, bool v2)
{
    QList<std::pair<QString, Entry>> entries;
    {
        std::lock_guard lock(c.simulator().mutex());
        entries = listing(unit, path);
    }
    QByteArray out;
    for (const auto &[name, e] : entries) {
        const QByteArray n = name.toUtf8();
        if (v2)
            out += QByteArrayLiteral("DNT2") + statV2Fields(e) + u32le(quint32(n.size())) + n;
        else
            out += QByteArrayLiteral("DENT") + u32le(e.mode) + u32le(quint32(e.size))
                + u32le(e.mtime) + u32le(quint32(n.size())) + n;
    }
    const int fields = v2 ? 72 : 16; // dent_v2 or dent_v1 without its id
    c.write(out + QByteArrayLiteral("DONE") + QByteArray(fields, '\0'));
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
        if (!h.startsWith("DATA") || data.size() + n > kMaxPushedFile) {
            sendSyncFail(c, QStringLiteral("invalid data message"));
            c.finish();
            return false;
        }
        if (n > kMaxSyncChunk) {
            sendSyncFail(c, QStringLiteral("oversize data message"));
            c.finish();
            return false;
        }
        if (!c.readExact(&part, n))
            return false;
        data += part;
    }
    if (!isWritableDevicePath(target)) {
        sendSyncFail(c, QStringLiteral("couldn't create file: Permission denied"));
        return true;
    }
    c.change([&] { unit.files.insert(target, PushedFile::make(data, mode ? mode : 0100644, mtime)); });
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
        // The second forms only on a unit whose adbd announces them.
        const bool known = id == "STAT" || id == "SEND" || id == "RECV" || id == "LIST"
            || ((id == "STA2" || id == "LST2") && unit.hasFeature(QStringLiteral("stat_v2")))
            || (id == "LIS2" && unit.hasFeature(QStringLiteral("ls_v2")));
        if (!known) {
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
        else if (id == "STA2" || id == "LST2")
            statV2(c, unit, id, path);
        else if (id == "LIST" || id == "LIS2")
            list(c, unit, path, id == "LIS2");
        else if (id == "RECV")
            receive(c, unit, path);
        else if (!send(c, unit, path))
            return;
    }
}

} // namespace headunit_sim
