// The finder of units in «Отладка по Wi-Fi»: both service types browsed on worker threads,
// the units reported on the main thread; nothing (and no error) where avahi-browse is missing
// or its daemon does not run; a browse that does not end is stopped when the look's time is up,
// and what it printed by then still counts; a finder that goes (the dialog closed) stops its
// browses. The stand-in avahi-browse prints lines avahi-browse 0.8 printed (see
// tst_announced_units) and the words it says with no daemon.

#include "app/AnnouncedUnitFinder.h"
#include "app/WorkerThreads.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(AnnouncedUnit)

namespace {

const char kPairingLine[] =
    "=;wlan0;IPv4;adb-R58M12345AB-vWgJpq;_adb-tls-pairing._tcp;local;Android.local;192.168.1.42;41273;\"v=1\"\n";
const char kConnectLine[] =
    "=;wlan0;IPv4;adb-R58M12345AB-vWgJpq;_adb-tls-connect._tcp;local;Android.local;192.168.1.42;37105;\"v=1\"\n";

const AnnouncedUnit kUnit{QStringLiteral("adb-R58M12345AB-vWgJpq"), QStringLiteral("192.168.1.42:41273"),
                          QStringLiteral("192.168.1.42:37105")};

// Answers a browse of each type with that type's line, and records the argument vectors.
class ScriptedBrowse final : public CommandRunner
{
public:
    ScriptedBrowse(QMutex &mutex, QList<QStringList> &calls) : m_mutex(mutex), m_calls(calls) {}
    CommandResult run(const QStringList &arguments) override
    {
        {
            QMutexLocker lock(&m_mutex);
            m_calls.append(arguments);
        }
        if (arguments.last() == QLatin1String(kPairingServiceType))
            return {0, QString::fromLatin1(kPairingLine), true};
        return {0, QString::fromLatin1(kConnectLine), true};
    }

private:
    QMutex &m_mutex;
    QList<QStringList> &m_calls;
};

// Writes an executable avahi-browse into folder running script (sh), with the service type as
// $5 (after the four options); true when written.
bool writeStandIn(const QString &folder, const QByteArray &script)
{
    QFile file(QDir(folder).filePath(QStringLiteral("avahi-browse")));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("#!/bin/sh\n" + script);
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QList<AnnouncedUnit> foundUnits(const QSignalSpy &spy)
{
    return spy.first().first().value<QList<AnnouncedUnit>>();
}

} // namespace

class AnnouncedUnitFinderTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<QList<AnnouncedUnit>>(); }

    void bothTypesBrowsedAndPaired()
    {
        QMutex mutex;
        QList<QStringList> calls;
        WorkerThreads workers;
        AnnouncedUnitFinder finder(workers, [&](WorkStopFlag) -> std::unique_ptr<CommandRunner> {
            return std::make_unique<ScriptedBrowse>(mutex, calls);
        });
        QSignalSpy spy(&finder, &AnnouncedUnitFinder::found);
        finder.look();
        QVERIFY(finder.isLooking());
        finder.look();  // a second ask while one look runs starts nothing more
        QTRY_COMPARE(spy.size(), 1);
        QVERIFY(!finder.isLooking());
        QCOMPARE(foundUnits(spy), QList<AnnouncedUnit>{kUnit});
        QMutexLocker lock(&mutex);
        QCOMPARE(calls.size(), 2);
        QVERIFY(calls.contains(avahiBrowseArguments(QLatin1String(kPairingServiceType))));
        QVERIFY(calls.contains(avahiBrowseArguments(QLatin1String(kConnectServiceType))));
    }

    void noAvahiBrowseFindsNothing()
    {
        QTemporaryDir emptyFolder;
        QVERIFY(emptyFolder.isValid());
        WorkerThreads workers;
        AnnouncedUnitFinder finder(workers, AnnouncedUnitFinder::avahiLauncher({emptyFolder.path()}));
        QSignalSpy spy(&finder, &AnnouncedUnitFinder::found);
        finder.look();
        QTRY_COMPARE(spy.size(), 1);
        QCOMPARE(foundUnits(spy), QList<AnnouncedUnit>{});
    }

    void daemonNotRunningFindsNothing()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString ran = QDir(folder.path()).filePath(QStringLiteral("ran"));
        QVERIFY(writeStandIn(folder.path(),
                             "echo \"$5\" >> '" + ran.toUtf8() + "'\n"
                             "echo 'Failed to create client object: Daemon not running' >&2\n"
                             "exit 1\n"));
        WorkerThreads workers;
        AnnouncedUnitFinder finder(workers, AnnouncedUnitFinder::avahiLauncher({folder.path()}));
        QSignalSpy spy(&finder, &AnnouncedUnitFinder::found);
        finder.look();
        QTRY_COMPARE(spy.size(), 1);
        QCOMPARE(foundUnits(spy), QList<AnnouncedUnit>{});
        // It was the tool that said so: both browses ran.
        QFile ranFile(ran);
        QVERIFY(ranFile.open(QIODevice::ReadOnly));
        QStringList types = QString::fromUtf8(ranFile.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        types.sort();
        QCOMPARE(types, QStringList({kConnectServiceType, kPairingServiceType}));
    }

    // A browse that never ends (a resolver waiting for a unit that left) is stopped at the
    // look's time; the lines it printed before count.
    void browseStoppedWhenTheTimeIsUp()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(writeStandIn(folder.path(),
                             QByteArray("if [ \"$5\" = _adb-tls-pairing._tcp ]; then printf '%s' '") + kPairingLine
                                 + "'; else printf '%s' '" + kConnectLine + "'; fi\n"
                                   "exec sleep 60\n"));
        WorkerThreads workers;
        AnnouncedUnitFinder finder(workers, AnnouncedUnitFinder::avahiLauncher({folder.path()}),
                                   std::chrono::milliseconds(1500));
        QSignalSpy spy(&finder, &AnnouncedUnitFinder::found);
        QElapsedTimer elapsed;
        elapsed.start();
        finder.look();
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 20000);
        QCOMPARE(foundUnits(spy), QList<AnnouncedUnit>{kUnit});
        QVERIFY2(elapsed.elapsed() < 20000, qPrintable(QString::number(elapsed.elapsed())));
    }

    // The dialog closed mid-look: the finder goes, and its browses are stopped, so that the
    // worker threads are free at once rather than when the look's time is up.
    void finderGoneStopsItsBrowses()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(writeStandIn(folder.path(), "exec sleep 60\n"));
        WorkerThreads workers;
        auto finder = std::make_unique<AnnouncedUnitFinder>(
            workers, AnnouncedUnitFinder::avahiLauncher({folder.path()}), std::chrono::minutes(10));
        finder->look();
        QTRY_COMPARE(workers.activeThreadCount(), 2);
        finder.reset();
        QVERIFY(workers.waitForDone(20000));
    }

    // The arguments are ones the real avahi-browse takes: it browses (or says that its daemon
    // is not running) rather than refusing an option.
    void realAvahiBrowseTakesTheArguments()
    {
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("avahi-browse"));
        if (tool.isEmpty())
            QSKIP("avahi-browse is not installed (Debian: avahi-utils)");
        for (const char *type : {kPairingServiceType, kConnectServiceType}) {
            QProcess browse;
            browse.setProcessChannelMode(QProcess::MergedChannels);
            browse.start(tool, avahiBrowseArguments(QLatin1String(type)));
            QVERIFY(browse.waitForStarted());
            if (!browse.waitForFinished(15000)) {
                browse.kill();
                browse.waitForFinished();
            }
            const QString said = QString::fromUtf8(browse.readAll());
            for (const char *refusal : {"unrecognized option", "invalid option", "Too few arguments",
                                        "Too many arguments"})
                QVERIFY2(!said.contains(QLatin1String(refusal)), qPrintable(said));
        }
    }
};

QTEST_GUILESS_MAIN(AnnouncedUnitFinderTest)
#include "tst_announced_unit_finder.moc"
