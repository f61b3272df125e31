// The units the Wi-Fi dialog's way by code offers of those found on the network: one line
// each, the addresses choosing it fills, and the hint when its pairing window is closed. The
// units are as avahi-browse resolved them from units in «Отладка по Wi-Fi» (adbd's instance
// names "adb-SERIAL-xxxxxx", a pairing port and a debugging port each picked by the unit).

#include "view/NetworkTexts.h"
#include "view/OfferedUnitsView.h"

#include <QTest>

Q_DECLARE_METATYPE(AnnouncedUnit)
Q_DECLARE_METATYPE(OfferedUnit)

namespace {

const QString kName = QStringLiteral("adb-R58M12345AB-vWgJpq");
const QString kPairing = QStringLiteral("192.168.1.42:41273");
const QString kConnect = QStringLiteral("192.168.1.42:37105");
const QString kOtherName = QStringLiteral("adb-0123456789ABCDEF-Xk3bQz");
const QString kOtherPairing = QStringLiteral("192.168.1.57:40087");
const QString kOtherConnect = QStringLiteral("192.168.1.57:39951");

} // namespace

class OfferedUnitsTest final : public QObject
{
    Q_OBJECT

private slots:
    void offered_data()
    {
        QTest::addColumn<QList<AnnouncedUnit>>("found");
        QTest::addColumn<bool>("headed");
        QTest::addColumn<QList<OfferedUnit>>("offered");

        const QString none;
        const QString closed = NetworkTexts::kPairingWindowClosedHint;
        QTest::newRow("nothing found") << QList<AnnouncedUnit>{} << false << QList<OfferedUnit>{};
        QTest::newRow("a unit with its pairing window open")
            << QList<AnnouncedUnit>{{kName, kPairing, kConnect}} << true
            << QList<OfferedUnit>{{QStringLiteral("adb-R58M12345AB-vWgJpq — 192.168.1.42:37105"),
                                   kPairing, kConnect, none}};
        QTest::newRow("a unit with its pairing window closed")
            << QList<AnnouncedUnit>{{kName, none, kConnect}} << true
            << QList<OfferedUnit>{{QStringLiteral("adb-R58M12345AB-vWgJpq — 192.168.1.42:37105"),
                                   none, kConnect, closed}};
        QTest::newRow("a unit announcing only its pairing window")
            << QList<AnnouncedUnit>{{kName, kPairing, none}} << true
            << QList<OfferedUnit>{{QStringLiteral("adb-R58M12345AB-vWgJpq — 192.168.1.42:41273"),
                                   kPairing, none, none}};
        QTest::newRow("two units, in the order found")
            << QList<AnnouncedUnit>{{kOtherName, none, kOtherConnect}, {kName, kPairing, kConnect}}
            << true
            << QList<OfferedUnit>{
                   {QStringLiteral("adb-0123456789ABCDEF-Xk3bQz — 192.168.1.57:39951"), none,
                    kOtherConnect, closed},
                   {QStringLiteral("adb-R58M12345AB-vWgJpq — 192.168.1.42:37105"), kPairing,
                    kConnect, none}};
        QTest::newRow("a unit with no address at all")
            << QList<AnnouncedUnit>{{kName, none, none}} << false << QList<OfferedUnit>{};
        QTest::newRow("a unit with no address beside one with both")
            << QList<AnnouncedUnit>{{kName, none, none}, {kOtherName, kOtherPairing, kOtherConnect}}
            << true
            << QList<OfferedUnit>{{QStringLiteral("adb-0123456789ABCDEF-Xk3bQz — 192.168.1.57:39951"),
                                   kOtherPairing, kOtherConnect, none}};
    }

    void offered()
    {
        QFETCH(QList<AnnouncedUnit>, found);
        QFETCH(bool, headed);
        QFETCH(QList<OfferedUnit>, offered);
        const OfferedUnitsView view = offeredUnitsViewOf(found);
        QCOMPARE(view.heading, headed ? NetworkTexts::kOfferedUnitsHeading : QString());
        QCOMPARE(view.units.size(), offered.size());
        for (qsizetype i = 0; i < offered.size(); ++i) {
            QCOMPARE(view.units[i].line, offered[i].line);
            QCOMPARE(view.units[i].pairingAddress, offered[i].pairingAddress);
            QCOMPARE(view.units[i].unitAddress, offered[i].unitAddress);
            QCOMPARE(view.units[i].hint, offered[i].hint);
        }
    }

    // The hint is plain words the owner can act on: it names the pairing window as the unit
    // shows it.
    void hintNamesThePairingWindow()
    {
        QVERIFY(NetworkTexts::kPairingWindowClosedHint.contains(
            QStringLiteral("«Подключить устройство с помощью кода подключения»")));
    }
};

QTEST_APPLESS_MAIN(OfferedUnitsTest)
#include "tst_offered_units.moc"
