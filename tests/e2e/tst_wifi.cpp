// Over Wi-Fi, end to end: the installer with the real adb that the build carries, a real adb
// server of the test's own, and headunit-sim playing units on ports of their own on the device
// side of the transport, as cars on the network. The installer connects to them by address, as
// the owner's "Подключить" does, and nobody clicks after that.
#include "bridge/AdbCommands.h"
#include "bridge/ConnectOutcome.h"
#include "view/ConnectionLog.h"
#include "e2e/SimulatedHeadUnits.h"
#include "install/FailureExplanation.h"
#include "launcher/RealAdbServer.h"
#include "launcher/SimulatorProcess.h"
#include "support/AppDelegateProbe.h"
#include "support/InstallerFixture.h"
#include "support/TestStep.h"
#include "view/WindowTexts.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

using namespace WindowTexts;

namespace {

// A drop or a return of a network unit is shown within about 2 s (a reading of the listing
// every second, the follower's quiet window, one scan); this leaves room for a loaded machine.
constexpr int kShownMs = 6000;
// A connect, a scan or an installation through the real server.
constexpr int kWorkMs = 30000;
// The device commands of one scan.
constexpr int kScanCommands = 10;

QJsonObject headUnit(const QString &serial, const QJsonObject &extra = {})
{
    return SimulatedHeadUnits::headUnit(serial, QString(), extra);
}

} // namespace

class WifiEndToEndTest final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<headunit_sim::SimulatorProcess> m_sim;
    std::unique_ptr<headunit_sim::RealAdbServer> m_server;
    std::unique_ptr<InstallerFixture> m_fixture;
    std::unique_ptr<AppDelegate> m_delegate;

    AppDelegateProbe probe() { return AppDelegateProbe(*m_delegate); }
    QString address(const QString &serial) const { return m_sim->unitAddress(serial); }

    // The units on their ports, the test's own server, and the installer launched against it
    // (its first scan over); nothing is connected yet.
    void start(const QJsonArray &units)
    {
        headunit_sim::SimulatorProcess::Options options;
        options.units = true;
        m_sim = std::make_unique<headunit_sim::SimulatorProcess>(
            QStringLiteral(HEADUNIT_SIM_PATH), QJsonDocument(QJsonObject{{"units", units}}).toJson(),
            options);
        QVERIFY2(m_sim->isRunning(), qPrintable(m_sim->startError()));
        m_server = std::make_unique<headunit_sim::RealAdbServer>(QStringLiteral(PELMAR_REAL_ADB));
        QString error;
        QVERIFY2(m_server->start(&error), qPrintable(error));
        // The installer's adb talks to the test's server.
        qunsetenv("TERM");
        qunsetenv("ADB_SERVER_SOCKET");
        qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(m_server->port()));
        m_fixture = std::make_unique<InstallerFixture>(InstallerFixture::Tool::Real);
        m_delegate = m_fixture->makeDelegate();
        m_delegate->applicationDidFinishLaunching();
        QVERIFY(InstallerFixture::waitUntilIdle(*m_delegate, kWorkMs));
    }

    // The owner's "Подключить" with this address; waits for its outcome in the log.
    void connectTo(const QString &address)
    {
        QSignalSpy reported(m_delegate.get(), &AppDelegate::connectionReported);
        m_delegate->connectOverWifi(address);
        QVERIFY(reported.wait(kWorkMs));
    }

    QString log() { return probe().logView()->toPlainText(); }
    QString badge() { return probe().statusBadge()->text(); }

private slots:
    void cleanup()
    {
        if (m_delegate)
            QVERIFY(m_fixture->closeWindowAndEnd(m_delegate) >= 0);
        m_delegate.reset();
        m_fixture.reset();
        // Point adb at a port where nothing listens, so that a stray adb starts no server.
        qunsetenv("ANDROID_ADB_SERVER_PORT");
        qputenv("ADB_SERVER_SOCKET", "tcp:127.0.0.1:1");
        if (m_server)
            QVERIFY(m_server->stop());
        m_server.reset();
        if (m_sim)
            m_sim->stop();
        m_sim.reset();
    }

    // Connected by address: the unit is shown without a click, under its HOST:PORT serial, and
    // a whole installation verifies over the network.
    void connectShowsTheUnitAndInstalls()
    {
        TEST_STEP(start({headUnit("HU1")}));
        const QString unit = address("HU1");
        TEST_STEP(connectTo(unit));
        QCOMPARE(log(), QStringLiteral("connected to ") + unit + QStringLiteral("\n\n")
                            + explainConnectOutcome(ConnectOutcome::Connected));
        QTRY_COMPARE_WITH_TIMEOUT(badge(), kHeadUnitReadyBadge, kShownMs);
        QCOMPARE(probe().devicePopup()->currentText(),
                 QStringLiteral("LI_AUTO HU_SS2MAX  ·  ") + unit);

        m_fixture->alertAnswers = {0};
        QSignalSpy reported(m_delegate.get(), &AppDelegate::installationReported);
        m_delegate->installClicked();
        QVERIFY(reported.wait(kWorkMs));
        QCOMPARE(badge(), kDoneBadge);
        QCOMPARE(log(), kVerifiedLog);
        const QJsonObject secure = m_sim->unitRecord(QStringLiteral("HU1"))
                                       .value("settings").toObject().value("secure").toObject();
        QCOMPARE(secure.value("enabled_accessibility_services").toString(),
                 probe().vazodudazService());
        QCOMPARE(secure.value("accessibility_enabled").toString(), QStringLiteral("1"));
    }

    // A unit that asks on its screen first: explained, then shown once the person allows it,
    // without another connect and without a click.
    void unitAsksFirst()
    {
        TEST_STEP(start({headUnit("HU1", {{"state", "unauthorized"}})}));
        const QString unit = address("HU1");
        TEST_STEP(connectTo(unit));
        QCOMPARE(log(), QStringLiteral("failed to authenticate to ") + unit + QStringLiteral("\n\n")
                            + explainConnectOutcome(ConnectOutcome::AwaitingAuthorization));
        QTRY_COMPARE_WITH_TIMEOUT(badge(), kAwaitingConfirmationBadge, kShownMs);
        // Its entry asks for the network debugging, not the USB one.
        QCOMPARE(probe().popupItems(), QStringList{kConfirmNetworkDebuggingItem});
        QString error;
        QVERIFY2(m_sim->command(QStringLiteral("authorize HU1"), &error), qPrintable(error));
        QTRY_COMPARE_WITH_TIMEOUT(badge(), kHeadUnitReadyBadge, kShownMs);
    }

    // Nothing listens on the port (network debugging off): the tool's words and what to check.
    void refusedPortExplained()
    {
        TEST_STEP(start({}));
        const QString nothing = QStringLiteral("127.0.0.1:%1").arg(headunit_sim::RealAdbServer::freePort());
        TEST_STEP(connectTo(nothing));
        QCOMPARE(log(), QStringLiteral("failed to connect to '") + nothing
                            + QStringLiteral("': Connection refused\n\n")
                            + explainConnectOutcome(ConnectOutcome::Refused));
        QCOMPARE(badge(), kConnectCarBadge);
    }

    // The unit's connection drops while nothing runs, and it comes back: both shown within
    // about 2 s, without a click, although the listing stream often says nothing of a drop and
    // the server tries a dropped unit again only about every 10 s.
    void droppedWhileIdleAndBack()
    {
        TEST_STEP(start({headUnit("HU1")}));
        TEST_STEP(connectTo(address("HU1")));
        QTRY_COMPARE_WITH_TIMEOUT(badge(), kHeadUnitReadyBadge, kShownMs);
        QTRY_VERIFY(!probe().operations().isBusy());

        for (int round = 0; round < 2; ++round) {
            QElapsedTimer clock;
            QString error;
            QVERIFY2(m_sim->command(QStringLiteral("unplug HU1"), &error), qPrintable(error));
            clock.start();
            QTRY_VERIFY_WITH_TIMEOUT(badge() != kHeadUnitReadyBadge, kShownMs);
            const qint64 dropShown = clock.elapsed();
            // The log speaks of the Wi-Fi link, not of a cable, and no longer says connected;
            // "Обновить" while the unit is still gone says the same.
            QTRY_COMPARE_WITH_TIMEOUT(log(), kNetworkUnitGoneLog, kShownMs);
            if (round == 0) {
                QSignalSpy scans(m_delegate.get(), &AppDelegate::scanPresented);
                QMetaObject::invokeMethod(m_delegate.get(), "refreshClicked");
                QVERIFY(scans.wait(kWorkMs));
                QCOMPARE(log(), kNetworkUnitGoneLog);
            }
            QVERIFY2(m_sim->command(QStringLiteral("plug HU1"), &error), qPrintable(error));
            clock.restart();
            QTRY_COMPARE_WITH_TIMEOUT(badge(), kHeadUnitReadyBadge, kShownMs);
            qInfo("round %d: drop shown after %lld ms, return after %lld ms", round, dropShown,
                  clock.elapsed());
        }
    }

    // The unit's connection is lost during an installation: explained as a lost unit, in the
    // words of the Wi-Fi link.
    void droppedDuringInstallation()
    {
        // Gone right after the install command, before the settings are read.
        TEST_STEP(start({headUnit("HU1", {{"faults", QJsonObject{{"vanish_after_commands",
                                                                   kScanCommands + 1}}}})}));
        TEST_STEP(connectTo(address("HU1")));
        QTRY_COMPARE_WITH_TIMEOUT(badge(), kHeadUnitReadyBadge, kShownMs);
        QTRY_VERIFY(!probe().operations().isBusy());
        m_fixture->alertAnswers = {0};
        QSignalSpy reported(m_delegate.get(), &AppDelegate::installationReported);
        m_delegate->installClicked();
        QVERIFY(reported.wait(kWorkMs));
        QVERIFY2(log().endsWith(FailureTexts::kUnitLostOnNetwork), qPrintable(log()));
    }

    // At exit the connection that the installer made is ended; one that someone else made
    // (here the test, through the same server, before the owner's connect to it said "already
    // connected") stays, and so does that program's server.
    void exitEndsOnlyItsOwnConnection()
    {
        TEST_STEP(start({headUnit("HU1"), headUnit("HU2")}));
        const QString own = address("HU1");
        const QString others = address("HU2");
        m_server->adb({QStringLiteral("connect"), others});
        QTRY_COMPARE_WITH_TIMEOUT(m_server->stateOf(others), QStringLiteral("device"), kShownMs);
        TEST_STEP(connectTo(own));
        TEST_STEP(connectTo(others));
        QCOMPARE(log(), QStringLiteral("already connected to ") + others + QStringLiteral("\n\n")
                            + explainConnectOutcome(ConnectOutcome::AlreadyConnected));
        QTRY_COMPARE_WITH_TIMEOUT(m_server->stateOf(own), QStringLiteral("device"), kShownMs);
        // Both units are shown, by their addresses.
        QTRY_COMPARE_WITH_TIMEOUT(probe().devicePopup()->count(), 2, kShownMs);

        QVERIFY(m_fixture->closeWindowAndEnd(m_delegate) >= 0);
        m_delegate.reset();
        QCOMPARE(m_server->stateOf(own), QString());
        QCOMPARE(m_server->stateOf(others), QStringLiteral("device"));
        QVERIFY(m_server->isListening());
    }
};

QTEST_MAIN(WifiEndToEndTest)
#include "tst_wifi.moc"
