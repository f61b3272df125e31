#include "AdbConnection.h"

#include "DeviceShell.h"
#include "HeadUnit.h"
#include "PosixWords.h"
#include "Simulator.h"
#include "SocketIo.h"

#include <QStringList>

#include <chrono>
#include <thread>

using namespace SocketIo;

namespace {

constexpr char kProtocolVersion[] = "0029"; // adb 1.0.41
constexpr qint64 kMaxSyncChunk = 256 * 1024;
constexpr qint64 kMaxPushedFile = 512ll * 1024 * 1024;

QByteArray hex4(qint64 n)
{
    return QByteArray::number(n, 16).rightJustified(4, '0');
}

// Shell protocol v2 packet: id, little-endian length, payload.
QByteArray shellPacket(char id, const QByteArray &data)
{
    return QByteArray(1, id) + u32le(quint32(data.size())) + data;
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

bool isWritableDevicePath(const QString &path)
{
    return path.startsWith(QLatin1String("/data/local/tmp/"))
        || path.startsWith(QLatin1String("/sdcard/"))
        || path.startsWith(QLatin1String("/storage/"));
}

// "-S N" in an install command line, or -1.
qint64 streamedSize(const QStringList &words)
{
    const int s = words.indexOf(QStringLiteral("-S"));
    if (s < 0 || s + 1 >= words.size())
        return -1;
    bool ok = false;
    const qint64 n = words[s + 1].toLongLong(&ok);
    return ok && n >= 0 ? n : -1;
}

} // namespace

AdbConnection::AdbConnection(int fd, Simulator &sim, std::function<void()> onKill)
    : m_fd(fd), m_sim(sim), m_onKill(std::move(onKill))
{
}

bool AdbConnection::readRequest(QByteArray *service)
{
    QByteArray len;
    if (!readExact(m_fd, &len, 4))
        return false;
    bool ok = false;
    const int n = len.toInt(&ok, 16);
    if (!ok || n < 0) {
        sendFail(QStringLiteral("bad request length"));
        return false;
    }
    return readExact(m_fd, service, n);
}

void AdbConnection::sendOkay()
{
    writeAll(m_fd, QByteArrayLiteral("OKAY"));
}

void AdbConnection::sendOkayData(const QByteArray &data)
{
    writeAll(m_fd, QByteArrayLiteral("OKAY") + hex4(data.size()) + data);
}

void AdbConnection::sendFail(const QString &message)
{
    const QByteArray m = message.toUtf8();
    writeAll(m_fd, QByteArrayLiteral("FAIL") + hex4(m.size()) + m);
}

void AdbConnection::pause(int delayMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
    while (!m_sim.stopRequested && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void AdbConnection::run()
{
    QByteArray request;
    if (!readRequest(&request))
        return;
    if (handleHost(QString::fromUtf8(request)))
        serveDevice();
}

QByteArray AdbConnection::deviceList(bool longFormat)
{
    QByteArray out;
    for (HeadUnit *u : m_sim.listedUnits()) {
        QString line;
        if (!longFormat) {
            line = u->serial + u'\t' + u->state;
        } else {
            line = QStringLiteral("%1 %2 usb:1-1").arg(u->serial, -22).arg(u->state);
            if (u->isOnline()) {
                if (!u->productName().isEmpty())
                    line += QStringLiteral(" product:") + u->productName();
                if (!u->modelName().isEmpty())
                    line += QStringLiteral(" model:") + u->modelName();
                if (!u->deviceName().isEmpty())
                    line += QStringLiteral(" device:") + u->deviceName();
            }
            line += QStringLiteral(" transport_id:%1").arg(u->transportId);
        }
        out += line.toUtf8() + '\n';
    }
    return out;
}

bool AdbConnection::handleHost(const QString &service)
{
    if (service == u"host:version" || service == u"host:kill" || service == u"host:devices"
        || service == u"host:devices-l" || service == u"host:host-features") {
        QByteArray reply;
        {
            std::lock_guard lock(m_sim.mutex());
            m_sim.logRequest(QString(), service.toUtf8());
            m_sim.saveRecord();
            if (service == u"host:devices" || service == u"host:devices-l")
                reply = deviceList(service == u"host:devices-l");
        }
        if (service == u"host:version")
            sendOkayData(kProtocolVersion);
        else if (service == u"host:kill")
            sendOkay();
        else if (service == u"host:host-features")
            sendOkayData("shell_v2,cmd");
        else
            sendOkayData(reply);
        finish(m_fd);
        if (service == u"host:kill" && m_onKill)
            m_onKill();
        return false;
    }

    if (service.startsWith(QLatin1String("host:tport:"))
        || service.startsWith(QLatin1String("host:transport")))
        return handleTransport(service);

    // Requests about one device: host-serial:S:Q, host-transport-id:N:Q,
    // host-usb:Q, host-local:Q and host:Q (the only device).
    if (service.startsWith(QLatin1String("host-serial:"))) {
        const QString rest = service.mid(12);
        const int colon = rest.lastIndexOf(u':');
        if (colon > 0) {
            handleDeviceQuery(service, rest.left(colon), rest.mid(colon + 1));
            return false;
        }
    } else if (service.startsWith(QLatin1String("host-transport-id:"))) {
        const QString rest = service.mid(18);
        const int colon = rest.indexOf(u':');
        if (colon > 0) {
            handleDeviceQuery(service, QStringLiteral("id:") + rest.left(colon), rest.mid(colon + 1));
            return false;
        }
    } else if (service.startsWith(QLatin1String("host-usb:"))) {
        handleDeviceQuery(service, QStringLiteral("usb"), service.mid(9));
        return false;
    } else if (service.startsWith(QLatin1String("host-local:"))) {
        handleDeviceQuery(service, QStringLiteral("local"), service.mid(11));
        return false;
    } else if (service.startsWith(QLatin1String("host:"))) {
        handleDeviceQuery(service, QStringLiteral("any"), service.mid(5));
        return false;
    }

    {
        std::lock_guard lock(m_sim.mutex());
        const int idx = m_sim.logRequest(QString(), service.toUtf8());
        m_sim.logFailure(idx, QStringLiteral("unknown host service"));
        m_sim.saveRecord();
    }
    sendFail(QStringLiteral("unknown host service"));
    finish(m_fd);
    return false;
}

namespace {

// target is a serial, "id:N", "usb", "local" or "any".
UnitLookup lookup(Simulator &sim, const QString &target, bool requireOnline)
{
    if (target.startsWith(QLatin1String("id:")))
        return sim.findByTransportId(target.mid(3).toULongLong(), requireOnline);
    if (target == u"any" || target == u"usb" || target == u"local")
        return sim.findAny(target, requireOnline);
    return sim.findBySerial(target, requireOnline);
}

// Serial to write into the request log for a target.
QString logSerial(const QString &target, const UnitLookup &l)
{
    if (l.unit)
        return l.unit->serial;
    if (target.startsWith(QLatin1String("id:")) || target == u"any" || target == u"usb"
        || target == u"local")
        return QString();
    return target;
}

} // namespace

void AdbConnection::handleDeviceQuery(const QString &service, const QString &target,
                                      const QString &query)
{
    if (query.startsWith(QLatin1String("wait-for-"))) {
        waitFor(service, target, query.mid(9));
        return;
    }
    const bool known = query == u"features" || query == u"get-state" || query == u"get-serialno"
        || query == u"get-devpath";
    // Only "features" needs a usable device; the state queries answer for
    // unauthorized and offline devices too.
    const bool requireOnline = query == u"features";

    QByteArray reply;
    QString error;
    {
        std::lock_guard lock(m_sim.mutex());
        const UnitLookup l = lookup(m_sim, target, requireOnline);
        const int idx = m_sim.logRequest(logSerial(target, l), service.toUtf8());
        if (!known)
            error = QStringLiteral("unknown host service");
        else if (!l.unit)
            error = l.error;
        else if (query == u"features")
            reply = l.unit->features.join(u',').toUtf8();
        else if (query == u"get-state")
            reply = l.unit->state.toUtf8();
        else if (query == u"get-serialno")
            reply = l.unit->serial.toUtf8();
        else
            reply = "usb:1-1";
        if (!error.isEmpty())
            m_sim.logFailure(idx, error);
        m_sim.saveRecord();
    }
    if (error.isEmpty())
        sendOkayData(reply);
    else
        sendFail(error);
    finish(m_fd);
}

// wait-for-<transport>-<state>: OKAY at once, then OKAY again when the device
// has reached the state.
void AdbConnection::waitFor(const QString &service, const QString &target, const QString &what)
{
    const QString state = what.section(u'-', -1);
    {
        std::lock_guard lock(m_sim.mutex());
        const UnitLookup l = lookup(m_sim, target, false);
        m_sim.logRequest(logSerial(target, l), service.toUtf8());
        m_sim.saveRecord();
    }
    sendOkay();
    while (!m_sim.stopRequested) {
        bool ready = false;
        {
            std::lock_guard lock(m_sim.mutex());
            const UnitLookup l = lookup(m_sim, target, false);
            if (state == u"disconnect")
                ready = !l.unit;
            else if (state == u"any")
                ready = l.unit != nullptr;
            else
                ready = l.unit && l.unit->state == state;
        }
        if (ready) {
            sendOkay();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    finish(m_fd);
}

bool AdbConnection::handleTransport(const QString &service)
{
    QString target;
    bool withId = false; // host:tport:* answers with the transport id
    if (service.startsWith(QLatin1String("host:tport:"))) {
        withId = true;
        const QString rest = service.mid(11);
        if (rest.startsWith(QLatin1String("serial:")))
            target = rest.mid(7);
        else if (rest.startsWith(QLatin1String("transport-id:")))
            target = QStringLiteral("id:") + rest.mid(13);
        else
            target = rest; // any, usb, local
    } else if (service.startsWith(QLatin1String("host:transport:"))) {
        target = service.mid(15);
    } else if (service.startsWith(QLatin1String("host:transport-id:"))) {
        target = QStringLiteral("id:") + service.mid(18);
    } else if (service == u"host:transport-any") {
        target = QStringLiteral("any");
    } else if (service == u"host:transport-usb") {
        target = QStringLiteral("usb");
    } else if (service == u"host:transport-local") {
        target = QStringLiteral("local");
    }

    QString error;
    quint64 id = 0;
    {
        std::lock_guard lock(m_sim.mutex());
        const UnitLookup l = target.isEmpty() ? UnitLookup{nullptr, QStringLiteral("unknown host service")}
                                              : lookup(m_sim, target, true);
        const int idx = m_sim.logRequest(logSerial(target, l), service.toUtf8());
        if (l.unit) {
            m_serial = l.unit->serial;
            id = l.unit->transportId;
        } else {
            error = l.error;
            m_sim.logFailure(idx, error);
        }
        m_sim.saveRecord();
    }
    if (!error.isEmpty()) {
        sendFail(error);
        finish(m_fd);
        return false;
    }
    QByteArray okay("OKAY");
    if (withId) {
        okay += u32le(quint32(id & 0xffffffffu));
        okay += u32le(quint32(id >> 32));
    }
    writeAll(m_fd, okay);
    return true;
}

void AdbConnection::serveDevice()
{
    QByteArray request;
    if (!readRequest(&request))
        return;
    HeadUnit *unit = nullptr;
    int delayMs = 0;
    QString error;
    {
        std::lock_guard lock(m_sim.mutex());
        const int idx = m_sim.logRequest(m_serial, request);
        const UnitLookup l = m_sim.findBySerial(m_serial, true);
        if (l.unit) {
            unit = l.unit;
            unit->countCommand();
            delayMs = unit->faults.delayMs;
        } else {
            error = l.error;
            m_sim.logFailure(idx, error);
        }
        m_sim.saveRecord();
    }
    if (!unit) {
        sendFail(error);
        finish(m_fd);
        return;
    }

    if (request.startsWith("shell:") || request.startsWith("shell,")) {
        serveShell(unit, QString::fromUtf8(request), delayMs);
    } else if (request.startsWith("exec:")) {
        serveExec(unit, QString::fromUtf8(request.mid(5)), delayMs);
    } else if (request.startsWith("abb_exec:") && unit->hasFeature(QStringLiteral("abb_exec"))) {
        serveAbbExec(unit, request.mid(9), delayMs);
    } else if (request == "sync:") {
        sendOkay();
        serveSync(unit);
    } else {
        sendFail(QStringLiteral("closed"));
        finish(m_fd);
    }
}

void AdbConnection::serveShell(HeadUnit *unit, const QString &service, int delayMs)
{
    const int colon = service.indexOf(u':');
    const QStringList options = service.mid(5, colon - 5).split(u',', Qt::SkipEmptyParts);
    const QString command = service.mid(colon + 1);
    const bool v2 = options.contains(QStringLiteral("v2"));
    // Features never change after loading, so they are read without the lock.
    // An adbd without the shell protocol does not know the v2 service.
    if (v2 && !unit->hasFeature(QStringLiteral("shell_v2"))) {
        sendFail(QStringLiteral("closed"));
        finish(m_fd);
        return;
    }
    sendOkay();
    pause(delayMs);
    ShellResult r;
    {
        std::lock_guard lock(m_sim.mutex());
        r = DeviceShell::run(*unit, command);
        if (r.changedState)
            m_sim.saveRecord();
    }
    if (v2) {
        QByteArray stream;
        constexpr qint64 chunk = 16 * 1024;
        for (qint64 i = 0; i < r.out.size(); i += chunk)
            stream += shellPacket(1, r.out.mid(i, chunk));
        for (qint64 i = 0; i < r.err.size(); i += chunk)
            stream += shellPacket(2, r.err.mid(i, chunk));
        stream += shellPacket(3, QByteArray(1, char(r.exitCode & 0xff)));
        writeAll(m_fd, stream);
    } else {
        // Without the shell protocol the command runs on a terminal: one
        // stream for both outputs, CR LF line ends, and no exit status.
        writeAll(m_fd, toCrLf(r.out + r.err));
    }
    finish(m_fd);
}

void AdbConnection::serveExec(HeadUnit *unit, const QString &command, int delayMs)
{
    bool ok = false;
    const QStringList words = splitPosixWords(command, &ok);
    const bool hasCmd = unit->hasFeature(QStringLiteral("cmd"));
    const bool isInstall = ok
        && ((hasCmd && words.value(0) == u"cmd" && words.value(1) == u"package"
             && words.value(2) == u"install")
            || (words.value(0) == u"pm" && words.value(1) == u"install"));
    const qint64 size = isInstall ? streamedSize(words) : -1;
    sendOkay();
    if (size >= 0) {
        serveStreamedInstall(unit, size, delayMs);
        return;
    }
    serveCommandOutput([&] { return DeviceShell::run(*unit, command); }, delayMs);
}

void AdbConnection::serveAbbExec(HeadUnit *unit, const QByteArray &args, int delayMs)
{
    QStringList words;
    for (const QByteArray &a : args.split('\0'))
        words << QString::fromUtf8(a);
    const qint64 size = words.value(0) == u"package" && words.value(1) == u"install"
        ? streamedSize(words)
        : -1;
    sendOkay();
    if (size >= 0) {
        serveStreamedInstall(unit, size, delayMs);
        return;
    }
    serveCommandOutput(
        [&] { return DeviceShell::runWords(*unit, QStringList{QStringLiteral("cmd")} + words); },
        delayMs);
}

void AdbConnection::serveCommandOutput(const std::function<ShellResult()> &run, int delayMs)
{
    pause(delayMs);
    ShellResult r;
    {
        std::lock_guard lock(m_sim.mutex());
        r = run();
        if (r.changedState)
            m_sim.saveRecord();
    }
    writeAll(m_fd, r.out + r.err);
    finish(m_fd);
}

void AdbConnection::serveStreamedInstall(HeadUnit *unit, qint64 size, int delayMs)
{
    QByteArray apk;
    if (!readExact(m_fd, &apk, size))
        return; // the client gave up; nothing gets installed
    pause(delayMs);
    InstallOutcome o;
    {
        std::lock_guard lock(m_sim.mutex());
        o = unit->install(apk);
        m_sim.saveRecord();
    }
    writeAll(m_fd, o.line.toUtf8() + '\n');
    finish(m_fd);
}

void AdbConnection::sendSyncFail(const QString &message)
{
    const QByteArray m = message.toUtf8();
    writeAll(m_fd, QByteArrayLiteral("FAIL") + u32le(quint32(m.size())) + m);
}

// File transfer requests: 4-byte id + little-endian length, repeated until QUIT.
void AdbConnection::serveSync(HeadUnit *unit)
{
    for (;;) {
        QByteArray header;
        if (!readExact(m_fd, &header, 8))
            return;
        const QByteArray id = header.left(4);
        const quint32 len = readU32le(header.constData() + 4);
        if (id == "QUIT") {
            finish(m_fd);
            return;
        }
        if (id != "STAT" && id != "SEND" && id != "RECV" && id != "LIST") {
            sendSyncFail(QStringLiteral("unknown sync request"));
            finish(m_fd);
            return;
        }
        QByteArray raw;
        if (len > 1024 || !readExact(m_fd, &raw, len)) {
            sendSyncFail(QStringLiteral("path too long"));
            finish(m_fd);
            return;
        }
        const QString path = QString::fromUtf8(raw);

        if (id == "STAT") {
            quint32 mode = 0, size = 0, mtime = 0;
            {
                std::lock_guard lock(m_sim.mutex());
                if (unit->files.contains(path)) {
                    const PushedFile &f = unit->files[path];
                    mode = f.mode;
                    size = quint32(f.data.size());
                    mtime = f.mtime;
                } else if (path == u"/" || path == u"/data/local/tmp" || path == u"/data/local/tmp/"
                           || path == u"/sdcard" || path == u"/sdcard/") {
                    mode = 040771;
                    size = 4096;
                }
            }
            writeAll(m_fd, QByteArrayLiteral("STAT") + u32le(mode) + u32le(size) + u32le(mtime));
        } else if (id == "LIST") {
            writeAll(m_fd, QByteArrayLiteral("DONE") + QByteArray(16, '\0'));
        } else if (id == "RECV") {
            QByteArray data;
            bool found = false;
            {
                std::lock_guard lock(m_sim.mutex());
                found = unit->files.contains(path);
                data = unit->files.value(path).data;
            }
            if (!found) {
                sendSyncFail(QStringLiteral("remote object '") + path
                             + QStringLiteral("' does not exist"));
                continue;
            }
            QByteArray out;
            for (qint64 i = 0; i < data.size(); i += 64 * 1024) {
                const QByteArray part = data.mid(i, 64 * 1024);
                out += QByteArrayLiteral("DATA") + u32le(quint32(part.size())) + part;
            }
            writeAll(m_fd, out + QByteArrayLiteral("DONE") + u32le(0));
        } else { // SEND "path,mode", then DATA... and DONE <mtime>
            const int comma = path.lastIndexOf(u',');
            const QString target = comma >= 0 ? path.left(comma) : path;
            const quint32 mode = comma >= 0 ? path.mid(comma + 1).toUInt() : 0100644;
            QByteArray data;
            quint32 mtime = 0;
            for (;;) {
                QByteArray h;
                if (!readExact(m_fd, &h, 8))
                    return;
                const quint32 n = readU32le(h.constData() + 4);
                if (h.startsWith("DONE")) {
                    mtime = n;
                    break;
                }
                QByteArray part;
                if (!h.startsWith("DATA") || n > kMaxSyncChunk
                    || data.size() + n > kMaxPushedFile || !readExact(m_fd, &part, n)) {
                    sendSyncFail(QStringLiteral("invalid data message"));
                    finish(m_fd);
                    return;
                }
                data += part;
            }
            if (!isWritableDevicePath(target)) {
                sendSyncFail(QStringLiteral("couldn't create file: Permission denied"));
                continue;
            }
            {
                std::lock_guard lock(m_sim.mutex());
                unit->files.insert(target, PushedFile{data, mode ? mode : 0100644, mtime});
                m_sim.saveRecord();
            }
            writeAll(m_fd, QByteArrayLiteral("OKAY") + u32le(0));
        }
    }
}
