#pragma once

// What the end-to-end tests of the installer share: each test function's fixture (a resource
// directory with the real adb that the installer carries), simulated head units reached through
// the simulator playing the adb server or through a real server of the test's own, the
// installer started against them, and how all of it is taken down again.
#include "app/AppDelegate.h"
#include "e2e/SimulatedHeadUnits.h"
#include "support/AppDelegateProbe.h"
#include "support/InstallerFixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QString>

#include <memory>

// How long the window may take to follow a change: the quiet window and one scan, with room
// for a loaded machine.
inline constexpr int kFollowMs = 15000;

class SimulatedUnitsTest : public QObject
{
    Q_OBJECT

protected:
    std::unique_ptr<InstallerFixture> m_fixture;
    std::unique_ptr<SimulatedHeadUnits> m_sim;
    std::unique_ptr<AppDelegate> m_delegate;

    AppDelegateProbe probe() { return AppDelegateProbe(*m_delegate); }
    static SimulatedHeadUnits::Route routeOf(bool throughServer);

    // The simulator with this configuration, then the installer launched with the fixture;
    // true once its first scan is over and nothing runs. Says why when the simulator did not
    // start. throughServer: the units behind a real adb server of the test's own, instead of
    // the simulator playing the server.
    bool launch(const QJsonObject &configuration, bool throughServer = false);

    // The simulator with these units, then the installer, and waits until the installer has
    // its first listing: only changes after it are the world changing. Checks with QVERIFY:
    // run it under TEST_STEP.
    void startFollowing(const QJsonArray &units, bool throughServer = false);

    // Changes the simulated world ("plug HU1", ...); fails the test when the simulator refuses.
    void command(const QString &line);

    // After the installer has gone: ends the simulator, with the test's own real server if it
    // had one, then the fixture. Checks with QVERIFY that nothing listens on that server's port
    // afterwards.
    void endSimulatorAndFixture();
};
