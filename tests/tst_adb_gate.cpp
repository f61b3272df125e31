// The gate's decisions, with scripted answers: what the server on the port answered its
// version, what the tool printed, and whether the command ran, was refused, and left the
// server known as the installer's own. A listener of the test's own stands for the server's
// socket, where the watch on a known server is opened.
#include "app/AdbGate.h"
#include "bridge/AdbCommands.h"
#include "bridge/AdbProcessRunner.h"
#include "support/ScriptedRunner.h"

#include <QTcpServer>
#include <QTest>

#include <deque>
#include <functional>

namespace {

// A tool whose answers are computed: what the world does while the client runs.
class ComputedRunner final : public CommandRunner
{
public:
    explicit ComputedRunner(std::function<CommandResult(const QStringList &)> answer)
        : m_answer(std::move(answer))
    {
    }
    CommandResult run(const QStringList &arguments) override { return m_answer(arguments); }

private:
    std::function<CommandResult(const QStringList &)> m_answer;
};

// A tool that tells what it writes while it runs, as AdbProcessRunner does: the words so far,
// then what the world does, then the end.
class TellingRunner final : public CommandRunner
{
public:
    TellingRunner(QByteArray firstWords, std::function<void()> meanwhile, CommandResult end)
        : m_firstWords(std::move(firstWords)),
          m_meanwhile(std::move(meanwhile)),
          m_end(std::move(end))
    {
    }
    CommandResult run(const QStringList &) override
    {
        if (m_observer)
            m_observer(m_firstWords);
        m_meanwhile();
        return m_end;
    }
    void observeOutput(OutputObserver observer) override { m_observer = std::move(observer); }

private:
    QByteArray m_firstWords;
    std::function<void()> m_meanwhile;
    CommandResult m_end;
    OutputObserver m_observer;
};

const QStringList kConnect{QStringLiteral("connect"), QStringLiteral("192.168.1.20:5555")};
const QString kStartedNotice = QStringLiteral(
    "* daemon not running; starting now at tcp:5037\n* daemon started successfully\n");

ServerProbe versionAnswered(int version)
{
    return {ServerProbe::Outcome::Version, version};
}

} // namespace

Q_DECLARE_METATYPE(std::optional<ServerProbe>)

class AdbGateTest final : public QObject
{
    Q_OBJECT

private:
    QTcpServer m_listener;
    std::shared_ptr<ServerOwnership> m_servers;
    ScriptedRunner *m_tool = nullptr;
    std::deque<std::optional<ServerProbe>> m_probeAnswers;
    int m_probes = 0;

    std::unique_ptr<AdbGate> makeGate(const WorkStopFlag &stop = std::make_shared<WorkStop>())
    {
        auto tool = std::make_unique<ScriptedRunner>();
        m_tool = tool.get();
        return gateOver(std::move(tool), stop);
    }
    std::unique_ptr<AdbGate> gateOver(std::unique_ptr<CommandRunner> tool,
                                      const WorkStopFlag &stop = std::make_shared<WorkStop>(),
                                      AdbGate::ServerStart serverStart = AdbGate::ServerStart::Allowed)
    {
        return std::make_unique<AdbGate>(
            std::move(tool), m_servers, stop, [this](const WorkStopFlag &) {
                ++m_probes;
                if (m_probeAnswers.empty()) {
                    QTest::qFail("the server was asked its version once too often", __FILE__,
                                 __LINE__);
                    return std::optional<ServerProbe>(ServerProbe{});
                }
                const std::optional<ServerProbe> answer = m_probeAnswers.front();
                if (m_probeAnswers.size() > 1)
                    m_probeAnswers.pop_front();
                return answer;
            },
            serverStart);
    }

private slots:
    void init()
    {
        QVERIFY(m_listener.listen(QHostAddress::LocalHost, 0));
        qunsetenv("ADB_SERVER_SOCKET");
        qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(m_listener.serverPort()));
        m_servers = std::make_shared<ServerOwnership>();
        m_probeAnswers.clear();
        m_probes = 0;
    }
    void cleanup()
    {
        m_servers.reset();
        m_listener.close();
        qunsetenv("ANDROID_ADB_SERVER_PORT");
    }

    // One command, whatever the road: what the server answered decides whether the carried
    // client runs, and what the client printed whether the server is ours from then on.
    void oneCommand_data()
    {
        QTest::addColumn<std::optional<ServerProbe>>("probe");
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("runs");
        QTest::addColumn<bool>("ours");

        QTest::newRow("another version: not run")
            << std::optional(versionAnswered(40)) << kConnect << QString() << false << false;
        QTest::newRow("a newer version: not run")
            << std::optional(versionAnswered(42)) << AdbCommands::listDevices() << QString()
            << false << false;
        QTest::newRow("the client's own version: run, another program's")
            << std::optional(versionAnswered(41)) << kConnect
            << QStringLiteral("connected to 192.168.1.20:5555\n") << true << false;
        QTest::newRow("no server, the connect starts one: ours")
            << std::optional(ServerProbe{ServerProbe::Outcome::NoServer, 0}) << kConnect
            << kStartedNotice + QStringLiteral("connected to 192.168.1.20:5555\n") << true << true;
        QTest::newRow("no server, the listing starts one: ours")
            << std::optional(ServerProbe{ServerProbe::Outcome::NoServer, 0})
            << AdbCommands::listDevices() << kStartedNotice + QStringLiteral("List of devices attached\n\n")
            << true << true;
        QTest::newRow("no server, a disconnect starts one: ours")
            << std::optional(ServerProbe{ServerProbe::Outcome::NoServer, 0})
            << AdbCommands::disconnectUnit(QStringLiteral("192.168.1.20:5555"))
            << kStartedNotice + QStringLiteral("error: no such device '192.168.1.20:5555'\n")
            << true << true;
        QTest::newRow("no server, the command starts none")
            << std::optional(ServerProbe{ServerProbe::Outcome::NoServer, 0}) << kConnect
            << QStringLiteral("cannot connect to daemon\n") << true << false;
        QTest::newRow("a listener that is no adb server: left to the client")
            << std::optional(ServerProbe{ServerProbe::Outcome::NoAnswer, 0}) << kConnect
            << QStringLiteral("connected to 192.168.1.20:5555\n") << true << false;
        QTest::newRow("a setting the probe does not follow: left to the client")
            << std::optional<ServerProbe>() << AdbCommands::startServer() << kStartedNotice
            << true << true;
        QTest::newRow("the client's own version, a unit prints the notice: not ours")
            << std::optional(versionAnswered(41))
            << QStringList{QStringLiteral("-s"), QStringLiteral("HU1"), QStringLiteral("shell"),
                           QStringLiteral("cat"), QStringLiteral("/sdcard/log")}
            << QStringLiteral("* daemon started successfully\n") << true << false;
    }
    void oneCommand()
    {
        QFETCH(std::optional<ServerProbe>, probe);
        QFETCH(QStringList, command);
        QFETCH(QString, output);
        QFETCH(bool, runs);
        QFETCH(bool, ours);
        m_probeAnswers = {probe};
        const std::unique_ptr<AdbGate> gate = makeGate();
        if (runs)
            m_tool->answer(command, output);
        const CommandResult result = gate->run(command);
        QCOMPARE(m_probes, 1);
        QCOMPARE(m_tool->calls.size(), runs ? 1 : 0);
        if (runs) {
            QCOMPARE(result.output, output);
            QVERIFY(!otherServerVersionOf(result));
        } else {
            QCOMPARE(result.status, kGateRefusedStatus);
            QCOMPARE(otherServerVersionOf(result), std::optional(probe->version));
            // The owner reads it under «Ошибка установки:»: Russian, and not about the unit.
            QCOMPARE(result.output, QStringLiteral("Команда не выполнена: на компьютере работает "
                                                   "сервер adb другой программы (версия 1.0.%1). "
                                                   "Дело не в мультимедиа.")
                                        .arg(probe->version));
        }
        QCOMPARE(m_servers->isOurs(), ours);
    }

    // Once the server is known (ours, or of the client's own version), it is not asked again
    // while its watch stays open; when it goes, the next command asks, and another program's
    // server of another version in its place is refused.
    void knownServerUntilItGoes_data()
    {
        QTest::addColumn<bool>("ours");
        QTest::newRow("ours") << true;
        QTest::newRow("another program's of the client's version") << false;
    }
    void knownServerUntilItGoes()
    {
        QFETCH(bool, ours);
        m_probeAnswers = {ours ? ServerProbe{ServerProbe::Outcome::NoServer, 0} : versionAnswered(41)};
        const std::unique_ptr<AdbGate> gate = makeGate();
        m_tool->answer(AdbCommands::startServer(), ours ? kStartedNotice : QString());
        m_tool->answer(AdbCommands::listDevices(), QStringLiteral("List of devices attached\n\n"));
        gate->run(AdbCommands::startServer());
        const ServerOwnership::ServerId known = gate->lastServer();
        QCOMPARE(m_servers->isOurs(), ours);
        gate->run(AdbCommands::listDevices());
        gate->run(AdbCommands::listDevices());
        QCOMPARE(m_probes, 1);
        QCOMPARE(gate->lastServer(), known);
        QVERIFY(m_servers->stillRuns(known));

        // The server goes: its end of every connection closes.
        m_listener.close();
        QTRY_VERIFY(!m_servers->stillRuns(known));
        QVERIFY(!m_servers->isOurs());
        m_probeAnswers = {versionAnswered(40)};
        const CommandResult refused = gate->run(AdbCommands::listDevices());
        QCOMPARE(m_probes, 2);
        QCOMPARE(otherServerVersionOf(refused), std::optional(40));
        QCOMPARE(m_tool->calls.size(), 3);
    }

    // Another program's kill-server lands after the gate found the known server running and
    // before the client connected: the client finds no server, starts one and says so. That
    // server is ours, whoever's the one before was, and is the one stopped at exit.
    void serverGoneWhileTheClientRuns_data()
    {
        QTest::addColumn<bool>("oursBefore");
        QTest::newRow("ours before") << true;
        QTest::newRow("another program's before") << false;
    }
    void serverGoneWhileTheClientRuns()
    {
        QFETCH(bool, oursBefore);
        m_probeAnswers = {oursBefore ? ServerProbe{ServerProbe::Outcome::NoServer, 0}
                                     : versionAnswered(41)};
        const quint16 port = m_listener.serverPort();
        const std::unique_ptr<AdbGate> gate = gateOver(std::make_unique<ComputedRunner>(
            [&](const QStringList &arguments) -> CommandResult {
                if (arguments == AdbCommands::startServer())
                    return {0, oursBefore ? kStartedNotice : QString()};
                // The known server goes (its end of every connection closes), and the client
                // starts another on the same port.
                m_listener.close();
                if (!m_listener.listen(QHostAddress::LocalHost, port))
                    return {1, QStringLiteral("the port could not be taken again\n")};
                return {0, kStartedNotice + QStringLiteral("List of devices attached\n\n")};
            }));
        gate->run(AdbCommands::startServer());
        const ServerOwnership::ServerId before = gate->lastServer();
        QCOMPARE(m_servers->isOurs(), oursBefore);

        const CommandResult listed = gate->run(AdbCommands::listDevices());
        QCOMPARE(listed.status, 0);
        QCOMPARE(m_probes, 1);
        QVERIFY(!m_servers->stillRuns(before));
        QVERIFY(m_servers->stillRuns(gate->lastServer()));
        QVERIFY(m_servers->wayKnownClear());
        QVERIFY(m_servers->takeForStopping());
    }

    // A connect's client starts the server and says so at once; another program restarts the
    // server (kill-server, start-server) while the connect still runs. The server is ours from
    // the client's words as they came, on the server it started: the one running at the
    // client's end is another program's, or the client was killed before its end (stopped at
    // quit), and the words still count.
    void ownershipFromTheWordsAsTheyCome_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("another program restarts the server meanwhile") << false;
        QTest::newRow("the client is killed after its words") << true;
    }
    void ownershipFromTheWordsAsTheyCome()
    {
        QFETCH(bool, killed);
        m_probeAnswers = {ServerProbe{ServerProbe::Outcome::NoServer, 0}};
        const quint16 port = m_listener.serverPort();
        bool oursWhileItRan = false;
        const std::unique_ptr<AdbGate> gate = gateOver(std::make_unique<TellingRunner>(
            kStartedNotice.toUtf8(),
            [&] {
                oursWhileItRan = m_servers->isOurs();
                if (killed)
                    return;
                m_listener.close();
                QTRY_VERIFY(!m_servers->isOurs());
                QVERIFY(m_listener.listen(QHostAddress::LocalHost, port));
            },
            killed ? CommandResult{-1, QString::fromLatin1(kWorkStoppedOutput)}
                   : CommandResult{0, kStartedNotice
                                             + QStringLiteral("failed to connect to 192.168.1.20:5555\n")}));
        gate->run(kConnect);
        QVERIFY(oursWhileItRan);
        QCOMPARE(m_servers->isOurs(), killed);
        QCOMPARE(m_servers->takeForStopping(), killed);
    }

    // A gate of a road that may not start a server (the tracker, the network reading, the
    // commands at exit): with no server on the port its command is not run.
    void neverStartsAServer()
    {
        m_probeAnswers = {ServerProbe{ServerProbe::Outcome::NoServer, 0}};
        auto tool = std::make_unique<ScriptedRunner>();
        m_tool = tool.get();
        const std::unique_ptr<AdbGate> gate =
            gateOver(std::move(tool), std::make_shared<WorkStop>(), AdbGate::ServerStart::Never);
        const CommandResult result = gate->run(AdbCommands::listDevices());
        QVERIFY(isNoServerRefusal(result));
        QVERIFY(!otherServerVersionOf(result));
        QVERIFY(m_tool->calls.isEmpty());
        QCOMPARE(gate->lastLook().way, AdbGate::Way::NoServer);
    }

    // An owner's act may start a server until one of its commands has found the server or
    // started it. A server that goes after that was stopped by another program, which may be
    // about to start its own (kill-server, then start-server, as an IDE's "restart adb" does):
    // the act's next command starts none, and its client is pointed at the running server from
    // then on. A first command that neither found nor started one (the tool missing) leaves
    // the next free to.
    void serverStartedOnlyBeforeOneWasFound_data()
    {
        QTest::addColumn<std::optional<ServerProbe>>("firstLook");
        QTest::addColumn<int>("firstStatus");
        QTest::addColumn<QString>("firstOutput");
        QTest::addColumn<bool>("nextRefused");
        const std::optional<ServerProbe> none = ServerProbe{ServerProbe::Outcome::NoServer, 0};
        // 41: the carried client's protocol version.
        QTest::newRow("the first command found the server")
            << std::optional(versionAnswered(41)) << 0 << QString() << true;
        QTest::newRow("the first command started the server")
            << none << 0 << kStartedNotice << true;
        QTest::newRow("the first command started none (the tool missing)")
            << none << -1 << QString() << false;
    }
    void serverStartedOnlyBeforeOneWasFound()
    {
        QFETCH(std::optional<ServerProbe>, firstLook);
        QFETCH(int, firstStatus);
        QFETCH(QString, firstOutput);
        QFETCH(bool, nextRefused);
        m_probeAnswers = {*firstLook};
        const std::unique_ptr<AdbGate> gate = makeGate();
        int pointed = 0;
        gate->startNothingFromNow([&pointed] { ++pointed; });
        m_tool->answer(AdbCommands::startServer(), CommandResult{firstStatus, firstOutput});
        gate->run(AdbCommands::startServer());
        QCOMPARE(pointed, nextRefused ? 1 : 0);

        // The server goes: another program's kill-server.
        m_listener.close();
        QTRY_VERIFY(!m_servers->wayKnownClear());
        m_probeAnswers = {ServerProbe{ServerProbe::Outcome::NoServer, 0}};
        m_tool->answer(AdbCommands::listDevices(), QString());
        const CommandResult result = gate->run(AdbCommands::listDevices());
        QCOMPARE(isNoServerRefusal(result), nextRefused);
        QCOMPARE(gate->lastRefusedForNoServer(), nextRefused);
        QCOMPARE(m_tool->calls.size(), nextRefused ? 1 : 2);
    }

    // The scan's own look, and the replacement the owner agreed to: kill-server runs past the
    // version check, and whatever was known is gone.
    void replacementPassesTheCheck()
    {
        m_probeAnswers = {versionAnswered(40)};
        const std::unique_ptr<AdbGate> gate = makeGate();
        QCOMPARE(gate->otherServerOnPort(), std::optional(40));
        m_tool->answer(AdbCommands::killServer(), QString());
        gate->replaceOtherServer();
        QCOMPARE(m_tool->calls, QList<QStringList>{AdbCommands::killServer()});
        QCOMPARE(m_probes, 1);
        m_probeAnswers = {ServerProbe{ServerProbe::Outcome::NoServer, 0}};
        QVERIFY(!gate->otherServerOnPort());
    }

    // A stopped work runs nothing, asks nothing further, and says it was stopped.
    void stoppedWorkRunsNothing()
    {
        const auto stop = std::make_shared<WorkStop>();
        m_probeAnswers = {ServerProbe{ServerProbe::Outcome::Stopped, 0}};
        const std::unique_ptr<AdbGate> gate = makeGate(stop);
        QCOMPARE(gate->run(kConnect).output, QString::fromLatin1(kWorkStoppedOutput));
        stop->quit();
        QCOMPARE(gate->run(kConnect).output, QString::fromLatin1(kWorkStoppedOutput));
        QCOMPARE(m_probes, 1);
        QVERIFY(m_tool->calls.isEmpty());
    }
};

QTEST_MAIN(AdbGateTest)
#include "tst_adb_gate.moc"
