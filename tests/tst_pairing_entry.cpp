// The Wi-Fi dialog's way by code: what its three entries pass as, and the problem each one
// shows, before anything runs. The addresses and the code are as a unit's «Отладка по Wi-Fi»
// screens show them (IPv4 with a port the unit picked; six digits).

#include "bridge/NetworkAddress.h"
#include "view/NetworkTexts.h"
#include "view/PairingEntryView.h"
#include "view/PairingTexts.h"

#include <QTest>

// Each row of entries_data feeds one run of entries(), which checks pairingEntryViewOf against the
// expected problem text of each of the three fields and what the view hands on to run.
class PairingEntryTest final : public QObject
{
    Q_OBJECT

private slots:
    // Each row carries the three entries as typed and one expected problem text per field, in that
    // order; a field expected to pass gets an empty string.
    void entries_data()
    {
        QTest::addColumn<QString>("pairing");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("pairingProblem");
        QTest::addColumn<QString>("codeProblem");
        QTest::addColumn<QString>("unitProblem");

        const QString pairing = QStringLiteral("192.168.43.1:37099");
        const QString unit = QStringLiteral("192.168.43.1:41523");
        const QString code = QStringLiteral("482915");
        // This is a null QString, and QCOMPARE treats it as equal to an empty one, so a field with
        // no problem must come back empty.
        const QString none;
        QTest::newRow("as the unit shows them") << pairing << code << unit << none << none << none;
        QTest::newRow("a host name") << QStringLiteral("headunit.lan:37099") << code
                                     << QStringLiteral("headunit.lan:41523") << none << none << none;
        // Blanks at either end are allowed: a leading space and a trailing tab or newline still
        // pass, and entries() then checks that they were trimmed off.
        QTest::newRow("blanks around, from a paste")
            << (QStringLiteral(" ") + pairing + QStringLiteral("\t")) << QStringLiteral(" 482915\n")
            << (unit + QStringLiteral(" ")) << none << none << none;
        // Only the ends are trimmed, so a space inside the code is still a bad code.
        QTest::newRow("a code with a space inside") << pairing << QStringLiteral("482 915") << unit
                                                    << none << PairingTexts::kBadCode << none;
        QTest::newRow("a code of five digits") << pairing << QStringLiteral("48291") << unit << none
                                               << PairingTexts::kBadCode << none;
        QTest::newRow("a code of seven digits") << pairing << QStringLiteral("4829150") << unit
                                                << none << PairingTexts::kBadCode << none;
        QTest::newRow("a code with a letter") << pairing << QStringLiteral("48291O") << unit << none
                                              << PairingTexts::kBadCode << none;
        QTest::newRow("a code with a dash") << pairing << QStringLiteral("482-915") << unit << none
                                            << PairingTexts::kBadCode << none;
        // Digits outside ASCII fail even though Unicode counts them as digits.
        QTest::newRow("a code in other digits") << pairing << QStringLiteral("٤٨٢٩١٥") << unit
                                                << none << PairingTexts::kBadCode << none;
        QTest::newRow("no code") << pairing << QString() << unit << none << PairingTexts::kBadCode
                                 << none;
        QTest::newRow("the pairing address without its port")
            << QStringLiteral("192.168.43.1") << code << unit << NetworkTexts::kPairingPortMissing
            << none << none;
        QTest::newRow("the unit's address without its port")
            << pairing << code << QStringLiteral("192.168.43.1") << none << none
            << NetworkTexts::kUnitPortMissing;
        // An empty pairing address gets the general Empty text, not the missing-port text that a
        // bare host gets.
        QTest::newRow("no pairing address") << QString() << code << unit
                                            << addressProblemText(AddressProblem::Empty) << none << none;
        QTest::newRow("a port beyond the ports")
            << QStringLiteral("192.168.43.1:70000") << code << unit
            << addressProblemText(AddressProblem::BadPort) << none << none;
        // Text after the port makes the address NotAllowed rather than a bad port.
        QTest::newRow("a shell's words after the unit's address")
            << pairing << code << QStringLiteral("192.168.43.1:41523;reboot") << none << none
            << addressProblemText(AddressProblem::NotAllowed);
        // When both addresses are the same, the clash is reported on the unit field only, and the
        // pairing field passes.
        QTest::newRow("the same address twice") << pairing << code << pairing << none << none
                                                << NetworkTexts::kSameAddresses;
        // Each field is checked on its own, so all three problems show at once instead of stopping
        // at the first.
        QTest::newRow("all three wrong") << QStringLiteral("192.168.43.1") << QStringLiteral("12")
                                         << QString() << NetworkTexts::kPairingPortMissing
                                         << PairingTexts::kBadCode
                                         << addressProblemText(AddressProblem::Empty);
    }

    void entries()
    {
        QFETCH(QString, pairing);
        QFETCH(QString, code);
        QFETCH(QString, unit);
        QFETCH(QString, pairingProblem);
        QFETCH(QString, codeProblem);
        QFETCH(QString, unitProblem);
        const PairingEntryView view = pairingEntryViewOf(pairing, code, unit);
        QCOMPARE(view.pairingAddressProblem, pairingProblem);
        QCOMPARE(view.codeProblem, codeProblem);
        QCOMPARE(view.unitAddressProblem, unitProblem);
        // A row passes only when all three expected problem texts are empty.
        const bool passes = pairingProblem.isEmpty() && codeProblem.isEmpty() && unitProblem.isEmpty();
        QCOMPARE(view.passed(), passes);
        // What runs is all three as typed, without the blanks around; nothing when any one has
        // a problem.
        QCOMPARE(view.pairingAddress, passes ? pairing.trimmed() : QString());
        QCOMPARE(view.code, passes ? code.trimmed() : QString());
        QCOMPARE(view.unitAddress, passes ? unit.trimmed() : QString());
    }

    // Every text that told the owner the code mode would not do says what to do instead.
    void textsSendTheOwnerToTheWayByCode()
    {
        // The code line must name the way by code and must not contain the phrase checked on the
        // next line.
        QVERIFY(NetworkTexts::kPairingCodeLine.contains(NetworkTexts::kWayCode));
        QVERIFY(!NetworkTexts::kPairingCodeLine.contains(QStringLiteral("не поддерживает")));
    }
};

// This creates a QCoreApplication without a GUI, which is enough for plain string checks.
QTEST_GUILESS_MAIN(PairingEntryTest)
#include "tst_pairing_entry.moc"
