#include "RealAdbServer.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

int RealAdbServer::freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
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
