// The units found on the network, offered in the Wi-Fi dialog the window opens: the delegate
// looks while the dialog is open and hands what it found to the dialog; the owner's choice of
// a unit fills the pairing address and the unit's address and leaves the code to type;
// nothing found shows nothing; a look that ends after the dialog closed changes nothing; what
// the owner typed meanwhile stays. The stand-in avahi-browse answers with lines avahi-browse
// 0.8 printed for units in «Отладка по Wi-Fi» (see tst_announced_units), and is held until the
// test lets it answer where the order matters.

#include "bridge/AdbCommands.h"
#include "support/AppDelegateProbe.h"
#include "support/InstallerFixture.h"
#include "support/TestStep.h"
#include "ui/WifiConnectDialog.h"
#include "view/NetworkTexts.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

Q_DECLARE_METATYPE(AnnouncedUnit)

namespace {

// A unit with its pairing window open (both services), and one with it closed (debugging
// port only), as avahi-browse --parsable --resolve printed them.
const char kPairingLines[] =
    "+;wlan0;IPv4;adb-R58M12345AB-vWgJpq;_adb-tls-pairing._tcp;local\n"
    "=;wlan0;IPv4;adb-R58M12345AB-vWgJpq;_adb-tls-pairing._tcp;local;Android.local;192.168.1.42;41273;\"v=1\"\n";
const char kConnectLines[] =
    "+;wlan0;IPv4;adb-R58M12345AB-vWgJpq;_adb-tls-connect._tcp;local\n"
    "+;wlan0;IPv4;adb-0123456789ABCDEF-Xk3bQz;_adb-tls-connect._tcp;local\n"
    "=;wlan0;IPv4;adb-R58M12345AB-vWgJpq;_adb-tls-connect._tcp;local;Android.local;192.168.1.42;37105;\"v=1\"\n"
    "=;wlan0;IPv4;adb-0123456789ABCDEF-Xk3bQz;_adb-tls-connect._tcp;local;Android-2.local;192.168.1.57;39951;\"v=1\"\n";

const QString kOpenLine = QStringLiteral("adb-R58M12345AB-vWgJpq — 192.168.1.42:37105");
const QString kClosedLine = QStringLiteral("adb-0123456789ABCDEF-Xk3bQz — 192.168.1.57:39951");

// The browses of a look: each waits for a permit (given at once unless held) and answers with
// the lines of its service type, or nothing when the network has nothing.
// Permits for every browse a test makes when none is held (a look at the dialog's opening,
// another when the owner turns to the way by code).
constexpr int kEvery = 100;

struct Network
{
    bool empty = false;
    QSemaphore permits{0};
};

class StandInBrowse final : public CommandRunner
{
public:
    explicit StandInBrowse(std::shared_ptr<Network> network) : m_network(std::move(network)) {}
    CommandResult run(const QStringList &arguments) override
    {
        // Bounded, so that a failing test cannot hang: the test gives the permits.
        if (!m_network->permits.tryAcquire(1, 30000))
            return {0, QString(), true};
        if (m_network->empty)
            return {0, QString(), true};
        const bool pairing = arguments.last() == QLatin1String(kPairingServiceType);
        return {0, QString::fromLatin1(pairing ? kPairingLines : kConnectLines), true};
    }

private:
    std::shared_ptr<Network> m_network;
};

AnnouncedUnitFinder::Launcher launcherOn(const std::shared_ptr<Network> &network)
{
    return [network](WorkStopFlag) -> std::unique_ptr<CommandRunner> {
        return std::make_unique<StandInBrowse>(network);
    };
}

WifiConnectDialog *openDialog()
{
    return qobject_cast<WifiConnectDialog *>(QApplication::activeModalWidget());
}

QStringList lines(const WifiConnectDialog &dialog)
{
    QStringList shown;
    for (const QPushButton *button : dialog.offeredUnitButtons()) {
        if (button->isVisible())
            shown.append(button->text());
    }
    return shown;
}

} // namespace

class UnitOfferTest final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_settingsDir;

private slots:
    void initTestCase()
    {
        qRegisterMetaType<QList<AnnouncedUnit>>();
        QVERIFY(m_settingsDir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
    }

    // Found → offered → chosen: the unit with its pairing window open fills both addresses and
    // leaves the focus on the code; the one with it closed fills its address, empties the
    // pairing address and says to open the window.
    void foundOfferedAndChosen()
    {
        InstallerFixture fixture;
        fixture.setRules(InstallerFixture::listingRules(QString()));
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        auto network = std::make_shared<Network>();
        network->permits.release(kEvery);
        delegate->setAnnouncedUnitLauncher(launcherOn(network));
        fixture.clearCalls();

        bool checked = false;
        QTimer::singleShot(0, this, [&] {
            WifiConnectDialog *dialog = openDialog();
            QVERIFY(dialog);
            // Closed however the checks end, so that a failing one does not hang the test.
            const auto close = qScopeGuard([dialog] { dialog->reject(); });
            dialog->codeWayButton()->click();
            QTRY_COMPARE(lines(*dialog), (QStringList{kOpenLine, kClosedLine}));
            QVERIFY(dialog->offeredUnitsHeading()->isVisible());
            QCOMPARE(dialog->offeredUnitsHeading()->text(), NetworkTexts::kOfferedUnitsHeading);
            // Nothing is filled before the owner chooses.
            QCOMPARE(dialog->pairingAddressField()->text(), QString());
            QCOMPARE(dialog->unitAddressField()->text(), QString());

            dialog->offeredUnitButtons().at(0)->click();
            QCOMPARE(dialog->pairingAddressField()->text(), QStringLiteral("192.168.1.42:41273"));
            QCOMPARE(dialog->unitAddressField()->text(), QStringLiteral("192.168.1.42:37105"));
            QCOMPARE(dialog->focusWidget(), dialog->codeField());
            QVERIFY(!dialog->offeredUnitHint()->isVisible());

            // The unit whose pairing window is closed, by keyboard.
            dialog->offeredUnitButtons().at(1)->setFocus(Qt::TabFocusReason);
            QTest::keyClick(dialog->offeredUnitButtons().at(1), Qt::Key_Space);
            QCOMPARE(dialog->pairingAddressField()->text(), QString());
            QCOMPARE(dialog->unitAddressField()->text(), QStringLiteral("192.168.1.57:39951"));
            QVERIFY(dialog->offeredUnitHint()->isVisible());
            QCOMPARE(dialog->offeredUnitHint()->text(), NetworkTexts::kPairingWindowClosedHint);
            QCOMPARE(dialog->focusWidget(), dialog->pairingAddressField());
            // The dialog grew with the offer and the hint: no wrapped line is cut, and the
            // buttons keep their height.
            for (const QLabel *label : dialog->findChildren<QLabel *>()) {
                if (label->isVisible() && label->wordWrap())
                    QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                             qPrintable(label->text()));
            }
            for (const QPushButton *button : dialog->offeredUnitButtons())
                QVERIFY(button->height() >= button->minimumHeight());
            checked = true;
        });
        delegate->wifiConnectClicked();
        QVERIFY(checked);
        QVERIFY(!openDialog());
        // Choosing runs nothing: only "Подключить" pairs.
        for (const QStringList &call : fixture.calls())
            QVERIFY2(call.value(0) != QLatin1String("connect") && call.value(0) != QLatin1String("pair"),
                     qPrintable(call.join(QLatin1Char(' '))));
        QVERIFY(fixture.closeWindowAndEnd(delegate) >= 0);
    }

    // Nothing on the network (or no Avahi): the dialog shows no offer at all.
    void nothingFoundShowsNothing()
    {
        InstallerFixture fixture;
        fixture.setRules(InstallerFixture::listingRules(QString()));
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        auto network = std::make_shared<Network>();
        network->empty = true;
        network->permits.release(kEvery);
        delegate->setAnnouncedUnitLauncher(launcherOn(network));
        QSignalSpy found(&AppDelegateProbe(*delegate).unitFinder(), &AnnouncedUnitFinder::found);

        bool checked = false;
        QTimer::singleShot(0, this, [&] {
            WifiConnectDialog *dialog = openDialog();
            QVERIFY(dialog);
            // Closed however the checks end, so that a failing one does not hang the test.
            const auto close = qScopeGuard([dialog] { dialog->reject(); });
            dialog->codeWayButton()->click();
            QTRY_VERIFY(found.size() >= 1);
            QVERIFY(dialog->offeredUnitButtons().isEmpty());
            QVERIFY(!dialog->offeredUnitsHeading()->isVisible());
            QVERIFY(!dialog->offeredUnitHint()->isVisible());
            QCOMPARE(dialog->focusWidget(), dialog->pairingAddressField());
            checked = true;
        });
        delegate->wifiConnectClicked();
        QVERIFY(checked);
        QVERIFY(fixture.closeWindowAndEnd(delegate) >= 0);
    }

    // A look that ends after the dialog closed: no crash, no dialog, nothing in the log.
    void resultAfterCloseDropped()
    {
        InstallerFixture fixture;
        fixture.setRules(InstallerFixture::listingRules(QString()));
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        auto network = std::make_shared<Network>();
        delegate->setAnnouncedUnitLauncher(launcherOn(network));
        AnnouncedUnitFinder &finder = AppDelegateProbe(*delegate).unitFinder();
        QSignalSpy found(&finder, &AnnouncedUnitFinder::found);
        const QString logBefore = AppDelegateProbe(*delegate).logView()->toPlainText();

        bool opened = false;
        QTimer::singleShot(0, this, [&] {
            WifiConnectDialog *dialog = openDialog();
            QVERIFY(dialog);
            // Closed however the checks end, so that a failing one does not hang the test.
            const auto close = qScopeGuard([dialog] { dialog->reject(); });
            opened = finder.isLooking();
        });
        delegate->wifiConnectClicked();
        QVERIFY(opened);
        QVERIFY(!openDialog());
        QVERIFY(finder.isLooking());
        network->permits.release(2);
        QVERIFY(found.wait(15000));
        QCOMPARE(found.first().first().value<QList<AnnouncedUnit>>().size(), 2);
        QVERIFY(!openDialog());
        QCOMPARE(AppDelegateProbe(*delegate).logView()->toPlainText(), logBefore);
        QVERIFY(fixture.closeWindowAndEnd(delegate) >= 0);
    }

    // The owner typed all three entries before the look ended: the units are offered, and
    // every entry stays as typed.
    void typedEntriesStay()
    {
        InstallerFixture fixture;
        fixture.setRules(InstallerFixture::listingRules(QString()));
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        auto network = std::make_shared<Network>();
        delegate->setAnnouncedUnitLauncher(launcherOn(network));
        QSignalSpy found(&AppDelegateProbe(*delegate).unitFinder(), &AnnouncedUnitFinder::found);

        bool checked = false;
        QTimer::singleShot(0, this, [&] {
            WifiConnectDialog *dialog = openDialog();
            QVERIFY(dialog);
            // Closed however the checks end, so that a failing one does not hang the test.
            const auto close = qScopeGuard([dialog] { dialog->reject(); });
            dialog->codeWayButton()->click();
            QTest::keyClicks(dialog->pairingAddressField(), QStringLiteral("192.168.43.1:37099"));
            QTest::keyClicks(dialog->codeField(), QStringLiteral("482913"));
            dialog->unitAddressField()->setFocus();
            QTest::keyClicks(dialog->unitAddressField(), QStringLiteral("192.168.43.1:41523"));
            QVERIFY(found.isEmpty());
            network->permits.release(2);
            QTRY_VERIFY(found.size() >= 1);
            QCOMPARE(lines(*dialog), (QStringList{kOpenLine, kClosedLine}));
            QCOMPARE(dialog->pairingAddressField()->text(), QStringLiteral("192.168.43.1:37099"));
            QCOMPARE(dialog->codeField()->text(), QStringLiteral("482913"));
            QCOMPARE(dialog->unitAddressField()->text(), QStringLiteral("192.168.43.1:41523"));
            QCOMPARE(dialog->focusWidget(), dialog->unitAddressField());
            checked = true;
        });
        delegate->wifiConnectClicked();
        network->permits.release(kEvery); // a browse still held, should a check have failed
        QVERIFY(checked);
        QVERIFY(fixture.closeWindowAndEnd(delegate) >= 0);
    }
};

QTEST_MAIN(UnitOfferTest)
#include "tst_unit_offer.moc"
