/*
 * Launches the app's delegate against an adb that InstallerFixture scripts with JSON rules, then
 * reads the window through AppDelegateProbe once the first scan is done. Each listing row pairs an
 * adb devices output and the devices that answer as ready with what the device list, badge, log,
 * info labels, install button and step labels must show. It also counts the commands sent. The
 * other tests cover a missing adb, choosing another device from the list, and the refresh button
 * scanning again while the device stream stays silent.
 */
#include "bridge/AdbCommands.h"
#include "support/AppDelegateProbe.h"
#include "support/InstallerFixture.h"
#include "support/TestStep.h"
#include "view/WindowTexts.h"

#include <QTest>

// Registered so QList<FakeDevice> can serve as a data column.
Q_DECLARE_METATYPE(FakeDevice)

using namespace WindowTexts;

namespace {

// Colour of the second step label once a device is ready; kPending is its colour while none is.
const QColor kWhite(Qt::white);
const QColor kPending(0x9E, 0x9E, 0x9E);

// Info label texts in the order model, Android, build, screen, installed, so each row compares
// them as one list.
QStringList infoValues(const AppDelegateProbe &p)
{
    QStringList values;
    for (const char *key : {"model", "android", "build", "screen", "installed"})
        values.append(p.infoLabels().value(QString::fromLatin1(key))->text());
    return values;
}

// The text each info label shows when no device is chosen, repeated five times in noInfo.
const QString kNone = QStringLiteral("\u2014");

} // namespace

// The scan end to end through the delegate, with the stand-in adb answering from a script.
class ScanTest final : public QObject
{
    Q_OBJECT

private slots:
    void listings_data()
    {
        // Each row: adb's listing, the devices scripted to answer, and what the window must show
        // after launch.
        QTest::addColumn<QString>("listing");
        QTest::addColumn<QList<FakeDevice>>("readyDevices");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("log");
        QTest::addColumn<QStringList>("info");
        QTest::addColumn<bool>("installEnabled");
        QTest::addColumn<QString>("step1");
        QTest::addColumn<QColor>("step2Colour");

        const QString header = QStringLiteral("List of devices attached\n");
        const QStringList noInfo{kNone, kNone, kNone, kNone, kNone};
        // Built from its serial alone; the rows expect the values hu1Info lists for it, with the
        // app not installed.
        FakeDevice hu1{QStringLiteral("HU1")};
        // A phone with the package path, our service listed and a last field of 1, which the row
        // shows as installed and active.
        FakeDevice phone{QStringLiteral("PH9"), QStringLiteral("Google"), QStringLiteral("Pixel 7"),
                         QStringLiteral("14"), QStringLiteral("34"), QStringLiteral("UQ1A"),
                         QStringLiteral("Physical size: 1080x2400"), QStringLiteral("Physical density: 420"),
                         QStringLiteral("package:/data/app/ru.pelmar.vazodudaz/base.apk"),
                         QStringLiteral("ru.pelmar.vazodudaz/ru.pelmar.vazodudaz.GeneralTranslationService"),
                         QStringLiteral("1")};
        const QStringList hu1Info{"LI_AUTO HU_SS2MAX", "Android 11  ·  API 30", "LI-OS 5.2.1",
                                  "1920x720  ·  160 dpi", kNotInstalled};

        // A header and nothing else: the install button stays off and step 1 keeps its number.
        QTest::newRow("no device")
            << header + "\n" << QList<FakeDevice>{} << QStringList{kNoDeviceItem}
            << kConnectCarBadge << kReconnectLog << noInfo << false << "1   " + kStepFindScreen << kPending;
        QTest::newRow("unauthorized only")
            << header + "PH2\tunauthorized\n\n" << QList<FakeDevice>{} << QStringList{kConfirmDebuggingItem}
            << kAwaitingConfirmationBadge << kReconnectLog << noInfo << false << "1   " + kStepFindScreen << kPending;
        // An offline unit gives no device item yet shows the awaiting-confirmation badge, unlike
        // an empty listing.
        QTest::newRow("another state only")
            << header + "HU1\toffline\n\n" << QList<FakeDevice>{} << QStringList{kNoDeviceItem}
            << kAwaitingConfirmationBadge << kReconnectLog << noInfo << false << "1   " + kStepFindScreen << kPending;
        // The unauthorized entry adds no item and is never asked anything; only HU1 is listed and
        // selected.
        QTest::newRow("one ready, one unauthorized")
            << header + "HU1\tdevice\nPH2\tunauthorized\n\n" << QList<FakeDevice>{hu1}
            << QStringList{"LI_AUTO HU_SS2MAX  ·  HU1"} << kHeadUnitReadyBadge
            << kFoundDevicesLog.arg(1) << hu1Info << true
            << kStepDone + "   " + kStepFindScreen << kWhite;
        // The phone is listed first, so it is selected and its info and the Android badge show.
        QTest::newRow("two ready, the first selected")
            << header + "PH9\tdevice\nHU1\tdevice\n\n" << QList<FakeDevice>{phone, hu1}
            << QStringList{"Google Pixel 7  ·  PH9", "LI_AUTO HU_SS2MAX  ·  HU1"} << kAndroidReadyBadge
            << kFoundDevicesLog.arg(2)
            << QStringList{"Google Pixel 7", "Android 14  ·  API 34", "UQ1A", "1080x2400  ·  420 dpi", kInstalledAndActive}
            << true << kStepDone + "   " + kStepFindScreen << kWhite;
        // Daemon lines before the header and blank lines around entries are skipped.
        QTest::newRow("blank lines and daemon chatter")
            << "* daemon not running; starting now at tcp:5037\n\n" + header + "\n\nHU1\tdevice\n\n\n"
            << QList<FakeDevice>{hu1} << QStringList{"LI_AUTO HU_SS2MAX  ·  HU1"} << kHeadUnitReadyBadge
            << kFoundDevicesLog.arg(1) << hu1Info << true
            << kStepDone + "   " + kStepFindScreen << kWhite;
        // On Linux, without a udev rule that lets the user open the unit, adb cannot reach it:
        // no RSA prompt will come, so the log says what to do instead.
        QTest::newRow("no permissions")
            << header + "NP1\tno permissions (missing udev rules? user is in the plugdev group); see "
                        "[http://developer.android.com/tools/device.html]\n"
            << QList<FakeDevice>{} << QStringList{kNoDeviceItem} << kAwaitingConfirmationBadge
            << kNoUsbPermissionLog << noInfo << false << "1   " + kStepFindScreen << kPending;
        // With both present the item still asks to confirm debugging, while the log gives the
        // permission advice.
        QTest::newRow("no permissions beside unauthorized")
            << header + "PH2\tunauthorized\nNP1\tno permissions (user in plugdev group; are your udev rules wrong?)\n"
            << QList<FakeDevice>{} << QStringList{kConfirmDebuggingItem} << kAwaitingConfirmationBadge
            << kNoUsbPermissionLog << noInfo << false << "1   " + kStepFindScreen << kPending;
        // Spaces where adb puts a tab are not read as a device, so this row looks like an empty
        // listing.
        QTest::newRow("blanks instead of a tab")
            << header + "HU1    device\n\n" << QList<FakeDevice>{} << QStringList{kNoDeviceItem}
            << kConnectCarBadge << kReconnectLog << noInfo << false << "1   " + kStepFindScreen << kPending;
    }
    void listings()
    {
        QFETCH(QString, listing);
        QFETCH(QList<FakeDevice>, readyDevices);
        QFETCH(QStringList, items);
        QFETCH(QString, badge);
        QFETCH(QString, log);
        QFETCH(QStringList, info);
        QFETCH(bool, installEnabled);
        QFETCH(QString, step1);
        QFETCH(QColor, step2Colour);

        // Rules for the listing and for each ready device; any command that no rule matches fails
        // the test.
        InstallerFixture fixture;
        QJsonArray rules = InstallerFixture::listingRules(listing);
        for (const FakeDevice &device : readyDevices) {
            for (const QJsonValue &rule : InstallerFixture::deviceRules(device))
                rules.append(rule);
        }
        TEST_STEP(fixture.setRules(rules, InstallerFixture::Unmatched::FailTheTest));
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        AppDelegateProbe p(*delegate);

        QCOMPARE(p.popupItems(), items);
        QCOMPARE(p.devicePopup()->currentIndex(), 0);
        QCOMPARE(p.statusBadge()->text(), badge);
        QCOMPARE(p.logView()->toPlainText(), log);
        QCOMPARE(infoValues(p), info);
        QCOMPARE(p.installButton()->isEnabled(), installEnabled);
        QVERIFY(p.devicePopup()->isEnabled());
        QVERIFY(p.progress()->isHidden());
        QCOMPARE(p.stepLabels().at(0)->text(), step1);
        QCOMPARE(p.stepLabels().at(1)->palette().color(QPalette::WindowText), step2Colour);
        QCOMPARE(p.devices().size(), readyDevices.size());

        // Devices that are not ready are never asked anything.
        const QList<QStringList> calls = fixture.calls();
        // Start-server and the listing, then ten commands for each ready device and none for the
        // rest: two ready devices make 22.
        QCOMPARE(calls.size(), 2 + 10 * readyDevices.size());
        QCOMPARE(calls.at(0), AdbCommands::startServer());
        QCOMPARE(calls.at(1), AdbCommands::listDevices());
    }

    void missingToolShowsTheNoDeviceState()
    {
        InstallerFixture fixture(InstallerFixture::Tool::Missing);
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        AppDelegateProbe p(*delegate);
        QCOMPARE(p.popupItems(), QStringList{kNoDeviceItem});
        QCOMPARE(p.statusBadge()->text(), kConnectCarBadge);
        QCOMPARE(p.logView()->toPlainText(), kReconnectLog);
        QVERIFY(!p.installButton()->isEnabled());
    }

    void pickingAnotherDeviceShowsIt()
    {
        InstallerFixture fixture;
        FakeDevice hu1{QStringLiteral("HU1")};
        FakeDevice hu2{QStringLiteral("HU2"), QStringLiteral("Other"), QStringLiteral("Tablet")};
        QJsonArray rules = InstallerFixture::listingRules("List of devices attached\nHU1\tdevice\nHU2\tdevice\n");
        for (const FakeDevice &device : {hu1, hu2})
            for (const QJsonValue &rule : InstallerFixture::deviceRules(device))
                rules.append(rule);
        TEST_STEP(fixture.setRules(rules, InstallerFixture::Unmatched::FailTheTest));
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        AppDelegateProbe p(*delegate);
        QCOMPARE(p.statusBadge()->text(), kHeadUnitReadyBadge);

        // setCurrentIndex does not emit activated, which Qt sends only on a user's choice, so the
        // test emits it as a click would.
        p.devicePopup()->setCurrentIndex(1);
        emit p.devicePopup()->activated(1);
        // Choosing HU2 shows its make and model and switches the badge away from the head unit
        // one.
        QCOMPARE(p.infoLabels().value("model")->text(), QStringLiteral("Other Tablet"));
        QCOMPARE(p.statusBadge()->text(), kAndroidReadyBadge);
    }

    void refreshScansAgain()
    {
        InstallerFixture fixture;
        // The listing stream stays quiet, whatever the script lists: only the button scans.
        const QJsonObject quietStream{{"args", QJsonArray::fromStringList(AdbCommands::trackDevices())},
                                      {"stdout", "0000"},
                                      {"holdMs", 600000}};
        QJsonArray launchRules = InstallerFixture::listingRules("List of devices attached\n\n");
        launchRules.append(quietStream);
        TEST_STEP(fixture.setRules(launchRules, InstallerFixture::Unmatched::FailTheTest));
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        AppDelegateProbe p(*delegate);
        // Launch sends two commands, and the empty listing asks no device anything.
        QCOMPARE(fixture.calls().size(), 2);

        // The car is plugged in; the user presses the refresh button.
        QJsonArray rules = InstallerFixture::listingRules("List of devices attached\nHU1\tdevice\n");
        rules.append(quietStream);
        for (const QJsonValue &rule : InstallerFixture::deviceRules(FakeDevice{QStringLiteral("HU1")}))
            rules.append(rule);
        // New rules before the click: the next listing shows HU1 and its ten answers are scripted.
        TEST_STEP(fixture.setRules(rules, InstallerFixture::Unmatched::FailTheTest));
        const QList<QPushButton *> buttons = p.window()->findChildren<QPushButton *>();
        auto refresh = std::find_if(buttons.begin(), buttons.end(),
                                    [](QPushButton *b) { return b->text() == kRefresh; });
        QVERIFY(refresh != buttons.end());
        (*refresh)->click();
        // The scan runs without blocking: right after the click the delegate is busy and the log
        // shows the searching text.
        QVERIFY(p.isBusy());
        QCOMPARE(p.logView()->toPlainText(), kSearchingLog);
        QVERIFY(InstallerFixture::waitUntilIdle(*delegate));
        QCOMPARE(p.popupItems(), QStringList{"LI_AUTO HU_SS2MAX  ·  HU1"});
        // Twelve more calls, a second scan's two plus HU1's ten, the count listings expects for
        // one ready device.
        QCOMPARE(fixture.calls().size(), 2 + 12);
    }
};

QTEST_MAIN(ScanTest)
#include "tst_scan.moc"
