#include "e2e/FollowingStart.h"

#include "support/AppDelegateProbe.h"

#include <QSignalSpy>
#include <QTest>

void startFollowing(InstallerFixture &fixture, const QJsonArray &units, SimulatedHeadUnits::Route route,
                    std::unique_ptr<SimulatedHeadUnits> &sim, std::unique_ptr<AppDelegate> &delegate)
{
    sim = std::make_unique<SimulatedHeadUnits>(QJsonObject{{"units", units}}, route);
    QVERIFY2(sim->isRunning(), qPrintable(sim->startError()));
    delegate = fixture.makeDelegate();
    delegate->applicationDidFinishLaunching();
    AppDelegateProbe probe(*delegate);
    QVERIFY(probe.tracker());
    QSignalSpy listings(probe.tracker(), &DeviceTracker::listingReceived);
    QVERIFY(InstallerFixture::waitUntilIdle(*delegate, 30000));
    QVERIFY(listings.count() > 0 || listings.wait(kFollowMs));
}

void simulatorCommand(SimulatedHeadUnits &sim, const QString &line)
{
    QString error;
    QVERIFY2(sim.command(line, &error), qPrintable(line + QStringLiteral(": ") + error));
}
