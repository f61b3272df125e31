#include "RealAdbServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <algorithm>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#ifdef __APPLE__
#include <sys/sysctl.h>
#endif

namespace headunit_sim {

RealAdbServer::RealAdbServer(const QString &adb, const QString &home) : m_adb(adb), m_home(home)
{
    if (m_home.isEmpty())
        m_home = m_ownHome.path();
}

RealAdbServer::~RealAdbServer()
{
    stop();
}

namespace {

constexpr int kLowestPort = 1024;
constexpr int kHighestPort = 65535;

// The ports the kernel hands out as the source ends of outgoing connections (and for a bind to
// port 0): Linux's ip_local_port_range, macOS's portrange sysctls; the usual defaults when they
// cannot be read.
std::pair<int, int> clientPortRange()
{
#ifdef __APPLE__
    int first = 49152;
    int last = 65535;
    size_t size = sizeof first;
    ::sysctlbyname("net.inet.ip.portrange.first", &first, &size, nullptr, 0);
    size = sizeof last;
    ::sysctlbyname("net.inet.ip.portrange.last", &last, &size, nullptr, 0);
    return {first, last};
#else
    QFile file(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (file.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> words = file.readAll().simplified().split(' ');
        bool lowRead = false;
        bool highRead = false;
        const int low = words.value(0).toInt(&lowRead);
        const int high = words.value(1).toInt(&highRead);
        if (lowRead && highRead && low <= high)
            return {low, high};
    }
    return {32768, 60999};
#endif
}

// Binds a socket of 127.0.0.1 to port (0: the kernel picks one) without SO_REUSEADDR, so that
// a port any socket still holds (one listening, connected or in TIME_WAIT) is refused; returns
// the port bound, 0 when none was.
int bindAndRelease(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(quint16(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int bound = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        bound = ntohs(addr.sin_port);
    ::close(fd);
    return bound;
}

} // namespace

int RealAdbServer::freePort()
{
    // Not a port of the kernel's picking: those come from the range it also gives to the source
    // ends of connections. An adb client that connects to such a port before its server listens
    // may be handed that very port as its own source and connect to itself: it then reads its
    // own request back ("protocol fault (status 30 30 30 63?!)", "000c" of "000chost:version").
    // A port outside that range is never anyone's source end.
    const auto [low, high] = clientPortRange();
    const int below = std::max(0, std::min(low, kHighestPort + 1) - kLowestPort);
    const int aboveStart = std::max(high + 1, kLowestPort);
    const int above = std::max(0, kHighestPort + 1 - aboveStart);
    if (below + above == 0)
        return bindAndRelease(0);
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int pick = int(QRandomGenerator::global()->bounded(below + above));
        const int port = pick < below ? kLowestPort + pick : aboveStart + (pick - below);
        if (bindAndRelease(port) == port)
            return port;
    }
    return bindAndRelease(0);
}

bool RealAdbServer::listensOn(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(quint16(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    ::close(fd);
    return connected;
}

bool RealAdbServer::isListening() const
{
    return m_port > 0 && listensOn(m_port);
}

QProcessEnvironment RealAdbServer::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"TERM", "ANDROID_SERIAL", "ADB_SERVER_SOCKET", "ANDROID_ADB_SERVER_ADDRESS",
                             "ADB_VENDOR_KEYS", "ADB_TRACE"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("ANDROID_ADB_SERVER_PORT"), QString::number(m_port));
    env.insert(QStringLiteral("HOME"), m_home);
    return env;
}

RealAdbServer::Result RealAdbServer::adb(const QStringList &arguments, int timeoutMs) const
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(m_adb, arguments);
    Result r;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

bool RealAdbServer::start(QString *error)
{
    if (m_port == 0)
        m_port = freePort();
    // The server started by the client stays behind as a daemon of its own; start-server
    // returns once it answers.
    const Result r = adb({QStringLiteral("start-server")}, 30000);
    if (r.exitCode != 0 || !isListening()) {
        if (error)
            *error = QStringLiteral("adb start-server on port %1: %2%3")
                         .arg(m_port)
                         .arg(QString::fromLocal8Bit(r.out), QString::fromLocal8Bit(r.err));
        return false;
    }
    return true;
}

bool RealAdbServer::stop()
{
    if (m_port == 0 || !isListening())
        return true;
    adb({QStringLiteral("kill-server")}, 10000);
    const QDeadlineTimer deadline(10000);
    while (isListening() && !deadline.hasExpired())
        QThread::msleep(20);
    return !isListening();
}

QString RealAdbServer::stateOf(const QString &serial) const
{
    const Result r = adb({QStringLiteral("devices")});
    for (const QByteArray &line : r.out.split('\n')) {
        const QList<QByteArray> words = line.split('\t');
        if (words.size() == 2 && QString::fromUtf8(words[0]) == serial)
            return QString::fromUtf8(words[1]).trimmed();
    }
    return QString();
}

} // namespace headunit_sim
