// What the installer reads from its own link's process: the lines `pelmar-pair link` prints
// (PORT n first, as headunit-sim's server mode; then `linked` and `down WORD`, WORD as in
// pair/LinkOutcomeWord.h), what each means, and the argument vector that starts it.

#include "bridge/LinkStateLine.h"
#include "view/PairingTexts.h"

#include <QTest>

// Registering both enums lets them serve as QTest data columns and be read with QFETCH.
Q_DECLARE_METATYPE(LinkStateLine::Kind)
Q_DECLARE_METATYPE(LinkOutcome)

class LinkStateLineTest final : public QObject
{
    Q_OBJECT

private slots:
    // The rows cover the port range edges: 1 and 65535 are accepted; 0, 65536, a sign, trailing
    // words or a missing number give Unknown; a trailing carriage return is tolerated.
    void lines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<LinkStateLine::Kind>("kind");
        QTest::addColumn<int>("port");
        QTest::addColumn<LinkOutcome>("why");
        using K = LinkStateLine::Kind;
        // HelperFailed is the expected why for every row without a known down word, including
        // Port, Linked and Unknown lines.
        const LinkOutcome none = LinkOutcome::HelperFailed;
        QTest::newRow("the port") << "PORT 41877" << K::Port << 41877 << none;
        QTest::newRow("the port, a carriage return after it") << "PORT 5038\r" << K::Port << 5038 << none;
        QTest::newRow("the lowest port") << "PORT 1" << K::Port << 1 << none;
        QTest::newRow("the highest port") << "PORT 65535" << K::Port << 65535 << none;
        QTest::newRow("port 0 is none") << "PORT 0" << K::Unknown << 0 << none;
        QTest::newRow("beyond the ports") << "PORT 65536" << K::Unknown << 0 << none;
        QTest::newRow("a signed port") << "PORT +5038" << K::Unknown << 0 << none;
        QTest::newRow("a port with words after it") << "PORT 5038 ready" << K::Unknown << 0 << none;
        QTest::newRow("no port") << "PORT" << K::Unknown << 0 << none;
        QTest::newRow("linked") << "linked" << K::Linked << 0 << none;
        QTest::newRow("linked with more") << "linked now" << K::Unknown << 0 << none;
        QTest::newRow("down not-paired") << "down not-paired" << K::Down << 0 << LinkOutcome::NotPaired;
        QTest::newRow("down not-tls") << "down not-tls" << K::Down << 0 << LinkOutcome::NotTls;
        QTest::newRow("down refused") << "down refused" << K::Down << 0 << LinkOutcome::Refused;
        QTest::newRow("down unreachable") << "down unreachable" << K::Down << 0 << LinkOutcome::Unreachable;
        QTest::newRow("down dropped") << "down dropped" << K::Down << 0 << LinkOutcome::Dropped;
        QTest::newRow("down key-error") << "down key-error" << K::Down << 0 << LinkOutcome::KeyError;
        QTest::newRow("down service-refused") << "down service-refused" << K::Down << 0
                                              << LinkOutcome::ServiceRefused;
        // An unknown word still yields Down, and its why falls back to HelperFailed.
        QTest::newRow("down with a word not known") << "down sideways" << K::Down << 0 << none;
        // A bare "down" with no word is Unknown, not Down.
        QTest::newRow("down without a word") << "down" << K::Unknown << 0 << none;
        QTest::newRow("a diagnostic") << "pelmar-pair: listening" << K::Unknown << 0 << none;
        QTest::newRow("nothing") << "" << K::Unknown << 0 << none;
    }

    void lines()
    {
        QFETCH(QString, line);
        QFETCH(LinkStateLine::Kind, kind);
        QFETCH(int, port);
        QFETCH(LinkOutcome, why);
        // All three fields are compared on every row, so port must stay 0 and why must stay
        // HelperFailed where a line does not set them.
        const LinkStateLine read = parseLinkStateLine(line);
        QCOMPARE(read.kind, kind);
        QCOMPARE(read.port, port);
        QCOMPARE(read.why, why);
    }

    // The owner reads what to do: a forgotten pairing asks for a new code, in the words of the
    // unit's own pairing window.
    void forgottenPairingAsksForANewCode()
    {
        // Parses the line and hands its outcome straight to the text shown to the owner.
        const QString text = PairingTexts::explain(parseLinkStateLine(QStringLiteral("down not-paired")).why);
        QVERIFY(text.contains(QStringLiteral("Нужен новый код")));
        QVERIFY(text.contains(QStringLiteral("«Подключить устройство с помощью кода подключения»")));
    }

    void arguments()
    {
        // The expected vector is link, then --key with the key path, then --server-version with
        // the number as decimal text, and the address last.
        QCOMPARE(linkArguments(QStringLiteral("/home/o/.local/share/P/adbkey"), 41,
                               QStringLiteral("192.168.43.1:41523")),
                 (QStringList{QStringLiteral("link"), QStringLiteral("--key"),
                              QStringLiteral("/home/o/.local/share/P/adbkey"),
                              QStringLiteral("--server-version"), QStringLiteral("41"),
                              QStringLiteral("192.168.43.1:41523")}));
    }
};

// QTEST_GUILESS_MAIN runs the tests without a GUI application, since parsing and building
// arguments need no widgets.
QTEST_GUILESS_MAIN(LinkStateLineTest)
#include "tst_link_state_line.moc"
