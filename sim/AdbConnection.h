// One client connection of the adb client-to-server protocol (PROTOCOL.md): its framing, the
// one sequence by which every request is logged and answered, and the routing of the first
// request to a host service or, after a transport was selected, to a device service.
#pragma once

#include "DeviceShell.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace headunit_sim {

class Simulator;

// How a request is answered, decided under the simulator's lock.
struct Answer
{
    QString serial;  // the device the request concerns, as logged; empty for the server itself
    QByteArray data; // what follows OKAY (host requests)
    QString error;   // the FAIL text; empty when the request succeeds
    bool failed() const { return !error.isEmpty(); }
};

class AdbConnection
{
public:
    // onKill runs after a host:kill request has been answered.
    AdbConnection(int fd, Simulator &sim, std::function<void()> onKill);

    // Handles the connection until the exchange is over; does not close fd.
    void run();

    Simulator &simulator() { return m_sim; }

    // The request as the client frames it: four lowercase hex digits of length, then the text.
    bool readRequest(QByteArray *service);
    bool readExact(QByteArray *out, qint64 n);
    // False when the client has gone.
    bool write(const QByteArray &bytes);
    // True when the client has closed its end (or the connection broke). Does not wait.
    bool clientHasClosed();
    void sendOkay();
    // OKAY, four hex digits of length, data.
    void sendOkayData(const QByteArray &data);
    void sendFail(const QString &message);
    // Ends the stream and waits for the client to close (see SocketIo::finish).
    void finish();

    // Every request goes through here: under the simulator's lock, decide() picks the answer
    // from the units' state, the request is logged with the serial it concerns (and the FAIL
    // text when it failed), and the record file is rewritten. The answer is sent by the caller,
    // after the lock is released.
    Answer record(const QByteArray &service, const std::function<Answer()> &decide);
    // The end of a host request: OKAY with the answer's data, or FAIL, then end of stream.
    void reply(const Answer &answer);

    // A device command: waits the unit's answer delay, runs command under the lock, and
    // rewrites the record when the command changed the unit.
    ShellResult runCommand(const std::function<ShellResult()> &command, int delayMs);
    // A change of the units' state under the lock, followed by rewriting the record. Every one
    // of record(), runCommand() and change() wakes the connections that follow the listing,
    // since a command may have made its unit vanish.
    void change(const std::function<void()> &apply);
    // Waits delayMs, or less when the simulator is stopping.
    void pause(int delayMs);

    // The device that a transport request selected (TransportSelection.cpp).
    QString selectedSerial;
    // Runs the onKill callback given at construction, if any.
    void killed();

private:
    int m_fd;
    Simulator &m_sim;
    std::function<void()> m_onKill;
};

} // namespace headunit_sim
