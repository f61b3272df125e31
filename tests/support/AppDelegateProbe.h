#pragma once

#include "app/AppDelegate.h"
#include "app/DeviceTracker.h"
#include "ui/MainWindow.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

// The tests' view into the delegate's private state and operations.
class AppDelegateProbe
{
public:
    explicit AppDelegateProbe(AppDelegate &delegate) : d(delegate) {}

    MainWindow *window() const { return d.window.get(); }
    AnnouncedUnitFinder &unitFinder() const { return d.m_unitFinder; }
    QComboBox *devicePopup() const { return d.window ? d.window->devicePopup() : nullptr; }
    QLabel *statusBadge() const { return d.window ? d.window->statusBadge() : nullptr; }
    const QMap<QString, QLabel *> &infoLabels() const
    {
        static const QMap<QString, QLabel *> none;
        return d.window ? d.window->infoLabels() : none;
    }
    QPushButton *installButton() const { return d.window ? d.window->installButton() : nullptr; }
    QPushButton *removeButton() const { return d.window ? d.window->removeButton() : nullptr; }
    QProgressBar *progress() const { return d.window ? d.window->progress() : nullptr; }
    QPlainTextEdit *logView() const { return d.window ? d.window->logView() : nullptr; }
    const QList<DeviceInfo> &devices() const { return d.state.devices; }
    const WindowState &state() const { return d.state; }
    const QList<QLabel *> &stepLabels() const
    {
        static const QList<QLabel *> none;
        return d.window ? d.window->stepLabels() : none;
    }
    const QStringList &stepTitles() const { return d.stepTitles; }
    QColor navy() const { return d.navy; }
    QColor blue() const { return d.blue; }
    QColor green() const { return d.green; }
    QString expectedApkSha256() const { return d.expectedApkSha256; }
    QString vazodudazPackage() const { return d.vazodudazPackage; }
    QString vazodudazService() const { return d.vazodudazService; }
    std::optional<QString> apkSha256() const { return d.apkSha256(); }
    const OperationState &operations() const { return d.state.operations; }
    // The delegate has begun to end the program (closing, or the done button pressed).
    bool quitting() const { return d.m_quitting; }
    int workerThreadsActive() const { return d.m_workers.activeThreadCount(); }
    // The listing's follower; null before the launch and without a tool.
    DeviceTracker *tracker() const { return d.m_tracker.get(); }

    // Runs work on the delegate's own threads, where a scan's work runs.
    void runOnWorkers(std::function<void()> work)
    {
        d.m_workers.run(&d, [work = std::move(work)] { work(); return 0; }, [](int) {});
    }
    // Set by a scan's work when its start-server started the server.
    std::shared_ptr<ServerOwnership> serverOwnership() const { return d.m_serverOwnership; }
    // Waits, without running the event loop, for the work on the delegate's threads to end:
    // its reports stay queued.
    bool waitForWorkers(int timeoutMs) { return d.m_workers.waitForDone(timeoutMs); }

    // How long after a scan that found a unit still starting the delegate reads it again.
    static int startingRescanMs() { return AppDelegate::kStartingRescanMs; }

    // The network reading's timer fires: one `adb devices` read, if the reading may run.
    void readNetworkUnits() { d.pollNetworkUnits(); }

    void buildWindow() { d.buildWindow(); }
    void refreshDevices() { d.refreshDevices(); }
    void showSelectedDevice() { d.showSelectedDevice(); }
    // Puts a state in place and draws it, as the delegate's own changes do.
    void setState(const WindowState &state)
    {
        d.state = state;
        d.redraw();
    }
    QList<DeviceInfo> &mutableDevices() { return d.state.devices; }
    // Busy as the state says; the window's bar follows it.
    bool isBusy() const { return d.state.operations.isBusy(); }
    // The pop-up's entries as the view gave them; an entry too long for the pop-up shows a
    // piece of its name, and keeps the whole entry as its accessible text.
    QStringList popupItems() const
    {
        QStringList items;
        for (int i = 0; i < devicePopup()->count(); ++i)
            items.append(devicePopup()->itemData(i, Qt::AccessibleTextRole).toString());
        return items;
    }

private:
    AppDelegate &d;
};
