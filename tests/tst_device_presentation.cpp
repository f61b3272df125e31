/*
 * Drives the installer window through AppDelegateProbe: each case gets a fresh delegate and
 * window, feeds it a WindowState or a WindowView, and reads back label texts, text formats,
 * palette colours, enabled flags and the log's scroll position. showDevices builds the state a
 * finished scan would leave, so cases reach the presentation without running any tool. The data
 * rows fix how device fields are joined into display lines, which badge and button text a device
 * gets, and how step counts turn into marks and colours.
 */
#include "support/AppDelegateProbe.h"
#include "support/InstallerFixture.h"
#include "view/WindowTexts.h"

#include <QScrollBar>
#include <QTest>

// Lets DeviceInfo values travel through QTest data columns and QFETCH.
Q_DECLARE_METATYPE(DeviceInfo)

using namespace WindowTexts;

namespace {

// Step colours expected in updateSteps: white for a done or current step while not all are done,
// grey for a later one, green for all three once three are done.
const QColor kWhite(Qt::white);
const QColor kPending(0x9E, 0x9E, 0x9E);
const QColor kGreen(0x14, 0xAD, 0x61);

} // namespace

class DevicePresentationTest final : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<InstallerFixture> m_fixture;
    std::unique_ptr<AppDelegate> m_delegate;

    AppDelegateProbe probe() { return AppDelegateProbe(*m_delegate); }

    // The state after a scan that found these devices, with one of them selected.
    void showDevices(const QList<DeviceInfo> &devices, int selected = 0)
    {
        // Presentation follows the device list, NoDevice when empty and Ready otherwise; an index
        // outside the list leaves selectedSerial unset.
        WindowState state;
        state.devices = devices;
        ScanSummary summary;
        summary.presentation = devices.isEmpty() ? ScanPresentation::NoDevice
                                                 : ScanPresentation::Ready;
        state.shownScan = summary;
        if (selected >= 0 && selected < devices.size())
            state.selectedSerial = devices.at(selected).serial;
        probe().setState(state);
    }

private slots:
    // init and cleanup run around every case, so no case sees a window another case left; the
    // delegate is released before the fixture it came from.
    void init()
    {
        m_fixture = std::make_unique<InstallerFixture>();
        m_delegate = m_fixture->makeDelegate();
        probe().buildWindow();
    }
    void cleanup()
    {
        m_delegate.reset();
        m_fixture.reset();
    }

    void showSelectedDevice_data()
    {
        QTest::addColumn<DeviceInfo>("device");
        QTest::addColumn<QStringList>("rows"); // model, android, build, screen, installed
        QTest::addColumn<QString>("badge");
        QTest::addColumn<QString>("button");
        const QString headUnit = kHeadUnitReadyBadge;
        const QString android = kAndroidReadyBadge;
        const QString install = kInstallButton;
        const QString reinstall = kReinstallButton;

        // The leading blank of the size and the trailing tab of the density are not shown; this
        // maker gives the head-unit badge, matched regardless of case as the next row shows.
        QTest::newRow("head unit, not installed")
            << DeviceInfo("HU1", "device", "LI_AUTO", "HU_SS2MAX", "11", "30", "LI 5.2", " 1920x720", "160\t")
            << QStringList{"LI_AUTO HU_SS2MAX", "Android 11  ·  API 30", "LI 5.2", "1920x720  ·  160 dpi", kNotInstalled}
            << headUnit << install;
        QTest::newRow("manufacturer in mixed case")
            << DeviceInfo("HU1", "device", "Li_Auto", "X", "10", "29", "b", "s", "d")
            << QStringList{"Li_Auto X", "Android 10  ·  API 29", "b", "s  ·  d dpi", kNotInstalled}
            << headUnit << install;
        // HU_ anywhere in the model, in any case, also gives the head-unit badge; installed but
        // not active shows kInstalledInactive and still the install button, since only an active
        // service turns it into reinstall.
        QTest::newRow("HU_ in the model, any maker, lower case")
            << DeviceInfo("HU1", "device", "Desay", "car hu_v2", "9", "28", "b", "s", "d", true, false)
            << QStringList{"Desay car hu_v2", "Android 9  ·  API 28", "b", "s  ·  d dpi", kInstalledInactive}
            << headUnit << install;
        QTest::newRow("phone, installed and active")
            << DeviceInfo("PH1", "device", "Google", "Pixel 7", "14", "34", "UQ1A", "1080x2400", "420", true, true)
            << QStringList{"Google Pixel 7", "Android 14  ·  API 34", "UQ1A", "1080x2400  ·  420 dpi", kInstalledAndActive}
            << android << reinstall;
        QTest::newRow("active wins over not installed")
            << DeviceInfo("PH1", "device", "A", "B", "1", "2", "c", "d", "e", false, true)
            << QStringList{"A B", "Android 1  ·  API 2", "c", "d  ·  e dpi", kInstalledAndActive}
            << android << reinstall;
        // Empty fields are still joined with their separators; only the build falls back to the
        // dash.
        QTest::newRow("empty texts")
            << DeviceInfo("PH1", "device", "", "", "", "", "", "", "")
            << QStringList{" ", "Android   ·  API ", "\u2014", "  ·   dpi", kNotInstalled}
            << android << install;
        // Markup stays literal because every info label is also checked for Qt::PlainText below.
        QTest::newRow("markup is shown as text")
            << DeviceInfo("PH1", "device", "<b>A</b>", "<img src=x>", "1", "2", "&amp;", "s", "d")
            << QStringList{"<b>A</b> <img src=x>", "Android 1  ·  API 2", "&amp;", "s  ·  d dpi", kNotInstalled}
            << android << install;
        // Here the build of two blanks and the line breaks around the size stay, while the
        // no-break space and blank before the density are dropped.
        QTest::newRow("blank build shown as it is, line breaks of size kept")
            << DeviceInfo("PH1", "device", "A", "B", "1", "2", "  ", "\n1x1\n", "\u00a0 3")
            << QStringList{"A B", "Android 1  ·  API 2", "  ", "\n1x1\n  ·  3 dpi", kNotInstalled}
            << android << install;
    }
    void showSelectedDevice()
    {
        QFETCH(DeviceInfo, device);
        QFETCH(QStringList, rows);
        QFETCH(QString, badge);
        QFETCH(QString, button);
        // The device under test sits second, behind OTHER selected at 0, so choosing index 1 in
        // the popup and calling showSelectedDevice must switch the shown record.
        showDevices({DeviceInfo("OTHER", "device"), device}, 0);
        AppDelegateProbe p = probe();
        p.devicePopup()->setCurrentIndex(1);
        p.showSelectedDevice();
        const QStringList keys{"model", "android", "build", "screen", "installed"};
        for (int i = 0; i < keys.size(); ++i) {
            QCOMPARE(p.infoLabels().value(keys.at(i))->text(), rows.at(i));
            QCOMPARE(p.infoLabels().value(keys.at(i))->textFormat(), Qt::PlainText);
        }
        QCOMPARE(p.statusBadge()->text(), badge);
        QCOMPARE(p.installButton()->text(), button);
        QVERIFY(p.installButton()->isEnabled());
    }

    void selectionOutsideTheListChangesNothing()
    {
        AppDelegateProbe p = probe();
        // The no-device state: one placeholder item, no devices.
        showDevices({});
        QCOMPARE(p.popupItems(), QStringList{kNoDeviceItem});
        QCOMPARE(p.devicePopup()->currentIndex(), 0);
        p.showSelectedDevice();
        QCOMPARE(p.statusBadge()->text(), kConnectCarBadge);
        QVERIFY(!p.installButton()->isEnabled());
        QCOMPARE(p.infoLabels().value("model")->text(), QStringLiteral("\u2014"));

        // Nothing selected at all.
        showDevices({DeviceInfo("HU1", "device", "LI_AUTO", "HU"), DeviceInfo("HU2", "device")});
        // The drawn view is kept so the later comparison shows that index -1 neither moves the
        // selection nor draws anything different.
        const WindowView before = p.window()->drawn();
        p.devicePopup()->setCurrentIndex(-1);
        p.showSelectedDevice();
        QCOMPARE(p.state().selectedSerial, QStringLiteral("HU1"));
        QVERIFY(p.window()->drawn() == before);
    }

    void setBusy()
    {
        AppDelegateProbe p = probe();
        showDevices({DeviceInfo("HU1", "device"), DeviceInfo("HU2", "device")});
        WindowState state = p.state();

        // A scan under way.
        const int generation = state.operations.startScan();
        p.setState(state);
        QVERIFY(!p.installButton()->isEnabled());
        QVERIFY(!p.devicePopup()->isEnabled());
        QVERIFY(!p.progress()->isHidden());
        QVERIFY(p.window()->refreshButton()->isEnabled());
        QCOMPARE(p.logView()->toPlainText(), kSearchingLog);

        // It has reported.
        QVERIFY(state.operations.finishScan(generation));
        p.setState(state);
        QVERIFY(p.installButton()->isEnabled());
        QVERIFY(p.devicePopup()->isEnabled());
        QVERIFY(p.progress()->isHidden());

        // No device: the install button stays disabled when the window is idle.
        state.devices.clear();
        state.selectedSerial.reset();
        p.setState(state);
        QVERIFY(!p.installButton()->isEnabled());
        QVERIFY(p.devicePopup()->isEnabled());
    }

    void logScrollsToItsEnd()
    {
        AppDelegateProbe p = probe();
        QStringList lines;
        // 200 lines overflow the log view, so the scroll bar gets a non-zero maximum and a value
        // equal to it shows the view scrolled to the end.
        for (int i = 0; i < 200; ++i)
            lines.append(QStringLiteral("line %1").arg(i));
        WindowState state;
        InstallOutcome outcome;
        outcome.installFailed = true;
        outcome.installOutput = lines.join('\n');
        state.report = InstallationReport{QStringLiteral("HU1"), outcome};
        p.setState(state);
        QVERIFY(p.logView()->toPlainText().endsWith(QStringLiteral("line 199")));
        QScrollBar *bar = p.logView()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
    }

    void updateSteps_data()
    {
        QTest::addColumn<int>("completed");
        QTest::addColumn<int>("current"); // -1: absent
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<QColor>>("colours");
        QTest::newRow("no device found") << 0 << 0
            << QStringList{"1   " + kStepFindScreen, "2   " + kStepCheckSystem, "3   " + kStepInstall}
            << QList<QColor>{kWhite, kPending, kPending};
        QTest::newRow("devices found") << 2 << 2
            << QStringList{kStepDone + "   " + kStepFindScreen, kStepDone + "   " + kStepCheckSystem, "3   " + kStepInstall}
            << QList<QColor>{kWhite, kWhite, kWhite};
        QTest::newRow("installation done") << 3 << -1
            << QStringList{kStepDone + "   " + kStepFindScreen, kStepDone + "   " + kStepCheckSystem, kStepDone + "   " + kStepInstall}
            << QList<QColor>{kGreen, kGreen, kGreen};
        QTest::newRow("two done, none current") << 2 << -1
            << QStringList{kStepDone + "   " + kStepFindScreen, kStepDone + "   " + kStepCheckSystem, "3   " + kStepInstall}
            << QList<QColor>{kWhite, kWhite, kPending};
        QTest::newRow("three done with a current step") << 3 << 0
            << QStringList{kStepDone + "   " + kStepFindScreen, kStepDone + "   " + kStepCheckSystem, kStepDone + "   " + kStepInstall}
            << QList<QColor>{kGreen, kGreen, kGreen};
    }
    void updateSteps()
    {
        QFETCH(int, completed);
        QFETCH(int, current);
        QFETCH(QStringList, texts);
        QFETCH(QList<QColor>, colours);
        AppDelegateProbe p = probe();
        WindowView view = p.window()->drawn();
        // Only the steps member of the drawn view is replaced and drawn back, so the labels
        // reflect updateSteps alone; a negative current means no current step.
        view.steps = ::updateSteps(completed, current < 0 ? std::nullopt : std::optional<int>(current));
        p.window()->draw(view);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(p.stepLabels().at(i)->text(), texts.at(i));
            QCOMPARE(p.stepLabels().at(i)->palette().color(QPalette::WindowText), colours.at(i));
        }
    }
};

QTEST_MAIN(DevicePresentationTest)
#include "tst_device_presentation.moc"
