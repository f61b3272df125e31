#include "support/AppDelegateProbe.h"
#include "support/InstallerFixture.h"
#include "view/WindowTexts.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace WindowTexts;

class AppDelegateTest final : public QObject
{
    Q_OBJECT

private slots:
    void freshDelegate()
    {
        InstallerFixture fixture;
        AppDelegate delegate(fixture.resourceDirectory());
        AppDelegateProbe probe(delegate);
        QVERIFY(!probe.window());
        QVERIFY(!probe.devicePopup());
        QVERIFY(!probe.statusBadge());
        QVERIFY(!probe.installButton());
        QVERIFY(!probe.progress());
        QVERIFY(!probe.logView());
        QVERIFY(probe.infoLabels().isEmpty());
        QVERIFY(probe.stepLabels().isEmpty());
        QVERIFY(probe.devices().isEmpty());
        QCOMPARE(probe.stepTitles(),
                 (QStringList{kStepFindScreen, kStepCheckSystem, kStepInstall}));
        QCOMPARE(probe.navy(), QColor(0x05, 0x1A, 0x45));
        QCOMPARE(probe.blue(), QColor(0x0A, 0x6E, 0xFF));
        QCOMPARE(probe.green(), QColor(0x14, 0xAD, 0x61));
        QCOMPARE(probe.vazodudazPackage(), QStringLiteral("ru.pelmar.vazodudaz"));
        QCOMPARE(probe.vazodudazService(),
                 QStringLiteral("ru.pelmar.vazodudaz/ru.pelmar.vazodudaz.GeneralTranslationService"));
        // Nothing has run.
        QVERIFY(fixture.calls().isEmpty());
    }

    void expectedDigestIsThatOfTheCarriedApk()
    {
        InstallerFixture fixture;
        AppDelegate delegate(fixture.resourceDirectory());
        AppDelegateProbe probe(delegate);
        QCOMPARE(probe.expectedApkSha256().size(), 64);
        QCOMPARE(probe.expectedApkSha256(), probe.expectedApkSha256().toLower());
        QCOMPARE(probe.apkSha256(), std::optional<QString>(probe.expectedApkSha256()));
    }

    void closeClickedEndsTheEventLoop()
    {
        InstallerFixture fixture;
        AppDelegate delegate(fixture.resourceDirectory());
        QSignalSpy aboutToQuit(qApp, &QCoreApplication::aboutToQuit);
        QTimer::singleShot(0, &delegate, &AppDelegate::closeClicked);
        QCOMPARE(InstallerFixture::runEventLoopUntilQuit(), 0);
        QCOMPARE(aboutToQuit.count(), 1);
    }
};

QTEST_MAIN(AppDelegateTest)
#include "tst_app_delegate.moc"
