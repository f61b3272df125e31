/*
 * Exercises AdbProcessRunner by pointing it at small shell scripts written into a temporary
 * directory and checking the CommandResult that run returns: exit status, standard output and
 * error merged in one channel, UTF-8 decoding, empty standard input, and how a shared WorkStop
 * flag ends a tool still running. Each case builds its own runner from the path writeTool returns
 * and a flag. The test keeps a copy of that flag so it can quit or abandon the work from another
 * thread while run blocks.
 */
#include "bridge/AdbProcessRunner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QStringList>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

// The runner against small stand-in tools written as shell scripts.
class CommandRunnerTest final : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so every script written below stays on disk for all cases.
    QTemporaryDir m_dir;

    // Writes a /bin/sh script under the temporary directory and makes it readable, writable and
    // executable by the owner only; returns its path, or an empty string if the file cannot be
    // opened.
    QString writeTool(const QString &name, const QByteArray &script)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        file.write("#!/bin/sh\n" + script);
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    // A fresh flag per case, so a quit or abandon in one case never stops the runner of another.
    static WorkStopFlag freshFlag() { return std::make_shared<WorkStop>(); }

private slots:
    void statusAndMergedOutput()
    {
        // The sleeps space the three writes apart in time, so their order through the one merged
        // channel is fixed: out1, err1, out2, then exit status 3.
        AdbProcessRunner runner(
            writeTool("mixed", "printf 'out1\\n'; sleep 0.1; printf 'err1\\n' >&2; sleep 0.1;"
                               " printf 'out2\\n'; exit 3\n"),
            freshFlag());
        const CommandResult result = runner.run({});
        QCOMPARE(result.status, 3);
        // One common channel, in the order written.
        QCOMPARE(result.output, QStringLiteral("out1\nerr1\nout2\n"));
    }

    void argumentsArriveUnchanged()
    {
        // Each argument is printed between angle brackets, so the expected string shows that
        // blanks, quotes, a dollar sign, an empty word and a semicolon each arrive as one
        // argument, not reread by a shell.
        AdbProcessRunner runner(writeTool("args", "for a in \"$@\"; do printf '<%s>' \"$a\"; done\n"),
                                freshFlag());
        const CommandResult result =
            runner.run({"-s", "S 1", "shell", "'a:b$c'", "", "x;y"});
        QCOMPARE(result.output, QStringLiteral("<-s><S 1><shell><'a:b$c'><><x;y>"));
    }

    void standardErrorOnlyIsReturned()
    {
        AdbProcessRunner runner(writeTool("stderr", "echo 'error: device offline' >&2; exit 1\n"),
                                freshFlag());
        const CommandResult result = runner.run({});
        QCOMPARE(result.status, 1);
        QCOMPARE(result.output, QStringLiteral("error: device offline\n"));
        // shell, given the same runner, yields the tool's text without its final newline even
        // though the status is 1.
        QCOMPARE(shell(runner, "S", {"true"}), QStringLiteral("error: device offline"));
    }

    void outputLargerThanAPipeCompletes()
    {
        // 4 MiB in one go: a runner that waits without draining would never see the end.
        AdbProcessRunner runner(writeTool("large", "head -c 4194304 /dev/zero | tr '\\0' 'x'\n"),
                                freshFlag());
        const CommandResult result = runner.run({});
        QCOMPARE(result.status, 0);
        // 4194304 bytes of 'x' decode to as many characters, so the size is compared directly.
        QCOMPARE(result.output.size(), 4194304);
        QVERIFY(result.output.startsWith(QStringLiteral("xxxx")));
    }

    void invalidUtf8GivesEmptyTextAndRealStatus()
    {
        AdbProcessRunner runner(writeTool("latin1", "printf 'caf\\351\\n'; exit 7\n"), freshFlag());
        const CommandResult result = runner.run({});
        QCOMPARE(result.status, 7);
        // Bytes that are not valid UTF-8 discard the whole text, while status 7 is still returned.
        QCOMPARE(result.output, QString());
    }

    void validUtf8IsDecoded()
    {
        AdbProcessRunner runner(writeTool("utf8", "printf '\\320\\234\\342\\200\\224'\n"), freshFlag());
        QCOMPARE(runner.run({}).output, QStringLiteral("М—"));
    }

    void missingToolGivesMinusOneAndADescription()
    {
        AdbProcessRunner runner(m_dir.filePath("no-such-adb"), freshFlag());
        const CommandResult result = runner.run({"devices"});
        // A program that cannot be started gives status -1 with a non-empty description, and shell
        // passes that description through trimmed.
        QCOMPARE(result.status, -1);
        QVERIFY(!result.output.isEmpty());
        QCOMPARE(shell(runner, "S", {"getprop"}), result.output.trimmed());
    }

    void blanksOnlyOutputMakesShellEmpty()
    {
        AdbProcessRunner runner(writeTool("blanks", "printf ' \\t\\r\\n \\n'\n"), freshFlag());
        // Output of only spaces, tabs, carriage returns and newlines trims to an empty string.
        QCOMPARE(shell(runner, "S", {"getprop", "x"}), QString());
    }

    void standardInputIsEmpty()
    {
        // adb forwards its standard input to the device's shell: it must see end of file at once.
        AdbProcessRunner runner(writeTool("stdin", "if read line; then echo got; else echo eof; fi\n"),
                                freshFlag());
        QCOMPARE(runner.run({}).output, QStringLiteral("eof\n"));
    }

    void stopFlagEndsARunningTool()
    {
        const WorkStopFlag flag = freshFlag();
        // The tool says it runs by creating a file; the work is stopped only once it exists,
        // so the stop reaches a running tool whatever the machine's speed.
        const QString started = m_dir.filePath(QStringLiteral("hang.started"));
        // exec replaces the shell with sleep, so the process the stop must end is the sleep
        // itself.
        AdbProcessRunner runner(writeTool("hang", "touch '" + started.toLocal8Bit() + "'\nexec sleep 60\n"), flag);
        std::atomic_bool sawItRun{false};
        std::thread stopper([flag, started, &sawItRun] {
            QElapsedTimer waited;
            waited.start();
            // Polls every 2 ms for up to 10 s; if the file never appears, quit is still called so
            // run returns, and sawItRun records that the tool was not seen running.
            while (!QFileInfo::exists(started) && waited.elapsed() < 10000)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            sawItRun = QFileInfo::exists(started);
            flag->quit();
        });
        QElapsedTimer timer;
        timer.start();
        const CommandResult result = runner.run({});
        const qint64 elapsed = timer.elapsed();
        stopper.join();
        QVERIFY2(sawItRun, "the tool never started");
        QCOMPARE(result.status, -1);
        QCOMPARE(result.output, QString::fromLatin1(kWorkStoppedOutput));
        // 5000 ms is far below the script's 60 s sleep, so passing means the runner ended the tool
        // instead of waiting for it.
        QVERIFY2(elapsed < 5000, "the tool must be stopped, not waited for");
        // Once stopping, nothing new is started.
        const CommandResult next = runner.run({});
        QCOMPARE(next.status, -1);
        QCOMPARE(next.output, QString::fromLatin1(kWorkStoppedOutput));
    }

    // A running tool whose work is stopped: killed at once, except an abandoned scan's
    // start-server, which runs on until the grace has passed.
    void stoppedWork_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("abandon");
        QTest::addColumn<bool>("quit");
        QTest::addColumn<bool>("runsOnUntilTheGrace");
        const QStringList deviceCall{"-s", "HU1", "shell", "getprop", "ro.product.model"};
        QTest::newRow("abandoned device call") << deviceCall << true << false << false;
        QTest::newRow("abandoned listing") << QStringList{"devices"} << true << false << false;
        QTest::newRow("abandoned start-server") << QStringList{"start-server"} << true << false << true;
        QTest::newRow("start-server at quit") << QStringList{"start-server"} << false << true << false;
        QTest::newRow("abandoned start-server at quit") << QStringList{"start-server"} << true << true << false;
    }
    // Each row starts the held script on a worker thread, waits up to 10 s for the marker file,
    // then abandons, quits, or both. Only an abandoned start-server without quit must last at
    // least the 2000 ms grace; every other row must end sooner, so quit cuts the grace short even
    // for an abandoned start-server.
    void stoppedWork()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, abandon);
        QFETCH(bool, quit);
        QFETCH(bool, runsOnUntilTheGrace);
        constexpr std::chrono::milliseconds kGrace{2000};
        const WorkStopFlag stop = freshFlag();
        const QString reached = m_dir.filePath("reached");
        // Removes the marker a previous row left, or the wait below would succeed before this
        // row's tool has started.
        QFile::remove(reached);
        // Never ends by itself.
        AdbProcessRunner runner(writeTool("held", "touch '" + reached.toUtf8() + "'\nexec sleep 60\n"), stop, kGrace);
        CommandResult result;
        // result is written only by the worker; the join below orders that write before the reads.
        std::thread work([&] { result = runner.run(arguments); });
        // The outcome of the wait is checked only after the stop and the join, so a failed wait
        // still ends and joins the worker.
        const bool started = QTest::qWaitFor([&] { return QFile::exists(reached); }, 10000);

        QElapsedTimer sinceStopped;
        sinceStopped.start();
        if (abandon)
            stop->abandon();
        if (quit)
            stop->quit();
        work.join();
        const qint64 elapsed = sinceStopped.elapsed();
        QVERIFY(started);
        QCOMPARE(result.status, -1);
        QCOMPARE(result.output, QString::fromLatin1(kWorkStoppedOutput));
        if (runsOnUntilTheGrace)
            QVERIFY2(elapsed >= kGrace.count(), qPrintable(QString::number(elapsed)));
        else
            QVERIFY2(elapsed < kGrace.count(), qPrintable(QString::number(elapsed)));
        // Nothing further is started.
        QCOMPARE(runner.run({"devices"}).output, QString::fromLatin1(kWorkStoppedOutput));
    }

    void toolKilledBySignalIsNotASuccess()
    {
        // The script prints without a newline and then kills its own shell with signal 9, so there
        // is no normal exit; the partial output must still come back.
        AdbProcessRunner runner(writeTool("killed", "printf 'half'; kill -9 $$\n"), freshFlag());
        const CommandResult result = runner.run({});
        QVERIFY(result.status != 0);
        QCOMPARE(result.output, QStringLiteral("half"));
    }
};

QTEST_GUILESS_MAIN(CommandRunnerTest)
#include "tst_command_runner.moc"
