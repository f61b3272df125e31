#pragma once

// How a test of the installer following simulated units begins, for the tests that share it.
#include "app/AppDelegate.h"
#include "e2e/SimulatedHeadUnits.h"
#include "support/InstallerFixture.h"

#include <QJsonArray>
#include <QString>

#include <memory>

// How long the window may take to follow a change: the quiet window and one scan, with room
// for a loaded machine.
inline constexpr int kFollowMs = 15000;

// Starts the simulator with these units, reached by the route, then the installer, and waits
// until the installer has its first listing: only changes after it are the world changing.
// Checks with QVERIFY: run it under TEST_STEP.
void startFollowing(InstallerFixture &fixture, const QJsonArray &units, SimulatedHeadUnits::Route route,
                    std::unique_ptr<SimulatedHeadUnits> &sim, std::unique_ptr<AppDelegate> &delegate);

// Changes the simulated world ("plug HU1", ...); fails the test when the simulator refuses.
void simulatorCommand(SimulatedHeadUnits &sim, const QString &line);
