// Taking the translation off a unit, with the real adb that the installer carries, against
// simulated head units: through a real adb server of the test's own (the units played by
// `headunit-sim --units`), and with the simulator as the server. The simulator's record is
// what the tests check on the "car".
#include "e2e/SimulatedUnitsTest.h"
#include "install/RemovalExplanation.h"
#include "support/AppDelegateProbe.h"
#include "support/InstallerFixture.h"
#include "support/TestStep.h"
#include "view/RemovalTexts.h"
#include "view/WindowTexts.h"

#include <QJsonArray>
#include <QTest>
#include <QThreadPool>

using namespace WindowTexts;

namespace {

const QString kPackage = QStringLiteral("ru.pelmar.vazodudaz");
const QString kService = QStringLiteral("ru.pelmar.vazodudaz/ru.pelmar.vazodudaz.GeneralTranslationService");
// Two other services, installed and active, ours between them; one with "$" in its name.
const QString kOtherService = QStringLiteral("com.example/com.example.Outer$Inner");
const QString kThirdService = QStringLiteral("a.b.reader/a.b.reader.ScreenReader");
const QString kServicesSetting = QStringLiteral("enabled_accessibility_services");
const QString kSwitchSetting = QStringLiteral("accessibility_enabled");
const QString kEnabledBefore = kOtherService + ":" + kService + ":" + kThirdService;
const QStringList kPackagesBefore{"com.liauto.launcher", "com.example", "a.b.reader", "ru.pelmar.vazodudaz"};
// A scan asks each ready unit ten things.
constexpr int kScanCommands = 10;

// A head unit with the translation installed and active beside the two other services.
QJsonObject installedUnit(const QString &serial, QJsonObject extra = {})
{
    QJsonObject unit = SimulatedHeadUnits::headUnit(serial, kEnabledBefore, extra);
    unit.insert("packages", QJsonArray::fromStringList(kPackagesBefore));
    QJsonObject secure = unit.value("settings").toObject().value("secure").toObject();
    if (!extra.contains("settings"))
        secure.insert(kSwitchSetting, "1");
    unit.insert("settings", QJsonObject{{"secure", secure}});
    return unit;
}

// A unit of Android 6 (no shell protocol v2, no cmd) that calls itself as the others do, so that
// the question names it alike.
QJsonObject oldUnit()
{
    return {{"profile", "android6"},
            {"properties", QJsonObject{{"ro.product.manufacturer", "LI_AUTO"}, {"ro.product.model", "HU_SS2MAX"}}}};
}

QJsonObject withFaults(const QJsonObject &faults, QJsonObject extra = {})
{
    extra.insert("faults", faults);
    return extra;
}

QJsonObject units(const QJsonArray &list)
{
    return {{"units", list}};
}

} // namespace

class RemovalTest final : public SimulatedUnitsTest
{
    Q_OBJECT

private:
    // The owner presses the control and answers "Удалить"; the question names the unit.
    void removeAndWait(const QString &serial)
    {
        AppDelegateProbe p = probe();
        QVERIFY(p.removeButton()->isVisible());
        m_fixture->alertAnswers = {0};
        m_fixture->alerts.clear();
        p.removeButton()->click();
        QCOMPARE(m_fixture->alerts.size(), 1);
        const AlertRequest &question = m_fixture->alerts.first();
        QCOMPARE(question.message, RemovalTexts::kRemovalQuestion);
        QVERIFY2(question.informativeText.endsWith(
                     kQuestionedUnitLine.arg("LI_AUTO HU_SS2MAX  ·  " + m_sim->serialOf(serial))),
                 qPrintable(question.informativeText));
        QCOMPARE(question.buttons, (QStringList{RemovalTexts::kRemoveButton, kCancelButton}));
        QVERIFY(InstallerFixture::waitUntilIdle(*m_delegate, 60000));
    }

    QStringList packagesOn(const QString &serial) const
    {
        return m_sim->unitRecord(serial).value("packages").toObject().keys();
    }

    // Every shell line the unit ran, as the unit received it.
    QString unitRequests(const QString &serial) const
    {
        return m_sim->requestServices(serial).join('\n');
    }

    static void routes()
    {
        QTest::addColumn<bool>("throughServer");
        QTest::newRow("through the real server") << true;
        QTest::newRow("simulated server") << false;
    }

private slots:
    void init() { m_fixture = std::make_unique<InstallerFixture>(InstallerFixture::Tool::Real); }
    void cleanup()
    {
        m_delegate.reset();
        QCOMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
        endSimulatorAndFixture();
    }

    void removedLeavingTheOthersAsTheyWere_data() { routes(); }
    void removedLeavingTheOthersAsTheyWere()
    {
        QFETCH(bool, throughServer);
        QVERIFY(launch(units({installedUnit("HU1")}), throughServer));
        AppDelegateProbe p = probe();
        QCOMPARE(p.infoLabels().value("installed")->text(), kInstalledAndActive);
        TEST_STEP(removeAndWait("HU1"));

        // On the unit: the package gone, every other one kept; the list holds the others in
        // their order; the switch was never written.
        QCOMPARE(packagesOn("HU1"), (QStringList{"a.b.reader", "com.example", "com.liauto.launcher"}));
        QCOMPARE(m_sim->secureSetting("HU1", kServicesSetting), kOtherService + ":" + kThirdService);
        QCOMPARE(m_sim->secureSetting("HU1", kSwitchSetting), QStringLiteral("1"));
        QVERIFY(!unitRequests("HU1").contains("accessibility_enabled 1"));
        QVERIFY(!unitRequests("HU1").contains("put secure accessibility_enabled"));

        // The window: removed in the log, the card from the newest reading, installing again
        // offered, the way to remove gone.
        QCOMPARE(p.logView()->toPlainText(), RemovalTexts::kRemovedLog);
        QCOMPARE(p.infoLabels().value("installed")->text(), kNotInstalled);
        QCOMPARE(p.statusBadge()->text(), kHeadUnitReadyBadge);
        QVERIFY(p.installButton()->isEnabled());
        QCOMPARE(p.installButton()->text(), kInstallButton);
        QVERIFY(!p.removeButton()->isVisible());

        // A newer reading agrees, and the report lasts until the owner acts.
        QMetaObject::invokeMethod(m_delegate.get(), "refreshClicked");
        QVERIFY(InstallerFixture::waitUntilIdle(*m_delegate, 60000));
        QCOMPARE(p.infoLabels().value("installed")->text(), kNotInstalled);
        QCOMPARE(p.logView()->toPlainText(), kFoundDevicesLog.arg(1));
    }

    void cancelChangesNothing()
    {
        QVERIFY(launch(units({installedUnit("HU1")}), true));
        AppDelegateProbe p = probe();
        const QString before = unitRequests("HU1");
        m_fixture->alertAnswers = {1};
        p.removeButton()->click();
        QCOMPARE(m_fixture->alerts.size(), 1);
        QVERIFY(!p.isBusy());
        QCOMPARE(unitRequests("HU1"), before);
        QCOMPARE(packagesOn("HU1"), (QStringList{"a.b.reader", "com.example", "com.liauto.launcher", kPackage}));
        QCOMPARE(p.logView()->toPlainText(), kFoundDevicesLog.arg(1));
        QVERIFY(p.removeButton()->isVisible());
    }

    // Each failure: the log's first line, the tool's own text under it, the explanation that
    // ends it, and what is on the unit afterwards.
    void failures_data()
    {
        using namespace RemovalFailureTexts;
        QTest::addColumn<QJsonObject>("unit");
        QTest::addColumn<bool>("throughServer");
        QTest::addColumn<QString>("toolText");
        QTest::addColumn<QString>("explanation");
        QTest::addColumn<bool>("packageLeft");
        QTest::addColumn<QString>("listAfter");
        QTest::addColumn<bool>("uninstallRan");

        const QString othersOnly = kOtherService + ":" + kThirdService;
        for (const bool throughServer : {true, false}) {
            const char *route = throughServer ? "through the real server" : "simulated server";
            // The list read is the unit's complaint, not a list: nothing is written or removed.
            const QString complaint = QStringLiteral("cmd: Failure calling service settings: Broken pipe (32)");
            QTest::addRow("list unreadable, %s", route)
                << installedUnit("HU1", {{"settings", QJsonObject{{"secure", QJsonObject{
                                              {kServicesSetting, complaint}, {kSwitchSetting, "1"}}}}}})
                << throughServer << complaint << kListUnreadable + " " + kNothingChanged << true
                << complaint << false;
            QTest::addRow("write refused, %s", route)
                << installedUnit("HU1", withFaults({{"settings_put_error", "java.lang.SecurityException: Permission denial"},
                                                    {"settings_put_error_keys", QJsonArray{kServicesSetting}}}))
                << throughServer << "java.lang.SecurityException: Permission denial"
                << kWriteRefused + " " + kAppAndServiceLeft << true << kEnabledBefore << false;
            QTest::addRow("refused by a device administrator, %s", route)
                << installedUnit("HU1", withFaults({{"uninstall_failure", "DELETE_FAILED_DEVICE_POLICY_MANAGER"}}))
                << throughServer << "Failure [DELETE_FAILED_DEVICE_POLICY_MANAGER]"
                << kUninstallAdminRefused + " " + kServiceOffAppLeft << true << othersOnly << true;
            QTest::addRow("refused by a user restriction, %s", route)
                << installedUnit("HU1", withFaults({{"uninstall_failure", "DELETE_FAILED_USER_RESTRICTED"}}))
                << throughServer << "Failure [DELETE_FAILED_USER_RESTRICTED]"
                << kUninstallRestricted + " " + kServiceOffAppLeft << true << othersOnly << true;
            // No shell protocol v2: adb exits with 0 after the refused write too; the unit's
            // words stop the removal, and the app stays.
            QTest::addRow("old unit, write refused with status 0, %s", route)
                << installedUnit("HU1", withFaults({{"settings_put_error", "java.lang.SecurityException: Permission denial"},
                                                    {"settings_put_error_keys", QJsonArray{kServicesSetting}}},
                                                   {{"legacy", true}}))
                << throughServer << "java.lang.SecurityException: Permission denial"
                << kWriteRefused + " " + kAppAndServiceLeft << true << kEnabledBefore << false;
            // No shell protocol v2 and no cmd: adb exits with 0 whatever pm answered.
            QTest::addRow("old unit, refused with status 0, %s", route)
                << installedUnit("HU1", withFaults({{"uninstall_failure", "DELETE_FAILED_DEVICE_POLICY_MANAGER"}},
                                                   oldUnit()))
                << throughServer << "Failure [DELETE_FAILED_DEVICE_POLICY_MANAGER]"
                << kUninstallAdminRefused + " " + kServiceOffAppLeft << true << othersOnly << true;
        }
    }
    void failures()
    {
        QFETCH(QJsonObject, unit);
        QFETCH(bool, throughServer);
        QFETCH(QString, toolText);
        QFETCH(QString, explanation);
        QFETCH(bool, packageLeft);
        QFETCH(QString, listAfter);
        QFETCH(bool, uninstallRan);
        QVERIFY(launch(units({unit}), throughServer));
        TEST_STEP(removeAndWait("HU1"));
        AppDelegateProbe p = probe();
        const QString log = p.logView()->toPlainText();
        QVERIFY2(log.startsWith(RemovalTexts::kRemovalFailedLog), qPrintable(log));
        QVERIFY2(log.contains(toolText), qPrintable(log));
        QVERIFY2(log.endsWith("\n\n" + explanation), qPrintable(log));
        QCOMPARE(p.statusBadge()->text(), RemovalTexts::kRemovalIncompleteBadge);

        QCOMPARE(packagesOn("HU1").contains(kPackage), packageLeft);
        QCOMPARE(m_sim->secureSetting("HU1", kServicesSetting), listAfter);
        QCOMPARE(unitRequests("HU1").contains("uninstall"), uninstallRan);
        QCOMPARE(m_sim->secureSetting("HU1", kSwitchSetting), QStringLiteral("1"));
        // The app is still there: installing stays possible, and so does trying again.
        QVERIFY(p.installButton()->isEnabled());
        QVERIFY(p.removeButton()->isVisible());
    }

    // The unit goes away after each of the removal's commands in turn. The report is removed
    // only when the whole read-back held; the list never loses another entry or gains one.
    void unitGoneDuringTheRemoval_data()
    {
        QTest::addColumn<int>("commandsServed");
        QTest::addColumn<bool>("throughServer");
        for (const bool throughServer : {false, true}) {
            // Served 1: the list read; 2: the write; 3: the list read back; 4: the uninstall;
            // 5: pm path; 6: all.
            for (int served = 1; served <= 6; ++served)
                QTest::addRow("after command %d%s", served, throughServer ? ", through the real server" : "")
                    << served << throughServer;
        }
    }
    void unitGoneDuringTheRemoval()
    {
        QFETCH(int, commandsServed);
        QFETCH(bool, throughServer);
        QVERIFY(launch(units({installedUnit("HU1", withFaults({{"vanish_after_commands", kScanCommands + commandsServed}}))}),
                      throughServer));
        TEST_STEP(removeAndWait("HU1"));
        AppDelegateProbe p = probe();
        const QString log = p.logView()->toPlainText();
        const QString listAfter = m_sim->secureSetting("HU1", kServicesSetting);
        QVERIFY2(listAfter == kEnabledBefore || listAfter == kOtherService + ":" + kThirdService,
                 qPrintable(listAfter));

        // The read-back is the sixth command: only with it can the removal say it is done.
        if (commandsServed >= 6) {
            QCOMPARE(log, RemovalTexts::kRemovedLog);
        } else {
            QVERIFY2(log.startsWith(RemovalTexts::kRemovalFailedLog), qPrintable(log));
            QVERIFY2(log.endsWith("\n\n" + RemovalFailureTexts::kUnitLostNetwork)
                         == throughServer,
                     qPrintable(log));
            if (!throughServer)
                QVERIFY2(log.endsWith("\n\n" + RemovalFailureTexts::kUnitLostUsb), qPrintable(log));
        }
        // The window follows the unit's going by itself; the log keeps the report.
        QTRY_COMPARE_WITH_TIMEOUT(p.statusBadge()->text(), kConnectCarBadge, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!p.isBusy(), 15000);
        QVERIFY(!p.removeButton()->isVisible());
        QCOMPARE(p.logView()->toPlainText(), log);
    }
};

QTEST_MAIN(RemovalTest)
#include "tst_removal.moc"
