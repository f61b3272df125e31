// Pairing by code as the installer does it (the core's pairWithCode running the pairing helper
// through a process runner) with a simulated unit in «Отладка по Wi-Fi»: the unit's dialog
// shows a code on a port of its own, serves one attempt, and keeps the key when the code was
// right. Then the installer's own link to the unit's debugging port in that mode: adb's
// transport with STLS and TLS 1.3, which lets in paired keys only.

#include "bridge/AdbProcessRunner.h"
#include "bridge/LinkOutcome.h"
#include "bridge/PairingOutcome.h"
#include "launcher/SimulatorProcess.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr char kSerial[] = "LI0WIFI1";
constexpr char kCode[] = "482913";

QByteArray unitConfiguration()
{
    return QByteArrayLiteral(R"({"units": [{"serial": "LI0WIFI1", "wireless_debugging": true,
        "pairing_code": "482913",
        "properties": {"ro.build.version.release": "11", "ro.build.version.sdk": "30",
                       "ro.product.model": "Li OS"}}]})");
}

int pairedKeys(headunit_sim::SimulatorProcess &sim)
{
    QString value;
    return sim.query(QStringLiteral("paired-keys LI0WIFI1"), &value) ? value.toInt() : -1;
}

// One "shell:" command over the installer's own TLS link (pelmar-pair shell).
LinkAnswer shellOverLink(const QString &keyPath, const QString &address, const QString &command)
{
    AdbProcessRunner helper(QStringLiteral(PELMAR_PAIR_PATH), std::make_shared<WorkStop>());
    return linkAnswerOf(helper.run(linkShellArguments(keyPath, address, command)));
}

} // namespace

Q_DECLARE_METATYPE(PairingOutcome)

class PairingWithUnitTest final : public QObject
{
    Q_OBJECT

private slots:
    void pairing_data()
    {
        QTest::addColumn<QString>("dialog");       // the command that sets the dialog up
        QTest::addColumn<QString>("typedCode");
        QTest::addColumn<bool>("typeDebuggingPort");  // the «Отладка по Wi-Fi» screen's address
        QTest::addColumn<PairingOutcome>("outcome");
        QTest::addColumn<int>("keysKept");
        QTest::addColumn<bool>("dialogStillOpen");

        QTest::newRow("the right code")
            << "" << kCode << false << PairingOutcome::Paired << 1 << false;
        QTest::newRow("a wrong code")
            << "" << "482931" << false << PairingOutcome::WrongCode << 0 << false;
        QTest::newRow("the dialog closes mid-way")
            << "pairing-open-dropping" << kCode << false << PairingOutcome::Dropped << 0 << false;
        QTest::newRow("the dialog closed before: not in pairing mode")
            << "pairing-close" << kCode << false << PairingOutcome::Refused << 0 << false;
        QTest::newRow("the debugging port typed instead of the pairing port")
            << "" << kCode << true << PairingOutcome::NotPairingPort << 0 << true;
        QTest::newRow("a code with a space: nothing sent")
            << "" << "482 913" << false << PairingOutcome::BadCode << 0 << true;
        QTest::newRow("a code with a letter: nothing sent")
            << "" << "48291З" << false << PairingOutcome::BadCode << 0 << true;
    }

    void pairing()
    {
        QFETCH(QString, dialog);
        QFETCH(QString, typedCode);
        QFETCH(bool, typeDebuggingPort);
        QFETCH(PairingOutcome, outcome);
        QFETCH(int, keysKept);
        QFETCH(bool, dialogStillOpen);

        headunit_sim::SimulatorProcess::Options options;
        options.units = true;
        headunit_sim::SimulatorProcess sim(QStringLiteral(HEADUNIT_SIM_PATH), unitConfiguration(),
                                           options);
        QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
        QCOMPARE(sim.pairingCode(QLatin1String(kSerial)), QLatin1String(kCode));
        QString error;
        if (!dialog.isEmpty())
            QVERIFY2(sim.command(dialog + QStringLiteral(" LI0WIFI1"), &error), qPrintable(error));
        QString shown;
        QString pairingAddress = sim.pairingAddress(QLatin1String(kSerial));
        if (sim.query(QStringLiteral("pairing-code LI0WIFI1"), &shown))
            pairingAddress = shown.section(QLatin1Char(' '), 0, 0);  // a reopened dialog's port
        const QString address =
            typeDebuggingPort ? sim.wirelessAddress(QLatin1String(kSerial)) : pairingAddress;

        QTemporaryDir home;
        QVERIFY(home.isValid());
        AdbProcessRunner helper(QStringLiteral(PELMAR_PAIR_PATH), std::make_shared<WorkStop>());
        const PairingReport report = pairWithCode(
            helper, home.filePath(QStringLiteral("adbkey")), address, typedCode);
        QCOMPARE(report.outcome, outcome);
        if (outcome == PairingOutcome::Paired)
            QCOMPARE(report.unitGuid, QStringLiteral("adb-LI0WIFI1-sim0p1"));

        // The unit's word on it: whether its dialog saw an attempt (it serves one and closes,
        // and tells the simulator what came of it before it does), and the keys it keeps.
        if (dialogStillOpen)
            QVERIFY(sim.query(QStringLiteral("pairing-code LI0WIFI1"), &shown));
        else
            QTRY_VERIFY(!sim.query(QStringLiteral("pairing-code LI0WIFI1"), &shown));
        QCOMPARE(pairedKeys(sim), keysKept);
    }

    // «Отменить авторизацию» on the unit: the pairing is forgotten, and a new one takes the
    // dialog opened anew.
    void forgottenAndPairedAgain()
    {
        headunit_sim::SimulatorProcess::Options options;
        options.units = true;
        headunit_sim::SimulatorProcess sim(QStringLiteral(HEADUNIT_SIM_PATH), unitConfiguration(),
                                           options);
        QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
        QTemporaryDir home;
        const QString key = home.filePath(QStringLiteral("adbkey"));
        AdbProcessRunner helper(QStringLiteral(PELMAR_PAIR_PATH), std::make_shared<WorkStop>());
        QCOMPARE(pairWithCode(helper, key, sim.pairingAddress(QLatin1String(kSerial)),
                              QLatin1String(kCode)).outcome,
                 PairingOutcome::Paired);
        QTRY_COMPARE(pairedKeys(sim), 1);
        QVERIFY(sim.command(QStringLiteral("forget-pairing LI0WIFI1")));
        QCOMPARE(pairedKeys(sim), 0);

        QVERIFY(sim.command(QStringLiteral("pairing-open LI0WIFI1")));
        QString shown;
        QVERIFY(sim.query(QStringLiteral("pairing-code LI0WIFI1"), &shown));
        QCOMPARE(pairWithCode(helper, key, shown.section(QLatin1Char(' '), 0, 0),
                              shown.section(QLatin1Char(' '), 1, 1)).outcome,
                 PairingOutcome::Paired);
        QTRY_COMPARE(pairedKeys(sim), 1);
    }

    // The link to the unit's debugging port: a key that is not paired is refused in the TLS
    // handshake; once paired, a shell command is answered over it with the unit's own answer;
    // forgotten, refused again; the unit's plain port is not this mode's.
    void linkOverTls()
    {
        headunit_sim::SimulatorProcess::Options options;
        options.units = true;
        headunit_sim::SimulatorProcess sim(QStringLiteral(HEADUNIT_SIM_PATH), unitConfiguration(),
                                           options);
        QVERIFY2(sim.isRunning(), qPrintable(sim.startError()));
        const QString wireless = sim.wirelessAddress(QLatin1String(kSerial));
        QVERIFY(!wireless.isEmpty());
        QTemporaryDir home;
        const QString key = home.filePath(QStringLiteral("adbkey"));
        const QString getModel = QStringLiteral("getprop ro.product.model");

        QCOMPARE(shellOverLink(key, wireless, getModel).outcome, LinkOutcome::NotPaired);

        AdbProcessRunner helper(QStringLiteral(PELMAR_PAIR_PATH), std::make_shared<WorkStop>());
        QCOMPARE(pairWithCode(helper, key, sim.pairingAddress(QLatin1String(kSerial)),
                              QLatin1String(kCode)).outcome,
                 PairingOutcome::Paired);
        QTRY_COMPARE(pairedKeys(sim), 1);

        const LinkAnswer answered = shellOverLink(key, wireless, getModel);
        QCOMPARE(answered.outcome, LinkOutcome::Done);
        QCOMPARE(answered.output, QStringLiteral("Li OS\n"));  // the configured model

        // Another key, never paired, is still refused beside the paired one.
        QCOMPARE(shellOverLink(home.filePath(QStringLiteral("otherkey")), wireless, getModel).outcome,
                 LinkOutcome::NotPaired);
        // The unit's plain port is not this mode's.
        QCOMPARE(shellOverLink(key, sim.unitAddress(QLatin1String(kSerial)), getModel).outcome,
                 LinkOutcome::NotTls);

        QVERIFY(sim.command(QStringLiteral("forget-pairing LI0WIFI1")));
        QCOMPARE(shellOverLink(key, wireless, getModel).outcome, LinkOutcome::NotPaired);
    }
};

QTEST_GUILESS_MAIN(PairingWithUnitTest)
#include "tst_pairing_with_unit.moc"
