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
        QTest::addColumn<bool>("lacksUsbPermission");
        QTest::newRow("nothing listed") << QStringList{} << 0 << ScanPresentation::NoDevice << false << false;
        QTest::newRow("unauthorized only")
            << QStringList{"unauthorized"} << 0 << ScanPresentation::AwaitingConfirmation << true << false;
        QTest::newRow("offline only")
            << QStringList{"offline"} << 0 << ScanPresentation::AwaitingConfirmation << false << false;
        QTest::newRow("state differs in case")
            << QStringList{"Unauthorized"} << 0 << ScanPresentation::AwaitingConfirmation << false << false;
        QTest::newRow("offline and unauthorized")
            << QStringList{"offline", "unauthorized"} << 0 << ScanPresentation::AwaitingConfirmation
            << true << false;
        QTest::newRow("ready beside unauthorized")
            << QStringList{"device", "unauthorized"} << 1 << ScanPresentation::Ready << false << false;
        QTest::newRow("no permissions")
            << QStringList{"no permissions (missing udev rules? user is in the plugdev group); see [http://developer.android.com/tools/device.html]"}
            << 0 << ScanPresentation::AwaitingConfirmation << false << true;
        QTest::newRow("no permissions beside unauthorized")
            << QStringList{"unauthorized", "no permissions (user in plugdev group; are your udev rules wrong?)"}
            << 0 << ScanPresentation::AwaitingConfirmation << true << true;
        QTest::newRow("no permissions beside a ready one")
            << QStringList{"device", "no permissions (…)"} << 1 << ScanPresentation::Ready << false << false;
    }
    void summarizeScan()
    {
        QFETCH(QStringList, listedStates);
        QFETCH(int, ready);
        QFETCH(ScanPresentation, presentation);
        QFETCH(bool, waitsForAuthorization);
        QFETCH(bool, lacksUsbPermission);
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
        QCOMPARE(summary.lacksUsbPermission, lacksUsbPermission);
        QCOMPARE(summary.readyCount, qsizetype(ready));
    }
};

QTEST_GUILESS_MAIN(ScanSummaryTest)
#include "tst_scan_summary.moc"
