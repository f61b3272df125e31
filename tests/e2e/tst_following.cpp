// The window follows the car by itself: the real adb that the installer carries follows the
// listing of a headunit-sim whose units are plugged, unplugged and authorized while it runs,
// and nobody clicks.
#include "e2e/SimulatedUnitsTest.h"
#include "support/AppDelegateProbe.h"
#include "support/InstallerFixture.h"
#include "support/RunningProcesses.h"
#include "support/TestStep.h"
#include "view/WindowTexts.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace WindowTexts;

namespace {

QJsonObject headUnit(const QString &serial, const QJsonObject &extra = {})
{
    return SimulatedHeadUnits::headUnit(serial, QString(), extra);
}


} // namespace

class FollowingTest final : public SimulatedUnitsTest
{
    Q_OBJECT

private:
    // throughServer: the units behind a real adb server of the test's own, instead of the
    // simulator playing the server.
    void start(const QJsonArray &units, bool throughServer = false) { startFollowing(units, throughServer); }

private slots:
    void init()
    {
        m_fixture = std::make_unique<InstallerFixture>(InstallerFixture::Tool::Real);
    }
    void cleanup()
    {
        if (m_delegate) {
            const qint64 elapsed = m_fixture->closeWindowAndEnd(m_delegate);
            QVERIFY(elapsed >= 0);
            QVERIFY2(elapsed < 2000, qPrintable(QStringLiteral("closing took %1 ms").arg(elapsed)));
        }
        // No tool of the installer outlives it, the tracker included.
        QTRY_VERIFY2_WITH_TIMEOUT(processesStartedFrom(m_fixture->resourceDirectory()).isEmpty(),
                                  qPrintable(processesStartedFrom(m_fixture->resourceDirectory()).join('\n')),
                                  3000);
        endSimulatorAndFixture();
    }

private:
    // Both ways to reach the units: the simulator as the server, and a real server.
    static void routes()
    {
        QTest::addColumn<bool>("throughServer");
        QTest::newRow("simulated server") << false;
        QTest::newRow("through the real server") << true;
    }

private slots:

    void pluggedInAfterStartUp_data() { routes(); }
    void pluggedInAfterStartUp()
    {
        QFETCH(bool, throughServer);
        TEST_STEP(start({headUnit("HU1", {{"plugged", false}})}, throughServer));
        AppDelegateProbe p = probe();
        QCOMPARE(p.statusBadge()->text(), kConnectCarBadge);
        TEST_STEP(command("plug HU1"));
        QTRY_COMPARE_WITH_TIMEOUT(p.statusBadge()->text(), kHeadUnitReadyBadge, kFollowMs);
        QTRY_VERIFY_WITH_TIMEOUT(!p.isBusy(), kFollowMs);
        QCOMPARE(p.popupItems(), QStringList{"LI_AUTO HU_SS2MAX  ·  " + m_sim->serialOf("HU1")});
        QVERIFY(p.installButton()->isEnabled());
    }

    void authorizedOnItsScreen_data() { routes(); }
    void authorizedOnItsScreen()
    {
        QFETCH(bool, throughServer);
        TEST_STEP(start({headUnit("HU1", {{"state", "unauthorized"}})}, throughServer));
        AppDelegateProbe p = probe();
        QCOMPARE(p.statusBadge()->text(), kAwaitingConfirmationBadge);
        // Behind the real server the unit is a network unit (its serial HOST:PORT): its entry
        // asks for the network debugging.
        QCOMPARE(p.popupItems(),
                 QStringList{throughServer ? kConfirmNetworkDebuggingItem : kConfirmDebuggingItem});
        TEST_STEP(command("authorize HU1"));
        QTRY_COMPARE_WITH_TIMEOUT(p.statusBadge()->text(), kHeadUnitReadyBadge, kFollowMs);
        QTRY_VERIFY_WITH_TIMEOUT(!p.isBusy(), kFollowMs);
        QCOMPARE(p.logView()->toPlainText(), kFoundDevicesLog.arg(1));
    }

    void unpluggedWhileIdle_data() { routes(); }
    void unpluggedWhileIdle()
    {
        QFETCH(bool, throughServer);
        TEST_STEP(start({headUnit("HU1")}, throughServer));
        AppDelegateProbe p = probe();
        QCOMPARE(p.statusBadge()->text(), kHeadUnitReadyBadge);
        TEST_STEP(command("unplug HU1"));
        // A network unit that drops away stays listed, "offline", by the real server, and
        // track-devices is often not sent the change: the installer reads the listing itself
        // while a network unit is listed, and a dropped one is a unit gone.
        QTRY_COMPARE_WITH_TIMEOUT(p.statusBadge()->text(), kConnectCarBadge, kFollowMs);
        QTRY_VERIFY_WITH_TIMEOUT(!p.isBusy(), kFollowMs);
        QCOMPARE(p.popupItems(), QStringList{kNoDeviceItem});
        // The words follow the unit's link: a cable for a USB unit, Wi-Fi for a network unit.
        QCOMPARE(p.logView()->toPlainText(), throughServer ? kNetworkUnitGoneLog : kReconnectLog);
        QVERIFY(!p.installButton()->isEnabled());
    }

    // The unit goes while its installation runs: the failure's report stays in the log, the
    // badge and the pop-up say the unit is gone.
    void unpluggedDuringAnInstallation_data() { routes(); }
    void unpluggedDuringAnInstallation()
    {
        // Every device command answers slowly, so the unplugging lands within the installation.
        QFETCH(bool, throughServer);
        TEST_STEP(start({headUnit("HU1", {{"faults", QJsonObject{{"delay_ms", 400}}}})}, throughServer));
        AppDelegateProbe p = probe();
        m_fixture->alertAnswers = {0};
        p.installButton()->click();
        QVERIFY(p.operations().installationRuns());
        // Once the install has reached the unit.
        QTRY_VERIFY_WITH_TIMEOUT(m_sim->requestServices("HU1").join('\n').contains(QStringLiteral("install")), kFollowMs);
        TEST_STEP(command("unplug HU1"));

        QTRY_VERIFY_WITH_TIMEOUT(!p.operations().installationRuns(), kFollowMs);
        // The dropped network unit stays listed "offline" (see unpluggedWhileIdle).
        QTRY_COMPARE_WITH_TIMEOUT(p.statusBadge()->text(), kConnectCarBadge, kFollowMs);
        QTRY_VERIFY_WITH_TIMEOUT(!p.isBusy(), kFollowMs);
        const QString log = p.logView()->toPlainText();
        QVERIFY2(log.startsWith(kInstallFailedLog) || log.startsWith(kActivationFailedLog), qPrintable(log));
        QCOMPARE(p.popupItems(), QStringList{kNoDeviceItem});
    }

    // adb kill-server from anywhere ends the tracker's client; the tracker starts it again and
    // the window still follows.
    void followsOnAfterTheServerWasKilled()
    {
        TEST_STEP(start({headUnit("HU1", {{"plugged", false}})}));
        AppDelegateProbe p = probe();
        QSignalSpy restarts(p.tracker(), &DeviceTracker::restartScheduled);
        QSignalSpy listings(p.tracker(), &DeviceTracker::listingReceived);
        QProcess killServer;
        killServer.start(m_fixture->filePath(QStringLiteral("adb")), {QStringLiteral("kill-server")});
        QVERIFY(killServer.waitForFinished(10000));
        QVERIFY(restarts.wait(kFollowMs));
        // The new tracker's first listing.
        QVERIFY(listings.wait(kFollowMs));
        TEST_STEP(command("plug HU1"));
        QTRY_COMPARE_WITH_TIMEOUT(p.statusBadge()->text(), kHeadUnitReadyBadge, kFollowMs);
    }
};

QTEST_MAIN(FollowingTest)
#include "tst_following.moc"
