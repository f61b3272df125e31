#include "bridge/AdbCommands.h"
#include "install/FailureExplanation.h"
#include "support/AppDelegateProbe.h"
#include "support/InstallerFixture.h"
#include "support/TestStep.h"
#include "view/WindowTexts.h"

#include <QFile>
#include <QSignalSpy>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

using namespace WindowTexts;
using namespace AdbCommands;

namespace {

const QString kHeader = QStringLiteral("List of devices attached\n");

QJsonArray withDevice(QJsonArray rules, const FakeDevice &device)
{
    for (const QJsonValue &rule : InstallerFixture::deviceRules(device))
        rules.append(rule);
    return rules;
}

// The script's own rules first, then start-server answering nothing: every scan's first call.
QJsonArray withStartServer(QJsonArray rules)
{
    rules.append(InstallerFixture::rule(startServer(), QString()));
    return rules;
}

constexpr auto kStrict = InstallerFixture::Unmatched::FailTheTest;

} // namespace

// Whatever adb or a device prints, the window ends in one of its defined presentations and
// stays responsive.
class HostileAnswersTest final : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        // Tool calls never run on Qt's global pool.
        QCOMPARE(QThreadPool::globalInstance()->activeThreadCount(), 0);
    }

    void oddListings_data()
    {
        QTest::addColumn<QJsonObject>("listingRule");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("badge");
        QTest::newRow("invalid UTF-8") << QJsonObject{{"stdoutHex", "4c6973740a485531ff09646576696365"}}
                                       << kNoDeviceItem << kConnectCarBadge;
        QTest::newRow("CR-only line breaks")
            << QJsonObject{{"stdout", "List of devices attached\rHU1\tdevice\r\r"}}
            << kNoDeviceItem << kConnectCarBadge;
        QTest::newRow("NUL bytes in the state")
            << QJsonObject{{"stdoutHex", QString::fromLatin1((kHeader.toUtf8() + QByteArray("HU1\tdev\0ice\n", 13)).toHex())}}
            << kNoDeviceItem << kAwaitingConfirmationBadge;
        QTest::newRow("killed by a signal halfway")
            << QJsonObject{{"stdout", kHeader + "PH1\tunauth"}, {"signal", 9}}
            << kNoDeviceItem << kAwaitingConfirmationBadge;
        QString many = kHeader;
        for (int i = 0; i < 10000; ++i)
            many += QStringLiteral("PH%1\tunauthorized\n").arg(i);
        QTest::newRow("10 000 devices") << QJsonObject{{"stdout", many}}
                                        << kConfirmDebuggingItem << kAwaitingConfirmationBadge;
    }
    void oddListings()
    {
        QFETCH(QJsonObject, listingRule);
        QFETCH(QString, item);
        QFETCH(QString, badge);
        InstallerFixture fixture;
        listingRule.insert("args", QJsonArray::fromStringList(listDevices()));
        TEST_STEP(fixture.setRules(withStartServer({listingRule}), kStrict));
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        AppDelegateProbe p(*delegate);
        QVERIFY(!p.isBusy());
        QCOMPARE(p.popupItems(), QStringList{item});
        QCOMPARE(p.statusBadge()->text(), badge);
        QCOMPARE(p.logView()->toPlainText(), kReconnectLog);
        QVERIFY(!p.installButton()->isEnabled());
    }

    void oddDeviceAnswers_data()
    {
        QTest::addColumn<QJsonObject>("modelRule");
        QTest::addColumn<QString>("model");
        QTest::newRow("10 MB property") << QJsonObject{{"stdout", "0123456789"}, {"stdoutRepeat", 1000000}}
                                        << QString();
        QTest::newRow("invalid UTF-8 property") << QJsonObject{{"stdoutHex", "48555fff0a"}} << "\u2014";
        QTest::newRow("NUL inside") << QJsonObject{{"stdoutHex", "48550058"}} << QStringLiteral("HU") + QChar(0) + "X";
        QTest::newRow("killed halfway") << QJsonObject{{"stdout", "HU_SS"}, {"signal", 9}} << "HU_SS";
    }
    void oddDeviceAnswers()
    {
        QFETCH(QJsonObject, modelRule);
        QFETCH(QString, model);
        InstallerFixture fixture;
        modelRule.insert("args", QJsonArray::fromStringList(
                                     deviceShell("HU1", getPropertyWords("ro.product.model"))));
        QJsonArray rules{modelRule};
        rules.append(InstallerFixture::rule(listDevices(), kHeader + "HU1\tdevice\n"));
        TEST_STEP(fixture.setRules(withStartServer(withDevice(rules, FakeDevice{"HU1"})), kStrict));

        std::unique_ptr<AppDelegate> delegate = fixture.makeDelegate();
        delegate->applicationDidFinishLaunching();
        QVERIFY(InstallerFixture::waitUntilIdle(*delegate, 60000));
        AppDelegateProbe p(*delegate);
        QCOMPARE(p.devices().size(), 1);
        if (!model.isEmpty())
            QCOMPARE(p.devices().first().model, model);
        else
            QCOMPARE(p.devices().first().model.size(), 10000000);
        // The window shows a cut piece of it.
        QVERIFY(p.infoLabels().value("model")->text().size() < 500);
        QVERIFY(p.devicePopup()->itemText(0).size() < 1000);
        QCOMPARE(p.statusBadge()->text(), kHeadUnitReadyBadge);
        QVERIFY(p.installButton()->isEnabled());
        // And it paints: what it lays out is the cut piece only.
        p.window()->grab();
    }

    // Megabytes of one line from the tool during an installation: the log keeps the start and
    // the end of it, with the failure's explanation, and the window still paints at once.
    void oddInstallationAnswers_data()
    {
        QTest::addColumn<QString>("which"); // the call that answers with 10 MB
        QTest::addColumn<QString>("logStart");
        QTest::addColumn<QString>("explanation");
        QTest::newRow("install output, the code at its end")
            << "install" << kInstallFailedLog << FailureTexts::kNoFreeSpace;
        QTest::newRow("the services list read")
            << "services" << kActivationFailedLog << FailureTexts::kServicesListUnreadable;
    }
    void oddInstallationAnswers()
    {
        QFETCH(QString, which);
        QFETCH(QString, logStart);
        QFETCH(QString, explanation);
        InstallerFixture fixture;
        const QString apk = fixture.filePath("PelmarVazodudaz.apk");
        QJsonObject huge{{"stdout", "0123456789"}, {"stdoutRepeat", 1000000}};
        QJsonArray rules;
        if (which == "install") {
            huge.insert("stderr", "adb: failed to install " + apk
                                      + ": Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]\n");
            huge.insert("status", 1);
            huge.insert("args", QJsonArray::fromStringList(installPackage("HU1", apk)));
            rules.append(huge);
        } else {
            // The scan reads the list; the installation's read gets the megabytes.
            QJsonObject read{{"stdout", "null\n"}, {"then", QJsonArray{huge}}};
            read.insert("args", QJsonArray::fromStringList(
                                    deviceShell("HU1", secureSettingGetWords(kEnabledServicesSetting))));
            rules.append(read);
        }
        rules.append(InstallerFixture::rule(listDevices(), kHeader + "HU1\tdevice\n"));
        rules = withDevice(rules, FakeDevice{"HU1"});
        for (const QJsonValue &rule : InstallerFixture::installationRules("HU1", apk))
            rules.append(rule);
        TEST_STEP(fixture.setRules(rules));
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        AppDelegateProbe p(*delegate);
        QSignalSpy reports(delegate.get(), &AppDelegate::installationReported);
        fixture.alertAnswers = {0};
        p.installButton()->click();
        QVERIFY(reports.wait(60000));

        const QString log = p.logView()->toPlainText();
        QVERIFY2(log.size() < 3000, qPrintable(QString::number(log.size())));
        QVERIFY(log.startsWith(logStart + "0123456789"));
        QVERIFY(log.contains(QStringLiteral("…")));
        QVERIFY2(log.endsWith("\n\n" + explanation), qPrintable(log.right(300)));
        QCOMPARE(p.statusBadge()->text(), kActivationIncompleteBadge);
        QElapsedTimer painting;
        painting.start();
        p.window()->grab();
        QVERIFY(painting.elapsed() < 1000);
    }

    void toolThatIsNotExecutable()
    {
        InstallerFixture fixture;
        QFile::setPermissions(fixture.filePath("adb"), QFile::ReadOwner | QFile::WriteOwner);
        // No rule at all: the tool cannot even start.
        TEST_STEP(fixture.setRules({}, kStrict));
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        AppDelegateProbe p(*delegate);
        QVERIFY(!p.isBusy());
        QCOMPARE(p.popupItems(), QStringList{kNoDeviceItem});
        QCOMPARE(p.statusBadge()->text(), kConnectCarBadge);
    }

    // Tools that never end, an installation's and a scan's: two tools blocked at once, as
    // many as a thread pool has threads on two cores. A further scan still reports, the
    // window still paints, and closing with the installation and the newest scan hung ends at
    // once, tools and threads included.
    void toolsThatNeverEnd()
    {
        InstallerFixture fixture;
        // Held and never released: tools that never end by themselves.
        const QJsonObject hungInstall = InstallerFixture::held(
            InstallerFixture::rule(installPackage("HU1", fixture.filePath("PelmarVazodudaz.apk")), "Success\n"),
            "install");
        QJsonObject listing = InstallerFixture::rule(listDevices(), kHeader + "HU1\tdevice\n");
        // The launch scan answers, the second scan's listing hangs, the third answers, the
        // fourth hangs.
        listing.insert("then", QJsonArray{InstallerFixture::held(QJsonObject{{"stdout", kHeader}}, "second scan"),
                                          QJsonObject{{"stdout", kHeader + "HU1\tdevice\n"}},
                                          InstallerFixture::held(QJsonObject{{"stdout", kHeader}}, "fourth scan")});
        TEST_STEP(fixture.setRules(withStartServer(withDevice({hungInstall, listing}, FakeDevice{"HU1"})), kStrict));
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        AppDelegateProbe p(*delegate);
        QSignalSpy scans(delegate.get(), &AppDelegate::scanPresented);

        fixture.alertAnswers = {0};
        p.installButton()->click();
        QVERIFY(fixture.waitUntilReached("install"));
        QMetaObject::invokeMethod(delegate.get(), "refreshClicked");
        QVERIFY(fixture.waitUntilReached("second scan"));
        // The installation's and the second scan's; the launch scan's thread has ended.
        QTRY_COMPARE(p.workerThreadsActive(), 2);

        QMetaObject::invokeMethod(delegate.get(), "refreshClicked");
        QVERIFY(scans.wait(10000));
        QCOMPARE(p.devices().size(), 1);
        QCOMPARE(p.popupItems().size(), 1);
        // The installation still runs.
        QVERIFY(p.isBusy());
        QVERIFY(!p.installButton()->isEnabled());
        p.window()->grab();

        // The newest scan hangs too: two tools are running when the window closes.
        QMetaObject::invokeMethod(delegate.get(), "refreshClicked");
        QVERIFY(fixture.waitUntilReached("fourth scan"));
        QTRY_COMPARE(p.workerThreadsActive(), 2);

        // Closing the window ends the event loop; the delegate goes and the hung tools with it.
        const qint64 ended = fixture.closeWindowAndEnd(delegate);
        QVERIFY2(ended >= 0 && ended < 2000, qPrintable(QString::number(ended)));
    }

    // Two scans and an installation overlapping: the window ends consistent and the report
    // finds its device by serial in the list of that moment.
    void scansDuringAnInstallation()
    {
        InstallerFixture fixture;
        const QString service = QStringLiteral("ru.pelmar.vazodudaz/ru.pelmar.vazodudaz.GeneralTranslationService");
        // The install waits until both scans have reported.
        const QJsonObject heldInstall = InstallerFixture::held(
            InstallerFixture::rule(installPackage("HU2", fixture.filePath("PelmarVazodudaz.apk")), "Success\n"),
            "install");
        QJsonObject servicesRule = InstallerFixture::rule(
            deviceShell("HU2", secureSettingGetWords(kEnabledServicesSetting)), "null\n");
        // Three scans and the installation's two reads; only the read-back holds the service.
        servicesRule.insert("then", QJsonArray{QJsonObject{{"stdout", "null\n"}},
                                               QJsonObject{{"stdout", "null\n"}},
                                               QJsonObject{{"stdout", "null\n"}},
                                               QJsonObject{{"stdout", service + "\n"}}});
        QJsonObject switchRule = InstallerFixture::rule(
            deviceShell("HU2", secureSettingGetWords(kAccessibilitySwitchSetting)), "0\n");
        switchRule.insert("then", QJsonArray{QJsonObject{{"stdout", "0\n"}}, QJsonObject{{"stdout", "0\n"}},
                                             QJsonObject{{"stdout", "1\n"}}});
        QJsonObject listing = InstallerFixture::rule(listDevices(), kHeader + "HU1\tdevice\nHU2\tdevice\n");
        // The later scans list the units the other way round.
        listing.insert("then", QJsonArray{QJsonObject{{"stdout", kHeader + "HU2\tdevice\nHU1\tdevice\n"}}});
        QJsonArray rules{heldInstall, servicesRule, switchRule, listing};
        rules = withDevice(rules, FakeDevice{"HU1"});
        rules = withDevice(rules, FakeDevice{"HU2", "Other", "HU_X"});
        // The settings writes and the launch; the held install above comes first.
        for (const QJsonValue &rule : InstallerFixture::installationRules("HU2", fixture.filePath("PelmarVazodudaz.apk")))
            rules.append(rule);
        TEST_STEP(fixture.setRules(withStartServer(rules), kStrict));

        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        AppDelegateProbe p(*delegate);
        QCOMPARE(p.devices().size(), 2);
        p.devicePopup()->setCurrentIndex(1); // HU2, picked
        emit p.devicePopup()->activated(1);
        fixture.alertAnswers = {0};
        p.installButton()->click();
        QVERIFY(p.isBusy());
        // One scan after the other, each while the installation runs.
        QSignalSpy scans(delegate.get(), &AppDelegate::scanPresented);
        QMetaObject::invokeMethod(delegate.get(), "refreshClicked");
        QVERIFY(scans.wait(10000));
        QMetaObject::invokeMethod(delegate.get(), "refreshClicked");
        QVERIFY(scans.wait(10000));
        fixture.release("install");

        QTRY_COMPARE_WITH_TIMEOUT(p.statusBadge()->text(), kDoneBadge, 20000);
        QTRY_COMPARE(p.workerThreadsActive(), 0);
        QCoreApplication::processEvents();
        QVERIFY(!p.isBusy());
        QCOMPARE(p.devices().size(), 2);
        // HU2 is now first in the list; the report marked it, not whatever sat at index 1.
        QCOMPARE(p.devices().at(0).serial, QStringLiteral("HU2"));
        QVERIFY(p.devices().at(0).active);
        QVERIFY(!p.devices().at(1).active);
        QCOMPARE(p.popupItems().size(), 2);
    }
};

QTEST_MAIN(HostileAnswersTest)
#include "tst_hostile_answers.moc"
