#pragma once

#include "Clock.h"
#include "MainThreadGaps.h"

#include "app/AppDelegate.h"
#include "support/AppDelegateProbe.h"
#include "ui/Alert.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace bench {

// The installer's window, shown, driven the way the tests drive it: through AppDelegate's
// slots, its signals and AppDelegateProbe. The installation's question is answered
// "Продолжить", the removal's "Удалить" (confirmedAt); any other alert is kept in
// unexpectedAlerts and refused.
class BenchWindow
{
public:
    enum class Launch {
        // The window alone: nothing runs until the bench asks.
        WindowOnly,
        // As the installer starts: the window, its first scan, and following the listing
        // (adb track-devices). Returns once the first scan is shown and the first listing has
        // arrived, so that a change after it is the world changing.
        AsInstaller,
    };
    explicit BenchWindow(const QString &resources, Launch launch = Launch::WindowOnly);

    BenchWindow(const BenchWindow &) = delete;
    BenchWindow &operator=(const BenchWindow &) = delete;

    struct ScanRun
    {
        double wallMs = 0;
        std::optional<Gap> gap; // when asked for
    };
    // One scan through refreshDevices, until its report has been shown; fails the bench when
    // it finds other than expectedDevices ready units.
    ScanRun scan(int expectedDevices, bool meterGaps);

    // Runs the event loop until the delegate emits reported (scanPresented or
    // installationReported), is no longer busy and, when given, shown() holds; answers that
    // moment. Fails the bench after timeoutMs.
    Moment waitForReport(void (AppDelegate::*reported)(), int timeoutMs = 60000,
                         const std::function<bool()> &shown = {});

    AppDelegate delegate;
    AppDelegateProbe probe{delegate};
    QList<AlertRequest> unexpectedAlerts;
    Moment confirmedAt;
    std::function<void(const Moment &)> onConfirm;
};

} // namespace bench
