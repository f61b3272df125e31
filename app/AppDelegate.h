#pragma once

#include "app/OperationState.h"
#include "app/WorkerThreads.h"
#include "bridge/AdbProcessRunner.h"
#include "bridge/DeviceDiscovery.h"
#include "bridge/DeviceInfo.h"
#include "install/InstallWorkflow.h"
#include "ui/Alert.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>

class MainWindow;

// Owns every piece of state of the running installer: the window, the list of ready devices,
// the step titles, the colours, the constants of the installation, and what runs in the
// background. Scans and installations run their tool calls on the delegate's own threads and
// hand their results back here, by value, on the main thread; the window and `devices` are
// touched on the main thread only.
class AppDelegate final : public QObject
{
    Q_OBJECT

public:
    // resourceDirectory holds the application's own files: adb, the APK and the logo.
    explicit AppDelegate(QString resourceDirectory, QObject *parent = nullptr);
    // Stops every tool still running and waits for the threads that ran them: a running tool is
    // killed within the runner's 50 ms wait slice, and every later command of that work
    // returns at once.
    ~AppDelegate() override;

    // Builds the window and starts the first scan.
    void applicationDidFinishLaunching();

    // Tests answer the alerts through this instead of a modal dialog.
    void setAlertPresenter(AlertPresenter presenter);

public slots:
    void refreshClicked();
    void deviceChanged();
    void installClicked();
    void closeClicked();

signals:
    // A scan's report has been shown (a dropped older report does not count).
    void scanPresented();
    // An installation's report has been shown.
    void installationReported();
    // The busy state has changed.
    void busyChanged(bool busy);

private:
    friend class AppDelegateProbe; // read-only access for the widget tests

    QString resourcePath(const QString &fileName) const;
    QString apkPath() const;
    std::shared_ptr<CommandRunner> makeRunner(const WorkStopFlag &stopFlag) const;
    std::optional<QString> apkSha256() const;
    int presentAlert(const AlertRequest &request);
    void stopAllTools();

    // Window construction and presentation.
    void buildWindow();
    void showSelectedDevice();
    void setBusy(bool busy, const std::optional<QString> &text = std::nullopt);
    void updateSteps(int completed, std::optional<int> current);
    void installButtonClicked();

    // Scan.
    void refreshDevices();
    void presentScan(int generation, ScanResult scan);

    // Installation.
    void startInstallation(const DeviceInfo &snapshot);
    void reportInstallation(const QString &serial, const InstallOutcome &outcome);

    std::unique_ptr<MainWindow> window;
    QList<DeviceInfo> devices;
    const QStringList stepTitles;
    const QColor navy;
    const QColor blue;
    const QColor green;
    const QString expectedApkSha256;
    const QString vazodudazPackage;
    const QString vazodudazService;

    const QString m_resourceDirectory;
    AlertPresenter m_alertPresenter;
    // After a verified installation the install button closes the program.
    bool m_installButtonCloses = false;
    OperationState m_operations;
    // Set to stop the tools of one piece of work: a scan's when a newer scan starts (kept
    // until that scan reports), every one when the application quits.
    QMap<int, WorkStopFlag> m_scanStopFlags;
    WorkStopFlag m_installationStopFlag;
    bool m_quitting = false;
    // Last: destroyed first, so that no work outlives what it reports to.
    WorkerThreads m_workers;
};
