// The real adb on a free loopback port, no unit: the installer stops the server that its own
// start-server started, and leaves alone one that was running before it, one that another
// program started after ours went away, and one of another version, which it does not even
// talk to until the owner agrees to replace it.
#include "app/AdbGate.h"
#include "app/DeviceTracker.h"
#include "app/ServerOwnership.h"
#include "bridge/AdbCommands.h"
#include "bridge/AdbProcessRunner.h"
#include "e2e/OtherVersionServer.h"
#include "launcher/RealAdbServer.h"
#include "support/AppDelegateProbe.h"
#include "support/InstallerFixture.h"
#include "support/RunningProcesses.h"
#include "support/TestStep.h"
#include "view/WindowTexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <optional>

using namespace WindowTexts;

namespace {

bool serverListens(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(1000);
}

// The processes whose command line names this port: the server an adb client starts runs as
// "adb -L tcp:PORT fork-server server ...".
QStringList processesOnPort(quint16 port)
{
    const QByteArray needle = "tcp:" + QByteArray::number(port);
    return runningProcesses([&needle](const QByteArray &line) { return line.contains(needle); });
}

// The executables of the adb servers that serve this port, by /proc: a server runs as
// "adb -L tcp:[HOST:]PORT fork-server server ...". Another program's is Debian's adb, the
// installer's the copy in its resource folder.
QStringList serverExecutables(quint16 port)
{
    const QByteArray needle = ':' + QByteArray::number(port) + QByteArray("\0fork-server", 12);
    QStringList executables;
    for (const QString &process : runningProcesses(
             [&needle](const QByteArray &line) { return line.contains(needle); })) {
        const QString pid = process.section(QLatin1Char(' '), 0, 0);
        executables.append(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath());
    }
    executables.sort();
    return executables;
}

QString otherProgramsAdb()
{
    return QFileInfo(QStringLiteral(PELMAR_REAL_ADB)).canonicalFilePath();
}

QString installersAdb(const InstallerFixture &fixture)
{
    return QFileInfo(fixture.filePath(QStringLiteral("adb"))).canonicalFilePath();
}

// Another program's adb commands, one after another, run while the installer's event loop
// runs; its output, and the status of the last one that ran.
void otherProgramRuns(QProcess &program, quint16 port, const QList<QStringList> &commands)
{
    QStringList lines;
    for (const QStringList &command : commands)
        lines.append(QStringLiteral("'%1' -P %2 %3")
                         .arg(otherProgramsAdb())
                         .arg(port)
                         .arg(command.join(' ')));
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.setStandardInputFile(QProcess::nullDevice());
    program.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), lines.join(QStringLiteral(" && "))});
}

// Rounds of the races: enough that the installer's own client, started again within
// milliseconds, met the other program's start at least once in the rounds that found it.
constexpr int kRestartRounds = 5;
constexpr int kAnotherVersionRounds = 20;
constexpr int kWindowRounds = 20;

int runAdb(const InstallerFixture &fixture, quint16 port, const QStringList &arguments)
{
    QProcess adb;
    adb.setStandardInputFile(QProcess::nullDevice());
    adb.start(fixture.filePath(QStringLiteral("adb")),
              QStringList{QStringLiteral("-P"), QString::number(port)} + arguments);
    if (!adb.waitForFinished(15000))
        return -1;
    return adb.exitCode();
}

// Launches the installer as it starts and waits until its first scan has reported and the
// tracker has received its first listing; fails the test when either does not come.
std::unique_ptr<AppDelegate> launchAndFollow(InstallerFixture &fixture)
{
    std::unique_ptr<AppDelegate> delegate = fixture.makeDelegate();
    delegate->applicationDidFinishLaunching();
    AppDelegateProbe probe(*delegate);
    if (!probe.tracker()) {
        QTest::qFail("no tracker", __FILE__, __LINE__);
        return delegate;
    }
    QSignalSpy listings(probe.tracker(), &DeviceTracker::listingReceived);
    if (!InstallerFixture::waitUntilIdle(*delegate))
        QTest::qFail("the first scan did not end", __FILE__, __LINE__);
    else if (listings.count() == 0 && !listings.wait(15000))
        QTest::qFail("the tracker received no listing", __FILE__, __LINE__);
    return delegate;
}

} // namespace

class ServerOwnershipTest final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_home;
    quint16 m_port = 0;

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // The servers' keys live in $HOME/.android: the test's own.
        qputenv("HOME", m_home.path().toUtf8());
        qunsetenv("ANDROID_ADB_SERVER_ADDRESS");
    }
    void init()
    {
        m_port = quint16(headunit_sim::RealAdbServer::freePort());
        QVERIFY(m_port != 0);
        // The port form: a client that finds no server there starts one, as on a desktop.
        qunsetenv("ADB_SERVER_SOCKET");
        qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(m_port));
    }
    void cleanup()
    {
        if (serverListens(m_port)) {
            InstallerFixture fixture(InstallerFixture::Tool::Real);
            runAdb(fixture, m_port, {QStringLiteral("kill-server")});
        }
        qunsetenv("ANDROID_ADB_SERVER_PORT");
        qunsetenv("ANDROID_ADB_SERVER_ADDRESS");
    }

    // The start-up scan's start-server starts it: the tracker's client talks to the server
    // only after that scan, so it never races it and finds the server running.
    void stopsTheServerItStarted()
    {
        InstallerFixture fixture(InstallerFixture::Tool::Real);
        QVERIFY(!serverListens(m_port));
        std::unique_ptr<AppDelegate> delegate = fixture.makeDelegate();
        delegate->applicationDidFinishLaunching();
        AppDelegateProbe probe(*delegate);
        QVERIFY(probe.tracker());
        QSignalSpy trackerStarts(probe.tracker(), &DeviceTracker::serverStarted);
        QSignalSpy listings(probe.tracker(), &DeviceTracker::listingReceived);
        QVERIFY(InstallerFixture::waitUntilIdle(*delegate));
        QVERIFY(listings.count() > 0 || listings.wait(10000));
        QCOMPARE(trackerStarts.count(), 0);
        QVERIFY(serverListens(m_port));
        QVERIFY(!processesOnPort(m_port).isEmpty());

        const qint64 elapsed = fixture.closeWindowAndEnd(delegate);
        QVERIFY(elapsed >= 0);
        QVERIFY2(elapsed < 2000, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
        QTRY_VERIFY_WITH_TIMEOUT(!serverListens(m_port), 5000);
        QTRY_VERIFY2_WITH_TIMEOUT(processesOnPort(m_port).isEmpty(),
                                  qPrintable(processesOnPort(m_port).join('\n')), 5000);
    }

    void leavesAServerThatWasRunning()
    {
        InstallerFixture fixture(InstallerFixture::Tool::Real);
        QCOMPARE(runAdb(fixture, m_port, {QStringLiteral("start-server")}), 0);
        QVERIFY(serverListens(m_port));
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        QVERIFY(fixture.closeWindowAndEnd(delegate) >= 0);
        QVERIFY(serverListens(m_port));
        QVERIFY(!processesOnPort(m_port).isEmpty());
    }

    // Ours goes away (another program stops it) and that program starts its own before the
    // installer notices: the tracker's client, started again, talks to it, and it is left
    // running at exit.
    void leavesAServerAnotherProgramRestarted()
    {
        InstallerFixture fixture(InstallerFixture::Tool::Real);
        QVERIFY(!serverListens(m_port));
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = launchAndFollow(fixture));
        AppDelegateProbe probe(*delegate);
        QSignalSpy listings(probe.tracker(), &DeviceTracker::listingReceived);
        QVERIFY(serverListens(m_port));

        // Both while the installer's main thread is held here: it sees the server go only
        // once the other one runs.
        QCOMPARE(runAdb(fixture, m_port, {QStringLiteral("kill-server")}), 0);
        QCOMPARE(runAdb(fixture, m_port, {QStringLiteral("start-server")}), 0);
        const QStringList others = processesOnPort(m_port);
        QVERIFY(!others.isEmpty());
        listings.clear();
        // The tracker follows the other server.
        QVERIFY(listings.wait(15000));

        QVERIFY(fixture.closeWindowAndEnd(delegate) >= 0);
        QVERIFY(serverListens(m_port));
        QCOMPARE(processesOnPort(m_port), others);
    }

    // Ours goes and another program starts its own while the tracker's client is not talking
    // to the server: at start-up, held until the first scan has reported, or held again after
    // the tracker saw ours go and a scan started ours anew. Both happen while that scan's
    // report waits: the installer has had no word from the tracker of either server.
    void leavesAServerReplacedWhileTheTrackerWasHeld_data()
    {
        QTest::addColumn<bool>("atStartUp");
        QTest::newRow("at start-up, before the tracker's first listing") << true;
        QTest::newRow("held again after ours went away once") << false;
    }
    void leavesAServerReplacedWhileTheTrackerWasHeld()
    {
        QFETCH(bool, atStartUp);
        InstallerFixture fixture(InstallerFixture::Tool::Real);
        QVERIFY(!serverListens(m_port));
        std::unique_ptr<AppDelegate> delegate;
        if (atStartUp) {
            delegate = fixture.makeDelegate();
            delegate->applicationDidFinishLaunching();
        } else {
            TEST_STEP(delegate = launchAndFollow(fixture));
            AppDelegateProbe probe(*delegate);
            QSignalSpy wentAway(probe.tracker(), &DeviceTracker::serverWentAway);
            QCOMPARE(runAdb(fixture, m_port, {QStringLiteral("kill-server")}), 0);
            QVERIFY(wentAway.wait(15000));
            // Nothing starts ours again but the owner: "Обновить" does, its report not yet in.
            QVERIFY(!serverListens(m_port));
            delegate->refreshClicked();
        }
        AppDelegateProbe probe(*delegate);
        QVERIFY(probe.tracker());
        QSignalSpy listings(probe.tracker(), &DeviceTracker::listingReceived);
        // The scan's work ends, its report queued behind this test's steps.
        QVERIFY(probe.waitForWorkers(15000));
        QVERIFY(serverListens(m_port));
        if (atStartUp) {
            QVERIFY(probe.tracker()->isHeld());
            QCOMPARE(listings.count(), 0);
        }

        QCOMPARE(runAdb(fixture, m_port, {QStringLiteral("kill-server")}), 0);
        QCOMPARE(runAdb(fixture, m_port, {QStringLiteral("start-server")}), 0);
        const QStringList others = processesOnPort(m_port);
        QVERIFY(!others.isEmpty());

        QVERIFY(fixture.closeWindowAndEnd(delegate) >= 0);
        QVERIFY(serverListens(m_port));
        QCOMPARE(processesOnPort(m_port), others);
    }

    // The watch on a server of ours, against a stand-in listener on the port: it asks for the
    // listing and keeps the connection; listings are no end, the listener's closing it ends
    // ownership at once, whatever the tracker said; with no listener (nothing to watch) only
    // the tracker's word ends it.
    void ownershipEndsWithTheWatchedServer()
    {
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost, m_port));
        const auto acceptWatch = [&listener]() -> QTcpSocket * {
            if (!listener.hasPendingConnections() && !listener.waitForNewConnection(5000))
                return nullptr;
            QTcpSocket *watched = listener.nextPendingConnection();
            QByteArray request;
            while (request.size() < 22 && watched->waitForReadyRead(5000))
                request += watched->readAll();
            if (request != "0012host:track-devices")
                return nullptr;
            // A listing, as the server sends it at once and after every change.
            watched->write("OKAY000bHU1\tdevice\n");
            return watched->waitForBytesWritten(1000) ? watched : nullptr;
        };

        ServerOwnership stillRunning;
        stillRunning.ourServerStarted();
        QVERIFY(acceptWatch());
        QVERIFY(stillRunning.takeForStopping());
        QVERIFY(!stillRunning.isOurs());

        ServerOwnership gone;
        gone.ourServerStarted();
        QTcpSocket *watched = acceptWatch();
        QVERIFY(watched);
        // About an older server: this one's watch tells.
        gone.trackerSawServerGo();
        QVERIFY(gone.isOurs());
        watched->close();
        QTRY_VERIFY(!gone.isOurs());
        QVERIFY(!gone.takeForStopping());

        // Nothing answers where the client connects by the time it said it started the
        // server: that server has gone already. Nothing is ours, and the next server found
        // on the port (another program's) is not either.
        listener.close();
        ServerOwnership gonePastWatching;
        gonePastWatching.ourServerStarted();
        QVERIFY(!gonePastWatching.isOurs());
        QVERIFY(listener.listen(QHostAddress::LocalHost, m_port));
        gonePastWatching.serverFoundClear();
        QVERIFY(acceptWatch());
        QVERIFY(!gonePastWatching.isOurs());
        QVERIFY(!gonePastWatching.takeForStopping());
    }

    // Another program stops ours: no road of the installer starts one by itself (the tracker
    // looks before each start and finds none; the window says so), until the owner's
    // "Обновить" starts ours again, which is then stopped at exit.
    void stopsTheServerItStartedAgain()
    {
        InstallerFixture fixture(InstallerFixture::Tool::Real);
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = launchAndFollow(fixture));
        AppDelegateProbe probe(*delegate);
        QSignalSpy listings(probe.tracker(), &DeviceTracker::listingReceived);
        QSignalSpy restarts(probe.tracker(), &DeviceTracker::restartScheduled);
        QCOMPARE(runAdb(fixture, m_port, {QStringLiteral("kill-server")}), 0);
        // The tracker's process ends, then three looks find no server (0.5 + 1 + 2 s).
        QTRY_VERIFY_WITH_TIMEOUT(restarts.count() >= 4, 15000);
        QVERIFY(!serverListens(m_port));
        QVERIFY(processesOnPort(m_port).isEmpty());
        QCOMPARE(probe.logView()->toPlainText(), kServerStoppedByOtherLog);
        listings.clear();
        delegate->refreshClicked();
        QVERIFY(InstallerFixture::waitUntilIdle(*delegate));
        QVERIFY(serverListens(m_port));
        QCOMPARE(serverExecutables(m_port), QStringList{installersAdb(fixture)});
        QVERIFY(listings.count() > 0 || listings.wait(15000));
        QVERIFY(probe.logView()->toPlainText() != kServerStoppedByOtherLog);

        QVERIFY(fixture.closeWindowAndEnd(delegate) >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(!serverListens(m_port), 5000);
        QTRY_VERIFY2_WITH_TIMEOUT(processesOnPort(m_port).isEmpty(),
                                  qPrintable(processesOnPort(m_port).join('\n')), 5000);
    }

    // The tracker alone, with no server on the port: its client starts one and says so.
    void trackerSaysItsClientStartedTheServer()
    {
        InstallerFixture fixture(InstallerFixture::Tool::Real);
        QVERIFY(!serverListens(m_port));
        DeviceTracker tracker(fixture.filePath(QStringLiteral("adb")));
        QSignalSpy started(&tracker, &DeviceTracker::serverStarted);
        QSignalSpy listings(&tracker, &DeviceTracker::listingReceived);
        tracker.start();
        QVERIFY(listings.wait(15000));
        QCOMPARE(started.count(), 1);
        tracker.stop();
        // Once more, with the server running: nothing said.
        tracker.start();
        listings.clear();
        QVERIFY(listings.wait(15000));
        tracker.stop();
        QCOMPARE(started.count(), 1);
    }

    // Another program restarts the server while the installer follows ours (adb kill-server,
    // then adb start-server at once, as an IDE's "restart adb" does), the installer's event
    // loop running all along: that program's start-server succeeds, its own adb serves the
    // port, and that server outlives the installer. kRestartRounds rounds, each with an
    // installer of its own.
    void anotherProgramsRestartWins()
    {
        for (int round = 0; round < kRestartRounds; ++round) {
            InstallerFixture fixture(InstallerFixture::Tool::Real);
            TEST_STEP(std::unique_ptr<AppDelegate> delegate = launchAndFollow(fixture));
            QCOMPARE(serverExecutables(m_port), QStringList{installersAdb(fixture)});
            QProcess restart;
            otherProgramRuns(restart, m_port,
                             {{QStringLiteral("kill-server")}, {QStringLiteral("start-server")}});
            QTRY_VERIFY_WITH_TIMEOUT(restart.state() == QProcess::NotRunning, 30000);
            const QString said = QString::fromUtf8(restart.readAll());
            QVERIFY2(restart.exitStatus() == QProcess::NormalExit && restart.exitCode() == 0,
                     qPrintable(QStringLiteral("round %1: %2").arg(round).arg(said)));
            QCOMPARE(serverExecutables(m_port), QStringList{otherProgramsAdb()});
            const QStringList serving = processesOnPort(m_port);

            QVERIFY(fixture.closeWindowAndEnd(delegate) >= 0);
            QVERIFY(serverListens(m_port));
            QCOMPARE(processesOnPort(m_port), serving);
            QCOMPARE(runAdb(fixture, m_port, {QStringLiteral("kill-server")}), 0);
            QTRY_VERIFY(!serverListens(m_port));
        }
    }

    // After another program stopped ours, it starts its own server of another version at
    // once: no road of the installer starts a server by itself, so none meets that one
    // unasked (its client would send it host:kill). The owner's "Обновить", once that server
    // has gone, starts ours again for the next round. kAnotherVersionRounds rounds.
    void anotherVersionAfterOursWent()
    {
        InstallerFixture fixture(InstallerFixture::Tool::Real);
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = launchAndFollow(fixture));
        AppDelegateProbe probe(*delegate);
        for (int round = 0; round < kAnotherVersionRounds; ++round) {
            QSignalSpy wentAway(probe.tracker(), &DeviceTracker::serverWentAway);
            QProcess kill;
            otherProgramRuns(kill, m_port, {{QStringLiteral("kill-server")}});
            QTRY_VERIFY_WITH_TIMEOUT(kill.state() == QProcess::NotRunning, 15000);
            std::optional<OtherVersionServer> other;
            QTRY_VERIFY_WITH_TIMEOUT((other.emplace(m_port, 40), other->isListening()), 5000);
            QVERIFY(wentAway.count() > 0 || wentAway.wait(15000));
            QTRY_VERIFY_WITH_TIMEOUT(
                probe.statusBadge()->text() == kOtherServerBadge
                    || probe.logView()->toPlainText() == kServerStoppedByOtherLog,
                15000);
            QVERIFY(probe.waitForWorkers(15000));
            QVERIFY2(!other->requests().contains("host:kill"),
                     qPrintable(QStringLiteral("round %1: %2").arg(round).arg(
                         QString::fromLatin1(other->requests().join(' ')))));
            QVERIFY(other->isListening());

            other.reset();
            QSignalSpy listings(probe.tracker(), &DeviceTracker::listingReceived);
            delegate->refreshClicked();
            QVERIFY(InstallerFixture::waitUntilIdle(*delegate));
            QCOMPARE(serverExecutables(m_port), QStringList{installersAdb(fixture)});
            QVERIFY(listings.count() > 0 || listings.wait(15000));
        }
        QVERIFY(fixture.closeWindowAndEnd(delegate) >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(!serverListens(m_port), 5000);
    }

    // The owner connects to an address that never answers (the server tries for 10 s) when no
    // server runs (another program's of another version was there at start and quit): the
    // connect's client starts the server, which is ours from the moment it says so. Another
    // program then restarts the server meanwhile: its server is not ours, and outlives the
    // installer. Or the window closes during the connect, its client killed: ours is stopped
    // at exit all the same, and no adb is left on the port.
    void serverStartedByAConnect_data()
    {
        QTest::addColumn<bool>("otherProgramRestarts");
        QTest::newRow("another program restarts it during the connect") << true;
        QTest::newRow("the window closes during the connect") << false;
    }
    void serverStartedByAConnect()
    {
        QFETCH(bool, otherProgramRestarts);
        InstallerFixture fixture(InstallerFixture::Tool::Real);
        std::optional<OtherVersionServer> atStart;
        atStart.emplace(m_port, 40);
        QVERIFY(atStart->isListening());
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        AppDelegateProbe probe(*delegate);
        QCOMPARE(probe.statusBadge()->text(), kOtherServerBadge);
        atStart.reset();
        QVERIFY(!serverListens(m_port));

        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        QSignalSpy reported(delegate.get(), &AppDelegate::connectionReported);
        delegate->connectOverWifi(QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()));
        QTRY_VERIFY2_WITH_TIMEOUT(
            serverListens(m_port),
            qPrintable(probe.state().connection ? probe.state().connection->toolOutput
                                                : QStringLiteral("(the connect runs)")),
            15000);
        QCOMPARE(serverExecutables(m_port), QStringList{installersAdb(fixture)});
        if (otherProgramRestarts) {
            QProcess restart;
            otherProgramRuns(restart, m_port,
                             {{QStringLiteral("kill-server")}, {QStringLiteral("start-server")}});
            QTRY_VERIFY_WITH_TIMEOUT(restart.state() == QProcess::NotRunning, 30000);
            QCOMPARE(restart.exitCode(), 0);
            QVERIFY(reported.count() > 0 || reported.wait(30000));
            QCOMPARE(serverExecutables(m_port), QStringList{otherProgramsAdb()});
            const QStringList serving = processesOnPort(m_port);
            QVERIFY(fixture.closeWindowAndEnd(delegate) >= 0);
            QVERIFY(serverListens(m_port));
            QCOMPARE(processesOnPort(m_port), serving);
        } else {
            QCOMPARE(reported.count(), 0);
            QVERIFY(fixture.closeWindowAndEnd(delegate) >= 0);
            QTRY_VERIFY_WITH_TIMEOUT(!serverListens(m_port), 5000);
            QTRY_VERIFY2_WITH_TIMEOUT(processesOnPort(m_port).isEmpty(),
                                      qPrintable(processesOnPort(m_port).join('\n')), 5000);
        }
    }

    // ANDROID_ADB_SERVER_ADDRESS points the carried client at another host (here 127.0.0.2),
    // where another program's server of another version runs: the installer asks that one for
    // its version and nothing else.
    void followsTheServerAddressVariable()
    {
        qputenv("ANDROID_ADB_SERVER_ADDRESS", "127.0.0.2");
        OtherVersionServer other(m_port, 40, QHostAddress(QStringLiteral("127.0.0.2")));
        QVERIFY(other.isListening());
        InstallerFixture fixture(InstallerFixture::Tool::Real);
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        AppDelegateProbe probe(*delegate);
        QCOMPARE(probe.statusBadge()->text(), kOtherServerBadge);
        QCOMPARE(other.requests(), QList<QByteArray>{"host:version"});
        QVERIFY(fixture.closeWindowAndEnd(delegate) >= 0);
        QVERIFY(other.isListening());
        QCOMPARE(other.requests().count("host:version"), other.requests().size());
        QVERIFY(serverExecutables(m_port).isEmpty());
    }

    // The tracker's process comes through the gate, which looks right before: released while
    // another program's server of another version is on the port (as a scan's report could,
    // when that server came after the scan's look), it starts no client against it.
    void trackerLooksBeforeItsClientStarts()
    {
        OtherVersionServer other(m_port, 40);
        QVERIFY(other.isListening());
        InstallerFixture fixture(InstallerFixture::Tool::Real);
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        AppDelegateProbe probe(*delegate);
        QCOMPARE(probe.statusBadge()->text(), kOtherServerBadge);
        QVERIFY(probe.tracker()->isHeld());
        QSignalSpy restarts(probe.tracker(), &DeviceTracker::restartScheduled);
        probe.tracker()->release();
        QVERIFY(restarts.count() > 0 || restarts.wait(15000));
        QVERIFY(probe.tracker()->isHeld());
        QCOMPARE(probe.statusBadge()->text(), kOtherServerBadge);
        QVERIFY(fixture.closeWindowAndEnd(delegate) >= 0);
        const QList<QByteArray> requests = other.requests();
        QVERIFY2(!requests.contains("host:kill"), requests.join(' ').constData());
        QCOMPARE(requests.count("host:version"), requests.size());
        QVERIFY(other.isListening());
    }

    // What is left of the race between the look and the client: the time from the gate's
    // look finding no server to the carried client's first connection, measured with a
    // server of another version that binds the port right after the look (the worst case: the
    // client then meets it, and would kill it). kWindowRounds rounds; the spread is printed.
    void windowBetweenTheLookAndTheClient()
    {
        InstallerFixture fixture(InstallerFixture::Tool::Real);
        QList<qint64> windowsUs;
        for (int round = 0; round < kWindowRounds; ++round) {
            auto servers = std::make_shared<ServerOwnership>();
            std::optional<OtherVersionServer> other;
            std::chrono::steady_clock::time_point lookedAt;
            const AdbGate::Probe look = AdbGate::socketProbe();
            AdbGate gate(std::make_unique<AdbProcessRunner>(fixture.filePath(QStringLiteral("adb")),
                                                            WorkStopFlag()),
                         servers, WorkStopFlag(),
                         [&](const WorkStopFlag &stop) {
                             const std::optional<ServerProbe> found = look(stop);
                             lookedAt = std::chrono::steady_clock::now();
                             other.emplace(m_port, 40);
                             return found;
                         });
            gate.run(AdbCommands::startServer());
            QVERIFY(other && other->firstConnectionAt());
            QCOMPARE(other->requests().value(0), QByteArray("host:version"));
            const auto window = *other->firstConnectionAt() - lookedAt;
            windowsUs.append(std::chrono::duration_cast<std::chrono::microseconds>(window).count());
            other.reset();
            if (serverListens(m_port))
                runAdb(fixture, m_port, {QStringLiteral("kill-server")});
            QTRY_VERIFY(!serverListens(m_port));
        }
        std::sort(windowsUs.begin(), windowsUs.end());
        qInfo("from the look to the client's first connection, %d rounds: min %lld us, median "
              "%lld us, max %lld us",
              kWindowRounds, windowsUs.first(), windowsUs.at(windowsUs.size() / 2),
              windowsUs.last());
        QVERIFY(windowsUs.first() >= 0);
        // Right before: the time it takes to start the client's process, not a scan's worth.
        QVERIFY2(windowsUs.at(windowsUs.size() / 2) < 1000000,
                 qPrintable(QString::number(windowsUs.at(windowsUs.size() / 2))));
    }

    // A server of another version (Debian's client speaks 41): the installer asks it for its
    // version, and nothing else, at start-up and on "Обновить"; the window says so and offers
    // to replace it. Only the owner's "Заменить" sends it host:kill.
    void leavesAServerOfAnotherVersion_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("the owner does nothing") << -2 << false;
        QTest::newRow("the owner cancels") << 1 << false;
        QTest::newRow("the owner agrees") << 0 << true;
    }
    void leavesAServerOfAnotherVersion()
    {
        QFETCH(int, answer);
        QFETCH(bool, replaced);
        InstallerFixture fixture(InstallerFixture::Tool::Real);
        OtherVersionServer other(m_port, 40);
        QVERIFY(other.isListening());
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        AppDelegateProbe probe(*delegate);
        QCOMPARE(other.requests(), QList<QByteArray>{"host:version"});
        QCOMPARE(probe.statusBadge()->text(), kOtherServerBadge);
        QCOMPARE(probe.logView()->toPlainText(), kOtherServerLog.arg(40).arg(41));
        QCOMPARE(probe.installButton()->text(), kReplaceServerButton);
        QVERIFY(probe.installButton()->isEnabled());

        delegate->refreshClicked();
        QVERIFY(InstallerFixture::waitUntilIdle(*delegate));
        QCOMPARE(other.requests(), (QList<QByteArray>{"host:version", "host:version"}));
        QCOMPARE(probe.statusBadge()->text(), kOtherServerBadge);

        if (answer != -2) {
            fixture.alertAnswers = {answer};
            probe.installButton()->click();
            QCOMPARE(fixture.alerts.size(), 1);
            QCOMPARE(fixture.alerts.at(0).message, kReplaceServerQuestion);
            QCOMPARE(fixture.alerts.at(0).buttons, (QStringList{kReplaceButton, kCancelButton}));
            QVERIFY(InstallerFixture::waitUntilIdle(*delegate));
        }
        QCOMPARE(other.requests().contains("host:kill"), replaced);
        QCOMPARE(other.isListening(), !replaced);
        if (replaced) {
            // Ours runs in its place, and the window shows what it lists.
            QVERIFY(serverListens(m_port));
            QCOMPARE(probe.statusBadge()->text(), kConnectCarBadge);
        }
        QVERIFY(fixture.closeWindowAndEnd(delegate) >= 0);
        QCOMPARE(other.requests().contains("host:kill"), replaced);
        if (!replaced) {
            QVERIFY(other.isListening());
            QCOMPARE(other.requests().count("host:version"), other.requests().size());
        } else {
            // Ours, started by the scan, goes at exit.
            QTRY_VERIFY_WITH_TIMEOUT(!serverListens(m_port), 5000);
        }
    }
};

QTEST_MAIN(ServerOwnershipTest)
#include "tst_server_ownership.moc"
