#include "e2e/SimulatedUnitsTest.h"

#include <QSignalSpy>
#include <QTest>

SimulatedHeadUnits::Route SimulatedUnitsTest::routeOf(bool throughServer)
{
    return throughServer ? SimulatedHeadUnits::Route::RealServer
                         : SimulatedHeadUnits::Route::SimulatedServer;
}

bool SimulatedUnitsTest::launch(const QJsonObject &configuration, bool throughServer)
{
    m_sim = std::make_unique<SimulatedHeadUnits>(configuration, routeOf(throughServer));
    if (!m_sim->isRunning()) {
        qWarning() << "simulator:" << m_sim->startError();
        return false;
    }
    m_delegate = m_fixture->launch();
    return !QTest::currentTestFailed() && !probe().isBusy();
}

void SimulatedUnitsTest::startFollowing(const QJsonArray &units, bool throughServer)
{
    m_sim = std::make_unique<SimulatedHeadUnits>(QJsonObject{{"units", units}}, routeOf(throughServer));
    QVERIFY2(m_sim->isRunning(), qPrintable(m_sim->startError()));
    m_delegate = m_fixture->makeDelegate();
    m_delegate->applicationDidFinishLaunching();
    AppDelegateProbe p = probe();
    QVERIFY(p.tracker());
    QSignalSpy listings(p.tracker(), &DeviceTracker::listingReceived);
    QVERIFY(InstallerFixture::waitUntilIdle(*m_delegate, 30000));
    QVERIFY(listings.count() > 0 || listings.wait(kFollowMs));
}

void SimulatedUnitsTest::command(const QString &line)
{
    QString error;
    QVERIFY2(m_sim->command(line, &error), qPrintable(line + QStringLiteral(": ") + error));
}

void SimulatedUnitsTest::endSimulatorAndFixture()
{
    const int serverPort = m_sim ? m_sim->serverPort() : 0;
    m_sim.reset();
    m_fixture.reset();
    // The test's own adb server is gone: nothing listens on its port.
    QVERIFY(serverPort == 0 || !headunit_sim::RealAdbServer::listensOn(serverPort));
}
