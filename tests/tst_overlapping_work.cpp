#include "bridge/AdbCommands.h"
#include "support/AppDelegateProbe.h"
#include "support/InstallerFixture.h"
#include "support/TestStep.h"
#include "view/WindowTexts.h"

#include <QDir>
#include <QKeyEvent>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

using namespace AdbCommands;
using namespace WindowTexts;

namespace {

const QString kHeader = QStringLiteral("List of devices attached\n");
const QString kService = QStringLiteral("ru.pelmar.vazodudaz/ru.pelmar.vazodudaz.GeneralTranslationService");

QJsonObject answer(const QString &stdoutText)
{
    return {{"stdout", stdoutText}};
}

QJsonObject rule(const QStringList &arguments, const QJsonObject &first, const QJsonArray &then = {})
{
    QJsonObject result = first;
    result.insert("args", QJsonArray::fromStringList(arguments));
    if (!then.isEmpty())
        result.insert("then", then);
    return result;
}

QJsonArray withDevice(QJsonArray rules, const FakeDevice &device)
{
    for (const QJsonValue &deviceRule : InstallerFixture::deviceRules(device))
        rules.append(deviceRule);
    return rules;
}

// An installation on HU1 that verifies, its install held under "install" until the test
// releases it, with one scan (besides the launch's) reading the unit while the install waits.
QJsonArray heldVerifiedInstallation(const InstallerFixture &fixture)
{
    return {
        rule(installPackage("HU1", fixture.filePath("PelmarVazodudaz.apk")),
             InstallerFixture::held(answer("Success\n"), "install")),
        rule(deviceShell("HU1", secureSettingGetWords(kEnabledServicesSetting)), answer("null\n"),
             {answer("null\n"), answer("null\n"), answer(kService + "\n")}),
        rule(deviceShell("HU1", secureSettingGetWords(kAccessibilitySwitchSetting)), answer("0\n"),
             {answer("0\n"), answer("1\n")}),
    };
}

// Every call the installer makes has a rule: the script's own first, then start-server and an
// installation's defaults for each serial.
QJsonArray complete(QJsonArray rules, const InstallerFixture &fixture, const QStringList &serials)
{
    rules.append(rule(startServer(), answer(QString())));
    for (const QString &serial : serials) {
        for (const QJsonValue &installRule :
             InstallerFixture::installationRules(serial, fixture.filePath("PelmarVazodudaz.apk")))
            rules.append(installRule);
    }
    return rules;
}

// The threads this process has now, every one of them, idle ones included.
int liveThreads()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

int installCalls(const InstallerFixture &fixture)
{
    int count = 0;
    for (const QStringList &call : fixture.calls())
        count += call.contains(QStringLiteral("install")) ? 1 : 0;
    return count;
}

// Holds every thread of Qt's global pool until released, as tools that never answer would if
// they ran there.
class GlobalPoolHolder
{
public:
    GlobalPoolHolder()
    {
        QThreadPool *pool = QThreadPool::globalInstance();
        m_held = pool->maxThreadCount();
        for (int i = 0; i < m_held; ++i)
            pool->start([this] { m_release.acquire(); });
    }
    ~GlobalPoolHolder()
    {
        m_release.release(m_held);
        QThreadPool::globalInstance()->waitForDone();
    }

private:
    QSemaphore m_release;
    int m_held = 0;
};

} // namespace

// Scans and installations that overlap, and tools that never answer.
class OverlappingWorkTest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // As on a two-core machine, whatever this one has.
        QThreadPool::globalInstance()->setMaxThreadCount(2);
    }

    // Painting the window needs no thread of Qt's global pool, however busy that pool is.
    void paintingNeedsNoPoolThread()
    {
        InstallerFixture fixture;
        TEST_STEP(fixture.setRules(InstallerFixture::listingRules(kHeader), InstallerFixture::Unmatched::FailTheTest));
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        AppDelegateProbe p(*delegate);
        GlobalPoolHolder holder;
        // New texts to paint, drawn the one way the window is drawn.
        WindowView view = p.window()->drawn();
        view.badge = kDeviceReadyBadge;
        view.model = QStringLiteral("LI_AUTO HU_SS2MAX");
        p.window()->draw(view);
        QCOMPARE(p.statusBadge()->text(), kDeviceReadyBadge);
        p.window()->grab();
        p.window()->repaint();
    }

    // The user presses "Обновить" while the installation runs: the window stays busy until
    // the installation reports, and no second installation can start.
    void refreshDuringAnInstallation()
    {
        InstallerFixture fixture;
        QJsonArray rules = heldVerifiedInstallation(fixture);
        rules.append(rule(listDevices(), answer(kHeader + "HU1\tdevice\n")));
        TEST_STEP(fixture.setRules(complete(withDevice(rules, FakeDevice{"HU1"}), fixture, {"HU1"}),
                                   InstallerFixture::Unmatched::FailTheTest));
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        AppDelegateProbe p(*delegate);
        QSignalSpy scans(delegate.get(), &AppDelegate::scanPresented);
        QSignalSpy reports(delegate.get(), &AppDelegate::installationReported);

        fixture.alertAnswers = {0, 0};
        p.installButton()->click();
        QVERIFY(p.isBusy());
        QMetaObject::invokeMethod(delegate.get(), "refreshClicked");
        QVERIFY(scans.wait(10000));
        QCOMPARE(reports.count(), 0);
        QVERIFY(p.isBusy());
        QVERIFY(!p.installButton()->isEnabled());
        QVERIFY(!p.devicePopup()->isEnabled());
        QCOMPARE(p.logView()->toPlainText(), kInstallingLog);

        // A click that reaches the delegate anyway asks nothing and starts nothing.
        QMetaObject::invokeMethod(delegate.get(), "installClicked");
        QCOMPARE(fixture.alerts.size(), 1);

        fixture.release("install");
        QVERIFY(reports.wait(15000));
        QVERIFY(!p.isBusy());
        QCOMPARE(p.statusBadge()->text(), kDoneBadge);
        QCOMPARE(installCalls(fixture), 1);
    }

    // A scan finds a unit and hangs at its first device command; the unit is unplugged and a
    // second scan finds nothing. The first scan's tool is stopped, and its report changes
    // nothing.
    void abandonedScanIsStoppedAndItsReportDropped()
    {
        InstallerFixture fixture;
        QJsonArray rules{
            // Never released: the first scan's tool never ends by itself.
            rule(deviceShell("HU1", getPropertyWords("ro.product.manufacturer")),
                 InstallerFixture::held(answer("LI_AUTO\n"), "first scan")),
            rule(listDevices(), answer(kHeader + "HU1\tdevice\n"), {answer(kHeader)}),
            // The server's listing once the unit is gone.
            rule(trackDevices(), QJsonObject{{"stdout", "0000"}, {"holdMs", 600000}}),
        };
        TEST_STEP(fixture.setRules(complete(withDevice(rules, FakeDevice{"HU1"}), fixture, {"HU1"}),
                                   InstallerFixture::Unmatched::FailTheTest));
        std::unique_ptr<AppDelegate> delegate = fixture.makeDelegate();
        AppDelegateProbe p(*delegate);
        QSignalSpy scans(delegate.get(), &AppDelegate::scanPresented);
        delegate->applicationDidFinishLaunching();
        QVERIFY(fixture.waitUntilReached("first scan"));

        QMetaObject::invokeMethod(delegate.get(), "refreshClicked");
        QVERIFY(scans.wait(10000));
        QCOMPARE(p.statusBadge()->text(), kConnectCarBadge);

        // The first scan's thread ends only when its tool has been stopped; its report, if
        // any, has been delivered then.
        QTRY_COMPARE(p.workerThreadsActive(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(scans.count(), 1);
        QVERIFY(p.devices().isEmpty());
        QCOMPARE(p.popupItems(), QStringList{kNoDeviceItem});
        QCOMPARE(p.statusBadge()->text(), kConnectCarBadge);
        QVERIFY(!p.installButton()->isEnabled());
        QVERIFY(!p.isBusy());
    }

    // A scan during the installation lists another unit first. The unit under installation
    // stays selected wherever it is listed, and its report lands on its own card; picking the
    // other unit afterwards shows that unit as it is.
    void installationReportWithAnotherUnitListedFirst()
    {
        InstallerFixture fixture;
        QJsonArray rules = heldVerifiedInstallation(fixture);
        rules.append(rule(listDevices(), answer(kHeader + "HU1\tdevice\nHU2\tdevice\n"),
                          {answer(kHeader + "HU2\tdevice\nHU1\tdevice\n")}));
        rules = withDevice(rules, FakeDevice{"HU1"});
        rules = withDevice(rules, FakeDevice{"HU2", "Xiaomi", "Phone"});
        TEST_STEP(fixture.setRules(complete(rules, fixture, {"HU1", "HU2"}), InstallerFixture::Unmatched::FailTheTest));
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        AppDelegateProbe p(*delegate);
        QSignalSpy scans(delegate.get(), &AppDelegate::scanPresented);
        QSignalSpy reports(delegate.get(), &AppDelegate::installationReported);

        fixture.alertAnswers = {0};
        p.installButton()->click(); // HU1, the first unit
        QMetaObject::invokeMethod(delegate.get(), "refreshClicked");
        QVERIFY(scans.wait(10000));
        QCOMPARE(p.popupItems(), (QStringList{"Xiaomi Phone  ·  HU2", "LI_AUTO HU_SS2MAX  ·  HU1"}));
        QCOMPARE(p.devicePopup()->currentIndex(), 1);
        fixture.release("install");
        QVERIFY(reports.wait(15000));

        QCOMPARE(p.logView()->toPlainText(), kVerifiedLog);
        QCOMPARE(p.devices().at(0).serial, QStringLiteral("HU2"));
        QVERIFY(!p.devices().at(0).active);
        QVERIFY(p.devices().at(1).active);
        QVERIFY(p.devices().at(1).installed);
        // The card shows HU1 with its report.
        QCOMPARE(p.devicePopup()->currentIndex(), 1);
        QCOMPARE(p.infoLabels().value("installed")->text(), kInstalledAndActive);
        QCOMPARE(p.statusBadge()->text(), kDoneBadge);
        QCOMPARE(p.installButton()->text(), kDoneButton);

        // Picking HU2 shows it as it is, and the button installs on it.
        p.devicePopup()->setCurrentIndex(0);
        QMetaObject::invokeMethod(delegate.get(), "deviceChanged");
        QCOMPARE(p.infoLabels().value("installed")->text(), kNotInstalled);
        QCOMPARE(p.statusBadge()->text(), kAndroidReadyBadge);
        QCOMPARE(p.statusBadge()->palette().color(QPalette::WindowText), p.blue());
        QCOMPARE(p.installButton()->text(), kInstallButton);
        QVERIFY(p.installButton()->isEnabled());
        QVERIFY(!p.stepLabels().at(2)->text().startsWith(kStepDone));
        fixture.alerts.clear();
        fixture.alertAnswers = {1};
        p.installButton()->click();
        QCOMPARE(fixture.alerts.size(), 1);
        QCOMPARE(fixture.alerts.at(0).message, kInstallQuestion);
        QVERIFY(fixture.alerts.at(0).informativeText.endsWith(QStringLiteral("Xiaomi Phone  ·  HU2")));
    }

    // The user presses "Обновить" while the installation runs, and that scan answers after
    // the installation's report: the report stays, whatever the scan read, and a verified
    // unit keeps its new state although the scan read it before. Pressing "Обновить" again,
    // after the report, shows the unit afresh.
    void reportOutlastsAScanAskedForBeforeIt_data()
    {
        QTest::addColumn<bool>("verifies");
        QTest::newRow("install fails") << false;
        QTest::newRow("verified") << true;
    }
    void reportOutlastsAScanAskedForBeforeIt()
    {
        QFETCH(bool, verifies);
        InstallerFixture fixture;
        const QString failure = QStringLiteral(
            "adb: failed to install %1: Failure [INSTALL_FAILED_VERSION_DOWNGRADE: Downgrade detected]\n")
                                    .arg(fixture.filePath("PelmarVazodudaz.apk"));
        QJsonObject install = answer(verifies ? QStringLiteral("Success\n") : failure);
        if (!verifies)
            install.insert("status", 1);
        install = InstallerFixture::held(install, "install");
        QJsonArray rules{
            rule(installPackage("HU1", fixture.filePath("PelmarVazodudaz.apk")), install),
            // The launch scan, the scan asked for during the installation, the installation's
            // read and read-back; then every later scan.
            rule(deviceShell("HU1", secureSettingGetWords(kEnabledServicesSetting)), answer("null\n"),
                 verifies ? QJsonArray{answer("null\n"), answer("null\n"), answer(kService + "\n")}
                          : QJsonArray{answer("null\n")}),
            // The second scan's last read is held: it reports after the installation.
            rule(deviceShell("HU1", secureSettingGetWords(kAccessibilitySwitchSetting)), answer("0\n"),
                 verifies ? QJsonArray{InstallerFixture::held(answer("0\n"), "second scan"), answer("1\n")}
                          : QJsonArray{InstallerFixture::held(answer("0\n"), "second scan"), answer("0\n")}),
            rule(listDevices(), answer(kHeader + "HU1\tdevice\n")),
        };
        TEST_STEP(fixture.setRules(complete(withDevice(rules, FakeDevice{"HU1"}), fixture, {"HU1"}),
                                   InstallerFixture::Unmatched::FailTheTest));
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        AppDelegateProbe p(*delegate);
        QSignalSpy scans(delegate.get(), &AppDelegate::scanPresented);
        QSignalSpy reports(delegate.get(), &AppDelegate::installationReported);

        fixture.alertAnswers = {0};
        p.installButton()->click();
        QMetaObject::invokeMethod(delegate.get(), "refreshClicked");
        QVERIFY(fixture.waitUntilReached("second scan"));
        fixture.release("install");
        QVERIFY(reports.wait(15000));
        const QString logAtReport = p.logView()->toPlainText();
        QCOMPARE(scans.count(), 0);
        fixture.release("second scan");
        QVERIFY(scans.wait(15000));
        QVERIFY(!p.isBusy());
        QCOMPARE(p.logView()->toPlainText(), logAtReport);

        if (verifies) {
            QVERIFY(p.devices().at(0).active);
            QCOMPARE(p.logView()->toPlainText(), kVerifiedLog);
            QCOMPARE(p.statusBadge()->text(), kDoneBadge);
            QCOMPARE(p.statusBadge()->palette().color(QPalette::WindowText), p.green());
            QCOMPARE(p.installButton()->text(), kDoneButton);
            QVERIFY(p.installButton()->isEnabled());
            QCOMPARE(p.infoLabels().value("installed")->text(), kInstalledAndActive);
            QCOMPARE(p.infoLabels().value("installed")->palette().color(QPalette::WindowText), p.green());
            for (QLabel *step : p.stepLabels()) {
                QVERIFY(step->text().startsWith(kStepDone));
                QCOMPARE(step->palette().color(QPalette::WindowText), p.green());
            }
        } else {
            QVERIFY(p.logView()->toPlainText().startsWith(kInstallFailedLog + failure));
            QCOMPARE(p.statusBadge()->text(), kActivationIncompleteBadge);
            QCOMPARE(p.installButton()->text(), kInstallButton);
        }

        // "Обновить" after the report: the unit as it is now.
        QMetaObject::invokeMethod(delegate.get(), "refreshClicked");
        QCOMPARE(p.logView()->toPlainText(), kSearchingLog);
        QVERIFY(scans.wait(15000));
        QCOMPARE(p.logView()->toPlainText(), kFoundDevicesLog.arg(1));
        QCOMPARE(p.statusBadge()->text(), kHeadUnitReadyBadge);
        QCOMPARE(p.statusBadge()->palette().color(QPalette::WindowText), p.blue());
        QCOMPARE(p.installButton()->text(), verifies ? kReinstallButton : kInstallButton);
        QCOMPARE(p.infoLabels().value("installed")->text(), verifies ? kInstalledAndActive : kNotInstalled);
        QVERIFY(!p.stepLabels().at(2)->text().startsWith(kStepDone));
    }

    // A scan is abandoned while its `adb start-server` runs. Killed then, that client could
    // leave the newer scan without a server; it is let finish, and its scan starts nothing
    // more and changes nothing.
    void abandonedScanLetsItsStartServerFinish()
    {
        InstallerFixture fixture;
        QJsonArray rules{
            // The launch scan's start-server is held; the newer scan's answers.
            rule(startServer(), InstallerFixture::held(answer(QString()), "first start-server"),
                 {answer(QString())}),
            rule(listDevices(), answer(kHeader + "HU1\tdevice\n")),
        };
        TEST_STEP(fixture.setRules(complete(withDevice(rules, FakeDevice{"HU1"}), fixture, {"HU1"}),
                                   InstallerFixture::Unmatched::FailTheTest));
        std::unique_ptr<AppDelegate> delegate = fixture.makeDelegate();
        AppDelegateProbe p(*delegate);
        QSignalSpy scans(delegate.get(), &AppDelegate::scanPresented);
        delegate->applicationDidFinishLaunching();
        QVERIFY(fixture.waitUntilReached("first start-server"));

        QMetaObject::invokeMethod(delegate.get(), "refreshClicked");
        QVERIFY(scans.wait(10000));
        QCOMPARE(p.popupItems().size(), 1);
        // The newer scan's thread ends; the abandoned scan's stays in its start-server.
        QTRY_COMPARE(p.workerThreadsActive(), 1);

        fixture.release("first start-server");
        QVERIFY2(fixture.waitUntilAnswered("first start-server"), "the abandoned start-server was killed");
        QTRY_COMPARE(p.workerThreadsActive(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(scans.count(), 1);
        // The abandoned scan listed nothing after its start-server.
        QCOMPARE(fixture.calls().count(listDevices()), 1);
        QCOMPARE(p.popupItems().size(), 1);
        QVERIFY(!p.isBusy());
    }

    // Closing while an abandoned scan's start-server and the newest scan's run: both are
    // killed at once.
    void closingStopsTheStartServersLetRun()
    {
        InstallerFixture fixture;
        // Held and never released: start-servers that never end by themselves.
        const QJsonArray rules{
            rule(startServer(), InstallerFixture::held(answer(QString()), "first start-server"),
                 {InstallerFixture::held(answer(QString()), "second start-server")}),
        };
        TEST_STEP(fixture.setRules(rules, InstallerFixture::Unmatched::FailTheTest));
        std::unique_ptr<AppDelegate> delegate = fixture.makeDelegate();
        AppDelegateProbe p(*delegate);
        delegate->applicationDidFinishLaunching();
        QVERIFY(fixture.waitUntilReached("first start-server"));
        QMetaObject::invokeMethod(delegate.get(), "refreshClicked");
        QVERIFY(fixture.waitUntilReached("second start-server"));
        QCOMPARE(p.workerThreadsActive(), 2);

        const qint64 ended = fixture.closeWindowAndEnd(delegate);
        QVERIFY2(ended >= 0 && ended < 2000, qPrintable(QString::number(ended)));
    }

    // Return held down on "Обновить": the key repeats, and every repeat starts a scan and
    // abandons the one before. The threads stay few, and the last scan reports.
    void heldDownRefreshKeepsTheThreadsFew()
    {
        if (!QDir(QStringLiteral("/proc/self/task")).exists())
            QSKIP("counts the threads in /proc/self/task");
        InstallerFixture fixture;
        TEST_STEP(fixture.setRules(complete(withDevice({rule(listDevices(), answer(kHeader + "HU1\tdevice\n"))},
                                                       FakeDevice{"HU1"}),
                                            fixture, {"HU1"}),
                                   InstallerFixture::Unmatched::FailTheTest));
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        AppDelegateProbe p(*delegate);
        QSignalSpy scans(delegate.get(), &AppDelegate::scanPresented);
        QPushButton *refresh = p.window()->refreshButton();
        const int before = liveThreads();

        int most = before;
        for (int i = 0; i < 200; ++i) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), /*autorep=*/i > 0);
            QCoreApplication::sendEvent(refresh, &press);
            most = std::max(most, liveThreads());
        }
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(refresh, &release);
        // Every press started a scan; no report has come back yet, the event loop not having run.
        QCOMPARE(p.operations().scansInFlight().size(), 200);

        QVERIFY(scans.wait(15000));
        QTRY_COMPARE(p.workerThreadsActive(), 0);
        QCoreApplication::processEvents();
        // Only the last press's scan is shown.
        QCOMPARE(scans.count(), 1);
        QVERIFY(p.operations().scansInFlight().isEmpty());
        QVERIFY(!p.isBusy());
        QCOMPARE(p.popupItems().size(), 1);
        QVERIFY2(most - before <= WorkerThreads::kMostThreads,
                 qPrintable(QStringLiteral("%1 threads more than before the presses").arg(most - before)));
    }

    // An installation that never answers, and as many scans whose listing never answers as
    // Qt's global pool has threads: the window still paints its card, and closing it with the
    // installation and the newest scan hung ends the event loop and every tool at once.
    void hungToolsHoldNoThreadOfTheToolkit()
    {
        InstallerFixture fixture;
        // The launch scan finds HU1; every later scan's listing is held under its own name,
        // and so is the install. None is released: tools that never end by themselves.
        const int scanCount = QThreadPool::globalInstance()->maxThreadCount();
        QJsonArray later;
        for (int i = 1; i <= scanCount; ++i)
            later.append(InstallerFixture::held(answer(kHeader), QStringLiteral("listing %1").arg(i)));
        const QJsonArray rules{
            rule(installPackage("HU1", fixture.filePath("PelmarVazodudaz.apk")),
                 InstallerFixture::held(answer("Success\n"), "install")),
            rule(listDevices(), answer(kHeader + "HU1\tdevice\n"), later),
        };
        TEST_STEP(fixture.setRules(complete(withDevice(rules, FakeDevice{"HU1"}), fixture, {"HU1"}),
                                   InstallerFixture::Unmatched::FailTheTest));
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        AppDelegateProbe p(*delegate);
        fixture.alertAnswers = {0};
        p.installButton()->click();
        QVERIFY(fixture.waitUntilReached("install"));
        for (int i = 1; i <= scanCount; ++i) {
            QMetaObject::invokeMethod(delegate.get(), "refreshClicked");
            QVERIFY(fixture.waitUntilReached(QStringLiteral("listing %1").arg(i)));
        }
        // Only the installation's and the newest scan's tools are left running: the older
        // scans' tools, which would never end by themselves, were stopped.
        QTRY_COMPARE(p.workerThreadsActive(), 2);
        QVERIFY(p.isBusy());
        QCOMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);

        p.window()->grab();
        p.window()->repaint();

        const qint64 ended = fixture.closeWindowAndEnd(delegate);
        QVERIFY2(ended >= 0 && ended < 2000, qPrintable(QString::number(ended)));
    }
};

QTEST_MAIN(OverlappingWorkTest)
#include "tst_overlapping_work.moc"
