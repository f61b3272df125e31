// A real adb server of a test's own: on a free port of its own (ANDROID_ADB_SERVER_PORT), with
// a home folder of its own (so its key in $HOME/.android is the test's), started and stopped by
// that port. Simulated units in unit mode are reached through it with `adb connect`.
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace headunit_sim {

class RealAdbServer
{
public:
    struct Result
    {
        int exitCode = -1; // -1: did not end within the time limit, or crashed
        QByteArray out;
        QByteArray err;
    };

    // home: the server's HOME; empty for a temporary folder of this object's own. Nothing starts
    // until start().
    RealAdbServer(const QString &adb, const QString &home = QString());
    // Stops the server (stop()).
    ~RealAdbServer();
    RealAdbServer(const RealAdbServer &) = delete;
    RealAdbServer &operator=(const RealAdbServer &) = delete;

    // Starts the server on a free port (the same port again after stop()); false with *error
    // when it does not come up.
    bool start(QString *error = nullptr);
    // `adb kill-server` for this port, then waits until nothing listens on it (at most 10 s).
    // True when nothing listens on the port afterwards.
    bool stop();

    int port() const { return m_port; }
    QString home() const { return m_home; }
    // Whether anything accepts connections on the server's port.
    bool isListening() const;

    // The environment of a client of this server: its port, its HOME, no terminal type and
    // none of the caller's adb settings.
    QProcessEnvironment environment() const;
    // Runs the adb client against this server (stdin from /dev/null).
    Result adb(const QStringList &arguments, int timeoutMs = 15000) const;
    // The state `adb devices` lists for serial, empty when it is not listed.
    QString stateOf(const QString &serial) const;

    // A free TCP port of 127.0.0.1 at the time of the call, outside the range the kernel hands
    // out as the source ports of connections (so no client's own socket can ever hold it).
    static int freePort();
    // Whether anything accepts connections on 127.0.0.1:port.
    static bool listensOn(int port);

private:
    QString m_adb;
    QTemporaryDir m_ownHome;
    QString m_home;
    int m_port = 0;
};

} // namespace headunit_sim
