/*
 * Serves one client connection of adb's client-to-server protocol on a socket it does not close.
 * run() reads one length-framed request and passes it to serveHostRequest; when that returns true,
 * the same connection goes on to serveDeviceRequest. Every change to the units runs under the
 * simulator's mutex and ends with unitsChanged().
 */
#include "AdbConnection.h"

#include "Services.h"
#include "Simulator.h"
#include "SocketIo.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>

namespace headunit_sim {

namespace {

// Lowercase hex padded with zeros to four digits: a size of 26 gives "001a".
QByteArray hex4(qint64 n)
{
    return QByteArray::number(n, 16).rightJustified(4, '0');
}

} // namespace

AdbConnection::AdbConnection(int fd, Simulator &sim, std::function<void()> onKill)
    : m_fd(fd), m_sim(sim), m_onKill(std::move(onKill))
{
}

void AdbConnection::run()
{
    QByteArray request;
    if (!readRequest(&request))
        return;
    if (serveHostRequest(*this, QString::fromUtf8(request)))
        serveDeviceRequest(*this);
}

bool AdbConnection::readRequest(QByteArray *service)
{
    QByteArray len;
    if (!readExact(&len, 4))
        return false;
    bool ok = false;
    // Reads the length in base 16, so "001c" is 28; a length that is not hex gets a FAIL.
    const int n = len.toInt(&ok, 16);
    if (!ok || n < 0) {
        sendFail(QStringLiteral("bad request length"));
        return false;
    }
    return readExact(service, n);
}

bool AdbConnection::readExact(QByteArray *out, qint64 n)
{
    return SocketIo::readExact(m_fd, out, n);
}

bool AdbConnection::write(const QByteArray &bytes)
{
    return SocketIo::writeAll(m_fd, bytes);
}

bool AdbConnection::clientHasClosed()
{
    return SocketIo::peerHasClosed(m_fd);
}

void AdbConnection::sendOkay()
{
    write(QByteArrayLiteral("OKAY"));
}

void AdbConnection::sendOkayData(const QByteArray &data)
{
    write(QByteArrayLiteral("OKAY") + hex4(data.size()) + data);
}

void AdbConnection::sendFail(const QString &message)
{
    const QByteArray m = message.toUtf8();
    write(QByteArrayLiteral("FAIL") + hex4(m.size()) + m);
}

void AdbConnection::finish()
{
    SocketIo::finish(m_fd);
}

Answer AdbConnection::record(const QByteArray &service, const std::function<Answer()> &decide)
{
    // Deciding, logging and saving share one lock, so no other connection can change the units
    // between a decision and its log entry. The index returned by logRequest attaches the FAIL
    // text to this request's line.
    std::lock_guard lock(m_sim.mutex());
    Answer answer = decide();
    const int index = m_sim.logRequest(answer.serial, service);
    if (answer.failed())
        m_sim.logFailure(index, answer.error);
    m_sim.saveRecord();
    m_sim.unitsChanged();
    return answer;
}

void AdbConnection::reply(const Answer &answer)
{
    if (answer.failed())
        sendFail(answer.error);
    else
        sendOkayData(answer.data);
    finish();
}

ShellResult AdbConnection::runCommand(const std::function<ShellResult()> &command, int delayMs)
{
    // The delay runs before the lock is taken, so other connections are not held up while this one
    // waits.
    pause(delayMs);
    std::lock_guard lock(m_sim.mutex());
    ShellResult result = command();
    if (result.changedState)
        m_sim.saveRecord();
    m_sim.unitsChanged();
    return result;
}

void AdbConnection::change(const std::function<void()> &apply)
{
    std::lock_guard lock(m_sim.mutex());
    apply();
    m_sim.saveRecord();
    m_sim.unitsChanged();
}

void AdbConnection::pause(int delayMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs);
    // Checks stopRequested every 10 ms, so a stop cuts the wait short within about that; a delay
    // of zero or less returns at once.
    while (!m_sim.stopRequested && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void AdbConnection::killed()
{
    if (m_onKill)
        m_onKill();
}

} // namespace headunit_sim
