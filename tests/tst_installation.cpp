/*
 * Drives the installer's whole install flow against a scripted command-line tool, checking the
 * calls it makes, the alerts it raises and what its window shows afterwards. Each test builds a
 * HeadUnitScript, launches through InstallerFixture, forgets the scan's calls, and then presses
 * the install button and waits for the work to go idle. Alert answers are queued in the fixture
 * before a press, so dialogs are answered without a user. FailTheTest makes any command with no
 * matching rule fail the test. init and cleanup give every test slot a fresh fixture, and the
 * delegate is dropped before the fixture.
 */
#include "bridge/AdbCommands.h"
#include "install/FailureExplanation.h"
#include "support/AppDelegateProbe.h"
#include "support/InstallerFixture.h"
#include "support/TestStep.h"
#include "view/WindowTexts.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace WindowTexts;
using namespace AdbCommands;

namespace {

const QString kSerial = QStringLiteral("HU1");
const QString kService = QStringLiteral("ru.pelmar.vazodudaz/ru.pelmar.vazodudaz.GeneralTranslationService");
const QString kOtherService = QStringLiteral("com.example/com.example.Outer$Inner");
const QColor kGreen(0x14, 0xAD, 0x61);
const QColor kBlue(0x0A, 0x6E, 0xFF);

// One scripted reply: the text the tool prints on standard output and its exit status, which
// defaults to 0 (success).
QJsonObject answer(const QString &stdoutText, int status = 0)
{
    return {{"stdout", stdoutText}, {"status", status}};
}

// A ready head unit whose answers the test can replace: a rule given for a vector comes before
// the scan's defaults, so it wins.
struct HeadUnitScript
{
    // What the scan's default rules report for the unit; tests change fields such as services or
    // packagePath before launch.
    FakeDevice device{kSerial};
    // Rules added by override, in the order given; rules() places them ahead of every default.
    QJsonArray overrides;

    // Adds a rule for this exact argument vector: first answers the first matching call and then
    // answers later ones in turn. For example, getSwitch with "0\n" and {"1\n"} gives the scan 0
    // and the installation's later read 1.
    void override(const QStringList &arguments, const QJsonObject &first, const QJsonArray &then = {})
    {
        QJsonObject rule = first;
        rule.insert("args", QJsonArray::fromStringList(arguments));
        // The "then" key is left out when there are no later replies.
        if (!then.isEmpty())
            rule.insert("then", then);
        overrides.append(rule);
    }

    // Every call the installer makes has a rule: the overrides, the scan's answers and an
    // installation's defaults.
    QJsonArray rules(const InstallerFixture &fixture) const
    {
        // Overrides come first, so for a vector that also has a default rule the override is the
        // one matched.
        QJsonArray all = overrides;
        for (const QJsonValue &rule : InstallerFixture::listingRules("List of devices attached\nHU1\tdevice\n"))
            all.append(rule);
        for (const QJsonValue &rule : InstallerFixture::deviceRules(device))
            all.append(rule);
        // The installation defaults use the same fixture APK path as apkInstall, so an override
        // built with apkInstall replaces exactly that command.
        for (const QJsonValue &rule : InstallerFixture::installationRules(kSerial, fixture.filePath("PelmarVazodudaz.apk")))
            all.append(rule);
        return all;
    }
};

// The install command's argument vector for the fixture's APK on HU1; tests use it both to
// override the reply and to compare recorded calls.
QStringList apkInstall(const InstallerFixture &fixture)
{
    return installPackage(kSerial, fixture.filePath("PelmarVazodudaz.apk"));
}
// Reads of the enabled-services list and the accessibility switch through the device shell, the
// vectors that both the scan and the activation send.
QStringList getServices() { return deviceShell(kSerial, secureSettingGetWords(kEnabledServicesSetting)); }
QStringList getSwitch() { return deviceShell(kSerial, secureSettingGetWords(kAccessibilitySwitchSetting)); }

} // namespace

class InstallationTest final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<InstallerFixture> m_fixture;
    std::unique_ptr<AppDelegate> m_delegate;

    // A fresh probe on the current delegate; valid only after launch has set m_delegate.
    AppDelegateProbe probe() { return AppDelegateProbe(*m_delegate); }

    // Launches on the script; the scan's calls are forgotten so the test sees only its own.
    void launch(const HeadUnitScript &script)
    {
        // The rules must be in place before launch, because the launch's own scan already calls
        // the tool.
        TEST_STEP(m_fixture->setRules(script.rules(*m_fixture), InstallerFixture::Unmatched::FailTheTest));
        TEST_STEP(m_delegate = m_fixture->launch());
        // The listing names one unit, so the scan must present exactly one device.
        QCOMPARE(probe().devices().size(), 1);
        // Cleared only after the scan has been checked, so calls() later holds only what the
        // install press caused.
        m_fixture->clearCalls();
    }

    // Presses the install button, answering the confirmation with "Продолжить", and waits.
    void installAndWait()
    {
        // Index 0 picks the first button of the next alert, the continue button; index 1 would
        // pick cancel.
        m_fixture->alertAnswers = {0};
        probe().installButton()->click();
        QVERIFY(InstallerFixture::waitUntilIdle(*m_delegate));
    }

    // The next press must end the application: run an event loop that only it can end.
    bool nextPressEndsTheApplication()
    {
        QSignalSpy aboutToQuit(qApp, &QCoreApplication::aboutToQuit);
        // A zero-delay timer queues the click so it fires inside the event loop started on the
        // next line, not before that loop exists.
        QTimer::singleShot(0, probe().installButton(), &QPushButton::click);
        // Returning 0 together with exactly one aboutToQuit shows that the press itself quit the
        // application.
        return InstallerFixture::runEventLoopUntilQuit() == 0 && aboutToQuit.count() == 1;
    }

private slots:
    void init()
    {
        m_fixture = std::make_unique<InstallerFixture>();
    }
    void cleanup()
    {
        m_delegate.reset();
        m_fixture.reset();
    }

    void wholeSuccessfulRoad()
    {
        HeadUnitScript script;
        script.device.services = kOtherService;
        // The written list keeps the existing entry first and appends the service after a colon:
        // kOtherService + ":" + kService.
        const QString newList = kOtherService + ":" + kService;
        // The scan reads the list once, the installation twice (before and after writing).
        script.override(getServices(), answer(kOtherService + "\n"),
                        {answer(kOtherService + "\n"), answer(newList + "\n")});
        // The switch reads 0 at the scan and 1 once the installation has turned it on.
        script.override(getSwitch(), answer("0\n"), {answer("1\n")});
        TEST_STEP(launch(script));
        AppDelegateProbe p = probe();

        m_fixture->alertAnswers = {0};
        p.installButton()->click();
        // These checks run right after the click and before waiting, so they see the confirmation
        // and the busy state while the work is still running.
        QCOMPARE(m_fixture->alerts.size(), 1);
        QCOMPARE(m_fixture->alerts.at(0).message, kInstallQuestion);
        // The question names its unit as the pop-up does.
        QCOMPARE(m_fixture->alerts.at(0).informativeText,
                 kConfirmationText + QStringLiteral("\n\nУстройство: LI_AUTO HU_SS2MAX  ·  ") + kSerial);
        QCOMPARE(m_fixture->alerts.at(0).buttons, (QStringList{kContinueButton, kCancelButton}));
        QVERIFY(p.isBusy());
        QVERIFY(!p.installButton()->isEnabled());
        QCOMPARE(p.logView()->toPlainText(), kInstallingLog);
        // While running, step 3 keeps its number prefix; after success every step carries the
        // check mark.
        QCOMPARE(p.stepLabels().at(2)->text(), QStringLiteral("3   ") + kStepInstall);
        QVERIFY(InstallerFixture::waitUntilIdle(*m_delegate));

        // Expected order: install, read the list, write it (quoted in single quotes for the
        // shell), set the switch to 1, read both back to verify, then start the app through
        // monkey.
        const QList<QStringList> expected{
            {"-s", "HU1", "install", "-r", m_fixture->filePath("PelmarVazodudaz.apk")},
            {"-s", "HU1", "shell", "settings", "get", "secure", "enabled_accessibility_services"},
            {"-s", "HU1", "shell", "settings", "put", "secure", "enabled_accessibility_services", "'" + newList + "'"},
            {"-s", "HU1", "shell", "settings", "put", "secure", "accessibility_enabled", "1"},
            {"-s", "HU1", "shell", "settings", "get", "secure", "enabled_accessibility_services"},
            {"-s", "HU1", "shell", "settings", "get", "secure", "accessibility_enabled"},
            {"-s", "HU1", "shell", "monkey", "--pct-syskeys", "0", "-p", "ru.pelmar.vazodudaz", "-c", "android.intent.category.LAUNCHER", "1"},
        };
        // Comparing the whole list also proves that no other command was sent.
        QCOMPARE(m_fixture->calls(), expected);

        QCOMPARE(p.logView()->toPlainText(),
                 kVerifiedLog);
        QCOMPARE(p.statusBadge()->text(), kDoneBadge);
        QCOMPARE(p.statusBadge()->palette().color(QPalette::WindowText), kGreen);
        QLabel *translation = p.infoLabels().value("installed");
        QCOMPARE(translation->text(), kInstalledAndActive);
        QCOMPARE(translation->palette().color(QPalette::WindowText), kGreen);
        QCOMPARE(p.installButton()->text(), kDoneButton);
        QVERIFY(p.installButton()->isEnabled());
        QVERIFY(p.installButton()->styleSheet().contains(kGreen.name()));
        for (QLabel *step : p.stepLabels()) {
            QVERIFY(step->text().startsWith(QStringLiteral("✓   ")));
            QCOMPARE(step->palette().color(QPalette::WindowText), kGreen);
        }
        QVERIFY(p.devices().first().installed);
        QVERIFY(p.devices().first().active);

        // With the installation finished, the button's next press only quits, and it must send
        // nothing to the tool.
        m_fixture->clearCalls();
        QVERIFY(nextPressEndsTheApplication());
        QVERIFY(m_fixture->calls().isEmpty());
    }

    void confirmationWordingFollowsTheRecord()
    {
        HeadUnitScript script;
        // A package path reported by the scan turns the question into the update wording;
        // answering 1 cancels, so nothing runs.
        script.device.packagePath = QStringLiteral("package:/data/app/ru.pelmar.vazodudaz-1/base.apk");
        TEST_STEP(launch(script));
        m_fixture->alertAnswers = {1};
        probe().installButton()->click();
        QCOMPARE(m_fixture->alerts.size(), 1);
        QCOMPARE(m_fixture->alerts.at(0).message, kUpdateQuestion);
    }

    void integrityFailure_data()
    {
        QTest::addColumn<bool>("remove");
        QTest::newRow("changed APK") << false;
        QTest::newRow("missing APK") << true;
    }
    // The APK is changed or deleted after launch. The press then shows only a warning alert with
    // one close button and starts nothing, so no alert answer is queued.
    void integrityFailure()
    {
        QFETCH(bool, remove);
        TEST_STEP(launch(HeadUnitScript{}));
        const QString apk = m_fixture->filePath("PelmarVazodudaz.apk");
        if (remove) {
            QVERIFY(QFile::remove(apk));
        } else {
            QFile file(apk);
            QVERIFY(file.open(QIODevice::Append));
            // Appending one byte changes the file's contents while the file still exists.
            file.write("x");
        }
        AppDelegateProbe p = probe();
        const QString logBefore = p.logView()->toPlainText();
        p.installButton()->click();

        QCOMPARE(m_fixture->alerts.size(), 1);
        QCOMPARE(m_fixture->alerts.at(0).message, kIntegrityAlert);
        QCOMPARE(m_fixture->alerts.at(0).informativeText,
                 kIntegrityAlertText);
        QCOMPARE(m_fixture->alerts.at(0).buttons, QStringList{kCloseAlertButton});
        QVERIFY(m_fixture->alerts.at(0).warning);
        QVERIFY(!p.isBusy());
        QCOMPARE(p.logView()->toPlainText(), logBefore);
        // Nothing was started that could call the tool later.
        QVERIFY(!p.operations().installationRuns());
        QCOMPARE(p.workerThreadsActive(), 0);
        QVERIFY(m_fixture->calls().isEmpty());
    }

    void cancelChangesNothing()
    {
        TEST_STEP(launch(HeadUnitScript{}));
        AppDelegateProbe p = probe();
        const QString logBefore = p.logView()->toPlainText();
        const QString step3 = p.stepLabels().at(2)->text();
        m_fixture->alertAnswers = {1};
        // Answer 1 is cancel, so the log, the step label and the button must stay as they were
        // before the press.
        p.installButton()->click();
        QCOMPARE(m_fixture->alerts.size(), 1);
        QVERIFY(!p.isBusy());
        QVERIFY(p.installButton()->isEnabled());
        QCOMPARE(p.logView()->toPlainText(), logBefore);
        QCOMPARE(p.stepLabels().at(2)->text(), step3);
        // Nothing was started that could call the tool later.
        QVERIFY(!p.operations().installationRuns());
        QCOMPARE(p.workerThreadsActive(), 0);
        QVERIFY(m_fixture->calls().isEmpty());
    }

    void noDeviceMeansNoAction()
    {
        // Only the listing rules are given: with no unit listed, the scan asks nothing of a
        // device.
        TEST_STEP(m_fixture->setRules(InstallerFixture::listingRules("List of devices attached\n\n"),
                                      InstallerFixture::Unmatched::FailTheTest));
        TEST_STEP(m_delegate = m_fixture->launch());
        m_fixture->clearCalls();
        // Calling the slot by name bypasses the button, so this checks that the delegate itself
        // does nothing without a device.
        QMetaObject::invokeMethod(m_delegate.get(), "installClicked");
        QVERIFY(m_fixture->alerts.isEmpty());
        QVERIFY(!probe().isBusy());
        QVERIFY(m_fixture->calls().isEmpty());
    }

    void failedInstall_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("explanation"); // below an empty line; none for an unknown code
        QTest::newRow("adb reports failure")
            << 1 << "Performing Streamed Install\nadb: failed to install PelmarVazodudaz.apk: Failure [INSTALL_FAILED_VERSION_DOWNGRADE]\n"
            << FailureTexts::kNewerVersionInstalled;
        // Status 0 with a Failure line still counts as a failed install.
        QTest::newRow("old head unit: status 0 with Failure")
            << 0 << "Performing Push Install\n\tpkg: /data/local/tmp/PelmarVazodudaz.apk\r\nFailure [INSTALL_FAILED_OLDER_SDK]\r\n"
            << FailureTexts::kAndroidTooOld;
        // An unknown failure code produces no explanation line.
        QTest::newRow("a code the installer does not know")
            << 1 << "Performing Streamed Install\nadb: failed to install PelmarVazodudaz.apk: Failure [INSTALL_FAILED_SOMETHING_NEW]\n"
            << QString();
    }
    void failedInstall()
    {
        QFETCH(int, status);
        QFETCH(QString, output);
        QFETCH(QString, explanation);
        HeadUnitScript script;
        script.override(apkInstall(*m_fixture), answer(output, status));
        TEST_STEP(launch(script));
        TEST_STEP(installAndWait());
        AppDelegateProbe p = probe();
        // The log view shows a CR LF line end as a plain line break.
        QCOMPARE(p.logView()->toPlainText(),
                 kInstallFailedLog + QString(output).replace("\r\n", "\n")
                     + (explanation.isEmpty() ? QString() : "\n" + explanation));
        QCOMPARE(p.statusBadge()->text(), kActivationIncompleteBadge);
        // Only the install call was made: nothing runs after a failed install.
        QCOMPARE(m_fixture->calls(), QList<QStringList>{apkInstall(*m_fixture)});
        QVERIFY(p.installButton()->isEnabled());
        QCOMPARE(p.installButton()->text(), kInstallButton);
        // Step 3 keeps its number rather than a check mark.
        QCOMPARE(p.stepLabels().at(2)->text(), QStringLiteral("3   ") + kStepInstall);
        QVERIFY(!p.devices().first().installed);
    }

    void activationFailure_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("log");
        QTest::addColumn<bool>("done");
        QTest::newRow("settings write fails")
            << "write" << kActivationFailedLog + "Error: permission denied\n\n" + FailureTexts::kSettingsAccessDenied
            << false;
        // With no getServices override, the default answers apply, and in this row the read-back
        // lacks the service.
        QTest::newRow("read-back lacks the service")
            << "readback" << kActivationFailedLog + "\n" + FailureTexts::kServiceStayedOff << false;
        // The write is refused, but the unit already has the service on: what the owner asked
        // for holds, so it is done, the tool's text under one line that says so.
        QTest::newRow("settings write fails, the service reads back active")
            << "write, already on" << kServiceWasOnLog + "Error: permission denied" << true;
    }
    void activationFailure()
    {
        QFETCH(QString, which);
        QFETCH(QString, log);
        QFETCH(bool, done);
        HeadUnitScript script;
        if (which.startsWith("write")) {
            // Both write rows make the put of a list holding only kService fail with status 1.
            script.override(secureSettingPut(kSerial, kEnabledServicesSetting, kService),
                            answer("Error: permission denied", 1));
        }
        if (which == "write, already on")
            script.override(getServices(), answer("null\n"), {answer("null\n"), answer(kService + "\n")});
        script.override(getSwitch(), answer("0\n"), {answer("1\n")});
        TEST_STEP(launch(script));
        TEST_STEP(installAndWait());
        AppDelegateProbe p = probe();
        QCOMPARE(p.logView()->toPlainText(), log);
        // The same number of calls as a successful run, whichever step failed.
        QCOMPARE(m_fixture->calls().size(), 7);
        // The install command succeeded: the card says installed, whatever came after.
        QVERIFY(p.devices().first().installed);
        QCOMPARE(p.devices().first().active, done);
        if (done) {
            QCOMPARE(p.statusBadge()->text(), kDoneBadge);
            QCOMPARE(p.installButton()->text(), kDoneButton);
            QCOMPARE(p.infoLabels().value("installed")->text(), kInstalledAndActive);
        } else {
            QCOMPARE(p.statusBadge()->text(), kActivationIncompleteBadge);
            // The button still installs: it is not the closing button of a finished installation.
            QCOMPARE(p.installButton()->text(), kInstallButton);
            QCOMPARE(p.infoLabels().value("installed")->text(), kInstalledInactive);
        }
    }

    void errorAnswerToTheFirstReadWritesNothing()
    {
        HeadUnitScript script;
        // The scan reads "null"; the installation's read gets the tool's complaint.
        script.override(getServices(), answer("null\n"),
                        {QJsonObject{{"stderr", "error: device 'HU1' not found\n"}, {"status", 1}}});
        TEST_STEP(launch(script));
        TEST_STEP(installAndWait());
        AppDelegateProbe p = probe();
        QCOMPARE(p.logView()->toPlainText(),
                 kActivationFailedLog + "error: device 'HU1' not found\n\n" + FailureTexts::kUnitLost);
        QCOMPARE(p.statusBadge()->text(), kActivationIncompleteBadge);
        // QVERIFY2 prints the offending call when a put slipped through.
        for (const QStringList &call : m_fixture->calls())
            QVERIFY2(!call.contains(QStringLiteral("put")), qPrintable(call.join(' ')));
    }

    void deviceRemovedByAScanWhileInstalling()
    {
        HeadUnitScript script;
        // The install waits until the scan has reported.
        script.override(apkInstall(*m_fixture), InstallerFixture::held(answer("Success\n"), "install"));
        script.override(getServices(), answer("null\n"), {answer("null\n"), answer(kService + "\n")});
        script.override(getSwitch(), answer("0\n"), {answer("1\n")});
        TEST_STEP(launch(script));
        AppDelegateProbe p = probe();

        m_fixture->alertAnswers = {0};
        p.installButton()->click();
        QVERIFY(p.isBusy());
        // The car is unplugged and the user presses the refresh button meanwhile.
        // The installation's commands are still answered: it is past the point where the
        // unplugging would show.
        QJsonArray rules = script.overrides;
        for (const QJsonValue &rule : InstallerFixture::listingRules("List of devices attached\n\n"))
            rules.append(rule);
        for (const QJsonValue &rule : InstallerFixture::installationRules(kSerial, m_fixture->filePath("PelmarVazodudaz.apk")))
            rules.append(rule);
        TEST_STEP(m_fixture->setRules(rules, InstallerFixture::Unmatched::FailTheTest));
        // The spies are made before the refresh, so neither signal can be missed.
        QSignalSpy scans(m_delegate.get(), &AppDelegate::scanPresented);
        QSignalSpy reports(m_delegate.get(), &AppDelegate::installationReported);
        QMetaObject::invokeMethod(m_delegate.get(), "refreshClicked");
        // Waits of up to 10 s for the scan and 15 s for the report.
        QVERIFY(scans.wait(10000));
        QVERIFY(p.devices().isEmpty());
        // Released only after the scan has removed the unit, so the report arrives with no device
        // listed.
        m_fixture->release("install");
        QVERIFY(reports.wait(15000));
        QVERIFY(!p.isBusy());

        // The log keeps the report; the pop-up and the badge say that the unit is gone.
        QVERIFY(p.devices().isEmpty());
        // The log still ends with the verified text, but the badge, pop-up, info label and button
        // follow the empty scan.
        QCOMPARE(p.logView()->toPlainText(), kVerifiedLog);
        QCOMPARE(p.statusBadge()->text(), kConnectCarBadge);
        QCOMPARE(p.popupItems(), QStringList{kNoDeviceItem});
        QCOMPARE(p.infoLabels().value("installed")->text(), kMissingValue);
        QVERIFY(!p.installButton()->isEnabled());
        QCOMPARE(p.installButton()->text(), kInstallButton);
    }

    // After a finished installation the button closes the program; once a scan gives it back
    // its install title, it must install again, in its own colours.
    void laterScanGivesTheButtonItsActionBack()
    {
        HeadUnitScript script;
        script.override(getServices(), answer("null\n"), {answer("null\n"), answer(kService + "\n")});
        script.override(getSwitch(), answer("0\n"), {answer("1\n")});
        // Installed as far as the second scan can tell.
        script.override(deviceShell(kSerial, packagePathWords("ru.pelmar.vazodudaz")), answer(""),
                        {answer("package:/data/app/ru.pelmar.vazodudaz-1/base.apk\n")});
        TEST_STEP(launch(script));
        TEST_STEP(installAndWait());
        AppDelegateProbe p = probe();
        QCOMPARE(p.installButton()->text(), kDoneButton);

        QMetaObject::invokeMethod(m_delegate.get(), "refreshClicked");
        QVERIFY(InstallerFixture::waitUntilIdle(*m_delegate));
        // The refresh replaces the done state: the reinstall title, blue button and badge, and an
        // info label no longer green.
        QCOMPARE(p.installButton()->text(), kReinstallButton);
        QVERIFY(p.installButton()->styleSheet().contains(kBlue.name()));
        QCOMPARE(p.statusBadge()->palette().color(QPalette::WindowText), kBlue);
        QCOMPARE(p.infoLabels().value("installed")->palette().color(QPalette::WindowText), QColor(0x21, 0x21, 0x21));

        // Old alerts are cleared, so index 0 is the alert raised by the next press.
        m_fixture->alerts.clear();
        m_fixture->alertAnswers = {1};
        p.installButton()->click();
        QCOMPARE(m_fixture->alerts.size(), 1);
        QCOMPARE(m_fixture->alerts.at(0).message, kUpdateQuestion);
    }

    void unpluggedAfterAFinishedInstallation()
    {
        HeadUnitScript script;
        script.override(getServices(), answer("null\n"), {answer("null\n"), answer(kService + "\n")});
        script.override(getSwitch(), answer("0\n"), {answer("1\n")});
        TEST_STEP(launch(script));
        TEST_STEP(installAndWait());
        AppDelegateProbe p = probe();
        QCOMPARE(p.statusBadge()->palette().color(QPalette::WindowText), kGreen);

        TEST_STEP(m_fixture->setRules(InstallerFixture::listingRules("List of devices attached\n\n"),
                                      InstallerFixture::Unmatched::FailTheTest));
        QMetaObject::invokeMethod(m_delegate.get(), "refreshClicked");
        QVERIFY(InstallerFixture::waitUntilIdle(*m_delegate));
        QCOMPARE(p.statusBadge()->text(), kConnectCarBadge);
        // Unplugging after success turns the badge from green to blue and disables the button.
        QCOMPARE(p.statusBadge()->palette().color(QPalette::WindowText), kBlue);
        QVERIFY(!p.installButton()->isEnabled());
    }
};

// QTEST_MAIN creates the full application object that the window and its widgets need.
QTEST_MAIN(InstallationTest)
#include "tst_installation.moc"
