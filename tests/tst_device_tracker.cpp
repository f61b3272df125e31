// The tracker of the device listing, against the scripted stand-in adb (pieces, ends, crashes,
// malformed output) and, when the build has adb and the simulator, against the real adb and
// headunit-sim (a listing on every change, a server that goes and comes back).
#include "app/DeviceTracker.h"
#include "bridge/AdbProcessRunner.h"
#include "support/InstallerFixture.h"
#include "support/TestStep.h"

#ifdef HEADUNIT_SIM_PATH
#include "launcher/SimulatorProcess.h"
#endif

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <csignal>
#include <memory>
#include <unistd.h>

namespace {

const QStringList kTrackDevices{QStringLiteral("track-devices")};

// What a tracker reported, in order, as short texts: "listing HU1/device PHONE1/offline",
// "listing" (an empty one), "restart 500".
class TrackerEvents
{
public:
    // withServer: also "server started" and "server went away".
    explicit TrackerEvents(DeviceTracker &tracker, bool withServer = false)
    {
        if (withServer) {
            QObject::connect(&tracker, &DeviceTracker::serverStarted, &tracker,
                             [this] { events.append(QStringLiteral("server started")); });
            QObject::connect(&tracker, &DeviceTracker::serverWentAway, &tracker,
                             [this] { events.append(QStringLiteral("server went away")); });
        }
        QObject::connect(&tracker, &DeviceTracker::listingReceived, &tracker,
                         [this](const QList<TrackedDevice> &listing) {
                             QString text = QStringLiteral("listing");
                             for (const TrackedDevice &device : listing)
                                 text += QLatin1Char(' ') + device.serial + QLatin1Char('/') + device.state;
                             events.append(text);
                         });
        QObject::connect(&tracker, &DeviceTracker::restartScheduled, &tracker,
                         [this](int pauseMs) { events.append(QStringLiteral("restart %1").arg(pauseMs)); });
    }

    // Waits until count events have come; fails the test when they do not within timeoutMs.
    void waitFor(qsizetype count, int timeoutMs = 15000)
    {
        QVERIFY2(QTest::qWaitFor([&] { return events.size() >= count; }, timeoutMs),
                 qPrintable(events.join(QStringLiteral("; "))));
    }

    QStringList events;
};

QJsonObject trackRule(const QJsonObject &answer)
{
    QJsonObject rule = answer;
    rule.insert(QStringLiteral("args"), QJsonArray::fromStringList(kTrackDevices));
    return rule;
}

qint64 pidIn(const InstallerFixture &fixture, const QString &name)
{
    QFile file(fixture.filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toLongLong() : 0;
}

// The process has ended (and is no zombie left unreaped).
bool processGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype afterName = text.lastIndexOf(')');
    return afterName >= 0 && text.mid(afterName + 2, 1) == "Z";
}

// The helper mode of this program (--track-then-die FOLDER): follows the listing with FOLDER's
// adb and kills itself with SIGKILL, a crash that leaves no time to clean up, at the first
// listing.
int trackThenDie(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    DeviceTracker tracker(QString::fromLocal8Bit(argv[2]) + QStringLiteral("/adb"));
    QObject::connect(&tracker, &DeviceTracker::listingReceived, [] { ::kill(::getpid(), SIGKILL); });
    tracker.start();
    return QCoreApplication::exec();
}

} // namespace

class DeviceTrackerTest final : public QObject
{
    Q_OBJECT

private slots:
    // Pieces written with pauses between them: the listings come whole, and stop() ends the
    // tracker that stays open.
    void listingsArriveWholeFromPieces()
    {
        InstallerFixture fixture;
        TEST_STEP(fixture.setRules({trackRule(QJsonObject{
            {QStringLiteral("pidFile"), QStringLiteral("tracker.pid")},
            {QStringLiteral("stdoutParts"),
             QJsonArray{QStringLiteral("00"), QStringLiteral("1fHU1\tdevice\nPHONE1\tunauth"),
                        QStringLiteral("orized\n000"), QStringLiteral("0")}},
            {QStringLiteral("partPauseMs"), 100},
            {QStringLiteral("holdMs"), 60000}})}));
        DeviceTracker tracker(fixture.filePath(QStringLiteral("adb")));
        TrackerEvents seen(tracker);
        tracker.start();
        QVERIFY(tracker.isFollowing());
        TEST_STEP(seen.waitFor(2));
        QCOMPARE(seen.events, (QStringList{QStringLiteral("listing HU1/device PHONE1/unauthorized"),
                                           QStringLiteral("listing")}));

        const qint64 pid = pidIn(fixture, QStringLiteral("tracker.pid"));
        QVERIFY(pid > 0);
        QVERIFY(!processGone(pid));
        QElapsedTimer stopping;
        stopping.start();
        tracker.stop();
        QVERIFY2(stopping.elapsed() < 2000, qPrintable(QString::number(stopping.elapsed())));
        QVERIFY(processGone(pid));
        QVERIFY(!tracker.isFollowing());
        QCOMPARE(fixture.allCalls(), QList<QStringList>{kTrackDevices});
    }

    // Every end starts the tracker again after a pause that doubles, and a listing brings the
    // pause back to its first length. A malformed tracker is killed, not waited for.
    void restartsAfterAPauseThatGrows()
    {
        InstallerFixture fixture;
        const QJsonArray later{
            QJsonObject{{QStringLiteral("stdout"), QStringLiteral("zzzz")},
                        {QStringLiteral("pidFile"), QStringLiteral("malformed.pid")},
                        {QStringLiteral("holdMs"), 60000}},
            QJsonObject{{QStringLiteral("signal"), SIGSEGV}},
            QJsonObject{{QStringLiteral("stdout"), QStringLiteral("000bHU1\tdevice\n")}},
            QJsonObject{{QStringLiteral("stdout"), QStringLiteral("0000")}, {QStringLiteral("status"), 1}},
        };
        TEST_STEP(fixture.setRules({trackRule(QJsonObject{{QStringLiteral("status"), 0},
                                                          {QStringLiteral("then"), later}})}));
        DeviceTracker tracker(fixture.filePath(QStringLiteral("adb")));
        TrackerEvents seen(tracker);
        tracker.start();
        TEST_STEP(seen.waitFor(7));
        tracker.stop();
        QCOMPARE(seen.events.mid(0, 7),
                 (QStringList{QStringLiteral("restart 500"),  // ended with status 0
                              QStringLiteral("restart 1000"), // malformed: killed
                              QStringLiteral("restart 2000"), // crashed
                              QStringLiteral("listing HU1/device"),
                              QStringLiteral("restart 500"),  // a listing came, then the end
                              QStringLiteral("listing"),
                              QStringLiteral("restart 500")}));
        QVERIFY(processGone(pidIn(fixture, QStringLiteral("malformed.pid"))));
    }

    // What the client says and how it ends tell what happened to the server: the notice on
    // standard error that it started one (adb's own words), and an end with status 0 after a
    // listing, which is how adb's client ends when its server goes away. Any other end says
    // nothing about the server. The first round of each, which ends (so that all it printed has
    // been read by its restart), then stop(); the order of the two streams is not kept.
    void tellsWhatHappenedToTheServer_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QStringList>("expected");
        const QString notice = QStringLiteral("* daemon not running; starting now at tcp:5037\n"
                                              "* daemon started successfully\n");
        QTest::newRow("started one, which then went away")
            << QJsonObject{{QStringLiteral("stderr"), notice}, {QStringLiteral("stdout"), QStringLiteral("0000")}}
            << QStringList{QStringLiteral("server started"), QStringLiteral("listing"),
                           QStringLiteral("restart 500"), QStringLiteral("server went away")};
        QTest::newRow("started one, then failed")
            << QJsonObject{{QStringLiteral("stderr"), notice}, {QStringLiteral("stdout"), QStringLiteral("0000")},
                           {QStringLiteral("status"), 1}}
            << QStringList{QStringLiteral("server started"), QStringLiteral("listing"),
                           QStringLiteral("restart 500")};
        QTest::newRow("one that ran before went away")
            << QJsonObject{{QStringLiteral("stdout"), QStringLiteral("000bHU1\tdevice\n")}}
            << QStringList{QStringLiteral("listing HU1/device"), QStringLiteral("restart 500"),
                           QStringLiteral("server went away")};
        QTest::newRow("another complaint on standard error")
            << QJsonObject{{QStringLiteral("stderr"), QStringLiteral("* daemon not running; starting now at tcp:5037\n")},
                           {QStringLiteral("stdout"), QStringLiteral("0000")}, {QStringLiteral("status"), 1}}
            << QStringList{QStringLiteral("listing"), QStringLiteral("restart 500")};
        QTest::newRow("no listing, then the end")
            << QJsonObject{{QStringLiteral("status"), 0}} << QStringList{QStringLiteral("restart 500")};
        QTest::newRow("a failure after a listing")
            << QJsonObject{{QStringLiteral("stdout"), QStringLiteral("0000")}, {QStringLiteral("status"), 1}}
            << QStringList{QStringLiteral("listing"), QStringLiteral("restart 500")};
        QTest::newRow("a crash after a listing")
            << QJsonObject{{QStringLiteral("stdout"), QStringLiteral("0000")}, {QStringLiteral("signal"), SIGSEGV}}
            << QStringList{QStringLiteral("listing"), QStringLiteral("restart 500")};
    }
    void tellsWhatHappenedToTheServer()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QStringList, expected);
        InstallerFixture fixture;
        QJsonObject first = answer;
        // Later rounds hold on without a word.
        first.insert(QStringLiteral("then"),
                     QJsonArray{QJsonObject{{QStringLiteral("holdMs"), 60000}}});
        TEST_STEP(fixture.setRules({trackRule(first)}));
        DeviceTracker tracker(fixture.filePath(QStringLiteral("adb")));
        TrackerEvents seen(tracker, /*withServer=*/true);
        tracker.start();
        TEST_STEP(seen.waitFor(expected.size()));
        tracker.stop();
        QStringList events = seen.events;
        events.sort();
        expected.sort();
        QCOMPARE(events, expected);
    }

    // The window closes right after the tracker's client started the server and said so, before
    // this program read its words: stop() still tells of that server, which is then ours to
    // stop at exit.
    void stopReadsTheNoticeAlreadyWritten()
    {
        InstallerFixture fixture;
        TEST_STEP(fixture.setRules({trackRule(QJsonObject{
            {QStringLiteral("stderr"),
             QStringLiteral("* daemon not running; starting now at tcp:5037\n"
                            "* daemon started successfully\n")},
            {QStringLiteral("touchFileAtEnd"), QStringLiteral("said")}})}));
        DeviceTracker tracker(fixture.filePath(QStringLiteral("adb")));
        TrackerEvents seen(tracker, /*withServer=*/true);
        tracker.start();
        // Waited for on the file the client leaves once it has written, without the event
        // loop, which would read the words before stop().
        const QString said = fixture.filePath(QStringLiteral("said"));
        QElapsedTimer waited;
        waited.start();
        while (!QFileInfo::exists(said) && waited.elapsed() < 15000)
            QThread::msleep(5);
        QVERIFY(QFileInfo::exists(said));
        tracker.stop();
        QCOMPARE(seen.events, QStringList{QStringLiteral("server started")});
    }

    void toolThatCannotStart()
    {
        InstallerFixture fixture(InstallerFixture::Tool::Missing);
        QFile notRunnable(fixture.filePath(QStringLiteral("adb")));
        QVERIFY(notRunnable.open(QIODevice::WriteOnly));
        notRunnable.write("not a program");
        notRunnable.close();
        QVERIFY(notRunnable.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        DeviceTracker tracker(notRunnable.fileName());
        TrackerEvents seen(tracker);
        tracker.start();
        TEST_STEP(seen.waitFor(2));
        tracker.stop();
        QCOMPARE(seen.events.mid(0, 2),
                 (QStringList{QStringLiteral("restart 500"), QStringLiteral("restart 1000")}));
    }

    // Its process comes from the launcher, asked at every start: while it gives none (the
    // installer's gate found no server to follow), nothing runs, and it is asked again after
    // the pause that grows; once it gives one, that process is followed.
    void launcherAskedAtEveryStart()
    {
        InstallerFixture fixture;
        TEST_STEP(fixture.setRules({trackRule(QJsonObject{{QStringLiteral("stdout"), QStringLiteral("0000")},
                                                          {QStringLiteral("holdMs"), 60000}})}));
        int asked = 0;
        DeviceTracker tracker(fixture.filePath(QStringLiteral("adb")),
                              [&asked, &fixture](QObject *owner) -> QProcess * {
                                  if (++asked < 3)
                                      return nullptr;
                                  return AdbProcessRunner::preparedProcess(
                                      fixture.filePath(QStringLiteral("adb")), kTrackDevices,
                                      QString(), owner);
                              });
        TrackerEvents seen(tracker);
        tracker.start();
        TEST_STEP(seen.waitFor(3));
        tracker.stop();
        QCOMPARE(seen.events.mid(0, 3), (QStringList{QStringLiteral("restart 500"),
                                                     QStringLiteral("restart 1000"),
                                                     QStringLiteral("listing")}));
        QCOMPARE(asked, 3);
    }

    void withoutToolDoesNothing()
    {
        InstallerFixture fixture(InstallerFixture::Tool::Missing);
        DeviceTracker tracker(fixture.filePath(QStringLiteral("adb")));
        tracker.start();
        QVERIFY(!tracker.isFollowing());
    }

    // A receiver that stops the tracker at the first of two listings read at once gets no
    // second one, and no restart follows.
    void receiverStopsTheTracker()
    {
        InstallerFixture fixture;
        TEST_STEP(fixture.setRules({trackRule(QJsonObject{
            {QStringLiteral("stdout"), QStringLiteral("000bHU1\tdevice\n0000")},
            {QStringLiteral("holdMs"), 60000}})}));
        DeviceTracker tracker(fixture.filePath(QStringLiteral("adb")));
        TrackerEvents seen(tracker);
        connect(&tracker, &DeviceTracker::listingReceived, &tracker, &DeviceTracker::stop);
        tracker.start();
        TEST_STEP(seen.waitFor(1));
        QVERIFY(!tracker.isFollowing());
        QCoreApplication::processEvents();
        QCOMPARE(seen.events, QStringList{QStringLiteral("listing HU1/device")});
    }

    void destructorEndsTheProcess()
    {
        InstallerFixture fixture;
        TEST_STEP(fixture.setRules({trackRule(QJsonObject{
            {QStringLiteral("pidFile"), QStringLiteral("tracker.pid")},
            {QStringLiteral("stdout"), QStringLiteral("0000")},
            {QStringLiteral("holdMs"), 60000}})}));
        auto tracker = std::make_unique<DeviceTracker>(fixture.filePath(QStringLiteral("adb")));
        TrackerEvents seen(*tracker);
        tracker->start();
        TEST_STEP(seen.waitFor(1));
        const qint64 pid = pidIn(fixture, QStringLiteral("tracker.pid"));
        QVERIFY(pid > 0 && !processGone(pid));
        tracker.reset();
        QVERIFY(processGone(pid));
    }

#ifdef Q_OS_LINUX
    // A program that dies without cleaning up takes its tracker with it.
    void trackerDiesWithTheProgram()
    {
        InstallerFixture fixture;
        TEST_STEP(fixture.setRules({trackRule(QJsonObject{
            {QStringLiteral("pidFile"), QStringLiteral("tracker.pid")},
            {QStringLiteral("stdout"), QStringLiteral("0000")},
            {QStringLiteral("holdMs"), 60000}})}));
        QProcess program;
        program.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--track-then-die"), fixture.resourceDirectory()});
        QVERIFY(program.waitForFinished(15000));
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
        const qint64 pid = pidIn(fixture, QStringLiteral("tracker.pid"));
        QVERIFY(pid > 0);
        QTRY_VERIFY_WITH_TIMEOUT(processGone(pid), 5000);
    }
#endif

#ifdef HEADUNIT_SIM_PATH
    // The real adb against headunit-sim: the listing at once, a new one after every change.
    void followsTheSimulatedServer()
    {
        headunit_sim::SimulatorProcess sim(QStringLiteral(HEADUNIT_SIM_PATH), kUnits);
        QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
        qputenv("ADB_SERVER_SOCKET", sim.serverSocket().toLatin1());
        InstallerFixture fixture(InstallerFixture::Tool::Real);
        DeviceTracker tracker(fixture.filePath(QStringLiteral("adb")));
        TrackerEvents seen(tracker);
        tracker.start();
        TEST_STEP(seen.waitFor(1));
        const QStringList commands{QStringLiteral("plug HU2"), QStringLiteral("authorize PHONE1"),
                                   QStringLiteral("unplug HU1")};
        for (qsizetype i = 0; i < commands.size(); ++i) {
            QString error;
            QVERIFY2(sim.command(commands.at(i), &error), qPrintable(error));
            TEST_STEP(seen.waitFor(i + 2));
        }
        tracker.stop();
        QCOMPARE(seen.events,
                 (QStringList{QStringLiteral("listing HU1/device PHONE1/unauthorized"),
                              QStringLiteral("listing HU1/device PHONE1/unauthorized HU2/device"),
                              QStringLiteral("listing HU1/device PHONE1/device HU2/device"),
                              QStringLiteral("listing PHONE1/device HU2/device")}));
        qputenv("ADB_SERVER_SOCKET", "tcp:127.0.0.1:1");
    }

    // adb exits when its server goes; the tracker starts it again and the listing comes back,
    // from the same server after `adb kill-server` and from a new one after the first was
    // stopped.
    void followsAServerThatComesBack()
    {
        auto sim = std::make_unique<headunit_sim::SimulatorProcess>(QStringLiteral(HEADUNIT_SIM_PATH), kUnits);
        QVERIFY2(sim->isRunning(), qPrintable(sim->startError()));
        const int port = sim->port();
        qputenv("ADB_SERVER_SOCKET", sim->serverSocket().toLatin1());
        InstallerFixture fixture(InstallerFixture::Tool::Real);
        DeviceTracker tracker(fixture.filePath(QStringLiteral("adb")));
        TrackerEvents seen(tracker);
        tracker.start();
        TEST_STEP(seen.waitFor(1));

        QProcess kill;
        kill.start(fixture.filePath(QStringLiteral("adb")), {QStringLiteral("kill-server")});
        QVERIFY(kill.waitForFinished(10000));
        QCOMPARE(kill.exitCode(), 0);
        TEST_STEP(seen.waitFor(3));
        const QString listing = QStringLiteral("listing HU1/device PHONE1/unauthorized");
        QCOMPARE(seen.events, (QStringList{listing, QStringLiteral("restart 500"), listing}));

        // With no server at all, adb fails; the tracker keeps trying.
        QCOMPARE(sim->stop(), 0);
        sim.reset();
        TEST_STEP(seen.waitFor(5));
        QCOMPARE(seen.events.mid(3, 2),
                 (QStringList{QStringLiteral("restart 500"), QStringLiteral("restart 1000")}));
        sim = std::make_unique<headunit_sim::SimulatorProcess>(
            QStringLiteral(HEADUNIT_SIM_PATH), kUnits,
            headunit_sim::SimulatorProcess::Options{120, true, {QStringLiteral("--port"), QString::number(port)}});
        QVERIFY2(sim->isRunning(), qPrintable(sim->startError()));
        QVERIFY(QTest::qWaitFor([&] { return seen.events.constLast().startsWith(u"listing"); }, 30000));
        QCOMPARE(seen.events.constLast(), listing);
        tracker.stop();
        qputenv("ADB_SERVER_SOCKET", "tcp:127.0.0.1:1");
    }

private:
    const QByteArray kUnits = R"({"units": [{"serial": "HU1"}, {"serial": "PHONE1", "state": "unauthorized"},
                                            {"serial": "HU2", "plugged": false}]})";
#endif
};

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--track-then-die") == 0)
        return trackThenDie(argc, argv);
    QCoreApplication application(argc, argv);
    DeviceTrackerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_device_tracker.moc"
