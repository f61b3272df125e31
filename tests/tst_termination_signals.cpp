// The built installer, sent the signals with which a desktop ends programs (SIGTERM at logout,
// SIGINT for Ctrl+C, SIGHUP when its terminal closes) while a tool call hangs: it must quit as
// closing its window does, with status 0, promptly, and leave none of the tools it started
// running.
//
// The installer runs from a folder of the test's own (a copy of the executable beside
// "resources", the fixture's folder with the stand-in adb), so its first call, `adb
// start-server`, hangs for as long as the test lets it. This test process makes itself the
// subreaper of everything it starts: a tool that outlives the installer becomes its child, and
// is found that way whatever it is.
#include "app/TerminationSignals.h"
#include "bridge/AdbCommands.h"
#include "support/InstallerFixture.h"
#include "support/TestStep.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The living processes whose parent is this one, with their command lines. Children that have
// already ended are reaped on the way.
QStringList livingChildren()
{
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    QStringList children;
    const QString self = QString::number(::getpid());
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        entry.toInt(&isPid);
        if (!isPid)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() < 2 || fields.at(0) == "Z" || QString::fromLatin1(fields.at(1)) != self)
            continue;
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(entry));
        commandLine.open(QIODevice::ReadOnly);
        children.append(entry + QLatin1Char(' ')
                        + QString::fromLocal8Bit(commandLine.readAll().replace('\0', ' ')).trimmed());
    }
    return children;
}

void killChildren(const QStringList &children)
{
    for (const QString &child : children)
        ::kill(child.section(QLatin1Char(' '), 0, 0).toInt(), SIGKILL);
    for (const QString &child : children)
        ::waitpid(child.section(QLatin1Char(' '), 0, 0).toInt(), nullptr, 0);
}

} // namespace

class TestTerminationSignals : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void quitsCleanly_data();
    void quitsCleanly();
    void ignoredSignalStaysIgnored();
};

void TestTerminationSignals::initTestCase()
{
    QVERIFY2(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0, "cannot become the subreaper of the installer's tools");
    QCOMPARE(livingChildren(), QStringList());
}

void TestTerminationSignals::quitsCleanly_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM (logout)") << SIGTERM;
    QTest::newRow("SIGINT (Ctrl+C)") << SIGINT;
    QTest::newRow("SIGHUP (terminal closed)") << SIGHUP;
}

void TestTerminationSignals::quitsCleanly()
{
    QFETCH(int, signalNumber);

    InstallerFixture fixture;
    QJsonObject hangs = InstallerFixture::rule(AdbCommands::startServer(), QString());
    hangs.insert(QStringLiteral("sleepMs"), 600000);
    TEST_STEP(fixture.setRules({hangs}, InstallerFixture::Unmatched::FailTheTest));

    QTemporaryDir installerDir;
    QVERIFY(installerDir.isValid());
    const QString executable = installerDir.filePath(QStringLiteral("PelmarInstaller"));
    QVERIFY(QFile::copy(QStringLiteral(INSTALLER_PATH), executable));
    QVERIFY(QFile::link(fixture.resourceDirectory(), installerDir.filePath(QStringLiteral("resources"))));

    QProcess installer;
    installer.setProgram(executable);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    installer.setProcessEnvironment(environment);
    installer.setProcessChannelMode(QProcess::ForwardedChannels);
    installer.setStandardInputFile(QProcess::nullDevice());
    // Whatever this test was started with (a script's background job ignores SIGINT), the
    // installer starts with the signals' usual effect.
    installer.setChildProcessModifier([] {
        sigset_t defaults;
        sigemptyset(&defaults);
        for (const int number : {SIGTERM, SIGINT, SIGHUP}) {
            ::signal(number, SIG_DFL);
            sigaddset(&defaults, number);
        }
        ::sigprocmask(SIG_UNBLOCK, &defaults, nullptr);
    });
    installer.start();
    QVERIFY2(installer.waitForStarted(), qPrintable(installer.errorString()));

    // The hung call has begun once the stand-in has logged it.
    const bool hung = QTest::qWaitFor([&] {
        return fixture.calls().contains(AdbCommands::startServer())
            || installer.state() == QProcess::NotRunning;
    }, 60000);
    if (!hung || installer.state() == QProcess::NotRunning) {
        installer.kill();
        installer.waitForFinished();
        killChildren(livingChildren());
        QFAIL(hung ? "the installer ended before any signal" : "the installer never called adb start-server");
    }

    QElapsedTimer timer;
    timer.start();
    QCOMPARE(::kill(static_cast<pid_t>(installer.processId()), signalNumber), 0);
    const bool ended = installer.waitForFinished(2000);
    const qint64 elapsed = timer.elapsed();
    if (!ended) {
        installer.kill();
        installer.waitForFinished();
    }
    const QStringList leftBehind = livingChildren();
    killChildren(leftBehind);

    QVERIFY2(ended, "the installer was still running 2 s after the signal");
    QCOMPARE(installer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(installer.exitCode(), 0);
    QVERIFY2(leftBehind.isEmpty(),
             qPrintable(QStringLiteral("left running: ") + leftBehind.join(QStringLiteral("; "))));
    qInfo("ended %lld ms after the signal", elapsed);
}

// A program started with a signal ignored (SIGHUP under nohup) keeps it ignored, and the
// handlers it replaced come back when the watcher goes.
void TestTerminationSignals::ignoredSignalStaysIgnored()
{
    struct sigaction before {};
    QCOMPARE(::sigaction(SIGTERM, nullptr, &before), 0);
    const auto previousHangup = ::signal(SIGHUP, SIG_IGN);
    QList<int> received;
    {
        TerminationSignals watcher([&](int signalNumber) { received.append(signalNumber); });
        QVERIFY(watcher.isWatching());
        // raise() runs the handler before it returns, so the pipe holds the signals in order.
        QCOMPARE(::raise(SIGHUP), 0);
        QCOMPARE(::raise(SIGTERM), 0);
        QTRY_COMPARE(received, QList<int>{SIGTERM});
    }
    struct sigaction after {};
    QCOMPARE(::sigaction(SIGTERM, nullptr, &after), 0);
    ::signal(SIGHUP, previousHangup);
    QVERIFY(after.sa_handler == before.sa_handler);
}

QTEST_GUILESS_MAIN(TestTerminationSignals)
#include "tst_termination_signals.moc"
