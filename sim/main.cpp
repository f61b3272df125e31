// headunit-sim: a stand-in adb server with simulated head units, for testing
// tools that drive the real adb client.
#include "AdbServer.h"
#include "CommandInput.h"
#include "ControlCommands.h"
#include "Simulator.h"
#include "UnitNetwork.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <mutex>
#include <unistd.h>

int main(int argc, char **argv)
{
    // QCoreApplication must exist before parser.process(app), which reads the arguments from it.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("headunit-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Answers the adb client on 127.0.0.1 as an adb server with simulated head units.\n"
        "Point clients at it with ADB_SERVER_SOCKET=tcp:127.0.0.1:PORT."));
    parser.addHelpOption();
    const QCommandLineOption portOpt(QStringLiteral("port"),
                                     QStringLiteral("TCP port on 127.0.0.1 (0 = pick a free one)."),
                                     QStringLiteral("port"), QStringLiteral("0"));
    const QCommandLineOption configOpt(QStringLiteral("config"),
                                       QStringLiteral("JSON file describing the units."),
                                       QStringLiteral("file"));
    const QCommandLineOption recordOpt(QStringLiteral("record"),
                                       QStringLiteral("JSON file rewritten after every change."),
                                       QStringLiteral("file"));
    const QCommandLineOption limitOpt(QStringLiteral("time-limit"),
                                      QStringLiteral("Stop after this many seconds (0 = never)."),
                                      QStringLiteral("seconds"), QStringLiteral("120"));
    const QCommandLineOption killOpt(QStringLiteral("exit-on-kill"),
                                     QStringLiteral("Stop after answering host:kill (adb kill-server)."));
    const QCommandLineOption commandsOpt(
        QStringLiteral("commands"),
        QStringLiteral("Read commands from standard input, one a line (plug, unplug, authorize,\n"
                       "revoke, offline, state), and answer each on standard output."));
    const QCommandLineOption unitsOpt(
        QStringLiteral("units"),
        QStringLiteral("Play the units instead of the server: each unit listens on a port of\n"
                       "127.0.0.1 of its own for a real adb server (adb connect 127.0.0.1:PORT)."));
    parser.addOptions({portOpt, configOpt, recordOpt, limitOpt, killOpt, commandsOpt, unitsOpt});
    // process prints help or a parse error and exits itself, so the code below sees only options
    // that parsed.
    parser.process(app);

    // Every setup failure below returns exit status 2 through this lambda; a normal stop returns
    // 0.
    auto usageError = [](const QString &msg) {
        std::fprintf(stderr, "headunit-sim: %s\n", qPrintable(msg));
        return 2;
    };
    bool ok = false;
    // toUInt rejects signs and text, but "70000" still parses, so the 65535 check is needed to
    // stay within the 16-bit port range.
    const uint port = parser.value(portOpt).toUInt(&ok);
    if (!ok || port > 65535)
        return usageError(QStringLiteral("invalid --port"));
    // 0 passes and reaches server.run, where the option text gives it the meaning of no limit.
    const double limit = parser.value(limitOpt).toDouble(&ok);
    if (!ok || limit < 0)
        return usageError(QStringLiteral("invalid --time-limit"));
    if (!parser.isSet(configOpt))
        return usageError(QStringLiteral("--config is required"));

    headunit_sim::Simulator sim;
    QString error;
    if (!sim.loadConfig(parser.value(configOpt), &error))
        return usageError(error);
    // Without --record the path is empty; saveRecord is still called once here, before any command
    // or unit thread can change the simulator, so it runs without the lock.
    sim.setRecordPath(parser.value(recordOpt));
    sim.saveRecord();

    // A static call made before any server object exists, so signals are handled from the start.
    headunit_sim::AdbServer::installSignalHandlers();
    headunit_sim::AdbServer server(sim);
    server.setExitOnKill(parser.isSet(killOpt));
    // Playing the units, the simulator has no server port: each unit reports its own, then
    // READY. The server object, listening on nothing, only waits for a signal or the limit.
    headunit_sim::UnitNetwork units(sim);
    const bool unitMode = parser.isSet(unitsOpt);
    if (unitMode) {
        // Refused before units.start, so no unit port is opened for a configuration that cannot
        // run in this mode.
        if (sim.sharedSerials())
            return usageError(QStringLiteral("units sharing a serial are played in server mode "
                                             "only: in unit mode each unit is its address"));
        if (!units.start(&error))
            return usageError(error);
        // A driving tool reads these stdout lines; READY comes last to show that every UNIT,
        // PAIRING and WIRELESS line has been printed.
        for (const auto &[serial, unitPort] : units.ports())
            std::printf("UNIT %s %u\n", serial.toUtf8().constData(), unsigned(unitPort));
        // A unit in «Отладка по Wi-Fi»: what its pairing dialog shows, the address and code.
        for (const auto &[serial, shown] : units.pairingDialogs())
            std::printf("PAIRING %s %s\n", serial.toUtf8().constData(), shown.toUtf8().constData());
        // And its debugging port in that mode: TLS, paired keys only.
        for (const auto &[serial, address] : units.wirelessAddresses())
            std::printf("WIRELESS %s %s\n", serial.toUtf8().constData(), address.toUtf8().constData());
        std::printf("READY\n");
    } else {
        // With port 0 the server picks a port, and server.port() reports the one actually bound.
        if (!server.listen(quint16(port), &error))
            return usageError(error);
        std::printf("PORT %u\n", unsigned(server.port()));
    }
    // stdout may be a pipe and fully buffered; the flush lets the waiting tool see PORT or READY
    // at once.
    std::fflush(stdout);

    // Each command is answered with one line, "ok COMMAND" once it has been applied (and the
    // record rewritten), or "error COMMAND: WHY".
    std::unique_ptr<headunit_sim::CommandInput> commands;
    if (parser.isSet(commandsOpt)) {
        commands = std::make_unique<headunit_sim::CommandInput>(
            STDIN_FILENO, [&sim, &units, unitMode](const QByteArray &line) {
                const QString command = QString::fromUtf8(line);
                QString answer;
                // An empty why means success; in unit mode, apply may also fill answer, which is
                // printed after the command.
                const QString why = unitMode ? units.apply(command, &answer)
                                             : headunit_sim::applyControlCommand(sim, command);
                if (why.isEmpty() && !answer.isEmpty())
                    std::printf("ok %s %s\n", line.constData(), answer.toUtf8().constData());
                else if (why.isEmpty())
                    std::printf("ok %s\n", line.constData());
                else
                    std::printf("error %s: %s\n", line.constData(), why.toUtf8().constData());
                std::fflush(stdout);
            });
    }

    // Blocks until a signal, the time limit, or host:kill when --exit-on-kill is set, and returns
    // the reason printed below.
    const QString reason = server.run(limit);
    // Command input and the units are stopped before the final record is written.
    if (commands)
        commands->stop();
    units.stop();
    {
        // Other threads may still touch the simulator here, unlike at the first save, so the final
        // record is written under its mutex.
        std::lock_guard lock(sim.mutex());
        sim.saveRecord();
    }
    std::fprintf(stderr, "headunit-sim: stopping (%s)\n", qPrintable(reason));
    return 0;
}
