/*
 * Tests installAndActivate against a ScriptedRunner that returns a scripted CommandResult for each
 * expected adb argument list and records every call in runner.calls. Each test scripts the
 * install, the reads and writes of enabled_accessibility_services and accessibility_enabled, and
 * the monkey launch, then checks the InstallOutcome flags and, where it matters, the calls made.
 * The success test fixes the order: install, list read, list write, switch write, list read-back,
 * switch read-back, launch. A failed install leaves one recorded call, while activation failures
 * still reach both read-backs and the launch, and an unreadable list never leads to a put.
 */
#include "bridge/AdbCommands.h"
#include "install/InstallWorkflow.h"
#include "support/ScriptedRunner.h"

#include <QTest>

using namespace AdbCommands;

// Needed so QTest::addColumn and QFETCH can carry CommandResult and ActivationFailure values in
// the data-driven tests.
Q_DECLARE_METATYPE(CommandResult)
Q_DECLARE_METATYPE(ActivationFailure)

namespace {

const QString kSerial = QStringLiteral("HU1");
const QString kApk = QStringLiteral("/opt/pelmar/resources/PelmarVazodudaz.apk");
const QString kPackage = QStringLiteral("ru.pelmar.vazodudaz");
// The read-back must hold this exact entry: the row "read-back holds a longer piece" shows that
// kService followed by an extra character does not count.
const QString kService = QStringLiteral("ru.pelmar.vazodudaz/ru.pelmar.vazodudaz.GeneralTranslationService");

QStringList getServices() { return deviceShell(kSerial, secureSettingGetWords(kEnabledServicesSetting)); }
QStringList getSwitch() { return deviceShell(kSerial, secureSettingGetWords(kAccessibilitySwitchSetting)); }
// Unlike the reads, the write's whole argument list comes from secureSettingPut, including the
// single quotes that appear in the expected calls of the success test.
QStringList putServices(const QString &list) { return secureSettingPut(kSerial, kEnabledServicesSetting, list); }
QStringList putSwitch() { return secureSettingPut(kSerial, kAccessibilitySwitchSetting, "1"); }

// What monkey prints when it has started the app once.
void answerLaunch(ScriptedRunner &runner)
{
    // Every test that gets past the install scripts this answer, because the launch runs even when
    // activation fails.
    runner.answer(launchPackage(kSerial, kPackage), "Events injected: 1\n");
}

// The two settings writes of a list, answered as the device does: nothing, status 0.
void answerWrites(ScriptedRunner &runner, const QString &list)
{
    // Both writes print nothing, so activationLog stays empty in the tests that use this helper.
    runner.answer(putServices(list), QString());
    runner.answer(putSwitch(), QString());
}

// Fixes serial, APK path, package and service, so each test varies only the scripted answers.
InstallOutcome install(ScriptedRunner &runner)
{
    return installAndActivate(runner, kSerial, kApk, kPackage, kService);
}

} // namespace

// Every slot builds its own ScriptedRunner, so no answers or recorded calls carry over between
// tests.
class InstallWorkflowTest final : public QObject
{
    Q_OBJECT

private slots:
    // Both getServices answers share one argument list: the first serves the list read and the
    // second serves the read-back, as the expected calls below show.
    void successRunsTheSevenCommandsInOrder()
    {
        ScriptedRunner runner;
        // The "$Inner" in this existing entry is why the expected write carries the list in single
        // quotes.
        const QString before = QStringLiteral("com.example/com.example.Outer$Inner");
        // The workflow appends its service to the existing list after a colon, e.g.
        // "com.example/com.example.Outer$Inner:ru.pelmar.vazodudaz/…GeneralTranslationService".
        const QString after = before + QLatin1Char(':') + kService;
        runner.answer(installPackage(kSerial, kApk), "Performing Streamed Install\nSuccess\n");
        runner.answer(getServices(), before + "\n");
        runner.answer(getServices(), after + "\n");
        // A leading space and a CRLF ending still read as switch on, so the value is trimmed
        // before it is compared.
        runner.answer(getSwitch(), " 1\r\n");
        answerWrites(runner, after);
        answerLaunch(runner);

        const InstallOutcome outcome = install(runner);

        QVERIFY(!outcome.installFailed);
        QVERIFY(outcome.verified);
        QCOMPARE(outcome.activationLog, QString());
        QCOMPARE(outcome.activationFailure, ActivationFailure::None);
        const QList<QStringList> expected{
            {"-s", "HU1", "install", "-r", kApk},
            {"-s", "HU1", "shell", "settings", "get", "secure", "enabled_accessibility_services"},
            {"-s", "HU1", "shell", "settings", "put", "secure", "enabled_accessibility_services",
             // quoted for the device's shell: "$Inner" must not expand there
             "'" + after + "'"},
            {"-s", "HU1", "shell", "settings", "put", "secure", "accessibility_enabled", "1"},
            {"-s", "HU1", "shell", "settings", "get", "secure", "enabled_accessibility_services"},
            {"-s", "HU1", "shell", "settings", "get", "secure", "accessibility_enabled"},
            // "--pct-syskeys 0": without it monkey aborts on a unit without hardware keys.
            {"-s", "HU1", "shell", "monkey", "--pct-syskeys", "0", "-p", "ru.pelmar.vazodudaz",
             "-c", "android.intent.category.LAUNCHER", "1"},
        };
        // Comparing the full list also proves that no extra call was made and that the writes come
        // before both read-backs.
        QCOMPARE(runner.calls, expected);
        QCOMPARE(outcome.launch.verdict, UnitVerdict::Done);
    }

    // A unit without hardware keys whose monkey still refuses: the launch's answer is read,
    // and the installation is what it is whatever the launch said.
    void launchRefusedOnAKeylessUnitChangesNothing()
    {
        ScriptedRunner runner;
        runner.answer(installPackage(kSerial, kApk), "Success\n");
        runner.answer(getServices(), "null\n");
        runner.answer(getServices(), kService + "\n");
        runner.answer(getSwitch(), "1\n");
        answerWrites(runner, kService);
        // Status 251 with monkey's SYS_KEYS complaint is how this unit refuses, even with
        // "--pct-syskeys 0" passed.
        runner.answer(launchPackage(kSerial, kPackage),
                      CommandResult{251, "** SYS_KEYS has no physical keys but with factor 2.0%.\n"});
        const InstallOutcome outcome = install(runner);
        // The refused launch is reported in outcome.launch only; verified still reflects the
        // settings read-backs.
        QVERIFY(outcome.verified);
        QCOMPARE(outcome.launch.verdict, UnitVerdict::Refused);
        QCOMPARE(outcome.launch.reason, RefusalReason::NotLaunched);
    }

    // A unit without the shell protocol v2 ends a refused write with status 0: the unit's words
    // say it was refused, so the activation does not count it as written.
    void oldUnitsRefusedWriteWithStatusZero()
    {
        ScriptedRunner runner;
        const QString refusal = QStringLiteral(
            "Exception occurred while executing 'put':\njava.lang.SecurityException: Permission "
            "denial: writing to settings requires:android.permission.WRITE_SECURE_SETTINGS\n");
        // CRLF line endings and a push-install prefix still count as success.
        runner.answer(installPackage(kSerial, kApk),
                      "Performing Push Install\n\tpkg: /data/local/tmp/PelmarVazodudaz.apk\r\nSuccess\r\n");
        runner.answer(getServices(), "null\r\n");
        // Status 0 is not enough: the SecurityException text alone makes this write count as
        // failed.
        runner.answer(putServices(kService), CommandResult{0, refusal});
        runner.answer(putSwitch(), CommandResult{0, refusal});
        // The switch reads back 0, matching writes that never took effect.
        runner.answer(getSwitch(), "0\r\n");
        answerLaunch(runner);
        const InstallOutcome outcome = install(runner);
        QVERIFY(!outcome.installFailed);
        QVERIFY(!outcome.verified);
        QCOMPARE(outcome.activationFailure, ActivationFailure::WriteFailed);
    }

    // On a unit without the shell protocol v2 adb refuses a list longer than the unit's shell
    // takes: nothing reached the unit, and the outcome says so.
    void listTooLongForAnOldUnit()
    {
        ScriptedRunner runner;
        QStringList others;
        // 120 made-up helper services give an existing list long enough for the scripted "too
        // long" refusal.
        for (int i = 0; i < 120; ++i)
            others.append(QStringLiteral("com.vendor.app%1/com.vendor.app%1.AccessibilityHelper").arg(i));
        const QString before = others.join(QLatin1Char(':'));
        runner.answer(installPackage(kSerial, kApk), "Success\n");
        runner.answer(getServices(), before + "\n");
        // Status 1 with "shell command too long" gives WriteFailed and also sets listTooLong, so
        // the outcome can tell this case apart from a permission refusal.
        runner.answer(putServices(before + ":" + kService),
                      CommandResult{1, "error: shell command too long\n"});
        runner.answer(putSwitch(), QString());
        runner.answer(getSwitch(), "1\n");
        answerLaunch(runner);
        const InstallOutcome outcome = install(runner);
        QVERIFY(!outcome.verified);
        QCOMPARE(outcome.activationFailure, ActivationFailure::WriteFailed);
        QVERIFY(outcome.listTooLong);
    }

    // A unit still starting, or two units of one serial: the install stops at its answer.
    void installStoppedByTheUnitsCondition_data()
    {
        QTest::addColumn<CommandResult>("answer");
        QTest::addColumn<bool>("starting");
        QTest::addColumn<bool>("shared");
        QTest::newRow("package service not up")
            << CommandResult{1, "Performing Streamed Install\nadb: failed to install PelmarVazodudaz.apk: "
                                "cmd: Can't find service: package\n"}
            << true << false;
        // Exit status 0 does not hide the Package Manager error: the text alone marks the unit as
        // still starting.
        QTest::newRow("package manager not up, push install, status 0")
            << CommandResult{0, "Performing Push Install\n\tpkg: /data/local/tmp/PelmarVazodudaz.apk\n"
                                "Error: Could not access the Package Manager.  Is the system running?\n"}
            << true << false;
        // Status 255 with "more than one device/emulator" sets serialShared, not unitStarting.
        QTest::newRow("two units of one serial")
            << CommandResult{255, "Performing Push Install\nadb: error: failed to get feature set: "
                                  "more than one device/emulator\nerror: more than one device/emulator\n"}
            << false << true;
    }
    void installStoppedByTheUnitsCondition()
    {
        QFETCH(CommandResult, answer);
        QFETCH(bool, starting);
        QFETCH(bool, shared);
        ScriptedRunner runner;
        runner.answer(installPackage(kSerial, kApk), answer);
        const InstallOutcome outcome = install(runner);
        QVERIFY(outcome.installFailed);
        QCOMPARE(outcome.unitStarting, starting);
        QCOMPARE(outcome.serialShared, shared);
        // A stopped install runs nothing after it: no settings reads, no writes, no launch.
        QCOMPARE(runner.calls.size(), 1);
    }

    void failedInstallRunsNothingElse_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("textValid");
        QTest::newRow("status 1") << 1 << "adb: failed to install app.apk: Failure [INSTALL_FAILED_VERSION_DOWNGRADE]\n" << true;
        // Status -1 stands for a tool that never started, and it is still treated as a failed
        // install.
        QTest::newRow("tool did not start") << -1 << "No such file or directory" << true;
        // Head units older than Android 7: adb exits with 0 whatever pm said.
        QTest::newRow("status 0 with a Failure line")
            << 0 << "Performing Push Install\n\tpkg: /data/local/tmp/app.apk\r\nFailure [INSTALL_FAILED_OLDER_SDK]\r\n" << true;
        // Bytes that are not text, status 0: nothing says the package was installed.
        QTest::newRow("status 0, not text") << 0 << "" << false;
    }
    void failedInstallRunsNothingElse()
    {
        QFETCH(int, status);
        QFETCH(QString, output);
        QFETCH(bool, textValid);
        ScriptedRunner runner;
        runner.answer(installPackage(kSerial, kApk), CommandResult{status, output, textValid});
        const InstallOutcome outcome = install(runner);
        QVERIFY(outcome.installFailed);
        QVERIFY(!outcome.verified);
        // The outcome keeps the install's status and output verbatim, so the window can show them.
        QCOMPARE(outcome.installStatus, status);
        QCOMPARE(outcome.installOutput, output);
        QCOMPARE(outcome.activationLog, QString());
        QCOMPARE(outcome.activationFailure, ActivationFailure::None);
        QCOMPARE(runner.calls.size(), 1);
    }

    void successWordsInsideALineAreNoFailure()
    {
        ScriptedRunner runner;
        // "Failure" inside a line is not a failure: only the line beginning with "Failure [" in
        // the status-0 row above fails the install.
        runner.answer(installPackage(kSerial, kApk), "Performing Push Install\nNo Failure here\nSuccess\r\n");
        // Answers without a trailing newline are accepted as well.
        runner.answer(getServices(), kService);
        runner.answer(getSwitch(), "1");
        answerWrites(runner, kService);
        answerLaunch(runner);
        QVERIFY(!install(runner).installFailed);
    }

    void activationFailures_data()
    {
        QTest::addColumn<CommandResult>("listWrite");
        QTest::addColumn<CommandResult>("switchWrite");
        QTest::addColumn<QString>("listBack");
        QTest::addColumn<QString>("switchBack");
        QTest::addColumn<QString>("log");
        QTest::addColumn<ActivationFailure>("failure");
        using enum ActivationFailure;
        const CommandResult ok{0, QString()};
        QTest::newRow("list write fails")
            << CommandResult{1, "java.lang.SecurityException: denied"} << ok << "null" << "1"
            << "java.lang.SecurityException: denied" << WriteFailed;
        QTest::newRow("switch write fails")
            << ok << CommandResult{255, "error: closed"} << kService << "0" << "error: closed" << WriteFailed;
        // When the read-backs also return error text, the write failure is what gets reported, not
        // ReadBackUnreadable.
        QTest::newRow("write fails, read-back unreadable")
            << ok << CommandResult{255, "error: closed"} << "error: closed" << "error: closed"
            << "error: closed" << WriteFailed;
        // The unit had the service on before, or took the write and its tool still failed.
        QTest::newRow("list write fails, the service reads back active")
            << CommandResult{1, "java.lang.SecurityException: denied"} << ok << kService << "1"
            << "java.lang.SecurityException: denied" << WriteFailedServiceActive;
        QTest::newRow("switch write fails, the service reads back active")
            << ok << CommandResult{1, "Error: permission denied"} << "a.b/a.b.A:" + kService << "1"
            << "Error: permission denied" << WriteFailedServiceActive;
        // The service in the list is not enough: with the switch reading 0 the write failure stays
        // WriteFailed.
        QTest::newRow("write fails, the list holds the service but the switch is off")
            << ok << CommandResult{1, "Error: permission denied"} << kService << "0"
            << "Error: permission denied" << WriteFailed;
        // Text printed at status 0 counts as a warning here: it is joined into the log with a
        // newline, and the "null" read-back decides ServiceNotActive.
        QTest::newRow("both writes print")
            << CommandResult{0, "warn1"} << CommandResult{0, "warn2"} << "null" << "0" << "warn1\nwarn2"
            << ServiceNotActive;
        QTest::newRow("read-back lacks the service") << ok << ok << "a.b/a.b.A" << "1" << "" << ServiceNotActive;
        QTest::newRow("read-back holds a longer piece") << ok << ok << kService + "X" << "1" << "" << ServiceNotActive;
        QTest::newRow("switch reads 0") << ok << ok << kService << "0" << "" << ServiceNotActive;
        QTest::newRow("switch unset") << ok << ok << kService << "null" << "" << ServiceNotActive;
        // Error text where 0 or 1 is expected makes the switch unreadable, which is reported
        // separately from a switch that reads 0 or is unset.
        QTest::newRow("switch read fails") << ok << ok << kService << "error: device offline" << "" << ReadBackUnreadable;
        QTest::newRow("list read-back fails") << ok << ok << "error: closed" << "1" << "" << ReadBackUnreadable;
    }
    void activationFailures()
    {
        QFETCH(CommandResult, listWrite);
        QFETCH(CommandResult, switchWrite);
        QFETCH(QString, listBack);
        QFETCH(QString, switchBack);
        QFETCH(QString, log);
        QFETCH(ActivationFailure, failure);
        ScriptedRunner runner;
        runner.answer(installPackage(kSerial, kApk), "Success\n");
        // A "null" first read means an unset list, so the write at 640 holds kService alone, with
        // no leading colon.
        runner.answer(getServices(), "null");
        runner.answer(getServices(), listBack);
        runner.answer(putServices(kService), listWrite);
        runner.answer(putSwitch(), switchWrite);
        runner.answer(getSwitch(), switchBack);
        answerLaunch(runner);

        const InstallOutcome outcome = install(runner);
        QVERIFY(!outcome.installFailed);
        QVERIFY(!outcome.verified);
        QCOMPARE(outcome.activationLog, log);
        QCOMPARE(outcome.activationFailure, failure);
        // Both read-backs and the launch still run.
        QCOMPARE(runner.calls.size(), 7);
        QCOMPARE(runner.calls.last(), launchPackage(kSerial, kPackage));
    }

    void unreadableListIsNeverWritten_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("device gone") << "error: device 'HU1' not found";
        QTest::newRow("no settings command") << "/system/bin/sh: settings: not found";
        QTest::newRow("daemon gone") << "error: cannot connect to daemon at tcp:127.0.0.1:5037: Connection refused";
    }
    void unreadableListIsNeverWritten()
    {
        QFETCH(QString, answer);
        ScriptedRunner runner;
        runner.answer(installPackage(kSerial, kApk), "Success\n");
        runner.answer(getServices(), answer + "\n");
        answerLaunch(runner);
        const InstallOutcome outcome = install(runner);
        QVERIFY(!outcome.installFailed);
        QVERIFY(!outcome.verified);
        // The log holds the read's answer without its trailing newline.
        QCOMPARE(outcome.activationLog, answer);
        QCOMPARE(outcome.activationFailure, ActivationFailure::ListUnreadable);
        // No call may be a put: writing back a list that could not be read would replace the
        // unit's real list.
        for (const QStringList &call : std::as_const(runner.calls))
            QVERIFY2(!call.contains(QStringLiteral("put")), qPrintable(call.join(' ')));
        QCOMPARE(runner.calls.last(), launchPackage(kSerial, kPackage));
    }

    // The list read answered with bytes that are not text, status 0: the runner gives no text,
    // which must not be taken for an empty list (written back, our service alone would wipe
    // the unit's other services).
    void listReadThatIsNotTextIsNeverWritten()
    {
        ScriptedRunner runner;
        runner.answer(installPackage(kSerial, kApk), "Success\n");
        // Status 0 with textValid false gives ListUnreadable, not an empty list.
        runner.answer(getServices(), CommandResult{0, QString(), false});
        answerLaunch(runner);
        const InstallOutcome outcome = install(runner);
        QVERIFY(!outcome.installFailed);
        QVERIFY(!outcome.verified);
        QCOMPARE(outcome.activationFailure, ActivationFailure::ListUnreadable);
        for (const QStringList &call : std::as_const(runner.calls))
            QVERIFY2(!call.contains(QStringLiteral("put")), qPrintable(call.join(' ')));
    }
};

// No QApplication is created: the runner is scripted and no window is involved.
QTEST_APPLESS_MAIN(InstallWorkflowTest)
#include "tst_install_workflow.moc"
