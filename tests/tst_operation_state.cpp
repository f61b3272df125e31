#include "view/OperationState.h"

#include <QTest>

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
        state.finishInstallation(false);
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
        state.finishInstallation(true);
        QVERIFY(state.isBusy());
        QVERIFY(state.finishScan(next));
        QVERIFY(!state.isBusy());
    }

    // A scan that started before an installation was verified may have read the unit before;
    // one started afterwards read it itself.
    void verifiedInstallationsNewerThanAScan()
    {
        OperationState state;
        const int before = state.startScan();
        QVERIFY(state.startInstallation("HU1"));
        state.finishInstallation(true);
        QCOMPARE(state.verifiedSinceScanStarted(before), QStringList{"HU1"});
        QVERIFY(state.finishScan(before));

        const int after = state.startScan();
        QVERIFY(state.verifiedSinceScanStarted(after).isEmpty());
        QVERIFY(state.finishScan(after));

        // A failed installation tells nothing newer.
        const int during = state.startScan();
        QVERIFY(state.startInstallation("HU2"));
        state.finishInstallation(false);
        QVERIFY(state.verifiedSinceScanStarted(during).isEmpty());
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
        state.finishRemoval(false);
        QVERIFY(!state.isBusy());
        QVERIFY(state.startInstallation("HU2"));
        QVERIFY(!state.startRemoval("HU1"));
        state.finishInstallation(true);
        QVERIFY(state.startRemoval("HU1"));
    }

    // A removal verified after a scan started is newer than what that scan read, and the
    // latest verified change of a unit is the one that counts.
    void verifiedRemovalsNewerThanAScan()
    {
        OperationState state;
        const int before = state.startScan();
        QVERIFY(state.startInstallation("HU1"));
        state.finishInstallation(true);
        QVERIFY(state.startRemoval("HU1"));
        state.finishRemoval(true);
        QVERIFY(state.verifiedSinceScanStarted(before).isEmpty());
        QCOMPARE(state.removedSinceScanStarted(before), QStringList{"HU1"});
        QVERIFY(state.startInstallation("HU1"));
        state.finishInstallation(true);
        QCOMPARE(state.verifiedSinceScanStarted(before), QStringList{"HU1"});
        QVERIFY(state.removedSinceScanStarted(before).isEmpty());
        QVERIFY(state.finishScan(before));

        // A failed removal tells nothing newer.
        const int during = state.startScan();
        QVERIFY(state.startRemoval("HU2"));
        state.finishRemoval(false);
        QVERIFY(state.removedSinceScanStarted(during).isEmpty());
        QVERIFY(state.finishScan(during));
        QVERIFY(state.removedSinceScanStarted(state.startScan()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(OperationStateTest)
#include "tst_operation_state.moc"
