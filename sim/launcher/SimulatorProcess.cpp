/*
 * Starts the simulator executable with a units file written into a temporary folder, then reads
 * its startup lines for its listening ports and, in units mode, the unit ports, pairing dialogs
 * and wireless addresses. After that it sends one command per line on stdin and takes one answer
 * line per command, which it matches by the echoed command. The record file the simulator writes
 * is read back as JSON on each request. command and query only work once the constructor has
 * reached m_running, and stop may be called any number of times.
 */
#include "SimulatorProcess.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace headunit_sim {

namespace {

// Long enough for a loaded machine; a simulator that works reports its port in milliseconds.
constexpr int kStartTimeoutMs = 10000;
// The same margin for a command: applying one takes a lock and rewrites the record.
constexpr int kCommandTimeoutMs = 10000;

} // namespace

// Defaults: a 120 s time limit, a record kept, no extra arguments and server mode.
SimulatorProcess::SimulatorProcess(const QString &executable, const QByteArray &configuration)
    : SimulatorProcess(executable, configuration, Options())
{
}

SimulatorProcess::SimulatorProcess(const QString &executable, const QByteArray &configuration,
                                   const Options &options)
{
    // Every early return leaves m_running false with a reason in m_startError.
    if (!m_dir.isValid()) {
        m_startError = QStringLiteral("cannot make a temporary folder: ") + m_dir.errorString();
        return;
    }
    QFile config(m_dir.filePath(QStringLiteral("units.json")));
    // A short write counts as a failure, like a failed open.
    if (!config.open(QIODevice::WriteOnly) || config.write(configuration) != configuration.size()) {
        m_startError = QStringLiteral("cannot write ") + config.fileName();
        return;
    }
    // The file is closed, which flushes it, before the simulator reads it.
    config.close();

    QStringList arguments{QStringLiteral("--config"), config.fileName(), QStringLiteral("--port"),
                          QStringLiteral("0"), QStringLiteral("--time-limit"),
                          QString::number(options.timeLimitSeconds), QStringLiteral("--commands")};
    // Without --record no record file appears, so record() and the lookups built on it return
    // empty results.
    if (options.record)
        arguments << QStringLiteral("--record") << recordPath();
    if (options.units)
        arguments << QStringLiteral("--units");
    arguments << options.extraArguments;

    // Only stdout is read here, so the startup lines and command answers are not mixed with the
    // child's stderr.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(executable, arguments);
    if (!m_process.waitForStarted(kStartTimeoutMs)) {
        m_startError = executable + QStringLiteral(" does not start: ") + m_process.errorString();
        return;
    }

    // The first line on stdout, "PORT <n>", is written once the socket listens; playing the
    // units, one line "UNIT <serial> <port>" per unit, "PAIRING <serial> <address> <code>" and
    // "WIRELESS <serial> <address>" per unit in «Отладка по Wi-Fi» come first, "READY" last.
    const QDeadlineTimer deadline(kStartTimeoutMs);
    // One deadline covers all the startup lines, and the waits run in slices of at most 100 ms so
    // that an exit of the child is noticed quickly.
    for (;;) {
        while (!m_process.canReadLine() && m_process.state() == QProcess::Running
               && !deadline.hasExpired())
            m_process.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 100)));
        // After a timeout or an exit this yields a partial line or an empty one, which falls
        // through to the error at the end of the loop.
        const QByteArray line = m_process.readLine().trimmed();
        // In server mode the PORT line alone ends startup, and any other line, READY included, is
        // an error.
        if (line.startsWith("PORT ") && !options.units) {
            m_port = line.mid(5).toInt();
            break;
        }
        if (line == "READY" && options.units)
            break;
        const QList<QByteArray> words = line.split(' ');
        // The line "UNIT HU1 40001" stores port 40001 for HU1.
        if (options.units && words.size() == 3 && words[0] == "UNIT") {
            m_unitPorts.insert(QString::fromUtf8(words[1]), words[2].toInt());
            continue;
        }
        if (options.units && words.size() == 4 && words[0] == "PAIRING") {
            m_pairing.insert(QString::fromUtf8(words[1]),
                             {QString::fromUtf8(words[2]), QString::fromUtf8(words[3])});
            continue;
        }
        if (options.units && words.size() == 3 && words[0] == "WIRELESS") {
            m_wireless.insert(QString::fromUtf8(words[1]), QString::fromUtf8(words[2]));
            continue;
        }
        // Any other line stops the child and is kept as the reason.
        m_startError = line.isEmpty() ? QStringLiteral("the simulator reported no port")
                                      : QStringLiteral("the simulator said: ") + QString::fromUtf8(line);
        stop();
        return;
    }
    m_running = true;
}

QString SimulatorProcess::unitAddress(const QString &serial) const
{
    return QStringLiteral("127.0.0.1:%1").arg(unitPort(serial));
}

SimulatorProcess::~SimulatorProcess()
{
    stop();
}

QString SimulatorProcess::serverSocket() const
{
    return QStringLiteral("tcp:127.0.0.1:%1").arg(m_port);
}

QString SimulatorProcess::recordPath() const
{
    return m_dir.filePath(QStringLiteral("record.json"));
}

QJsonObject SimulatorProcess::record() const
{
    QFile file(recordPath());
    // A missing file, or text that is not a JSON object, gives an empty object.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

QJsonObject SimulatorProcess::unitRecord(const QString &serial) const
{
    return record().value(QStringLiteral("units")).toObject().value(serial).toObject();
}

QStringList SimulatorProcess::requestServices(const QString &serial) const
{
    QStringList services;
    for (const QJsonValue &request : record().value(QStringLiteral("requests")).toArray()) {
        const QJsonObject r = request.toObject();
        // A request with no "serial" field reads as "", so passing an empty serial selects those
        // requests.
        if (r.value(QStringLiteral("serial")).toString() == serial)
            services.append(r.value(QStringLiteral("service")).toString());
    }
    return services;
}

bool SimulatorProcess::command(const QString &line, QString *error)
{
    // With no value slot, an answer that carries a value fails with "the simulator answered …".
    return query(line, nullptr, error);
}

bool SimulatorProcess::query(const QString &line, QString *value, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (m_process.state() != QProcess::Running)
        return fail(QStringLiteral("the simulator is not running"));
    // simplified collapses whitespace, so "plug   HU2 " is sent as "plug HU2", and the answer has
    // to echo that exact form.
    const QByteArray sent = line.simplified().toUtf8();
    if (sent.isEmpty())
        return fail(QStringLiteral("no command"));
    m_process.write(sent + '\n');

    // Commands are answered in turn, one line each: "ok COMMAND" or "error COMMAND: WHY".
    const QDeadlineTimer deadline(kCommandTimeoutMs);
    while (!m_process.canReadLine() && m_process.state() == QProcess::Running
           && !deadline.hasExpired())
        m_process.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 100)));
    if (!m_process.canReadLine())
        return fail(QStringLiteral("the simulator did not answer \"%1\"").arg(line));
    const QByteArray answer = m_process.readLine().trimmed();
    if (answer == "ok " + sent)
        return true;
    // When "pairing-code HU1" is sent, 16 bytes long, the answer "ok pairing-code HU1 123456"
    // gives mid(3 + 16 + 1 = 20), which is "123456".
    if (value && answer.startsWith("ok " + sent + ' ')) {
        *value = QString::fromUtf8(answer.mid(3 + sent.size() + 1));
        return true;
    }
    // When "plug HU9" is sent, the answer "error plug HU9: no such unit" gives mid(6 + 8 + 2 =
    // 16), which is "no such unit".
    if (answer.startsWith("error " + sent + ": "))
        return fail(QString::fromUtf8(answer.mid(6 + sent.size() + 2)));
    return fail(QStringLiteral("the simulator answered \"%1\" to \"%2\"")
                    .arg(QString::fromUtf8(answer), line));
}

int SimulatorProcess::stop()
{
    // This is cleared first, so isRunning is false even when the child had already exited on its
    // own.
    m_running = false;
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        // terminate sends SIGTERM, and a child still running after 5 s is killed, which returns -1
        // whatever it would have reported.
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
            return -1;
        }
    }
    // A crashed child gives -1, and a repeated call returns the same exit code again.
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

} // namespace headunit_sim
