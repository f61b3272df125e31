// The real adb on a free loopback port, no unit: the installer stops the server that its own
// start-server started, and leaves alone one that was running before it, one that another
// program started after ours went away, and one of another version, which it does not even
// talk to until the owner agrees to replace it.
#include "app/DeviceTracker.h"
#include "app/ServerOwnership.h"
#include "e2e/OtherVersionServer.h"
#include "launcher/RealAdbServer.h"
#include "support/AppDelegateProbe.h"
#include "support/InstallerFixture.h"
#include "support/RunningProcesses.h"
#include "support/TestStep.h"
#include "view/WindowTexts.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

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
    quint16 m_port = 0;

private slots:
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
            // The tracker holds itself and a scan starts ours again; its report is not yet in.
            QVERIFY(wentAway.wait(15000));
        }
        AppDelegateProbe probe(*delegate);
        QVERIFY(probe.tracker());
        QSignalSpy listings(probe.tracker(), &DeviceTracker::listingReceived);
        // The scan's work ends, its report queued behind this test's steps.
        QVERIFY(probe.waitForWorkers(15000));
        QVERIFY(probe.tracker()->isHeld());
        QVERIFY(serverListens(m_port));
        QCOMPARE(listings.count(), 0);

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

        listener.close();
        ServerOwnership unwatched;
        unwatched.ourServerStarted();
        QVERIFY(unwatched.isOurs());
        unwatched.trackerSawServerGo();
        QVERIFY(!unwatched.isOurs());
    }

    // A client of ours that starts the server after ours went away makes it ours again.
    void stopsTheServerItStartedAgain()
    {
        InstallerFixture fixture(InstallerFixture::Tool::Real);
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = launchAndFollow(fixture));
        AppDelegateProbe probe(*delegate);
        QSignalSpy listings(probe.tracker(), &DeviceTracker::listingReceived);
        QCOMPARE(runAdb(fixture, m_port, {QStringLiteral("kill-server")}), 0);
        listings.clear();
        QVERIFY(listings.wait(15000));
        QVERIFY(serverListens(m_port));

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
