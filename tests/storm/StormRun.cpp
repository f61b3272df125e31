#include "storm/StormRun.h"

#include "storm/StormUnits.h"
#include "support/AppDelegateProbe.h"
#include "support/RunningProcesses.h"
#include "ui/MainWindow.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QThread>

#ifdef STORM_WITH_SIMULATOR
#include "launcher/RealAdbServer.h"
#endif

#include <cstdio>

namespace storm {

QStringList StormRun::play()
{
    if (!setUp())
        return m_violations;
    for (const Event &event : m_schedule.events) {
        m_played.append(describe(event));
        m_pulse.setWhere(describe(event));
        if (event.kind != Kind::Quiet && event.kind != Kind::Install && event.kind != Kind::SlippedInstall)
            m_buttonCloses.reset();
        playEvent(event);
        QTest::qWait(event.pauseMs);
        followInstallation();
        checkAlways(describe(event));
        if (m_closedByButton) {
            std::fprintf(stderr, "storm: seed %u: the install button closed the program at event %lld\n",
                         m_schedule.seed, qlonglong(m_played.size()));
            close();
            return m_violations;
        }
    }
    // Everything healed: the window must come to rest on what the world holds and the owner
    // did. Then the owner looks once more, and presses "Обновить".
    m_pulse.setWhere(QStringLiteral("final refresh"));
    m_faults.clear();
    m_offline.clear();
    m_serverDown = false;
    worldChanged();
    for (const QString &hold : std::as_const(m_hangs))
        m_fixture->release(hold);
    m_healed = true;
    {
        AppDelegateProbe probe(*m_delegate);
        // Waits out an installation first: a refresh does not end it.
        if (!QTest::qWaitFor([&] { return !probe.operations().unitChangeRuns(); }, kFinalQuietWaitMs))
            violation(QStringLiteral("an installation still runs %1 ms after every fault was healed").arg(kFinalQuietWaitMs));
        followInstallation();
        if (!m_model.disturbed)
            checkQuiet(QStringLiteral("the last event"), false);
        if (m_closedByButton) {
            m_played.append(QStringLiteral("(the button closed the program)"));
            close();
            return m_violations;
        }
        m_model.report.reset();
        m_model.reportMayHaveEnded = false;
        scanDue();
        m_model.translationRead.clear();
        probe.window()->refreshButton()->click();
    }
    checkQuiet(QStringLiteral("the final refresh"), true);
    checkAlways(QStringLiteral("the final refresh"));
    close();
    return m_violations;
}

bool StormRun::setUp()
{
    m_threadsBefore = threadNames();
    if (m_schedule.realServer) {
        m_fixture = std::make_unique<InstallerFixture>(InstallerFixture::Tool::Real);
#ifdef STORM_WITH_SIMULATOR
        m_port = quint16(headunit_sim::RealAdbServer::freePort());
#endif
        if (qEnvironmentVariableIsSet("ADB_SERVER_SOCKET"))
            m_savedSocket = qgetenv("ADB_SERVER_SOCKET");
        if (qEnvironmentVariableIsSet("ANDROID_ADB_SERVER_PORT"))
            m_savedPort = qgetenv("ANDROID_ADB_SERVER_PORT");
        qunsetenv("ADB_SERVER_SOCKET");
        qputenv("ANDROID_ADB_SERVER_PORT", QByteArray::number(m_port));
        if (m_schedule.otherServerFirst) {
            if (!ownAdb(QStringLiteral("start-server")).contains(QStringLiteral("daemon started successfully")))
                violation(QStringLiteral("another program's server did not start on port %1").arg(m_port));
            m_serverOwner = ServerOwner::Other;
            watchOtherServer();
        }
#ifdef STORM_WITH_SIMULATOR
        if (m_schedule.network) {
            // The units on ports of their own, as cars on the network, none connected yet.
            QJsonArray units;
            for (int i = 0; i < kSerials.size(); ++i) {
                m_units[i].plugged = true;
                units.append(SimulatedHeadUnits::headUnit(kSerials.at(i), m_units.at(i).services));
            }
            headunit_sim::SimulatorProcess::Options options;
            options.units = true;
            options.timeLimitSeconds = 300;
            Blocking blocking(m_pulse);
            m_networkUnits = std::make_unique<headunit_sim::SimulatorProcess>(
                QStringLiteral(HEADUNIT_SIM_PATH), QJsonDocument(QJsonObject{{"units", units}}).toJson(), options);
            if (!m_networkUnits->isRunning()) {
                violation(QStringLiteral("the simulator did not start: ") + m_networkUnits->startError());
                return false;
            }
            // The owner's eyes are not modelled on this road: only its own rules and quiet.
            m_model.disturbed = true;
            m_model.listingDisturbed = true;
        }
#endif
    } else if (m_schedule.simulator) {
#ifdef STORM_WITH_SIMULATOR
        m_fixture = std::make_unique<InstallerFixture>(InstallerFixture::Tool::Real);
        // The real adb answers behind the stand-in, which lets the faults through first.
        if (!QFile::rename(m_fixture->filePath(QStringLiteral("adb")), m_fixture->filePath(QStringLiteral("adb.real")))
            || !QFile::copy(QStringLiteral(FAKE_ADB_PATH), m_fixture->filePath(QStringLiteral("adb")))) {
            violation(QStringLiteral("the stand-in could not be put before the real adb"));
            return false;
        }
        worldChanged();
        QJsonArray units;
        for (int i = 0; i < kSerials.size(); ++i) {
            const UnitSetup &setup = m_units.at(i);
            units.append(SimulatedHeadUnits::headUnit(
                kSerials.at(i), setup.services,
                {{"state", setup.authorized ? "device" : "unauthorized"},
                 {"plugged", setup.plugged},
                 {"faults", QJsonObject{{"delay_ms", setup.delayMs}}}}));
        }
        Blocking blocking(m_pulse);
        m_sim = std::make_unique<SimulatedHeadUnits>(QJsonObject{{"units", units}},
                                                     SimulatedHeadUnits::Route::SimulatedServer, 300);
        if (!m_sim->isRunning()) {
            violation(QStringLiteral("the simulator did not start: ") + m_sim->startError());
            return false;
        }
#endif
    } else {
        m_fixture = std::make_unique<InstallerFixture>(InstallerFixture::Tool::StandIn);
        // The stand-in's world has no server socket: the fixture points the installer's look
        // at a socket it does not follow, whatever runs on this machine's default port.
        for (int i = 0; i < kSerials.size(); ++i) {
            const QString &serial = kSerials.at(i);
            writeUnitFile(serial, "services",
                          (m_units.at(i).services.isEmpty() ? QStringLiteral("null") : m_units.at(i).services)
                              + QLatin1Char('\n'));
            writeUnitFile(serial, "switch", QStringLiteral("0\n"));
            writeUnitFile(serial, "package", QString());
        }
        worldChanged();
    }
    m_watcher = std::make_unique<ToolWatcher>(m_fixture->resourceDirectory());
    m_delegate = m_fixture->makeDelegate();
    m_delegate->setAlertPresenter([this](const AlertRequest &request) { return answerAlert(request); });
    m_reports = std::make_unique<QSignalSpy>(m_delegate.get(), &AppDelegate::installationReported);
    QObject::connect(m_delegate.get(), &AppDelegate::removalReported, m_delegate.get(), [this] { removalEnded(); });
    // How an installation ended is read from the unit as it reports, before the world moves on.
    QObject::connect(m_delegate.get(), &AppDelegate::installationReported, m_delegate.get(),
                     [this] { followInstallation(); }, Qt::DirectConnection);
    m_pulse.restart();
    m_pulse.setWhere(QStringLiteral("launch"));
    scanDue();
    m_delegate->applicationDidFinishLaunching();
    if (!InstallerFixture::waitUntilIdle(*m_delegate, 30000))
        violation(QStringLiteral("the first scan did not end"));
    if (m_schedule.realServer && m_serverOwner == ServerOwner::None && serverListening())
        m_serverOwner = ServerOwner::Installer;
    return true;
}

void StormRun::close()
{
    m_pulse.setWhere(QStringLiteral("closing"));
    const QString folder = m_fixture->resourceDirectory();
    // A server that came back since another program stopped it was started by the installer.
    if (m_schedule.realServer && m_serverOwner == ServerOwner::None && serverListening())
        m_serverOwner = ServerOwner::Installer;
    const qint64 elapsed = m_fixture->closeWindowAndEnd(m_delegate);
    if (m_schedule.network) {
        // Closing has stopped nothing of another program's: its server, its connections. A
        // moment for the watch's connection to be seen ending, if it ends.
        QTest::qWait(300);
        checkNetworkRules(QStringLiteral("closing"));
#ifdef STORM_WITH_SIMULATOR
        m_otherServerWatch.reset();
#endif
        m_otherConnections.clear();
    }
    if (m_schedule.realServer) {
        Blocking blocking(m_pulse);
        // Checked by the port: a server the installer started is gone once it has closed;
        // another program's is still there.
        if (m_serverOwner == ServerOwner::Other) {
            if (!serverListening())
                violation(QStringLiteral("closing stopped the adb server that another program started (port %1)").arg(m_port));
        } else {
            bool gone = false;
            for (int i = 0; i < 20 && !(gone = !serverListening()); ++i)
                QThread::msleep(100);
            if (!gone)
                violation(QStringLiteral("the adb server the installer started still answers on port %1 after closing").arg(m_port));
        }
        if (serverListening())
            (void)ownAdb(QStringLiteral("kill-server"));
        restoreEnvironment();
    }
    if (elapsed < 0)
        violation(QStringLiteral("closing the window did not end the program"));
    else if (elapsed > kCloseBoundMs)
        violation(QStringLiteral("closing took %1 ms").arg(elapsed));
    Blocking blocking(m_pulse);
    // A killed tool is reaped by the thread that waited for it: give that a moment.
    QStringList left;
    (void)QTest::qWaitFor([&] { left = processesStartedFrom(folder); return left.isEmpty(); }, 500);
    if (!left.isEmpty())
        violation(QStringLiteral("tools left after closing: ") + left.join(QStringLiteral("; ")));
    checkAlways(QStringLiteral("closing"));
    m_reports.reset();
    m_watcher.reset();
    // The delegate's own threads carry its pool's name.
    QStringList workers;
    (void)QTest::qWaitFor([&] {
        workers = threadNames().filter(kWorkerThreadName);
        return workers.isEmpty();
    }, 500);
    if (!workers.isEmpty())
        violation(QStringLiteral("%1 worker threads left after closing").arg(workers.size()));

#ifdef STORM_WITH_SIMULATOR
    m_sim.reset();
    m_networkUnits.reset();
#endif
    // With a rule broken, the stand-in's calls help to read what happened.
    if (!m_violations.isEmpty() && !m_schedule.simulator && qEnvironmentVariableIsSet("STORM_SHOW_CALLS")) {
        for (const QStringList &call : m_fixture->allCalls())
            std::fprintf(stderr, "    adb %s\n", qPrintable(call.join(' ')));
        std::fprintf(stderr, "    script: %s\n", qPrintable(QString::fromUtf8([&] {
            QFile script(m_fixture->filePath(QStringLiteral("adb-script.json")));
            return script.open(QIODevice::ReadOnly) ? script.readAll() : QByteArray();
        }())));
    }
    m_fixture.reset();
}

} // namespace storm
