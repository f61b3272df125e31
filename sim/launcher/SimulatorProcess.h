// Starts headunit-sim as a child process on a free loopback port and waits until it listens.
// The end-to-end tests, the simulator's own tests and the bench all start their simulators
// through this one class.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace headunit_sim {

class SimulatorProcess
{
public:
    struct Options
    {
        // --time-limit: the simulator stops by itself after this long (0 = never).
        int timeLimitSeconds = 120;
        // --record into this object's folder (see recordPath()). The bench leaves it off: the
        // record is rewritten after every request, which would weigh on its timings.
        bool record = true;
        // Added after the options above; a repeated option overrides the earlier one.
        QStringList extraArguments;
        // --units: the simulator plays the units, each on a port of its own for a real adb
        // server (unitPort()), instead of the server.
        bool units = false;
    };

    // Writes configuration (the JSON of a units file) into a temporary folder of its own, starts
    // executable with it, --port 0 and --commands, and waits until the simulator reports its
    // port. Its stdin is a pipe that command() writes to; its stderr goes to this process's
    // stderr.
    SimulatorProcess(const QString &executable, const QByteArray &configuration,
                     const Options &options);
    SimulatorProcess(const QString &executable, const QByteArray &configuration);
    // Stops the simulator (see stop()).
    ~SimulatorProcess();

    SimulatorProcess(const SimulatorProcess &) = delete;
    SimulatorProcess &operator=(const SimulatorProcess &) = delete;

    bool isRunning() const { return m_running; }
    // Why the simulator is not running; empty once it listens.
    QString startError() const { return m_startError; }
    int port() const { return m_port; }
    // The value of ADB_SERVER_SOCKET that points the adb client at the simulator:
    // "tcp:127.0.0.1:<port>", the form that never starts a real adb server.
    QString serverSocket() const;

    // With Options::units: the port on 127.0.0.1 that serial listens on (0: no such unit), and
    // the address a real server connects to, "127.0.0.1:PORT" (also the unit's serial there).
    int unitPort(const QString &serial) const { return m_unitPorts.value(serial); }
    QString unitAddress(const QString &serial) const;

    // With Options::units, a unit in «Отладка по Wi-Fi»: what its pairing dialog showed at the
    // start, the address "127.0.0.1:PORT" and the six-digit code (empty: no such unit).
    QString pairingAddress(const QString &serial) const { return m_pairing.value(serial).first; }
    QString pairingCode(const QString &serial) const { return m_pairing.value(serial).second; }
    // Its debugging port in that mode (TLS, paired keys only), "127.0.0.1:PORT".
    QString wirelessAddress(const QString &serial) const { return m_wireless.value(serial); }

    QProcess &process() { return m_process; }
    // A path inside this object's temporary folder, removed with the object.
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    // The record file and its parts: every request, and each unit's state.
    QString recordPath() const;
    QJsonObject record() const;
    QJsonObject unitRecord(const QString &serial) const;
    // The service strings received for serial (empty: requests that named no device), in order.
    QStringList requestServices(const QString &serial) const;

    // Gives the running simulator one command ("plug HU2", "unplug HU1", "authorize PHONE1",
    // "revoke PHONE1", "offline HU1", "state HU1 authorizing"; see sim/ControlCommands.h) and
    // waits for its answer. True once the command has been applied: host:devices answers the
    // new state and the change is on its way to every `adb track-devices`. False, with *error
    // saying why, when the simulator refused it or did not answer within 10 s.
    bool command(const QString &line, QString *error = nullptr);
    // A command that reads something ("pairing-code SERIAL", "paired-keys SERIAL"): true with
    // *value set to what follows the command in "ok COMMAND VALUE".
    bool query(const QString &line, QString *value, QString *error = nullptr);

    // Sends SIGTERM and waits for the simulator to end (killing it after 5 s). Returns its exit
    // code, or -1 when it did not end normally.
    int stop();

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
    QMap<QString, int> m_unitPorts;
    QMap<QString, std::pair<QString, QString>> m_pairing;
    QMap<QString, QString> m_wireless;
    bool m_running = false;
    QString m_startError;
};

} // namespace headunit_sim
