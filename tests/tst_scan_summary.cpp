#include "bridge/ScanSummary.h"

#include <QTest>

Q_DECLARE_METATYPE(ScanPresentation)

// Which of the three presentations a scan's lists lead to.
class ScanSummaryTest final : public QObject
{
    Q_OBJECT

private slots:
    void summarizeScan_data()
    {
        QTest::addColumn<QStringList>("listedStates"); // one listed device per state
        QTest::addColumn<int>("ready");
        QTest::addColumn<ScanPresentation>("presentation");
        QTest::addColumn<bool>("waitsForAuthorization");
        QTest::newRow("nothing listed") << QStringList{} << 0 << ScanPresentation::NoDevice << false;
        QTest::newRow("unauthorized only")
            << QStringList{"unauthorized"} << 0 << ScanPresentation::AwaitingConfirmation << true;
        QTest::newRow("offline only")
            << QStringList{"offline"} << 0 << ScanPresentation::AwaitingConfirmation << false;
        QTest::newRow("state differs in case")
            << QStringList{"Unauthorized"} << 0 << ScanPresentation::AwaitingConfirmation << false;
        QTest::newRow("offline and unauthorized")
            << QStringList{"offline", "unauthorized"} << 0 << ScanPresentation::AwaitingConfirmation
            << true;
        QTest::newRow("ready beside unauthorized")
            << QStringList{"device", "unauthorized"} << 1 << ScanPresentation::Ready << false;
    }
    void summarizeScan()
    {
        QFETCH(QStringList, listedStates);
        QFETCH(int, ready);
        QFETCH(ScanPresentation, presentation);
        QFETCH(bool, waitsForAuthorization);
        ScanResult scan;
        for (int i = 0; i < listedStates.size(); ++i) {
            const DeviceInfo device(QStringLiteral("S%1").arg(i), listedStates.at(i));
            scan.listed.append(device);
            if (i < ready)
                scan.ready.append(device);
        }
        const ScanSummary summary = ::summarizeScan(scan);
        QCOMPARE(summary.presentation, presentation);
        QCOMPARE(summary.waitsForAuthorization, waitsForAuthorization);
        QCOMPARE(summary.readyCount, qsizetype(ready));
    }
};

QTEST_GUILESS_MAIN(ScanSummaryTest)
#include "tst_scan_summary.moc"
