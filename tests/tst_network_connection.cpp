#include "bridge/AdbCommands.h"
#include "bridge/ConnectAfterDisconnect.h"
#include "bridge/ConnectOutcome.h"
#include "view/ConnectionLog.h"
#include "view/NetworkTexts.h"
#include "bridge/NetworkAddress.h"
#include "support/ScriptedRunner.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

Q_DECLARE_METATYPE(AddressProblem)
Q_DECLARE_METATYPE(ConnectOutcome)

class NetworkConnectionTest final : public QObject
{
    Q_OBJECT

private slots:
    void addressCheck_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<AddressProblem>("problem");
        // What is connected: HOST:PORT, 5555 when no port was typed (adb's own default).
        QTest::addColumn<QString>("address");

        const auto ok = AddressProblem::None;
        QTest::newRow("IPv4 without port") << "192.168.43.1" << ok << "192.168.43.1:5555";
        QTest::newRow("IPv4 with port") << "192.168.43.1:5555" << ok << "192.168.43.1:5555";
        QTest::newRow("IPv4, another port") << "10.0.0.7:40123" << ok << "10.0.0.7:40123";
        QTest::newRow("lowest port") << "10.0.0.7:1" << ok << "10.0.0.7:1";
        QTest::newRow("highest port") << "10.0.0.7:65535" << ok << "10.0.0.7:65535";
        QTest::newRow("blanks around, pasted") << "  192.168.43.1:5555\t" << ok
                                               << "192.168.43.1:5555";
        QTest::newRow("host name") << "headunit" << ok << "headunit:5555";
        QTest::newRow("host name with domain and port") << "hu-01.local:5555" << ok
                                                        << "hu-01.local:5555";
        QTest::newRow("0.0.0.0 is four numbers") << "0.0.0.0" << ok << "0.0.0.0:5555";

        QTest::newRow("empty") << "" << AddressProblem::Empty << "";
        QTest::newRow("blanks only") << "   " << AddressProblem::Empty << "";
        QTest::newRow("port 0") << "192.168.43.1:0" << AddressProblem::BadPort << "";
        QTest::newRow("port 65536") << "192.168.43.1:65536" << AddressProblem::BadPort << "";
        QTest::newRow("port 99999") << "192.168.43.1:99999" << AddressProblem::BadPort << "";
        QTest::newRow("port of six digits, zeros") << "192.168.43.1:000001"
                                                   << AddressProblem::BadPort << "";
        QTest::newRow("colon without port") << "192.168.43.1:" << AddressProblem::BadPort << "";
        QTest::newRow("port of letters") << "192.168.43.1:abc" << AddressProblem::BadPort << "";
        QTest::newRow("two ports") << "192.168.43.1:5555:5555" << AddressProblem::BadPort << "";
        QTest::newRow("space inside") << "192.168.43.1 5555" << AddressProblem::Blank << "";
        QTest::newRow("space in a name") << "head unit" << AddressProblem::Blank << "";
        QTest::newRow("semicolon") << "192.168.43.1;reboot" << AddressProblem::NotAllowed << "";
        QTest::newRow("command substitution") << "$(reboot)" << AddressProblem::NotAllowed << "";
        QTest::newRow("back quotes") << "`id`.local" << AddressProblem::NotAllowed << "";
        QTest::newRow("pipe") << "10.0.0.7|sh" << AddressProblem::NotAllowed << "";
        QTest::newRow("ampersand") << "10.0.0.7&" << AddressProblem::NotAllowed << "";
        QTest::newRow("redirect") << "10.0.0.7>x" << AddressProblem::NotAllowed << "";
        QTest::newRow("quote") << "'10.0.0.7'" << AddressProblem::NotAllowed << "";
        QTest::newRow("Cyrillic") << "мультимедиа" << AddressProblem::NotAllowed << "";
        QTest::newRow("an option for adb") << "-s" << AddressProblem::BadHostName << "";
        QTest::newRow("label ending in -") << "hu-.local" << AddressProblem::BadHostName << "";
        QTest::newRow("empty label") << "hu..local" << AddressProblem::BadHostName << "";
        QTest::newRow("label of 64") << QString(64, QLatin1Char('a'))
                                     << AddressProblem::BadHostName << "";
        QTest::newRow("only a port") << ":5555" << AddressProblem::BadHostName << "";
        QTest::newRow("octet 256") << "192.168.43.256" << AddressProblem::BadIpv4 << "";
        QTest::newRow("three numbers") << "192.168.43" << AddressProblem::BadIpv4 << "";
        QTest::newRow("leading zero") << "192.168.043.1" << AddressProblem::BadIpv4 << "";
        QTest::newRow("five numbers") << "1.2.3.4.5" << AddressProblem::BadIpv4 << "";
        QTest::newRow("300 characters") << QString(300, QLatin1Char('a'))
                                        << AddressProblem::TooLong << "";
        QTest::newRow("IPv6 loopback") << "::1" << AddressProblem::Ipv6 << "";
        QTest::newRow("IPv6 with brackets and port") << "[fe80::1]:5555" << AddressProblem::Ipv6
                                                     << "";
        QTest::newRow("IPv6 link-local with scope") << "fe80::1%wlan0" << AddressProblem::Ipv6
                                                    << "";
    }

    void addressCheck()
    {
        QFETCH(QString, typed);
        QFETCH(AddressProblem, problem);
        QFETCH(QString, address);
        const CheckedAddress checked = checkNetworkAddress(typed);
        QCOMPARE(checked.problem, problem);
        QCOMPARE(checked.address, address);
        // Every refusal says something to the owner; a passed address says nothing.
        QCOMPARE(addressProblemText(checked.problem).isEmpty(), problem == AddressProblem::None);
    }

    // Serials as the server lists them: network units by HOST:PORT, USB units by their own.
    void networkSerial_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<bool>("network");
        QTest::newRow("IPv4 and port") << "192.168.43.1:5555" << true;
        QTest::newRow("loopback, high port") << "127.0.0.1:41175" << true;
        QTest::newRow("host name and port") << "headunit:5555" << true;
        QTest::newRow("USB serial") << "HU0001" << false;
        QTest::newRow("emulator") << "emulator-5554" << false;
        QTest::newRow("colon, no port") << "odd:serial" << false;
        QTest::newRow("empty") << "" << false;
    }

    void networkSerial()
    {
        QFETCH(QString, serial);
        QFETCH(bool, network);
        QCOMPARE(isNetworkSerial(serial), network);
    }

    // The texts of Debian's adb 29.0.6 (and the system's reasons that follow its "failed to
    // connect to 'H:P': "); the tool exits with 0 for each.
    void connectOutcome_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<ConnectOutcome>("outcome");
        QTest::addColumn<bool>("leavesConnection");

        QTest::newRow("connected") << "connected to 127.0.0.1:41175\n"
                                   << ConnectOutcome::Connected << true;
        QTest::newRow("connected, server started on the way")
            << "* daemon not running; starting now at tcp:5037\n* daemon started successfully\n"
               "connected to 192.168.43.1:5555\n"
            << ConnectOutcome::Connected << true;
        QTest::newRow("already connected") << "already connected to 127.0.0.1:41175\n"
                                           << ConnectOutcome::AlreadyConnected << false;
        QTest::newRow("asks on its screen") << "failed to authenticate to 127.0.0.1:35429\n"
                                            << ConnectOutcome::AwaitingAuthorization << true;
        QTest::newRow("refused") << "failed to connect to '127.0.0.1:33129': Connection refused\n"
                                 << ConnectOutcome::Refused << false;
        QTest::newRow("no answer in 10 s") << "failed to connect to 127.0.0.1:48991\n"
                                           << ConnectOutcome::Unreachable << true;
        QTest::newRow("no route")
            << "failed to connect to '10.1.2.3:5555': No route to host\n"
            << ConnectOutcome::Unreachable << true;
        QTest::newRow("network unreachable")
            << "failed to connect to '10.1.2.3:5555': Network is unreachable\n"
            << ConnectOutcome::Unreachable << true;
        QTest::newRow("host not found")
            << "failed to resolve host: 'nosuch.invalid': Name or service not known\n"
            << ConnectOutcome::HostNotFound << false;
        QTest::newRow("bad port") << "bad port number '99999' in '127.0.0.1:99999'\n"
                                  << ConnectOutcome::BadPort << false;
        QTest::newRow("empty address") << "empty address\n" << ConnectOutcome::EmptyAddress
                                       << false;
        QTest::newRow("nothing") << "" << ConnectOutcome::Unknown << false;
        QTest::newRow("the tool stopped") << "The work was stopped." << ConnectOutcome::Unknown
                                          << false;
        QTest::newRow("another reason")
            << "failed to connect to '10.1.2.3:5555': Permission denied\n"
            << ConnectOutcome::Unknown << false;
        QTest::newRow("CR LF") << "connected to 10.1.2.3:5555\r\n" << ConnectOutcome::Connected
                               << true;
    }

    void connectOutcome()
    {
        QFETCH(QString, output);
        QFETCH(ConnectOutcome, outcome);
        QFETCH(bool, leavesConnection);
        QCOMPARE(connectOutcomeOf(output), outcome);
        QCOMPARE(::leavesConnection(outcome), leavesConnection);
    }

    // Each outcome explained in one or two Russian sentences of its own, under the tool's text.
    void connectExplanations()
    {
        const ConnectOutcome all[] = {
            ConnectOutcome::Connected,    ConnectOutcome::AlreadyConnected,
            ConnectOutcome::AwaitingAuthorization, ConnectOutcome::Refused,
            ConnectOutcome::Unreachable,  ConnectOutcome::HostNotFound,
            ConnectOutcome::BadPort,      ConnectOutcome::EmptyAddress,
            ConnectOutcome::Unknown,
        };
        QStringList seen;
        for (ConnectOutcome outcome : all) {
            const QString text = explainConnectOutcome(outcome);
            QVERIFY2(!seen.contains(text), qPrintable(text));
            seen.append(text);
            // A sentence ends with '.' or '!' before a blank or the end (an address's dots do not).
            const qsizetype sentences =
                text.count(QRegularExpression(QStringLiteral("[.!](\\s|$)")));
            QVERIFY2(sentences >= 1 && sentences <= 2, qPrintable(text));
            QVERIFY2(text.contains(QRegularExpression(QStringLiteral("[а-яё]"))), qPrintable(text));
        }
        // An owner who switched on the pairing mode with a code, stock Android 11's «Отладка по
        // Wi-Fi», and typed its address here is refused or gets no answer: those two name that
        // mode, by its stock name, with the dialog's way that serves it, and the switch that
        // serves this way.
        for (ConnectOutcome outcome : {ConnectOutcome::Refused, ConnectOutcome::Unreachable}) {
            const QString text = explainConnectOutcome(outcome);
            QVERIFY2(text.contains(QStringLiteral("«Отладка по Wi-Fi»")), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("«") + NetworkTexts::kWayCode + QStringLiteral("»")),
                     qPrintable(text));
            QVERIFY2(!text.contains(QStringLiteral("не поддерживает")), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("«ADB по сети»")), qPrintable(text));
            QVERIFY2(!text.contains(QStringLiteral("Беспроводная отладка")), qPrintable(text));
        }
        // A unit that asks on its screen: a missed prompt comes back only when the unit's
        // network debugging is switched off and on ("Обновить" and another connect do not).
        QVERIFY(explainConnectOutcome(ConnectOutcome::AwaitingAuthorization)
                    .contains(QStringLiteral("выключите и снова включите «ADB по сети»")));
        // One name for the unit and one for the menu.
        for (const QString &text : std::as_const(seen)) {
            QVERIFY2(!text.contains(QStringLiteral("автомобиль")), qPrintable(text));
            QVERIFY2(!text.contains(QStringLiteral("меню разработчика")), qPrintable(text));
        }
        const QString tool = QStringLiteral("failed to connect to '10.1.2.3:5555': Connection refused\n");
        QCOMPARE(connectLog(tool, ConnectOutcome::Refused),
                 QStringLiteral("failed to connect to '10.1.2.3:5555': Connection refused\n\n")
                     + explainConnectOutcome(ConnectOutcome::Refused));
    }

    // The guide's page on Wi-Fi explains every outcome in the window's own words.
    void guideCarriesEveryExplanation()
    {
        QFile guide(QStringLiteral(PELMAR_WIFI_GUIDE_FILE));
        QVERIFY2(guide.open(QIODevice::ReadOnly), PELMAR_WIFI_GUIDE_FILE);
        const QString text = QString::fromUtf8(guide.readAll());
        for (ConnectOutcome outcome :
             {ConnectOutcome::Connected, ConnectOutcome::AlreadyConnected,
              ConnectOutcome::AwaitingAuthorization, ConnectOutcome::Refused,
              ConnectOutcome::Unreachable, ConnectOutcome::HostNotFound, ConnectOutcome::BadPort,
              ConnectOutcome::Unknown})
            QVERIFY2(text.contains(explainConnectOutcome(outcome)),
                     qPrintable(explainConnectOutcome(outcome)));
    }

    // The installer's own connection made anew: the connect right after the disconnect. The
    // server 29.0.6 answers "disconnected" before the ended connection has left its list, and a
    // connect in that moment answers "already connected" and makes nothing (its log: "kicking
    // transport", a new transport "destructing: not started", then the old one destroyed); the
    // address is then not listed at all, and the unit, on the network again, stays unshown.
    void connectAfterDisconnect_data()
    {
        QTest::addColumn<QStringList>("answers");   // to the successive connects
        QTest::addColumn<int>("connects");          // how many were asked
        QTest::addColumn<ConnectOutcome>("outcome"); // of the answer returned

        const QString made = QStringLiteral("connected to 10.1.2.3:5555\n");
        const QString already = QStringLiteral("already connected to 10.1.2.3:5555\n");
        QTest::newRow("made at once") << QStringList{made} << 1 << ConnectOutcome::Connected;
        QTest::newRow("the ended connection still leaving, once")
            << QStringList{already, made} << 2 << ConnectOutcome::Connected;
        QTest::newRow("the ended connection still leaving, three asks")
            << QStringList{already, already, already, made} << 4 << ConnectOutcome::Connected;
        QTest::newRow("then the unit asks on its screen")
            << QStringList{already, QStringLiteral("failed to authenticate to 10.1.2.3:5555\n")}
            << 2 << ConnectOutcome::AwaitingAuthorization;
        QTest::newRow("the unit gone again meanwhile")
            << QStringList{QStringLiteral("failed to connect to '10.1.2.3:5555': Connection refused\n")}
            << 1 << ConnectOutcome::Refused;
        QTest::newRow("stopped: no answer") << QStringList{QString()} << 1
                                            << ConnectOutcome::Unknown;
    }

    void connectAfterDisconnect()
    {
        QFETCH(QStringList, answers);
        QFETCH(int, connects);
        QFETCH(ConnectOutcome, outcome);
        const QString address = QStringLiteral("10.1.2.3:5555");
        ScriptedRunner runner;
        for (const QString &answer : answers)
            runner.answer(AdbCommands::connectUnit(address), answer);
        const CommandResult result = ::connectAfterDisconnect(runner, address);
        QCOMPARE(connectOutcomeOf(result.output), outcome);
        QCOMPARE(result.output, answers.last());
        QCOMPARE(runner.calls.size(), connects);
    }

    // A connection that stays listed (someone else made it meanwhile): the asks end at the bound.
    void connectAfterDisconnectEndsAtItsBound()
    {
        const QString address = QStringLiteral("10.1.2.3:5555");
        ScriptedRunner runner;
        runner.answer(AdbCommands::connectUnit(address),
                      QStringLiteral("already connected to 10.1.2.3:5555\n"));
        QElapsedTimer clock;
        clock.start();
        const CommandResult result = ::connectAfterDisconnect(runner, address, 200, 20);
        QCOMPARE(connectOutcomeOf(result.output), ConnectOutcome::AlreadyConnected);
        QVERIFY2(clock.elapsed() >= 200, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(runner.calls.size() >= 2, qPrintable(QString::number(runner.calls.size())));
    }

    // The catalogue's lines: always with the address, never a bare disconnect.
    void commandLines()
    {
        QCOMPARE(AdbCommands::connectUnit(QStringLiteral("192.168.43.1:5555")),
                 (QStringList{QStringLiteral("connect"), QStringLiteral("192.168.43.1:5555")}));
        QCOMPARE(AdbCommands::disconnectUnit(QStringLiteral("192.168.43.1:5555")),
                 (QStringList{QStringLiteral("disconnect"), QStringLiteral("192.168.43.1:5555")}));
    }
};

QTEST_GUILESS_MAIN(NetworkConnectionTest)
#include "tst_network_connection.moc"
