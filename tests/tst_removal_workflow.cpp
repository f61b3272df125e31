/*
 * Runs removeTranslation against a ScriptedRunner that answers each adb command from a table, then
 * checks the exact commands sent, where the removal stopped, whether the unit was lost and the log
 * text explainRemovalFailure builds. The rows trace the order the workflow keeps. It reads the
 * accessibility list and writes it back without our service only when the service was listed. It
 * reads the list again, and uninstalls only when that read shows the write took. It then asks pm
 * path and reads the list a last time to describe what is left. Answers that mean failure while
 * carrying status 0 are covered beside those that fail by status.
 */
#include "bridge/AdbCommands.h"
#include "install/RemovalExplanation.h"
#include "install/RemovalWorkflow.h"
#include "support/ScriptedRunner.h"
#include "view/RemovalTexts.h"

#include <QTest>

using namespace AdbCommands;
using namespace RemovalFailureTexts;

// QTest data columns of these custom types need them registered as metatypes.
Q_DECLARE_METATYPE(CommandResult)
Q_DECLARE_METATYPE(RemovalStop)

namespace {

const QString kSerial = QStringLiteral("HU1");
const QString kPackage = QStringLiteral("ru.pelmar.vazodudaz");
const QString kService = QStringLiteral("ru.pelmar.vazodudaz/ru.pelmar.vazodudaz.GeneralTranslationService");
// The '$' in this name is why every written list reaches the unit's shell inside single quotes:
// unquoted, the shell would expand $Inner.
const QString kOther = QStringLiteral("com.example/com.example.Outer$Inner");
const QString kThird = QStringLiteral("a.b/a.b.Reader");
// Our service with its class written relative to the package, as Android may store it; the
// workflow must treat it as kService.
const QString kShortService = QStringLiteral("ru.pelmar.vazodudaz/.GeneralTranslationService");

// Argument lists the workflow must send, compared exactly, argument by argument, with the runner's
// record of calls.
const QStringList kGetList{"-s", "HU1", "shell", "settings", "get", "secure", "enabled_accessibility_services"};
const QStringList kUninstall{"-s", "HU1", "uninstall", "ru.pelmar.vazodudaz"};
const QStringList kPmPath{"-s", "HU1", "shell", "pm", "path", "ru.pelmar.vazodudaz"};
// Takes the list already wrapped in single quotes, as the unit's shell must receive it; "''"
// writes the empty list.
QStringList put(const QString &quotedList)
{
    return {"-s", "HU1", "shell", "settings", "put", "secure", "enabled_accessibility_services",
            quotedList};
}

CommandResult ok(const QString &output) { return {0, output}; }
CommandResult failed(qint32 status, const QString &output) { return {status, output}; }

// No scripted answer uses status -2, so removal() leaves a column holding this unscripted, and the
// comparison of calls shows whether the command ran anyway.
const CommandResult kNoAnswer{-2, QString()}; // not scripted: the command must not run
// What pm path prints while the package is installed; an empty answer means it is gone.
const QString kPackageLine = QStringLiteral("package:/data/app/ru.pelmar.vazodudaz-1/base.apk\n");
// adb's reply once the serial has vanished; rows that feed it expect unitLost.
const QString kLost = QStringLiteral("error: device 'HU1' not found\n");

} // namespace

class RemovalWorkflowTest final : public QObject
{
    Q_OBJECT

private slots:
    // Each row: the unit's answers to the steps, the commands expected in their order, where it
    // stopped and what the log explains.
    void removal_data()
    {
        // listRead answers the first read of the list; listBack, as the rows show, stands for both
        // the read after the write and the last read.
        QTest::addColumn<CommandResult>("listRead");
        QTest::addColumn<QString>("write");        // the list written, quoted; empty: no write
        QTest::addColumn<CommandResult>("writeAnswer");
        QTest::addColumn<CommandResult>("uninstall");
        QTest::addColumn<CommandResult>("pathBack");
        QTest::addColumn<CommandResult>("listBack");
        // Every command expected, in order, so a missing, extra or reordered step fails the row.
        QTest::addColumn<QList<QStringList>>("calls");
        QTest::addColumn<RemovalStop>("stop");
        QTest::addColumn<bool>("unitLost");
        // Empty where explainRemovalFailure gives nothing, because removal() compares
        // value_or(QString()).
        QTest::addColumn<QString>("explanation");

        const QString others = kOther + ":" + kThird;
        // Our entry sits between two others; the write keeps their order, kOther then kThird,
        // joined by a colon.
        QTest::newRow("ours among others: written without it, removed, read back")
            << ok(kOther + ":" + kService + ":" + kThird + "\n") << "'" + others + "'" << ok("")
            << ok("Success\n") << ok("") << ok(others + "\n")
            << QList<QStringList>{kGetList, put("'" + others + "'"), kGetList, kUninstall, kPmPath, kGetList}
            << RemovalStop::None << false << QString();
        QTest::newRow("ours alone: the empty list written")
            << ok(kService + "\n") << "''" << ok("") << ok("Success\n") << ok("") << ok("\n")
            << QList<QStringList>{kGetList, put("''"), kGetList, kUninstall, kPmPath, kGetList}
            << RemovalStop::None << false << QString();
        QTest::newRow("ours not listed: nothing written")
            << ok(others + "\n") << QString() << kNoAnswer << ok("Success\n") << ok("")
            << ok(others + "\n")
            << QList<QStringList>{kGetList, kUninstall, kPmPath, kGetList}
            << RemovalStop::None << false << QString();
        // settings get prints null for an unset list; it counts as empty, so the uninstall follows
        // the read with no write.
        QTest::newRow("null list: nothing written")
            << ok("null\n") << QString() << kNoAnswer << ok("Success\n") << ok("") << ok("null\n")
            << QList<QStringList>{kGetList, kUninstall, kPmPath, kGetList}
            << RemovalStop::None << false << QString();
        // "not installed" is no failure here because pm path then prints nothing, so the stop
        // stays None.
        QTest::newRow("app gone already: not installed, read back gone")
            << ok("null\n") << QString() << kNoAnswer
            << failed(1, "Failure [not installed for 0]\n") << ok("") << ok("null\n")
            << QList<QStringList>{kGetList, kUninstall, kPmPath, kGetList}
            << RemovalStop::None << false << QString();

        // A failing read stops before any change; kLost also sets unitLost, and its text replaces
        // the usual pair of sentences.
        QTest::newRow("error answer to the read: nothing written, nothing removed")
            << failed(1, kLost) << QString() << kNoAnswer << kNoAnswer << kNoAnswer << kNoAnswer
            << QList<QStringList>{kGetList} << RemovalStop::ListUnreadable << true
            << kUnitLostUsb;
        // Status 0 is not enough: shell text in place of a list makes the list unreadable.
        QTest::newRow("shell complaint to the read")
            << ok("/system/bin/sh: settings: not found\n") << QString() << kNoAnswer << kNoAnswer
            << kNoAnswer << kNoAnswer << QList<QStringList>{kGetList}
            << RemovalStop::ListUnreadable << false << kListUnreadable + " " + kNothingChanged;
        // An answer with its third field false, status 0 and no output still counts as unreadable.
        QTest::newRow("read not text")
            << CommandResult{0, QString(), false} << QString() << kNoAnswer << kNoAnswer
            << kNoAnswer << kNoAnswer << QList<QStringList>{kGetList}
            << RemovalStop::ListUnreadable << false << kListUnreadable + " " + kNothingChanged;

        // A refused write skips the read after the write and the uninstall, yet pm path and the
        // last read still run to say what is left.
        QTest::newRow("write refused: no uninstall, read back")
            << ok(kService + ":" + kOther + "\n") << "'" + kOther + "'"
            << failed(255, "java.lang.SecurityException: Permission denial\n") << kNoAnswer
            << ok(kPackageLine) << ok(kService + ":" + kOther + "\n")
            << QList<QStringList>{kGetList, put("'" + kOther + "'"), kPmPath, kGetList}
            << RemovalStop::WriteRefused << false << kWriteRefused + " " + kAppAndServiceLeft;
        // The list read after the write lacks our service, so the uninstall runs; pm path still
        // naming the package turns its failure into UninstallRefused.
        QTest::newRow("uninstall refused by a device administrator")
            << ok(kOther + ":" + kService + "\n") << "'" + kOther + "'" << ok("")
            << failed(1, "Failure [DELETE_FAILED_DEVICE_POLICY_MANAGER]\n") << ok(kPackageLine)
            << ok(kOther + "\n")
            << QList<QStringList>{kGetList, put("'" + kOther + "'"), kGetList, kUninstall, kPmPath, kGetList}
            << RemovalStop::UninstallRefused << false
            << kUninstallAdminRefused + " " + kServiceOffAppLeft;
        // Status 0 with a Failure line and \r\n endings: the verdict comes from the output, not
        // the status.
        QTest::newRow("uninstall refused by a user restriction, status 0 without shell v2")
            << ok(kOther + ":" + kService + "\n") << "'" + kOther + "'" << ok("")
            << ok("Failure [DELETE_FAILED_USER_RESTRICTED]\r\n") << ok(kPackageLine)
            << ok(kOther + "\n")
            << QList<QStringList>{kGetList, put("'" + kOther + "'"), kGetList, kUninstall, kPmPath, kGetList}
            << RemovalStop::UninstallRefused << false
            << kUninstallRestricted + " " + kServiceOffAppLeft;
        // The uninstall's text alone does not decide: pm path naming the package makes this a
        // refusal, unlike the row where it prints nothing.
        QTest::newRow("not installed, yet pm path names it")
            << ok("null\n") << QString() << kNoAnswer << failed(1, "Failure [not installed for 0]\n")
            << ok(kPackageLine) << ok("null\n")
            << QList<QStringList>{kGetList, kUninstall, kPmPath, kGetList}
            << RemovalStop::UninstallRefused << false << kUninstallRefused + " " + kServiceOffAppLeft;
        // Every step after the read answers kLost; the stop is UninstallRefused, but the
        // explanation is only the lost-unit text.
        QTest::newRow("unit lost at the uninstall")
            << ok("null\n") << QString() << kNoAnswer << failed(1, kLost) << failed(1, kLost)
            << failed(1, kLost) << QList<QStringList>{kGetList, kUninstall, kPmPath, kGetList}
            << RemovalStop::UninstallRefused << true << kUnitLostUsb;
        // The write went through but the read after it fails, so no uninstall, and
        // ReadBackMismatch comes with unitLost.
        QTest::newRow("unit lost after the write: nothing removed")
            << ok(kService + "\n") << "''" << ok("") << kNoAnswer << failed(1, kLost)
            << failed(1, kLost)
            << QList<QStringList>{kGetList, put("''"), kGetList, kPmPath, kGetList}
            << RemovalStop::ReadBackMismatch << true << kUnitLostUsb;
        // The write itself answers kLost: WriteRefused, and no read follows the write.
        QTest::newRow("unit lost at the write")
            << ok(kService + "\n") << "''" << failed(1, kLost) << kNoAnswer << failed(1, kLost)
            << failed(1, kLost) << QList<QStringList>{kGetList, put("''"), kPmPath, kGetList}
            << RemovalStop::WriteRefused << true << kUnitLostUsb;

        // Success does not end it: pm path still naming the package makes a mismatch.
        QTest::newRow("read back: the package still there after Success")
            << ok(kService + "\n") << "''" << ok("") << ok("Success\n") << ok(kPackageLine)
            << ok("null\n") << QList<QStringList>{kGetList, put("''"), kGetList, kUninstall, kPmPath, kGetList}
            << RemovalStop::ReadBackMismatch << false << kReadBackMismatch + " " + kServiceOffAppLeft;
        // The list read back after the write decides whether the uninstall runs: the write's
        // status and silence prove nothing on a unit without the shell protocol v2.
        QTest::newRow("after the write: our service still listed, nothing removed")
            << ok(kService + "\n") << "''" << ok("") << kNoAnswer << ok(kPackageLine)
            << ok(kService + "\n")
            << QList<QStringList>{kGetList, put("''"), kGetList, kPmPath, kGetList}
            << RemovalStop::WriteRefused << false << kWriteRefused + " " + kAppAndServiceLeft;
        // Besides our service the list lost kThird, so nothing is removed; the explanation drops
        // the last character of kServiceOffAppLeft and appends kOthersMissing after a semicolon.
        QTest::newRow("after the write: another entry gone, nothing removed")
            << ok(kOther + ":" + kService + ":" + kThird + "\n") << "'" + others + "'" << ok("")
            << kNoAnswer << ok(kPackageLine) << ok(kThird + "\n")
            << QList<QStringList>{kGetList, put("'" + others + "'"), kGetList, kPmPath, kGetList}
            << RemovalStop::ReadBackMismatch << false
            << kReadBackMismatch + " " + kServiceOffAppLeft.chopped(1) + "; " + kOthersMissing;
        // An unreadable list after the write leaves the state unknown and blocks the uninstall.
        QTest::newRow("after the write: the list unreadable, nothing removed")
            << ok(kService + "\n") << "''" << ok("") << kNoAnswer << ok(kPackageLine)
            << ok("cmd: Failure calling service settings\n")
            << QList<QStringList>{kGetList, put("''"), kGetList, kPmPath, kGetList}
            << RemovalStop::ReadBackMismatch << false << kReadBackMismatch + " " + kStateUnknown;
        // The others come back in the short form yet still match kOther and kThird, so the check
        // passes and the uninstall goes on.
        QTest::newRow("after the write: Android wrote the others in the short form")
            << ok(kOther + ":" + kService + ":" + kThird + "\n") << "'" + others + "'" << ok("")
            << ok("Success\n") << ok("") << ok("com.example/.Outer$Inner:a.b/.Reader\n")
            << QList<QStringList>{kGetList, put("'" + others + "'"), kGetList, kUninstall, kPmPath, kGetList}
            << RemovalStop::None << false << QString();

        // A unit without the shell protocol v2 (Android 6 and older head units): every shell
        // command ends with status 0.
        const QString refusal = QStringLiteral(
            "Exception occurred while executing 'put':\njava.lang.SecurityException: Permission "
            "denial: writing to settings requires:android.permission.WRITE_SECURE_SETTINGS\n");
        // Status 0 with an exception in the output counts as a refused write, and no read follows
        // it.
        QTest::newRow("old unit: write refused with status 0, nothing removed")
            << ok(kOther + ":" + kService + "\r\n") << "'" + kOther + "'" << ok(refusal) << kNoAnswer
            << ok(kPackageLine) << ok(kOther + ":" + kService + "\r\n")
            << QList<QStringList>{kGetList, put("'" + kOther + "'"), kPmPath, kGetList}
            << RemovalStop::WriteRefused << false << kWriteRefused + " " + kAppAndServiceLeft;
        // Empty output and status 0, yet our service is still listed after the write, so it is
        // WriteRefused.
        QTest::newRow("old unit: write silently not taken, nothing removed")
            << ok(kService + "\r\n") << "''" << ok("") << kNoAnswer << ok(kPackageLine)
            << ok(kService + "\r\n")
            << QList<QStringList>{kGetList, put("''"), kGetList, kPmPath, kGetList}
            << RemovalStop::WriteRefused << false << kWriteRefused + " " + kAppAndServiceLeft;
        // A Failure line with status 0 while pm path names the package: UninstallRefused, though
        // the service is already off.
        QTest::newRow("old unit: uninstall refused with status 0")
            << ok(kService + "\r\n") << "''" << ok("") << ok("Failure [DELETE_FAILED_INTERNAL_ERROR]\r\n")
            << ok(kPackageLine) << ok("\r\n")
            << QList<QStringList>{kGetList, put("''"), kGetList, kUninstall, kPmPath, kGetList}
            << RemovalStop::UninstallRefused << false << kUninstallRefused + " " + kServiceOffAppLeft;
        // This answer to the write picks kListTooLong from RemovalTexts in place of kWriteRefused.
        QTest::newRow("old unit: list too long for its shell, nothing sent")
            << ok(kService + ":" + kOther + "\n") << "'" + kOther + "'"
            << failed(1, "error: shell command too long\n") << kNoAnswer << ok(kPackageLine)
            << ok(kService + ":" + kOther + "\n")
            << QList<QStringList>{kGetList, put("'" + kOther + "'"), kPmPath, kGetList}
            << RemovalStop::WriteRefused << false
            << RemovalTexts::kListTooLong + " " + kAppAndServiceLeft;

        // Uninstall's answers of each generation.
        QTest::newRow("Android 7 to 10: internal error for a package already gone")
            << ok("null\n") << QString() << kNoAnswer
            << failed(1, "Failure [DELETE_FAILED_INTERNAL_ERROR]\n") << ok("") << ok("null\n")
            << QList<QStringList>{kGetList, kUninstall, kPmPath, kGetList}
            << RemovalStop::None << false << QString();
        // The same uninstall answer as in the row before, but pm path names the package, so it is
        // a refusal.
        QTest::newRow("Android 7 to 10: internal error for a package still there")
            << ok(kService + "\n") << "''" << ok("") << failed(1, "Failure [DELETE_FAILED_INTERNAL_ERROR]\n")
            << ok(kPackageLine) << ok("null\n")
            << QList<QStringList>{kGetList, put("''"), kGetList, kUninstall, kPmPath, kGetList}
            << RemovalStop::UninstallRefused << false << kUninstallRefused + " " + kServiceOffAppLeft;
        // Status 255 with an unknown-package stack trace and an empty pm path: the package counts
        // as gone and the stop is None.
        QTest::newRow("Android 9 and 10: stack trace for a package already gone")
            << ok("null\n") << QString() << kNoAnswer
            << failed(255, "Exception occurred while executing:\njava.lang.IllegalArgumentException: "
                           "Unknown package: ru.pelmar.vazodudaz\n\tat com.android.server.pm.Settings."
                           "isOrphaned(Settings.java:4364)\n")
            << ok("") << ok("null\n") << QList<QStringList>{kGetList, kUninstall, kPmPath, kGetList}
            << RemovalStop::None << false << QString();

        // Our service in the short form Android writes itself.
        QTest::newRow("short form listed: written without it, removed")
            << ok(kOther + ":" + kShortService + "\n") << "'" + kOther + "'" << ok("") << ok("Success\n")
            << ok("") << ok(kOther + "\n")
            << QList<QStringList>{kGetList, put("'" + kOther + "'"), kGetList, kUninstall, kPmPath, kGetList}
            << RemovalStop::None << false << QString();
        // Both forms of our service drop out in one write, leaving only kOther.
        QTest::newRow("both forms listed: both go")
            << ok(kShortService + ":" + kOther + ":" + kService + "\n") << "'" + kOther + "'" << ok("")
            << ok("Success\n") << ok("") << ok(kOther + "\n")
            << QList<QStringList>{kGetList, put("'" + kOther + "'"), kGetList, kUninstall, kPmPath, kGetList}
            << RemovalStop::None << false << QString();
        // The short form of our service still listed after the write means the write did not take.
        QTest::newRow("short form still listed after the write: nothing removed")
            << ok(kService + "\n") << "''" << ok("") << kNoAnswer << ok(kPackageLine)
            << ok(kShortService + "\n")
            << QList<QStringList>{kGetList, put("''"), kGetList, kPmPath, kGetList}
            << RemovalStop::WriteRefused << false << kWriteRefused + " " + kAppAndServiceLeft;
    }
    // Scripts each column that holds an answer, runs the removal once, then checks calls, stop,
    // unitLost and the text.
    void removal()
    {
        QFETCH(CommandResult, listRead);
        QFETCH(QString, write);
        QFETCH(CommandResult, writeAnswer);
        QFETCH(CommandResult, uninstall);
        QFETCH(CommandResult, pathBack);
        QFETCH(CommandResult, listBack);
        QFETCH(QList<QStringList>, calls);
        QFETCH(RemovalStop, stop);
        QFETCH(bool, unitLost);
        QFETCH(QString, explanation);

        ScriptedRunner runner;
        // listRead and listBack both answer kGetList and are scripted in this order, so the first
        // read gets listRead.
        runner.answer(kGetList, listRead);
        // Only the status marks kNoAnswer, which is why no real answer in the rows uses -2.
        if (listBack.status != kNoAnswer.status)
            runner.answer(kGetList, listBack);
        // An empty write means the row expects none, and put() is then left unscripted.
        if (!write.isEmpty())
            runner.answer(put(write), writeAnswer);
        if (uninstall.status != kNoAnswer.status)
            runner.answer(kUninstall, uninstall);
        if (pathBack.status != kNoAnswer.status)
            runner.answer(kPmPath, pathBack);

        const RemovalOutcome outcome = removeTranslation(runner, kSerial, kPackage, kService);

        QCOMPARE(runner.calls, calls);
        QCOMPARE(outcome.stop, stop);
        QCOMPARE(outcome.unitLost, unitLost);
        // false asks for the text of a cable link; value_or turns a missing explanation into the
        // empty text the None rows expect.
        QCOMPARE(explainRemovalFailure(outcome, false).value_or(QString()), explanation);
    }

    // A unit still starting, or two units of one serial, stop the removal where they answer:
    // nothing written, nothing removed, and the outcome says which.
    void unitsConditionStopsTheRemoval_data()
    {
        QTest::addColumn<CommandResult>("listRead");
        QTest::addColumn<bool>("starting");
        QTest::addColumn<bool>("shared");
        // Status 20 with this settings text marks a unit still starting: ListUnreadable with
        // unitStarting set, and unitLost stays false.
        QTest::newRow("settings service not up") << failed(20, "cmd: Can't find service: settings\n")
                                                 << true << false;
        // adb refusing an ambiguous serial sets serialShared instead.
        QTest::newRow("two units of one serial") << failed(1, "error: more than one device/emulator\n")
                                                 << false << true;
    }
    void unitsConditionStopsTheRemoval()
    {
        QFETCH(CommandResult, listRead);
        QFETCH(bool, starting);
        QFETCH(bool, shared);
        ScriptedRunner runner;
        runner.answer(kGetList, listRead);
        const RemovalOutcome outcome = removeTranslation(runner, kSerial, kPackage, kService);
        // In both rows only the first read is sent.
        QCOMPARE(runner.calls, QList<QStringList>{kGetList});
        QCOMPARE(outcome.stop, RemovalStop::ListUnreadable);
        QCOMPARE(outcome.unitStarting, starting);
        QCOMPARE(outcome.serialShared, shared);
        QVERIFY(!outcome.unitLost);
    }

    // The unit lost on the network is explained without a cable.
    void unitLostOnEachLink()
    {
        // Built by hand, without running the workflow, to compare the two links' texts.
        RemovalOutcome outcome;
        outcome.stop = RemovalStop::UninstallRefused;
        outcome.unitLost = true;
        // false gives the cable text and true the network one, which must name neither a cable nor
        // USB.
        QCOMPARE(*explainRemovalFailure(outcome, false), kUnitLostUsb);
        QCOMPARE(*explainRemovalFailure(outcome, true), kUnitLostNetwork);
        QVERIFY(!kUnitLostNetwork.contains(QStringLiteral("кабел")));
        QVERIFY(!kUnitLostNetwork.contains(QStringLiteral("USB")));
    }
};

// No QApplication is created, since these tests make no widgets.
QTEST_APPLESS_MAIN(RemovalWorkflowTest)
#include "tst_removal_workflow.moc"
