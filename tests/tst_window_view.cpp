// The window's content as a function of the state: every presentation of a scan, of the busy
// state and of an installation's report, and the rules for work that overlaps.
#include "view/NetworkTexts.h"
#include "view/WindowTexts.h"
#include "view/WindowView.h"

#include <QTest>

using namespace WindowTexts;

Q_DECLARE_METATYPE(WindowState)
Q_DECLARE_METATYPE(WindowView)

namespace {

const DeviceInfo kHeadUnit(QStringLiteral("HU1"), QStringLiteral("device"), QStringLiteral("LI_AUTO"),
                           QStringLiteral("HU_SS2MAX"), QStringLiteral("11"), QStringLiteral("30"),
                           QStringLiteral("LI-OS 5.2.1"), QStringLiteral(" 1920x720"),
                           QStringLiteral("160"));
const DeviceInfo kPhone(QStringLiteral("PH1"), QStringLiteral("device"), QStringLiteral("Google"),
                        QStringLiteral("Pixel 7"), QStringLiteral("14"), QStringLiteral("34"),
                        QStringLiteral("UQ1A"), QStringLiteral("1080x2400"), QStringLiteral("420"),
                        true, true);

ScanSummary summary(ScanPresentation presentation, bool unauthorized = false,
                    bool noPermissions = false)
{
    ScanSummary result;
    result.presentation = presentation;
    result.waitsForAuthorization = unauthorized;
    result.lacksUsbPermission = noPermissions;
    return result;
}

WindowState shown(const QList<DeviceInfo> &devices, int selected = 0)
{
    WindowState state;
    state.devices = devices;
    state.shownScan = summary(devices.isEmpty() ? ScanPresentation::NoDevice : ScanPresentation::Ready);
    state.selected = devices.isEmpty() ? -1 : selected;
    return state;
}

InstallOutcome verified()
{
    InstallOutcome outcome;
    outcome.verified = true;
    return outcome;
}

InstallOutcome installFailed(const QString &output)
{
    InstallOutcome outcome;
    outcome.installStatus = 1;
    outcome.installFailed = true;
    outcome.installOutput = output;
    return outcome;
}

InstallOutcome activationFailed(const QString &log)
{
    InstallOutcome outcome;
    outcome.activationLog = log;
    return outcome;
}

WindowState withReport(WindowState state, const QString &serial, const InstallOutcome &outcome)
{
    state.report = InstallationReport{serial, outcome};
    return state;
}

WindowState withScanRunning(WindowState state)
{
    state.operations.startScan();
    return state;
}

WindowState withInstallation(WindowState state, const QString &serial)
{
    state.operations.startInstallation(serial);
    return state;
}

// The rows, steps and badge of no unit at all.
WindowView nothingShown(const QString &badge, const QString &log)
{
    WindowView view;
    view.badge = badge;
    view.model = view.android = view.build = view.screen = view.translation = kMissingValue;
    view.steps = updateSteps(0, 0);
    view.installTitle = kInstallButton;
    view.log = log;
    return view;
}

WindowView noDevice(const QString &item, const QString &badge, const QString &log)
{
    WindowView view = nothingShown(badge, log);
    view.popupItems = {item};
    view.popupIndex = 0;
    return view;
}

WindowView headUnitShown(const QString &log)
{
    WindowView view;
    view.popupItems = {QStringLiteral("LI_AUTO HU_SS2MAX  ·  HU1")};
    view.popupIndex = 0;
    view.badge = kHeadUnitReadyBadge;
    view.model = QStringLiteral("LI_AUTO HU_SS2MAX");
    view.android = QStringLiteral("Android 11  ·  API 30");
    view.build = QStringLiteral("LI-OS 5.2.1");
    view.screen = QStringLiteral("1920x720  ·  160 dpi");
    view.translation = kNotInstalled;
    view.steps = updateSteps(2, 2);
    view.installTitle = kInstallButton;
    view.installEnabled = true;
    view.log = log;
    return view;
}

WindowView busy(WindowView view)
{
    view.popupEnabled = false;
    view.installEnabled = false;
    view.barRunning = true;
    return view;
}

WindowView done(WindowView view)
{
    view.badge = kDoneBadge;
    view.badgeTone = Tone::Green;
    view.translation = kInstalledAndActive;
    view.translationTone = Tone::Green;
    view.steps = updateSteps(3, std::nullopt);
    view.installTitle = kDoneButton;
    view.installTone = Tone::Green;
    view.installAction = InstallAction::Close;
    view.log = kVerifiedLog;
    return view;
}

} // namespace

class WindowViewTest final : public QObject
{
    Q_OBJECT

private slots:
    void viewOf_data()
    {
        QTest::addColumn<WindowState>("state");
        QTest::addColumn<WindowView>("expected");

        const QString found1 = kFoundDevicesLog.arg(1);
        DeviceInfo activeHeadUnit = kHeadUnit;
        activeHeadUnit.installed = activeHeadUnit.active = true;

        // Scans.
        QTest::newRow("before anything ran") << WindowState{} << nothingShown(kSearchingBadge, kWaitingLog);
        QTest::newRow("the first scan under way")
            << withScanRunning(WindowState{}) << busy(nothingShown(kSearchingBadge, kSearchingLog));
        QTest::newRow("nothing listed") << shown({})
            << noDevice(kNoDeviceItem, kConnectCarBadge, kReconnectLog);
        {
            WindowState state = shown({});
            state.shownScan = summary(ScanPresentation::AwaitingConfirmation, true);
            QTest::newRow("a unit waits for the RSA prompt")
                << state << noDevice(kConfirmDebuggingItem, kAwaitingConfirmationBadge, kReconnectLog);
            state.shownScan = summary(ScanPresentation::AwaitingConfirmation, false, true);
            QTest::newRow("adb may not open the unit")
                << state << noDevice(kNoDeviceItem, kAwaitingConfirmationBadge, kNoUsbPermissionLog);
            state.shownScan = summary(ScanPresentation::AwaitingConfirmation);
            QTest::newRow("a unit offline")
                << state << noDevice(kNoDeviceItem, kAwaitingConfirmationBadge, kReconnectLog);
        }
        QTest::newRow("a head unit ready") << shown({kHeadUnit}) << headUnitShown(found1);
        {
            WindowView phone = headUnitShown(kFoundDevicesLog.arg(2));
            phone.popupItems.append(QStringLiteral("Google Pixel 7  ·  PH1"));
            phone.popupIndex = 1;
            phone.badge = kAndroidReadyBadge;
            phone.model = QStringLiteral("Google Pixel 7");
            phone.android = QStringLiteral("Android 14  ·  API 34");
            phone.build = QStringLiteral("UQ1A");
            phone.screen = QStringLiteral("1080x2400  ·  420 dpi");
            phone.translation = kInstalledAndActive;
            phone.installTitle = kReinstallButton;
            QTest::newRow("the second of two, app active") << shown({kHeadUnit, kPhone}, 1) << phone;
        }
        QTest::newRow("a scan under way keeps the card")
            << withScanRunning(shown({kHeadUnit})) << busy(headUnitShown(kSearchingLog));

        // An installation under way: the log and the steps are its own.
        QTest::newRow("installing")
            << withInstallation(shown({kHeadUnit}), "HU1") << busy(headUnitShown(kInstallingLog));
        QTest::newRow("installing, a scan under way")
            << withScanRunning(withInstallation(shown({kHeadUnit}), "HU1"))
            << busy(headUnitShown(kInstallingLog));
        {
            WindowView view = busy(noDevice(kNoDeviceItem, kConnectCarBadge, kInstallingLog));
            view.steps = ::updateSteps(2, 2);
            QTest::newRow("installing, a scan found nothing")
                << withInstallation(shown({}), "HU1") << view;
        }

        // Reports on their own unit's card.
        QTest::newRow("verified") << withReport(shown({activeHeadUnit}), "HU1", verified())
                                  << done(headUnitShown(found1));
        {
            WindowView view = done(headUnitShown(found1));
            view = busy(view);
            QTest::newRow("verified, a later scan under way")
                << withScanRunning(withReport(shown({activeHeadUnit}), "HU1", verified())) << view;
        }
        {
            const QString output = QStringLiteral("adb: failed to install /x.apk: Failure [INSTALL_FAILED_SOMETHING_NEW: x]\n");
            WindowView view = headUnitShown(kInstallFailedLog + output);
            view.badge = kActivationIncompleteBadge;
            QTest::newRow("install failed")
                << withReport(shown({kHeadUnit}), "HU1", installFailed(output)) << view;
        }
        {
            WindowView view = headUnitShown(kActivationFailedLog + QStringLiteral("odd"));
            view.badge = kActivationIncompleteBadge;
            QTest::newRow("activation failed")
                << withReport(shown({kHeadUnit}), "HU1", activationFailed(QStringLiteral("odd"))) << view;
        }

        // Reports whose unit is not the one shown: only the log keeps them.
        {
            WindowView view = noDevice(kNoDeviceItem, kConnectCarBadge, kVerifiedLog);
            QTest::newRow("verified, the unit gone")
                << withReport(shown({}), "HU1", verified()) << view;
        }
        {
            WindowView view = headUnitShown(kActivationFailedLog + QStringLiteral("odd"));
            QTest::newRow("a failure of another unit")
                << withReport(shown({kHeadUnit}), "PH1", activationFailed(QStringLiteral("odd")))
                << view;
            view = headUnitShown(kVerifiedLog);
            QTest::newRow("a verified installation of another unit")
                << withReport(shown({kHeadUnit}), "PH1", verified()) << view;
        }

        // A connect over Wi-Fi: the log tells it while it runs, then its outcome, until the
        // owner acts; an installation's run and report come first. The card stays the scan's.
        {
            const QString address = QStringLiteral("192.168.43.1:5555");
            const QString refused = QStringLiteral(
                "failed to connect to '192.168.43.1:5555': Connection refused\n");
            const QString refusedLog =
                QStringLiteral("failed to connect to '192.168.43.1:5555': Connection refused\n\n")
                + explainConnectOutcome(ConnectOutcome::Refused);
            WindowState connecting = shown({kHeadUnit});
            connecting.connectingTo = address;
            QTest::newRow("connecting") << connecting
                                        << headUnitShown(NetworkTexts::kConnectingLog.arg(address));
            QTest::newRow("connecting, a scan under way")
                << withScanRunning(connecting)
                << busy(headUnitShown(NetworkTexts::kConnectingLog.arg(address)));
            WindowState connected = shown({kHeadUnit});
            connected.connection = ConnectionReport{address, refused, ConnectOutcome::Refused};
            QTest::newRow("connect refused") << connected << headUnitShown(refusedLog);
            QTest::newRow("connect refused, a scan under way")
                << withScanRunning(connected) << busy(headUnitShown(refusedLog));
            QTest::newRow("connect refused, installing")
                << withInstallation(connected, "HU1") << busy(headUnitShown(kInstallingLog));
            QTest::newRow("connect refused, an installation's report")
                << withReport(connected, "PH1", verified()) << headUnitShown(kVerifiedLog);
        }
    }
    void viewOf()
    {
        QFETCH(WindowState, state);
        QFETCH(WindowView, expected);
        const WindowView view = ::viewOf(state);
        QCOMPARE(view.popupItems, expected.popupItems);
        QCOMPARE(view.popupIndex, expected.popupIndex);
        QCOMPARE(view.popupEnabled, expected.popupEnabled);
        QCOMPARE(view.badge, expected.badge);
        QCOMPARE(int(view.badgeTone), int(expected.badgeTone));
        QCOMPARE(view.model, expected.model);
        QCOMPARE(view.android, expected.android);
        QCOMPARE(view.build, expected.build);
        QCOMPARE(view.screen, expected.screen);
        QCOMPARE(view.translation, expected.translation);
        QCOMPARE(int(view.translationTone), int(expected.translationTone));
        for (qsizetype i = 0; i < expected.steps.size(); ++i) {
            QCOMPARE(view.steps.value(i).text, expected.steps.at(i).text);
            QCOMPARE(int(view.steps.value(i).tone), int(expected.steps.at(i).tone));
        }
        QCOMPARE(view.steps.size(), expected.steps.size());
        QCOMPARE(view.installTitle, expected.installTitle);
        QCOMPARE(int(view.installTone), int(expected.installTone));
        QCOMPARE(view.installEnabled, expected.installEnabled);
        QCOMPARE(int(view.installAction), int(expected.installAction));
        QCOMPARE(view.log, expected.log);
        QCOMPARE(view.barRunning, expected.barRunning);
        QVERIFY(view == expected);
    }

    void updateSteps_data()
    {
        QTest::addColumn<int>("completed");
        QTest::addColumn<int>("current"); // -1: none
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<int>>("tones");
        const int white = int(Tone::White);
        const int grey = int(Tone::PendingGrey);
        const int green = int(Tone::Green);
        const QString done = kStepDone + "   ";
        QTest::newRow("nothing found") << 0 << 0
            << QStringList{"1   " + kStepFindScreen, "2   " + kStepCheckSystem, "3   " + kStepInstall}
            << QList<int>{white, grey, grey};
        QTest::newRow("found, installing") << 2 << 2
            << QStringList{done + kStepFindScreen, done + kStepCheckSystem, "3   " + kStepInstall}
            << QList<int>{white, white, white};
        QTest::newRow("two done, none current") << 2 << -1
            << QStringList{done + kStepFindScreen, done + kStepCheckSystem, "3   " + kStepInstall}
            << QList<int>{white, white, grey};
        QTest::newRow("all done") << 3 << -1
            << QStringList{done + kStepFindScreen, done + kStepCheckSystem, done + kStepInstall}
            << QList<int>{green, green, green};
        QTest::newRow("all done with a current step") << 3 << 0
            << QStringList{done + kStepFindScreen, done + kStepCheckSystem, done + kStepInstall}
            << QList<int>{green, green, green};
    }
    void updateSteps()
    {
        QFETCH(int, completed);
        QFETCH(int, current);
        QFETCH(QStringList, texts);
        QFETCH(QList<int>, tones);
        const QList<StepView> steps =
            ::updateSteps(completed, current < 0 ? std::nullopt : std::optional<int>(current));
        QCOMPARE(steps.size(), texts.size());
        for (qsizetype i = 0; i < steps.size(); ++i) {
            QCOMPARE(steps.at(i).text, texts.at(i));
            QCOMPARE(int(steps.at(i).tone), tones.at(i));
        }
    }
};

QTEST_APPLESS_MAIN(WindowViewTest)
#include "tst_window_view.moc"
