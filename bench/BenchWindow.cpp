#include "BenchWindow.h"

#include "Log.h"
#include "Statistics.h"

#include "app/DeviceTracker.h"
#include "ui/MainWindow.h"
#include "view/RemovalTexts.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWindow>

namespace bench {

namespace {

const QString kContinue = QStringLiteral("Продолжить");

} // namespace

BenchWindow::BenchWindow(const QString &resources, Launch launch) : delegate(resources)
{
    delegate.setAlertPresenter([this](const AlertRequest &request) {
        if (request.buttons.value(0) == kContinue
            || request.buttons.value(0) == RemovalTexts::kRemoveButton) {
            confirmedAt = Moment::now();
            if (onConfirm)
                onConfirm(confirmedAt);
            return 0;
        }
        unexpectedAlerts.append(request);
        return -1;
    });
    bool listed = false;
    QEventLoop listing;
    if (launch == Launch::AsInstaller) {
        delegate.applicationDidFinishLaunching();
        if (!probe.tracker())
            fail(QStringLiteral("the installer does not follow the listing"));
        QObject::connect(probe.tracker(), &DeviceTracker::listingReceived, &listing,
                         [&] {
                             listed = true;
                             listing.quit();
                         });
    } else {
        probe.buildWindow();
        probe.window()->show();
    }
    QWindow *handle = probe.window()->windowHandle();
    const qint64 deadline = nowNs() + 5'000'000'000;
    while (handle && !handle->isExposed() && nowNs() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
    if (launch == Launch::AsInstaller) {
        if (probe.isBusy())
            waitForReport(&AppDelegate::scanPresented);
        if (!listed) {
            QTimer::singleShot(30000, &listing, &QEventLoop::quit);
            listing.exec();
        }
        if (!listed)
            fail(QStringLiteral("adb track-devices gave no listing"));
        QObject::disconnect(probe.tracker(), nullptr, &listing, nullptr);
    }
}

Moment BenchWindow::waitForReport(void (AppDelegate::*reported)(), int timeoutMs,
                                  const std::function<bool()> &shown)
{
    QEventLoop loop;
    Moment end;
    QObject::connect(&delegate, reported, &loop, [&] {
        if (!end.isSet() && !probe.isBusy() && (!shown || shown())) {
            end = Moment::now();
            loop.quit();
        }
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    if (!end.isSet())
        fail(QStringLiteral("no report within %1 ms").arg(timeoutMs));
    return end;
}

BenchWindow::ScanRun BenchWindow::scan(int expectedDevices, bool meterGaps)
{
    MainThreadGaps gaps;
    if (meterGaps)
        gaps.start();
    const qint64 cpu0 = nowNs(Clock::ProcessCpu), main0 = nowNs(Clock::ThreadCpu);
    const qint64 t0 = nowNs();
    probe.refreshDevices();
    const qint64 started = nowNs();
    const Moment end = waitForReport(&AppDelegate::scanPresented);
    progress(QStringLiteral("  scan: wall %1 ms, process CPU %2 ms, main thread CPU %3 ms, "
                            "start %4 ms")
                 .arg(fmt(ms(end.wallNs - t0)), fmt(ms(nowNs(Clock::ProcessCpu) - cpu0)),
                      fmt(ms(nowNs(Clock::ThreadCpu) - main0)), fmt(ms(started - t0), 2)));
    ScanRun run{ms(end.wallNs - t0), std::nullopt};
    if (meterGaps) {
        run.gap = gaps.stopAt(end);
        sayGap(*run.gap);
    }
    if (probe.devices().size() != expectedDevices)
        fail(QStringLiteral("the scan found %1 ready devices, not %2")
                 .arg(probe.devices().size())
                 .arg(expectedDevices));
    return run;
}

} // namespace bench
