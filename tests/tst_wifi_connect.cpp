// The way in over Wi-Fi, with the scripted stand-in adb: the control in the window, its
// dialog by keyboard and by a screen reader's names, what the log says for each of adb
// connect's answers, the address check before the tool, no connect at start-up, the end of
// the installer's own connections at exit, and the listing read while a network unit is listed.
#include "bridge/AdbCommands.h"
#include "bridge/ConnectOutcome.h"
#include "view/ConnectionLog.h"
#include "bridge/NetworkAddress.h"
#include "support/AppDelegateProbe.h"
#include "support/InstallerFixture.h"
#include "support/TestStep.h"
#include "ui/WifiConnectDialog.h"
#include "view/NetworkTexts.h"
#include "view/PairingTexts.h"
#include "view/WindowTexts.h"

#include <QAccessible>
#include <QFile>
#include <QApplication>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

using namespace NetworkTexts;

Q_DECLARE_METATYPE(ConnectOutcome)

namespace {

const QString kAddress = QStringLiteral("192.168.43.1:5555");

QString accessibleName(QObject *object)
{
    QAccessibleInterface *interface = QAccessible::queryAccessibleInterface(object);
    return interface ? interface->text(QAccessible::Name) : QStringLiteral("(no interface)");
}

// The frame of a widget in its window's coordinates.
QRect frameInWindow(const QWidget *widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// The listing stream of a server with one network unit: the length in 4 hex digits, then
// "SERIAL\tSTATE\n".
QString trackListing(const QString &serial, const QString &state)
{
    const QString body = serial + QLatin1Char('\t') + state + QLatin1Char('\n');
    return QStringLiteral("%1").arg(body.toUtf8().size(), 4, 16, QLatin1Char('0')) + body;
}

// The rules of several lists, in order, as one list.
QJsonArray joined(std::initializer_list<QJsonArray> lists)
{
    QJsonArray rules;
    for (const QJsonArray &list : lists) {
        for (const QJsonValue &rule : list)
            rules.append(rule);
    }
    return rules;
}

// What adb disconnect ADDRESS prints for a connected address.
QJsonObject disconnectRule()
{
    return InstallerFixture::rule(AdbCommands::disconnectUnit(kAddress),
                                  "disconnected " + kAddress + "\n");
}

qsizetype countCalls(const QList<QStringList> &calls, const QStringList &call)
{
    return calls.count(call);
}

} // namespace

class WifiConnectTest final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_settingsDir;

    // The modal dialog the delegate opens, once it is shown.
    static WifiConnectDialog *openDialog()
    {
        return qobject_cast<WifiConnectDialog *>(QApplication::activeModalWidget());
    }

private slots:
    void initTestCase()
    {
        // The remembered address goes to a folder of the test's own, never the user's.
        QVERIFY(m_settingsDir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    }

    void init()
    {
        QSettings(QStringLiteral("Pelmar"), QStringLiteral("Pelmar Didiroruv Installer")).clear();
    }

    // The control sits in free room: it overlaps no other widget of the window, is reached by
    // Tab after the log, and is named for a screen reader by its text.
    void controlOverlapsNothing()
    {
        InstallerFixture fixture;
        fixture.setRules(InstallerFixture::listingRules(QString()));
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        MainWindow *window = AppDelegateProbe(*delegate).window();
        QPushButton *control = window->wifiConnectButton();
        QVERIFY(control);
        QCOMPARE(control->text(), kConnectControl);
        QCOMPARE(accessibleName(control), kConnectControl);
        QVERIFY(control->focusPolicy() & Qt::TabFocus);
        const QRect frame = frameInWindow(control);
        QVERIFY(QRect(0, 0, 330, 650).contains(frame)); // in the sidebar
        for (QWidget *other : window->findChildren<QWidget *>()) {
            if (other == control || !other->isVisible() || other->isAncestorOf(control)
                || control->isAncestorOf(other))
                continue;
            QVERIFY2(!frameInWindow(other).intersects(frame),
                     qPrintable(QStringLiteral("%1 \"%2\" at %3,%4")
                                    .arg(QString::fromLatin1(other->metaObject()->className()),
                                         accessibleName(other))
                                    .arg(frameInWindow(other).x())
                                    .arg(frameInWindow(other).y())));
        }
        QVERIFY(QTest::qWaitForWindowActive(window));
        window->logView()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(window->logView(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), control);
        QTest::keyClick(control, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), window->devicePopup());
    }

    // Keyboard only: the field has the focus, typing and Return connect; Tab goes field,
    // "Подключить", "Отмена"; a bad address is explained under the field and keeps the dialog
    // open; Escape cancels.
    void dialogByKeyboard()
    {
        WifiConnectDialog dialog(QString(), QColor(0x0A, 0x6E, 0xFF), addressEntryViewOf);
        dialog.open();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QCOMPARE(QApplication::focusWidget(), dialog.addressField());
        QCOMPARE(accessibleName(dialog.addressField()), kAddressLabel);
        QCOMPARE(accessibleName(dialog.connectButton()), kConnectButton);
        QCOMPARE(accessibleName(dialog.cancelButton()), kCancelButton);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dialog.connectButton());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dialog.cancelButton());
        // Then the way chosen, and round to the field.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dialog.addressWayButton());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dialog.addressField());

        QTest::keyClicks(dialog.addressField(), QStringLiteral("192.168.43.1:99999"));
        QTest::keyClick(dialog.addressField(), Qt::Key_Return);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(dialog.problemLabel()->isVisible());
        QCOMPARE(dialog.problemLabel()->text(), addressProblemText(AddressProblem::BadPort));
        QCOMPARE(QApplication::focusWidget(), dialog.addressField());

        // The bad text is selected: typing replaces it.
        QTest::keyClicks(dialog.addressField(), QStringLiteral(" 192.168.43.1 "));
        QTest::keyClick(dialog.addressField(), Qt::Key_Return);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.address(), kAddress);

        WifiConnectDialog cancelled(kAddress, QColor(0x0A, 0x6E, 0xFF), addressEntryViewOf);
        cancelled.open();
        QVERIFY(QTest::qWaitForWindowActive(&cancelled));
        QCOMPARE(cancelled.addressField()->text(), kAddress);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!cancelled.isVisible());
        QCOMPARE(cancelled.result(), int(QDialog::Rejected));
    }

    // The way by code, by keyboard: its three fields in order; each problem under its own
    // field, the focus on the first field with one; accepted only when all three pass, with
    // the entries as typed, less the blanks around them.
    void dialogByCode()
    {
        WifiConnectDialog dialog(QString(), QColor(0x0A, 0x6E, 0xFF), addressEntryViewOf);
        dialog.open();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QVERIFY(!dialog.pairingAddressField()->isVisible());
        QCOMPARE(dialog.codeWayButton()->text(), kWayCode);
        dialog.codeWayButton()->click();
        QVERIFY(!dialog.addressField()->isVisible());
        QCOMPARE(QApplication::focusWidget(), dialog.pairingAddressField());
        QCOMPARE(accessibleName(dialog.pairingAddressField()), kPairingAddressLabel);
        QCOMPARE(accessibleName(dialog.codeField()), kCodeLabel);
        QCOMPARE(accessibleName(dialog.unitAddressField()), kUnitAddressLabel);
        QTest::keyClicks(dialog.pairingAddressField(), QStringLiteral("192.168.43.1"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dialog.codeField());
        QTest::keyClicks(dialog.codeField(), QStringLiteral("482 913"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), dialog.unitAddressField());
        QTest::keyClicks(dialog.unitAddressField(), QStringLiteral("192.168.43.1:41523"));
        QTest::keyClick(dialog.unitAddressField(), Qt::Key_Return);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.pairingAddressProblemLabel()->text(), kPairingPortMissing);
        QVERIFY(dialog.pairingAddressProblemLabel()->isVisible());
        QCOMPARE(dialog.codeProblemLabel()->text(), PairingTexts::kBadCode);
        QVERIFY(dialog.codeProblemLabel()->isVisible());
        QVERIFY(!dialog.unitAddressProblemLabel()->isVisible());
        QCOMPARE(QApplication::focusWidget(), dialog.pairingAddressField());

        // The selected text is replaced as it is typed.
        QTest::keyClicks(dialog.pairingAddressField(), QStringLiteral(" 192.168.43.1:37099"));
        QTest::keyClick(dialog.pairingAddressField(), Qt::Key_Return);
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.pairingAddressProblemLabel()->isVisible());
        QCOMPARE(QApplication::focusWidget(), dialog.codeField());
        QTest::keyClicks(dialog.codeField(), QStringLiteral("482913"));
        QTest::keyClick(dialog.codeField(), Qt::Key_Return);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QCOMPARE(dialog.way(), WifiConnectDialog::Way::Code);
        QCOMPARE(dialog.pairingEntry().pairingAddress, QStringLiteral("192.168.43.1:37099"));
        QCOMPARE(dialog.pairingEntry().code, QStringLiteral("482913"));
        QCOMPARE(dialog.pairingEntry().unitAddress, QStringLiteral("192.168.43.1:41523"));
    }

    // Through the window's control: an address that does not pass runs nothing; "Отмена"
    // runs nothing; the address typed and Return connect to it.
    void controlOpensTheDialog()
    {
        InstallerFixture fixture;
        fixture.setRules(joined({{InstallerFixture::rule(AdbCommands::connectUnit(kAddress),
                                                         "connected to " + kAddress + "\n"),
                                  disconnectRule()},
                                 InstallerFixture::listingRules(QString())}),
                         InstallerFixture::Unmatched::FailTheTest);
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        MainWindow *window = AppDelegateProbe(*delegate).window();
        fixture.clearCalls();

        bool bad = false;
        QTimer::singleShot(0, this, [&] {
            WifiConnectDialog *dialog = openDialog();
            QVERIFY(dialog);
            QTest::keyClicks(dialog->addressField(), QStringLiteral("10.0.0.7;reboot"));
            QTest::keyClick(dialog->addressField(), Qt::Key_Return);
            bad = dialog->isVisible() && dialog->problemLabel()->isVisible();
            QTest::keyClick(dialog->addressField(), Qt::Key_Escape);
        });
        window->wifiConnectButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(window->wifiConnectButton(), Qt::Key_Space);
        QVERIFY(bad);
        QVERIFY(!openDialog());

        QSignalSpy reported(delegate.get(), &AppDelegate::connectionReported);
        QTimer::singleShot(0, this, [&] {
            WifiConnectDialog *dialog = openDialog();
            QVERIFY(dialog);
            QTest::keyClicks(dialog->addressField(), QStringLiteral("192.168.43.1"));
            QTest::keyClick(dialog->addressField(), Qt::Key_Return);
        });
        QTest::keyClick(window->wifiConnectButton(), Qt::Key_Return);
        QVERIFY(reported.count() > 0 || reported.wait(15000));
        QCOMPARE(fixture.calls().count(AdbCommands::connectUnit(kAddress)), 1);
        for (const QStringList &call : fixture.calls())
            QVERIFY2(call.value(0) != QLatin1String("connect") || call == AdbCommands::connectUnit(kAddress),
                     qPrintable(call.join(QLatin1Char(' '))));
        QVERIFY(fixture.closeWindowAndEnd(delegate) >= 0);
    }

    // Each answer of adb connect (the texts of Debian's adb 29.0.6, exit status 0 for all):
    // the log shows the tool's text and, under it, the explanation. An address that connected
    // is remembered for the dialog.
    void outcomeInTheLog_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<ConnectOutcome>("outcome");
        QTest::addColumn<bool>("remembered");
        QTest::newRow("connected") << "connected to " + kAddress << ConnectOutcome::Connected << true;
        QTest::newRow("already connected") << "already connected to " + kAddress
                                           << ConnectOutcome::AlreadyConnected << true;
        QTest::newRow("asks on its screen") << "failed to authenticate to " + kAddress
                                            << ConnectOutcome::AwaitingAuthorization << true;
        QTest::newRow("refused") << "failed to connect to '" + kAddress + "': Connection refused"
                                 << ConnectOutcome::Refused << false;
        QTest::newRow("no answer") << "failed to connect to " + kAddress
                                   << ConnectOutcome::Unreachable << false;
        QTest::newRow("host not found")
            << QStringLiteral("failed to resolve host: 'hu.invalid': Name or service not known")
            << ConnectOutcome::HostNotFound << false;
    }

    void outcomeInTheLog()
    {
        QFETCH(QString, answer);
        QFETCH(ConnectOutcome, outcome);
        QFETCH(bool, remembered);
        InstallerFixture fixture;
        fixture.setRules(joined({{InstallerFixture::held(
                                     InstallerFixture::rule(AdbCommands::connectUnit(kAddress),
                                                            answer + "\n"),
                                     QStringLiteral("connect")),
                                  disconnectRule()},
                                 InstallerFixture::listingRules(QString())}),
                         InstallerFixture::Unmatched::FailTheTest);
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        AppDelegateProbe probe(*delegate);
        QSignalSpy reported(delegate.get(), &AppDelegate::connectionReported);

        delegate->connectOverWifi(kAddress);
        QVERIFY(fixture.waitUntilReached(QStringLiteral("connect")));
        QCOMPARE(probe.logView()->toPlainText(), kConnectingLog.arg(kAddress));
        fixture.release(QStringLiteral("connect"));
        QVERIFY(reported.count() > 0 || reported.wait(15000));
        QCOMPARE(probe.logView()->toPlainText(),
                 answer + QStringLiteral("\n\n") + explainConnectOutcome(outcome));
        const QSettings settings(QStringLiteral("Pelmar"), QStringLiteral("Pelmar Didiroruv Installer"));
        QCOMPARE(settings.value(QStringLiteral("wifi/lastAddress")).toString(),
                 remembered ? kAddress : QString());

        // "Обновить" is the owner's act: the log tells the scan again.
        QSignalSpy scanned(delegate.get(), &AppDelegate::scanPresented);
        delegate->refreshClicked();
        QVERIFY(scanned.wait(15000));
        QVERIFY(!probe.logView()->toPlainText().contains(answer));
        QVERIFY(fixture.closeWindowAndEnd(delegate) >= 0);
    }

    // The owner connects while the log says that the unit asked about went before the answer:
    // the connect is the owner's act, and its outcome is shown in place of that notice.
    void connectEndsTheNotice()
    {
        InstallerFixture fixture;
        fixture.setRules(joined({{InstallerFixture::rule(AdbCommands::connectUnit(kAddress),
                                                         "connected to " + kAddress + "\n"),
                                  disconnectRule()},
                                 InstallerFixture::listingRules(QString())}),
                         InstallerFixture::Unmatched::FailTheTest);
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        AppDelegateProbe probe(*delegate);
        WindowState noticed = probe.state();
        noticed.notice = WindowTexts::kQuestionedUnitGoneLog;
        probe.setState(noticed);
        QCOMPARE(probe.logView()->toPlainText(), WindowTexts::kQuestionedUnitGoneLog);

        QSignalSpy reported(delegate.get(), &AppDelegate::connectionReported);
        delegate->connectOverWifi(kAddress);
        QVERIFY(reported.wait(15000));
        QCOMPARE(probe.logView()->toPlainText(),
                 "connected to " + kAddress + QStringLiteral("\n\n")
                     + explainConnectOutcome(ConnectOutcome::Connected));
        QVERIFY(fixture.closeWindowAndEnd(delegate) >= 0);
    }

    // A connect that never answers is stopped when the window closes, like every tool: closing
    // stays under 2 s, and no disconnect runs for a connection that was never made.
    void closeStopsAHungConnect()
    {
        InstallerFixture fixture;
        fixture.setRules(joined({{InstallerFixture::held(
                                     InstallerFixture::rule(AdbCommands::connectUnit(kAddress),
                                                            "connected to " + kAddress + "\n"),
                                     QStringLiteral("hung connect"))},
                                 InstallerFixture::listingRules(QString())}),
                         InstallerFixture::Unmatched::FailTheTest);
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        delegate->connectOverWifi(kAddress);
        QVERIFY(fixture.waitUntilReached(QStringLiteral("hung connect")));
        const qint64 closingMs = fixture.closeWindowAndEnd(delegate);
        QVERIFY2(closingMs >= 0 && closingMs < 2000, qPrintable(QString::number(closingMs)));
        QVERIFY(!fixture.waitUntilAnswered(QStringLiteral("hung connect"), 500));
        QCOMPARE(countCalls(fixture.allCalls(), AdbCommands::disconnectUnit(kAddress)), 0);
    }

    // An address remembered from an earlier run prefills the dialog and nothing else: the
    // installer never connects by itself.
    void noConnectAtStartUp()
    {
        QSettings(QStringLiteral("Pelmar"), QStringLiteral("Pelmar Didiroruv Installer"))
            .setValue(QStringLiteral("wifi/lastAddress"), kAddress);
        InstallerFixture fixture;
        fixture.setRules(InstallerFixture::listingRules(QString()));
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        QString prefilled;
        QTimer::singleShot(0, this, [&] {
            WifiConnectDialog *dialog = openDialog();
            QVERIFY(dialog);
            prefilled = dialog->addressField()->text();
            dialog->reject();
        });
        delegate->wifiConnectClicked();
        QCOMPARE(prefilled, kAddress);
        QVERIFY(fixture.closeWindowAndEnd(delegate) >= 0);
        for (const QStringList &call : fixture.allCalls())
            QVERIFY2(call.value(0) != QLatin1String("connect"), qPrintable(call.join(QLatin1Char(' '))));
    }

    // At exit: a connection that the installer made is ended by its address; one that someone
    // else made ("already connected") is left; adb disconnect never runs without an address.
    // A server that the installer started itself is stopped instead, its connections with it.
    void exitEndsOwnConnectionsOnly_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("serverStart");
        QTest::addColumn<bool>("disconnected");
        const QString connected = "connected to " + kAddress + "\n";
        QTest::newRow("made by the installer") << connected << QString() << true;
        QTest::newRow("asking, made by the installer")
            << "failed to authenticate to " + kAddress + "\n" << QString() << true;
        QTest::newRow("made by someone else") << "already connected to " + kAddress + "\n"
                                              << QString() << false;
        QTest::newRow("refused: nothing made") << "failed to connect to '" + kAddress
                                                      + "': Connection refused\n"
                                               << QString() << false;
        QTest::newRow("the installer's own server")
            << connected
            << QStringLiteral("* daemon not running; starting now at tcp:5037\n"
                              "* daemon started successfully\n")
            << false;
    }

    void exitEndsOwnConnectionsOnly()
    {
        QFETCH(QString, answer);
        QFETCH(QString, serverStart);
        QFETCH(bool, disconnected);
        InstallerFixture fixture;
        QJsonObject startServer = InstallerFixture::rule(AdbCommands::startServer(), QString());
        startServer.insert(QStringLiteral("stderr"), serverStart);
        fixture.setRules(
            joined({{startServer,
                     InstallerFixture::rule(AdbCommands::connectUnit(kAddress), answer),
                     InstallerFixture::rule(AdbCommands::disconnectUnit(kAddress),
                                            "disconnected " + kAddress + "\n"),
                     InstallerFixture::rule(AdbCommands::killServer(), QString())},
                    InstallerFixture::listingRules(QString())}),
            InstallerFixture::Unmatched::FailTheTest);
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        QSignalSpy reported(delegate.get(), &AppDelegate::connectionReported);
        delegate->connectOverWifi(kAddress);
        QVERIFY(reported.wait(15000));
        QVERIFY(fixture.closeWindowAndEnd(delegate) >= 0);

        const QList<QStringList> calls = fixture.allCalls();
        QCOMPARE(countCalls(calls, AdbCommands::disconnectUnit(kAddress)), disconnected ? 1 : 0);
        QCOMPARE(countCalls(calls, {QStringLiteral("disconnect")}), 0);
        QCOMPARE(countCalls(calls, AdbCommands::killServer()), serverStart.isEmpty() ? 0 : 1);
    }

    // `adb devices` is read every second or so while a network unit is listed, and only then.
    void listingReadWhileANetworkUnitIsListed()
    {
        InstallerFixture fixture;
        QJsonObject track = InstallerFixture::rule(
            AdbCommands::trackDevices(), trackListing(QStringLiteral("HU0001"), QStringLiteral("device")));
        track.insert(QStringLiteral("holdMs"), 600000);
        fixture.setRules(joined({{track},
                                 InstallerFixture::listingRules(
                                     QStringLiteral("List of devices attached\nHU0001\tdevice\n")),
                                 InstallerFixture::deviceRules(FakeDevice{QStringLiteral("HU0001")})}),
                         InstallerFixture::Unmatched::FailTheTest);
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        QTRY_VERIFY(AppDelegateProbe(*delegate).tracker()->isFollowing());
        // A USB unit only: two periods go by without a reading beyond the scan's.
        QTest::qWait(2500);
        QCOMPARE(countCalls(fixture.calls(), AdbCommands::listDevices()), 1);
        QVERIFY(fixture.closeWindowAndEnd(delegate) >= 0);

        InstallerFixture network;
        track.insert(QStringLiteral("stdout"), trackListing(kAddress, QStringLiteral("device")));
        network.setRules(joined({{track},
                                 InstallerFixture::listingRules(
                                     QStringLiteral("List of devices attached\n") + kAddress
                                     + QStringLiteral("\tdevice\n")),
                                 InstallerFixture::deviceRules(FakeDevice{kAddress})}),
                         InstallerFixture::Unmatched::FailTheTest);
        TEST_STEP(delegate = network.launch());
        QTRY_VERIFY_WITH_TIMEOUT(countCalls(network.calls(), AdbCommands::listDevices()) >= 4, 6000);
        QVERIFY(network.closeWindowAndEnd(delegate) >= 0);
    }

    // A unit of the installer's own connection, listed offline, is asked again at its address;
    // "already connected" means it answers again, and its connection is made anew (the server
    // itself would try only every 10 s). A connection made by someone else is never touched.
    void offlineOwnConnectionMadeAnew_data()
    {
        QTest::addColumn<QString>("firstAnswer");
        QTest::addColumn<bool>("own");
        QTest::newRow("made by the installer") << "connected to " + kAddress + "\n" << true;
        QTest::newRow("made by someone else") << "already connected to " + kAddress + "\n"
                                              << false;
    }

    void offlineOwnConnectionMadeAnew()
    {
        QFETCH(QString, firstAnswer);
        QFETCH(bool, own);
        InstallerFixture fixture;
        const QString header = QStringLiteral("List of devices attached\n");
        // The scan and the first reading list the unit ready, the readings after it offline
        // until its connection is made anew.
        QJsonObject devices = InstallerFixture::rule(AdbCommands::listDevices(),
                                                     header + kAddress + "\tdevice\n");
        const QJsonObject offline{{"stdout", header + kAddress + "\toffline\n"}};
        devices.insert(QStringLiteral("then"),
                       QJsonArray{offline, offline, offline, offline, offline, offline, offline,
                                  offline, offline, offline, offline, offline});
        QJsonObject connect = InstallerFixture::rule(AdbCommands::connectUnit(kAddress), firstAnswer);
        // Asked again while listed offline: the unit answers again, its connection is made
        // anew, and then it is away again (the stand-in goes on listing it offline), so the
        // looks that follow are refused, as a real unit's are.
        connect.insert(QStringLiteral("then"),
                       QJsonArray{QJsonObject{{"stdout", "already connected to " + kAddress + "\n"}},
                                  QJsonObject{{"stdout", "connected to " + kAddress + "\n"}},
                                  QJsonObject{{"stdout", "failed to connect to '" + kAddress
                                                             + "': Connection refused\n"}}});
        // The listing stream says nothing of the drop, as the real server's often does.
        QJsonObject track = InstallerFixture::rule(AdbCommands::trackDevices(),
                                                   trackListing(kAddress, QStringLiteral("device")));
        track.insert(QStringLiteral("holdMs"), 600000);
        fixture.setRules(joined({{track, InstallerFixture::rule(AdbCommands::startServer(), QString()),
                                  devices, connect, disconnectRule()},
                                 InstallerFixture::deviceRules(FakeDevice{kAddress})}),
                         InstallerFixture::Unmatched::FailTheTest);
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        QSignalSpy reported(delegate.get(), &AppDelegate::connectionReported);
        delegate->connectOverWifi(kAddress);
        QVERIFY(reported.wait(15000));

        const QStringList connectCall = AdbCommands::connectUnit(kAddress);
        const QStringList disconnectCall = AdbCommands::disconnectUnit(kAddress);
        if (own) {
            // The owner's connect, the look, the stale connection ended, the new one made.
            QTRY_VERIFY_WITH_TIMEOUT(countCalls(fixture.calls(), connectCall) >= 3, 10000);
            QList<QStringList> sequence;
            for (const QStringList &call : fixture.calls()) {
                if (call == connectCall || call == disconnectCall)
                    sequence.append(call);
            }
            // (The stand-in goes on listing it offline, so looks follow, one a reading.)
            QCOMPARE(sequence.mid(0, 4), (QList<QStringList>{connectCall, connectCall,
                                                             disconnectCall, connectCall}));
            QCOMPARE(countCalls(fixture.calls(), disconnectCall), 1);
        } else {
            // Several readings of it offline go by; nothing but the owner's connect runs.
            QTRY_VERIFY_WITH_TIMEOUT(countCalls(fixture.calls(), AdbCommands::listDevices()) >= 5,
                                     10000);
            QCOMPARE(countCalls(fixture.calls(), connectCall), 1);
            QCOMPARE(countCalls(fixture.calls(), disconnectCall), 0);
        }
        QVERIFY(fixture.closeWindowAndEnd(delegate) >= 0);
    }

    // The installer's own connection made anew, against a stand-in that keeps the server's list
    // in a file (what `adb devices` prints) and changes it as the real server does; the test
    // drops the unit by listing it offline. Each row is a moment the real server 29.0.6 was
    // seen in, one round in about ten of a connect, a drop, a return and a disconnect by
    // another program:
    // - the connect right after the disconnect came while the ended connection was still
    //   leaving the server: "already connected", nothing made, and the address then gone from
    //   the list; the unit must still be shown again, by asking again;
    // - another program ended the connection between the reading that listed it offline and
    //   the look, so the look made a connection nobody asked for; it must be ended, and the
    //   unit stays away from the window.
    void ownConnectionMadeAnewAgainstTheServersList_data()
    {
        QTest::addColumn<QJsonArray>("connectAnswers"); // after the owner's: {stdout, listed}
        QTest::addColumn<QStringList>("sequence");     // the connects (c) and disconnects (d)
        QTest::addColumn<QString>("badge");

        const auto answer = [](const QString &words, bool listed) {
            return QJsonObject{{"stdout", words + kAddress + "\n"}, {"listed", listed}};
        };
        QTest::newRow("the ended connection still leaving the server")
            << QJsonArray{answer("already connected to ", false), answer("already connected to ", false),
                          answer("connected to ", true)}
            << QStringList{"c", "c", "d", "c", "c"} << QString(WindowTexts::kHeadUnitReadyBadge);
        QTest::newRow("ended by another program before the look")
            << QJsonArray{answer("connected to ", true)} << QStringList{"c", "c", "d"}
            << QString(WindowTexts::kConnectCarBadge);
    }

    void ownConnectionMadeAnewAgainstTheServersList()
    {
        QFETCH(QJsonArray, connectAnswers);
        QFETCH(QStringList, sequence);
        QFETCH(QString, badge);
        InstallerFixture fixture;
        const QString header = QStringLiteral("List of devices attached\n");
        const QString listed = header + kAddress + QStringLiteral("\tdevice\n");
        const auto list = [&](const QString &text) {
            QFile file(fixture.filePath(QStringLiteral("listing")));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size());
        };
        TEST_STEP(list(header));
        const auto listingAfter = [&](QJsonObject answer, bool isListed) {
            answer.insert(QStringLiteral("writeFile"), QStringLiteral("listing"));
            answer.insert(QStringLiteral("writeText"), isListed ? listed : header);
            return answer;
        };
        QJsonObject devices = InstallerFixture::rule(AdbCommands::listDevices(), QString());
        devices.insert(QStringLiteral("stdoutFile"), QStringLiteral("listing"));
        // The owner's connect, then the row's answers, in turn.
        QJsonObject connect = listingAfter(
            InstallerFixture::rule(AdbCommands::connectUnit(kAddress), "connected to " + kAddress + "\n"),
            true);
        QJsonArray later;
        for (const QJsonValue &value : connectAnswers) {
            QJsonObject answer = value.toObject();
            const bool isListed = answer.take(QStringLiteral("listed")).toBool();
            later.append(isListed ? listingAfter(answer, true) : answer);
        }
        connect.insert(QStringLiteral("then"), later);
        // The listing stream lists what the server's list holds at the start, nothing, and then
        // says nothing more: the unit's coming and its drop show in the readings of the list
        // alone (the real server's stream often says nothing of a drop). A stream listing the
        // unit before the connect made it would have the window show it only when its scan
        // happened to read the list after the connect.
        fixture.setRules(joined({{InstallerFixture::rule(AdbCommands::startServer(), QString()),
                                  devices, connect, listingAfter(disconnectRule(), false)},
                                 InstallerFixture::deviceRules(FakeDevice{kAddress})}),
                         InstallerFixture::Unmatched::FailTheTest);
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        AppDelegateProbe probe(*delegate);
        QSignalSpy reported(delegate.get(), &AppDelegate::connectionReported);
        delegate->connectOverWifi(kAddress);
        QVERIFY(reported.wait(15000));
        QTRY_COMPARE_WITH_TIMEOUT(probe.statusBadge()->text(), WindowTexts::kHeadUnitReadyBadge, 10000);

        // The unit drops.
        TEST_STEP(list(header + kAddress + QStringLiteral("\toffline\n")));
        const auto connectsAndDisconnects = [&] {
            QStringList seen;
            for (const QStringList &call : fixture.calls()) {
                if (call == AdbCommands::connectUnit(kAddress))
                    seen.append(QStringLiteral("c"));
                else if (call == AdbCommands::disconnectUnit(kAddress))
                    seen.append(QStringLiteral("d"));
            }
            return seen;
        };
        QTRY_COMPARE_WITH_TIMEOUT(connectsAndDisconnects(), sequence, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(probe.statusBadge()->text(), badge, 10000);
        // Two more readings of the list change nothing.
        const qsizetype readings = fixture.calls().count(AdbCommands::listDevices());
        QTRY_VERIFY_WITH_TIMEOUT(fixture.calls().count(AdbCommands::listDevices()) >= readings + 2
                                     || badge == WindowTexts::kConnectCarBadge,
                                 10000);
        QCOMPARE(connectsAndDisconnects(), sequence);
        QCOMPARE(probe.statusBadge()->text(), badge);
        QVERIFY(fixture.closeWindowAndEnd(delegate) >= 0);
    }
};

QTEST_MAIN(WifiConnectTest)
#include "tst_wifi_connect.moc"
