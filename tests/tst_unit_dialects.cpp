#include "bridge/AdbCommands.h"
#include "install/RemovalExplanation.h"
#include "support/AppDelegateProbe.h"
#include "support/InstallerFixture.h"
#include "support/TestStep.h"
#include "view/RemovalTexts.h"
#include "view/WindowTexts.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>

using namespace AdbCommands;
using namespace WindowTexts;

namespace {

const QString kHeader = QStringLiteral("List of devices attached\n");
const QString kPackage = QStringLiteral("ru.pelmar.vazodudaz");
const QString kPackageLine = QStringLiteral("package:/data/app/ru.pelmar.vazodudaz-1/base.apk");
const QString kShortService = QStringLiteral("ru.pelmar.vazodudaz/.GeneralTranslationService");
const QString kService =
    QStringLiteral("ru.pelmar.vazodudaz/ru.pelmar.vazodudaz.GeneralTranslationService");

// A rule whose first answer is `first` and every later one `later`.
QJsonObject firstThen(const QStringList &arguments, const QString &first, int firstStatus,
                      const QString &later)
{
    QJsonObject rule = InstallerFixture::rule(arguments, first, firstStatus);
    rule.insert(QStringLiteral("then"),
                QJsonArray{QJsonObject{{QStringLiteral("stdout"), later}, {QStringLiteral("status"), 0}}});
    return rule;
}

// The scan's rules for a unit, after the test's own (the first matching rule answers).
QJsonArray withUnit(QJsonArray rules, const FakeDevice &device)
{
    for (const QJsonValue &rule : InstallerFixture::deviceRules(device))
        rules.append(rule);
    return rules;
}

bool anyCallHas(const QList<QStringList> &calls, const QString &word)
{
    return std::any_of(calls.begin(), calls.end(),
                       [&word](const QStringList &call) { return call.contains(word); });
}

} // namespace

// What the window does with the dialects of real units, through the delegate and the stand-in
// adb answering as such units do.
class UnitDialectsTest final : public QObject
{
    Q_OBJECT

private slots:
    // A unit whose system services are not up yet is shown as starting, with no error and no
    // "Не установлен" read from its complaints, nothing is offered on it, and it is read again
    // by itself: once it answers, the card shows what it holds (here our service listed in the
    // short form Android writes).
    void unitStartingBecomesReady()
    {
        InstallerFixture fixture;
        const FakeDevice unit{QStringLiteral("HU1")};
        QJsonArray rules = InstallerFixture::listingRules(kHeader + "HU1\tdevice\n");
        rules.append(firstThen(deviceShell("HU1", packagePathWords(kPackage)),
                               "Error: Could not access the Package Manager.  Is the system running?\n", 1,
                               kPackageLine + "\n"));
        rules.append(firstThen(deviceShell("HU1", secureSettingGetWords(kEnabledServicesSetting)),
                               "cmd: Can't find service: settings\n", 20, kShortService + "\n"));
        rules.append(firstThen(deviceShell("HU1", secureSettingGetWords(kAccessibilitySwitchSetting)),
                               "cmd: Can't find service: settings\n", 20, "1\n"));
        TEST_STEP(fixture.setRules(withUnit(rules, unit), InstallerFixture::Unmatched::FailTheTest));
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        AppDelegateProbe p(*delegate);

        QCOMPARE(p.infoLabels().value("installed")->text(), kUnitStartingRow);
        QCOMPARE(p.statusBadge()->text(), kUnitStartingBadge);
        QCOMPARE(p.logView()->toPlainText(), kUnitStartingLog);
        QVERIFY(!p.installButton()->isEnabled());
        QVERIFY(!p.removeButton()->isVisible());
        // Nothing goes to it even if a click slips through.
        delegate->installClicked();
        delegate->removeClicked();
        QVERIFY(fixture.alerts.isEmpty());

        // Read again by itself, without a click.
        QSignalSpy scans(delegate.get(), &AppDelegate::scanPresented);
        QVERIFY(scans.wait(15000));
        QVERIFY(InstallerFixture::waitUntilIdle(*delegate));
        QCOMPARE(p.infoLabels().value("installed")->text(), kInstalledAndActive);
        QCOMPARE(p.statusBadge()->text(), kHeadUnitReadyBadge);
        QCOMPARE(p.logView()->toPlainText(), kFoundDevicesLog.arg(1));
        QVERIFY(p.installButton()->isEnabled());
        const QList<QStringList> calls = fixture.calls();
        QVERIFY(!anyCallHas(calls, QStringLiteral("install")));
        QVERIFY(!anyCallHas(calls, QStringLiteral("uninstall")));
        QVERIFY(!anyCallHas(calls, QStringLiteral("put")));

        // Ready, it is not read again on a timer: only the listing's changes or a click scan.
        QVERIFY(!scans.wait(3 * AppDelegateProbe::startingRescanMs()));
    }

    // A unit that restarted between the scan and the installation: the install meets its
    // package service not up yet. The log says so, nothing else runs, and the unit is read
    // again by itself; the report stays, since that reading is not the owner's act.
    void installationMeetsAUnitStarting()
    {
        InstallerFixture fixture;
        const QString apk = fixture.filePath(QStringLiteral("PelmarVazodudaz.apk"));
        QJsonArray rules = InstallerFixture::listingRules(kHeader + "HU1\tdevice\n");
        rules.append(InstallerFixture::rule(installPackage("HU1", apk),
                                            "Performing Streamed Install\nadb: failed to install " + apk
                                                + ": cmd: Can't find service: package\n",
                                            1));
        TEST_STEP(fixture.setRules(withUnit(rules, FakeDevice{QStringLiteral("HU1")}),
                                   InstallerFixture::Unmatched::FailTheTest));
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        AppDelegateProbe p(*delegate);
        QSignalSpy reports(delegate.get(), &AppDelegate::installationReported);
        QSignalSpy scans(delegate.get(), &AppDelegate::scanPresented);
        fixture.alertAnswers = {0};
        fixture.clearCalls();
        p.installButton()->click();
        QVERIFY(reports.wait(15000));
        QCOMPARE(p.logView()->toPlainText(), kInstallUnitStartingLog);
        QCOMPARE(fixture.calls(), QList<QStringList>{installPackage("HU1", apk)});

        QVERIFY(scans.wait(15000));
        QVERIFY(InstallerFixture::waitUntilIdle(*delegate));
        QCOMPARE(fixture.calls().at(1), startServer());
        QCOMPARE(p.logView()->toPlainText(), kInstallUnitStartingLog);
    }

    // Two units listed under one serial: the window says that the installer cannot tell them
    // apart and what to do, and nothing runs on either (the stand-in fails the test for any
    // command but the scan's two).
    void twoUnitsOfOneSerial()
    {
        InstallerFixture fixture;
        const QString serial = QStringLiteral("0123456789ABCDEF");
        TEST_STEP(fixture.setRules(InstallerFixture::listingRules(kHeader + serial + "\tdevice\n" + serial
                                                                  + "\tdevice\n"),
                                   InstallerFixture::Unmatched::FailTheTest));
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        AppDelegateProbe p(*delegate);

        QCOMPARE(p.popupItems(), QStringList{kSharedSerialItem.arg(serial)});
        QCOMPARE(p.statusBadge()->text(), kSharedSerialBadge);
        QCOMPARE(p.logView()->toPlainText(), kSharedSerialLog.arg(serial));
        QVERIFY(!p.installButton()->isEnabled());
        QVERIFY(!p.removeButton()->isVisible());
        delegate->installClicked();
        delegate->removeClicked();
        QVERIFY(fixture.alerts.isEmpty());
        QCOMPARE(fixture.calls(), (QList<QStringList>{startServer(), listDevices()}));
    }

    // An old unit (no shell protocol v2: status 0 whatever happens) refuses the write of the
    // list without our service: the log shows the unit's own words, and nothing is removed.
    void removalOnAnOldUnitWithARefusedWrite()
    {
        InstallerFixture fixture;
        FakeDevice unit{QStringLiteral("HU1")};
        unit.android = QStringLiteral("6.0.1");
        unit.sdk = QStringLiteral("23");
        unit.packagePath = kPackageLine;
        unit.services = kService;
        unit.accessibility = QStringLiteral("1");
        const QString refusal = QStringLiteral(
            "Exception occurred while executing 'put':\njava.lang.SecurityException: Permission "
            "denial: writing to settings requires:android.permission.WRITE_SECURE_SETTINGS\n");
        QStringList anyWrite = secureSettingPut("HU1", QString(), QString());
        anyWrite.resize(anyWrite.indexOf(QStringLiteral("put")) + 1);
        QJsonArray rules = InstallerFixture::listingRules(kHeader + "HU1\tdevice\n");
        rules.append(QJsonObject{{"prefix", QJsonArray::fromStringList(anyWrite)}, {"stdout", refusal}});
        TEST_STEP(fixture.setRules(withUnit(rules, unit), InstallerFixture::Unmatched::FailTheTest));
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        AppDelegateProbe p(*delegate);
        QVERIFY(p.removeButton()->isVisible());

        QSignalSpy reports(delegate.get(), &AppDelegate::removalReported);
        fixture.alertAnswers = {0};
        p.removeButton()->click();
        QVERIFY(reports.wait(15000));

        QVERIFY(!anyCallHas(fixture.calls(), QStringLiteral("uninstall")));
        const QString log = p.logView()->toPlainText();
        QVERIFY2(log.contains(QStringLiteral("java.lang.SecurityException: Permission denial")), qPrintable(log));
        QVERIFY2(log.contains(RemovalFailureTexts::kWriteRefused), qPrintable(log));
        QVERIFY2(!log.contains(RemovalTexts::kRemovedLog), qPrintable(log));
        QCOMPARE(p.statusBadge()->text(), RemovalTexts::kRemovalIncompleteBadge);
        QCOMPARE(p.infoLabels().value("installed")->text(), kInstalledAndActive);
    }
};

QTEST_MAIN(UnitDialectsTest)
#include "tst_unit_dialects.moc"
