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

    // A network unit whose connection dropped stays listed "offline" by the server: gone, not
    // waiting for its screen. A USB unit offline, or a network unit asking, still waits. The
    // link of what is listed chooses the words: the network only when every unit is on it.
    void droppedNetworkUnits_data()
    {
        QTest::addColumn<QStringList>("serials");
        QTest::addColumn<QStringList>("states");
        QTest::addColumn<ScanPresentation>("presentation");
        QTest::addColumn<int>("link"); // -1: none
        const int network = int(UnitLink::Network);
        const int usb = int(UnitLink::Usb);
        QTest::newRow("nothing listed") << QStringList{} << QStringList{} << ScanPresentation::NoDevice << -1;
        QTest::newRow("a dropped network unit")
            << QStringList{"192.168.43.1:5555"} << QStringList{"offline"} << ScanPresentation::NoDevice
            << network;
        QTest::newRow("two dropped network units, one by name")
            << QStringList{"192.168.43.1:5555", "headunit.local:5555"}
            << QStringList{"offline", "offline"} << ScanPresentation::NoDevice << network;
        QTest::newRow("a network unit asking")
            << QStringList{"192.168.43.1:5555"} << QStringList{"unauthorized"}
            << ScanPresentation::AwaitingConfirmation << network;
        QTest::newRow("a USB unit asking")
            << QStringList{"HU0001"} << QStringList{"unauthorized"}
            << ScanPresentation::AwaitingConfirmation << usb;
        QTest::newRow("a USB unit offline beside a dropped network unit")
            << QStringList{"192.168.43.1:5555", "HU0001"} << QStringList{"offline", "offline"}
            << ScanPresentation::AwaitingConfirmation << usb;
        QTest::newRow("a serial with a colon but no port")
            << QStringList{"emulator:x"} << QStringList{"offline"} << ScanPresentation::AwaitingConfirmation
            << usb;
    }
    void droppedNetworkUnits()
    {
        QFETCH(QStringList, serials);
        QFETCH(QStringList, states);
        QFETCH(ScanPresentation, presentation);
        QFETCH(int, link);
        ScanResult scan;
        for (qsizetype i = 0; i < serials.size(); ++i)
            scan.listed.append(DeviceInfo(serials.at(i), states.at(i)));
        const ScanSummary summary = ::summarizeScan(scan);
        QCOMPARE(summary.presentation, presentation);
        QCOMPARE(summary.listedLink ? int(*summary.listedLink) : -1, link);
    }
};

QTEST_GUILESS_MAIN(ScanSummaryTest)
#include "tst_scan_summary.moc"
