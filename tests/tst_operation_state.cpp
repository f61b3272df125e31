#include "view/OperationState.h"

#include <QTest>

Q_DECLARE_METATYPE(std::optional<bool>)

// The rules of overlapping work, as calls in the order in which reports arrive.
class OperationStateTest final : public QObject
{
    Q_OBJECT

private slots:
    void idleAtFirst()
    {
        const OperationState state;
        QVERIFY(!state.isBusy());
        QVERIFY(!state.installationRuns());
        QVERIFY(state.scansInFlight().isEmpty());
    }

    void oneScanIsBusyUntilItReports()
    {
        OperationState state;
        const int scan = state.startScan();
        QVERIFY(state.isBusy());
        QCOMPARE(state.scansInFlight(), QList<int>{scan});
        QVERIFY(state.finishScan(scan));
        QVERIFY(!state.isBusy());
        QVERIFY(state.scansInFlight().isEmpty());
    }

    // reportOrder: the scans (1 = started first) in the order their reports come.
    void onlyTheNewestScanIsShown_data()
    {
        QTest::addColumn<QList<int>>("reportOrder");
        QTest::addColumn<QList<bool>>("shown");
        QTest::addColumn<QList<bool>>("busyAfter");
        QTest::newRow("older first") << QList<int>{1, 2} << QList<bool>{false, true}
                                     << QList<bool>{true, false};
        QTest::newRow("older late") << QList<int>{2, 1} << QList<bool>{true, false}
                                    << QList<bool>{false, false};
        QTest::newRow("three, middle last")
            << QList<int>{3, 1, 2} << QList<bool>{true, false, false} << QList<bool>{false, false, false};
    }
    void onlyTheNewestScanIsShown()
    {
        QFETCH(QList<int>, reportOrder);
        QFETCH(QList<bool>, shown);
        QFETCH(QList<bool>, busyAfter);
        OperationState state;
        QList<int> generations;
        for (int i = 0; i < reportOrder.size(); ++i)
            generations.append(state.startScan());
        QCOMPARE(state.abandonedScans(), generations.mid(0, generations.size() - 1));
        for (int i = 0; i < reportOrder.size(); ++i) {
            QCOMPARE(state.finishScan(generations.at(reportOrder.at(i) - 1)), shown.at(i));
            QCOMPARE(state.isBusy(), busyAfter.at(i));
        }
        QVERIFY(state.scansInFlight().isEmpty());
        QVERIFY(state.abandonedScans().isEmpty());
    }

    void oneInstallationAtATime()
    {
        OperationState state;
        QVERIFY(state.startInstallation("HU1"));
        QVERIFY(!state.startInstallation("HU1"));
        QVERIFY(!state.startInstallation("HU2"));
        QCOMPARE(state.installingSerial(), std::optional<QString>("HU1"));
        state.finishInstallation(false, false);
        QVERIFY(!state.installationRuns());
        QVERIFY(state.startInstallation("HU2"));
    }

    // The window stays busy while the installation runs, whatever scans report meanwhile, and
    // while a scan runs after the installation has reported.
    void busyWhileAnythingRuns()
    {
        OperationState state;
        QVERIFY(state.startInstallation("HU1"));
        const int scan = state.startScan();
        QVERIFY(state.finishScan(scan));
        QVERIFY(state.isBusy());
        const int next = state.startScan();
        state.finishInstallation(true, true);
        QVERIFY(state.isBusy());
        QVERIFY(state.finishScan(next));
        QVERIFY(!state.isBusy());
    }

    // A scan that started before an installation reported may have read the unit before; one
    // started afterwards read it itself. Only an installation that put the app on its unit
    // tells something newer, with its service as it read back.
    void installationsNewerThanAScan()
    {
        using App = OperationState::InstalledApp;
        OperationState state;
        const int before = state.startScan();
        QVERIFY(state.startInstallation("HU1"));
        state.finishInstallation(true, true);
        QCOMPARE(state.installedSinceScanStarted(before), (QList<App>{App{"HU1", true}}));
        QVERIFY(state.finishScan(before));

        const int after = state.startScan();
        QVERIFY(state.installedSinceScanStarted(after).isEmpty());
        QVERIFY(state.finishScan(after));

        // Installed, the service not on: the app is there all the same.
        const int during = state.startScan();
        QVERIFY(state.startInstallation("HU2"));
        state.finishInstallation(true, false);
        // A failed install tells nothing newer.
        QVERIFY(state.startInstallation("HU3"));
        state.finishInstallation(false, false);
        QCOMPARE(state.installedSinceScanStarted(during), (QList<App>{App{"HU2", false}}));
    }

    // One operation that changes a unit at a time: an installation and a removal exclude each
    // other, on the same unit and on another.
    void oneUnitChangeAtATime()
    {
        OperationState state;
        QVERIFY(state.startRemoval("HU1"));
        QVERIFY(state.isBusy());
        QVERIFY(!state.startRemoval("HU1"));
        QVERIFY(!state.startInstallation("HU1"));
        QVERIFY(!state.startInstallation("HU2"));
        QCOMPARE(state.removingSerial(), std::optional<QString>("HU1"));
        state.finishRemoval(std::nullopt, std::nullopt);
        QVERIFY(!state.isBusy());
        QVERIFY(state.startInstallation("HU2"));
        QVERIFY(!state.startRemoval("HU1"));
        state.finishInstallation(true, true);
        QVERIFY(state.startRemoval("HU1"));
    }

    // A removal verified after a scan started is newer than what that scan read, in its place
    // among the installations: the last one counts.
    void verifiedRemovalsNewerThanAScan()
    {
        using App = OperationState::InstalledApp;
        OperationState state;
        const int before = state.startScan();
        QVERIFY(state.startInstallation("HU1"));
        state.finishInstallation(true, true);
        QVERIFY(state.startRemoval("HU1"));
        // Read back: no package, the service off the list.
        state.finishRemoval(false, false);
        QCOMPARE(state.installedSinceScanStarted(before),
                 (QList<App>{{"HU1", true, true}, {"HU1", false, false}}));
        QVERIFY(state.finishScan(before));

        // A removal that read nothing back (its first read was no list) tells nothing newer.
        const int during = state.startScan();
        QVERIFY(state.startRemoval("HU2"));
        state.finishRemoval(std::nullopt, std::nullopt);
        QVERIFY(state.installedSinceScanStarted(during).isEmpty());
        QVERIFY(state.finishScan(during));

        // One started afterwards read the unit itself.
        const int after = state.startScan();
        QVERIFY(state.installedSinceScanStarted(after).isEmpty());
    }

    // Whatever the removal's outcome, what it read back is newer than what a scan started
    // before its report read, like an installation's: the scan read HU1 with the app installed
    // and its service on before the removal wrote anything. A removal refused after the list
    // was written (the uninstall refused: the app is a device administrator) leaves the app
    // with our service off the list, and the card must say so, not "Установлен и активен".
    // A scan started after the report read the unit itself and keeps what it read.
    void removalReadBackOutlivesAnOlderScan_data()
    {
        QTest::addColumn<std::optional<bool>>("packageThere");
        QTest::addColumn<std::optional<bool>>("serviceListed");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<bool>("active");
        const std::optional<bool> unread;
        QTest::newRow("removed: no package, the service off the list")
            << std::optional(false) << std::optional(false) << false << false;
        QTest::newRow("uninstall refused after the write: the app stays, the service off")
            << std::optional(true) << std::optional(false) << true << false;
        QTest::newRow("write refused: the app and its service as they were")
            << std::optional(true) << std::optional(true) << true << true;
        QTest::newRow("the package's answer unreadable, the service off the list")
            << unread << std::optional(false) << true << false;
        QTest::newRow("the list unreadable, the package gone")
            << std::optional(false) << unread << false << false;
        QTest::newRow("nothing readable: the scan's reading stands")
            << unread << unread << true << true;
    }
    void removalReadBackOutlivesAnOlderScan()
    {
        QFETCH(std::optional<bool>, packageThere);
        QFETCH(std::optional<bool>, serviceListed);
        QFETCH(bool, installed);
        QFETCH(bool, active);
        const auto scanned = [] {
            DeviceInfo hu1(QStringLiteral("HU1"), QStringLiteral("device"));
            hu1.installed = true;
            hu1.active = true;
            return hu1;
        };
        const auto folded = [&scanned](const OperationState &state, int generation) {
            DeviceInfo device = scanned();
            for (const OperationState::InstalledApp &app :
                 state.installedSinceScanStarted(generation))
                app.readInto(device);
            return device;
        };

        OperationState state;
        const int before = state.startScan();
        QVERIFY(state.startRemoval(QStringLiteral("HU1")));
        const std::optional<OperationState::InstalledApp> reading =
            state.finishRemoval(packageThere, serviceListed);
        QCOMPARE(reading.has_value(), packageThere.has_value() || serviceListed.has_value());
        // The card right at the report, from the list the window holds.
        DeviceInfo atReport = scanned();
        if (reading)
            reading->readInto(atReport);
        QCOMPARE(atReport.installed, installed);
        QCOMPARE(atReport.active, active);

        // The scan that started before the report, reporting after it.
        QVERIFY(state.finishScan(before));
        const DeviceInfo older = folded(state, before);
        QCOMPARE(older.installed, installed);
        QCOMPARE(older.active, active);

        // A scan started afterwards read the unit itself.
        const int after = state.startScan();
        QVERIFY(state.installedSinceScanStarted(after).isEmpty());
        QVERIFY(state.finishScan(after));
    }
};

QTEST_GUILESS_MAIN(OperationStateTest)
#include "tst_operation_state.moc"
