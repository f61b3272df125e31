// Pairing by code as the core sees it: which codes are sent at all, what the pairing helper's
// last line and status mean, and the explanation each outcome gets. The helper's lines are the
// ones it prints (pair/main.cpp, seen in tst_pairing_exchange).

#include "bridge/LinkOutcome.h"
#include "bridge/PairingOutcome.h"
#include "view/PairingTexts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

namespace {

// Answers every run with one result and records the argument vectors.
class RecordingRunner final : public CommandRunner
{
public:
    // The result given here is returned by every run, whatever its arguments are.
    explicit RecordingRunner(CommandResult answer) : m_answer(std::move(answer)) {}
    CommandResult run(const QStringList &arguments) override
    {
        calls.append(arguments);
        // The input recorded is whatever was set last, and it is not cleared after a run, so a
        // later run without setStandardInput records the same bytes again.
        inputs.append(m_input);
        return m_answer;
    }
    void setStandardInput(QByteArray input) override { m_input = std::move(input); }
    QList<QStringList> calls;
    QList<QByteArray> inputs;

private:
    CommandResult m_answer;
    QByteArray m_input;
};

} // namespace

// These declarations let both enums serve as QTest columns and be read back with QFETCH.
Q_DECLARE_METATYPE(PairingOutcome)
Q_DECLARE_METATYPE(LinkOutcome)

class PairingOutcomeTest final : public QObject
{
    Q_OBJECT

private slots:
    // The key is the installer's: in its own data folder, which exists once the path is asked
    // for (the helper writes the key there), and not the one every adb on the computer shares.
    void keyIsTheInstallersOwn()
    {
        // Test mode sends the standard paths to a separate test location, so the real user's data
        // folder is never touched.
        QStandardPaths::setTestModeEnabled(true);
        // The application name picks the folder under AppDataLocation, so the key path is checked
        // against that folder.
        QCoreApplication::setApplicationName(QStringLiteral("PelmarInstaller"));
        const QString path = installerAdbKeyPath();
        const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QCOMPARE(QFileInfo(path).absolutePath(), QDir(dataFolder).absolutePath());
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("adbkey"));
        // The folder must exist after installerAdbKeyPath has run, because the helper writes the
        // key there without creating it.
        QVERIFY(QFileInfo(dataFolder).isDir());
        QVERIFY(!path.startsWith(QDir::home().filePath(QStringLiteral(".android"))));
    }

    // This layer trims nothing: only exactly six ASCII digits are sent, so blanks that the entry
    // view would trim are refused here.
    void codeForm_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("sent");
        QTest::newRow("six digits") << "482913" << true;
        // The code is kept as text, so leading zeros survive.
        QTest::newRow("leading zeros") << "000123" << true;
        QTest::newRow("a space inside, as some owners group it") << "482 913" << false;
        QTest::newRow("a space before") << " 482913" << false;
        QTest::newRow("a tab after") << "482913\t" << false;
        QTest::newRow("a dash") << "482-913" << false;
        QTest::newRow("a letter O for a zero") << "48291O" << false;
        QTest::newRow("five digits") << "48291" << false;
        QTest::newRow("seven digits") << "4829131" << false;
        QTest::newRow("full-width digits") << QStringLiteral("４８２９１３") << false;
        QTest::newRow("empty") << "" << false;
    }

    void codeForm()
    {
        QFETCH(QString, code);
        QFETCH(bool, sent);
        QCOMPARE(isPairingCode(code), sent);

        // The fields are exit status 0, the helper's success line, and a flag that the output
        // decoded as text, so any code that passes the check must come back Paired.
        RecordingRunner helper({0, QStringLiteral("paired adb-R52N70ABCDE-x8Bz1Q\n"), true});
        const PairingReport report = pairWithCode(helper, QStringLiteral("/home/o/.local/k"),
                                                  QStringLiteral("192.168.1.50:37215"), code);
        if (!sent) {
            // Refused here: nothing started, nothing sent.
            QCOMPARE(report.outcome, PairingOutcome::BadCode);
            // An empty call list shows that the code check happens before the runner is used.
            QVERIFY(helper.calls.isEmpty());
            return;
        }
        QCOMPARE(report.outcome, PairingOutcome::Paired);
        // The code goes on the helper's standard input: an argument is readable by every user
        // of the computer while the helper runs.
        QCOMPARE(helper.calls,
                 QList<QStringList>({{"pair", "--key", "/home/o/.local/k", "192.168.1.50:37215",
                                      "-"}}));
        // The code is sent as Latin-1 followed by a newline, for example "482913\n"; this is exact
        // because only ASCII digits get this far.
        QCOMPARE(helper.inputs, QList<QByteArray>({code.toLatin1() + '\n'}));
    }

    // The outcome comes from the exit status and the last output line together; any mismatch
    // between them gives HelperFailed.
    void helperAnswer_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("textValid");
        QTest::addColumn<PairingOutcome>("outcome");
        QTest::addColumn<QString>("guid");

        // The GUID is whatever follows "paired " on the last line.
        QTest::newRow("paired") << 0 << "paired adb-R52N70ABCDE-x8Bz1Q\n" << true
                                << PairingOutcome::Paired << "adb-R52N70ABCDE-x8Bz1Q";
        // An empty GUID is still Paired; only the word and status 0 decide the outcome.
        QTest::newRow("paired, a unit that sent no GUID") << 0 << "paired \n" << true
                                                          << PairingOutcome::Paired << "";
        // Lines before the last are diagnostics and do not affect the outcome.
        QTest::newRow("wrong code")
            << 8 << "the unit's PeerInfo does not open: wrong code\nwrong-code\n" << true
            << PairingOutcome::WrongCode << "";
        QTest::newRow("dropped")
            << 7
            << "the connection ended before a packet came: no TLS error recorded\ndropped\n"
            << true << PairingOutcome::Dropped << "";
        QTest::newRow("refused")
            << 4 << "cannot connect to 192.168.1.50:37215: Connection refused\nrefused\n" << true
            << PairingOutcome::Refused << "";
        QTest::newRow("not a pairing port")
            << 6
            << "no TLS 1.3 handshake on this port: error:100000f7:SSL "
               "routines:OPENSSL_internal:WRONG_VERSION_NUMBER\nnot-pairing-port\n"
            << true << PairingOutcome::NotPairingPort << "";
        QTest::newRow("unreachable")
            << 5 << "cannot connect to 192.168.1.50:37215: Connection timed out\nunreachable\n"
            << true << PairingOutcome::Unreachable << "";
        QTest::newRow("bad code") << 3 << "the code is not six digits\nbad-code\n" << true
                                  << PairingOutcome::BadCode << "";
        QTest::newRow("key error") << 9 << "cannot write the key file /k\nkey-error\n" << true
                                   << PairingOutcome::KeyError << "";
        QTest::newRow("the helper did not start") << -1 << "" << true
                                                  << PairingOutcome::HelperFailed << "";
        // Status 8 goes with wrong-code, not paired, so this pairing of word and status is
        // rejected.
        QTest::newRow("a word whose status does not go with it")
            << 8 << "paired adb-R52N70ABCDE-x8Bz1Q\n" << true << PairingOutcome::HelperFailed
            << "";
        // The last line must be the word alone, so "refused twice" does not count as refused even
        // with the matching status 4.
        QTest::newRow("a known word with more after it")
            << 4 << "refused twice\n" << true << PairingOutcome::HelperFailed << "";
        QTest::newRow("a word the helper never prints") << 1 << "Segmentation fault\n" << true
                                                        << PairingOutcome::HelperFailed << "";
        // Output that did not decode as text gives HelperFailed even with status 0.
        QTest::newRow("bytes that are not text") << 0 << "" << false
                                                 << PairingOutcome::HelperFailed << "";
    }

    void helperAnswer()
    {
        QFETCH(int, status);
        QFETCH(QString, output);
        QFETCH(bool, textValid);
        QFETCH(PairingOutcome, outcome);
        QFETCH(QString, guid);
        // The braces build a CommandResult from status, output and the text-valid flag, the same
        // shape the runner returns.
        const PairingReport report = pairingReportOf({status, output, textValid});
        QCOMPARE(report.outcome, outcome);
        QCOMPARE(report.unitGuid, guid);
    }

    // What the helper's shell over the link printed (pair/main.cpp, seen in
    // tst_pairing_exchange and tst_pairing_with_unit).
    void linkAnswer_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("output");
        QTest::addColumn<LinkOutcome>("outcome");
        QTest::addColumn<QString>("text");
        // On Done the shell's output is passed through exactly as printed.
        QTest::newRow("answered") << 0 << "Li OS\n" << LinkOutcome::Done << "Li OS\n";
        // With status 0 the output counts as the unit's answer, even when it reads like one of the
        // helper's words.
        QTest::newRow("answered with a line that looks like a word")
            << 0 << "not-paired\n" << LinkOutcome::Done << "not-paired\n";
        // On a failure outcome the output comes back empty, and only the word on the last line is
        // used.
        QTest::newRow("a key the unit forgot")
            << 10
            << "no CNXN over TLS: error:10000416:SSL "
               "routines:OPENSSL_internal:SSLV3_ALERT_CERTIFICATE_UNKNOWN\nnot-paired\n"
            << LinkOutcome::NotPaired << "";
        QTest::newRow("a unit in plain adb")
            << 11 << "the unit answered in plain adb: it is not in wireless debugging\nnot-tls\n"
            << LinkOutcome::NotTls << "";
        QTest::newRow("refused") << 4 << "cannot connect to 10.0.0.5:41877: Connection refused\nrefused\n"
                                 << LinkOutcome::Refused << "";
        // Status 4 belongs to refused, so the not-paired word does not match it.
        QTest::newRow("a word whose status does not go with it")
            << 4 << "not-paired\n" << LinkOutcome::HelperFailed << "";
        QTest::newRow("the helper did not start") << -1 << "" << LinkOutcome::HelperFailed << "";
    }

    void linkAnswer()
    {
        QFETCH(int, status);
        QFETCH(QString, output);
        QFETCH(LinkOutcome, outcome);
        QFETCH(QString, text);
        // The text-valid flag is always true here, so only the status and the word decide the
        // outcome.
        const LinkAnswer answer = linkAnswerOf({status, output, true});
        QCOMPARE(answer.outcome, outcome);
        QCOMPARE(answer.output, text);
    }

    // Each outcome is told apart in words: an owner who typed a wrong code must not read that
    // the screen closed, nor the other way round.
    void eachOutcomeItsOwnExplanation()
    {
        const QList<PairingOutcome> outcomes{
            PairingOutcome::Paired,         PairingOutcome::WrongCode,
            PairingOutcome::Dropped,        PairingOutcome::Refused,
            PairingOutcome::NotPairingPort, PairingOutcome::Unreachable,
            PairingOutcome::BadCode,        PairingOutcome::KeyError,
            PairingOutcome::HelperFailed};
        // Texts are put in a set, so two outcomes sharing a text would make the set smaller than
        // the count.
        QSet<QString> seen;
        for (const PairingOutcome outcome : outcomes) {
            const QString text = PairingTexts::explain(outcome);
            QVERIFY(!text.isEmpty());
            seen.insert(text);
        }
        // Done, KeyError and HelperFailed are not in this list, so their texts are not checked for
        // being distinct.
        const QList<LinkOutcome> linkOutcomes{
            LinkOutcome::NotPaired, LinkOutcome::NotTls,  LinkOutcome::ServiceRefused,
            LinkOutcome::Refused,   LinkOutcome::Unreachable, LinkOutcome::Dropped};
        for (const LinkOutcome outcome : linkOutcomes) {
            const QString text = PairingTexts::explain(outcome);
            QVERIFY(!text.isEmpty());
            seen.insert(text);
        }
        // For example, 9 pairing and 6 link outcomes need 15 distinct texts; one duplicate would
        // leave only 14.
        QCOMPARE(seen.size(), outcomes.size() + linkOutcomes.size());
        // A unit that forgot the pairing asks for a new code.
        QVERIFY(PairingTexts::explain(LinkOutcome::NotPaired).contains(QStringLiteral("новый код")));
        // The wrong-code and bad-code texts must each contain the fixed phrase checked here, which
        // keeps them apart from the other texts.
        QVERIFY(PairingTexts::explain(PairingOutcome::WrongCode).contains(QStringLiteral("Код не подошёл")));
        QVERIFY(PairingTexts::explain(PairingOutcome::BadCode).contains(QStringLiteral("Ничего не отправлено")));
    }
};

// QTEST_GUILESS_MAIN gives the QCoreApplication that the setApplicationName call in
// keyIsTheInstallersOwn acts on.
QTEST_GUILESS_MAIN(PairingOutcomeTest)
#include "tst_pairing_outcome.moc"
