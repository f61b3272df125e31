/*
 * Tests AppDelegate through AppDelegateProbe, with an InstallerFixture that answers commands by
 * rule and records every call it receives. A fresh delegate has built no widgets and run nothing,
 * and the digest it expects matches that of the carried APK. Quitting issues kill-server exactly
 * once, however often it is called and whatever late work does. closeClicked ends the event loop
 * with exit code 0 and one aboutToQuit.
 */
#include "support/AppDelegateProbe.h"
#include "support/InstallerFixture.h"
#include "support/TestStep.h"
#include "view/WindowTexts.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSemaphore>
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
        // Construction alone builds none of the window's widgets; every pointer the probe reports
        // is still null.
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
        // The file's digest must equal the expected value exactly, so an APK in the resource
        // directory that differs by any byte fails here.
        QCOMPARE(probe.apkSha256(), std::optional<QString>(probe.expectedApkSha256()));
    }

    // Quitting waits for the threads and stops the installer's own server once: a later call
    // (the destructor's) neither waits again for work that outlived the first wait nor stops a
    // server that such work started meanwhile.
    void terminatesOnce()
    {
        InstallerFixture fixture;
        TEST_STEP(fixture.setRules({
            InstallerFixture::rule({QStringLiteral("start-server")},
                                   QStringLiteral("* daemon not running; starting now at tcp:5037\n"
                                                  "* daemon started successfully\n")),
            InstallerFixture::rule({QStringLiteral("devices")}, QStringLiteral("List of devices attached\n\n")),
            InstallerFixture::rule({QStringLiteral("kill-server")}, QString()),
        }));
        TEST_STEP(std::unique_ptr<AppDelegate> delegate = fixture.launch());
        AppDelegateProbe probe(*delegate);
        const QList<QStringList> killServer{{QStringLiteral("kill-server")}};

        // A scan's work that outlives the first wait and then finds that it started the server.
        QSemaphore held;
        probe.runOnWorkers([&held, ownership = probe.serverOwnership()] {
            // The worker waits on the semaphore for at most 10 s, so it outlives the first
            // applicationWillTerminate yet ends even if the release never comes.
            held.tryAcquire(1, 10000);
            ownership->ourServerStarted();
        });
        // Only the calls made from here on are compared, leaving out those made during launch.
        fixture.clearCalls();
        delegate->applicationWillTerminate();
        QCOMPARE(fixture.calls(), killServer);
        // The held work is still running, which shows the first call's wait returned without it.
        QVERIFY(probe.workerThreadsActive() > 0);

        QElapsedTimer again;
        again.start();
        delegate->applicationWillTerminate();
        // The second call must return well within 400 ms, showing it does not wait a second time
        // for the held worker.
        QVERIFY2(again.elapsed() < 400, qPrintable(QStringLiteral("%1 ms").arg(again.elapsed())));

        held.release();
        // Once released, the worker reports that it started the server; the later call and the
        // destructor must still add no second kill-server.
        QTRY_COMPARE(probe.workerThreadsActive(), 0);
        delegate->applicationWillTerminate();
        delegate.reset();
        QCOMPARE(fixture.calls(), killServer);
    }

    void closeClickedEndsTheEventLoop()
    {
        InstallerFixture fixture;
        AppDelegate delegate(fixture.resourceDirectory());
        QSignalSpy aboutToQuit(qApp, &QCoreApplication::aboutToQuit);
        // Posted with zero delay, so closeClicked runs only after runEventLoopUntilQuit has
        // entered the loop.
        QTimer::singleShot(0, &delegate, &AppDelegate::closeClicked);
        QCOMPARE(InstallerFixture::runEventLoopUntilQuit(), 0);
        QCOMPARE(aboutToQuit.count(), 1);
    }
};

QTEST_MAIN(AppDelegateTest)
#include "tst_app_delegate.moc"
