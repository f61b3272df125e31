#pragma once

#include "bridge/AdbProcessRunner.h"
#include "bridge/DeviceDiscovery.h"
#include "bridge/DeviceInfo.h"
#include "install/InstallWorkflow.h"
#include "ui/Alert.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QWidget;

// Owns every piece of state of the running installer: the window and its widgets, the list of
// ready devices, the step titles, the colours and the constants of the installation. The scan
// and the installation run their tool calls on the global thread pool and hand their results
// back here, by value, on the main thread.
class AppDelegate final : public QObject
{
    Q_OBJECT

public:
    // resourceDirectory holds the application's own files: adb, the APK and the logo.
    explicit AppDelegate(QString resourceDirectory, QObject *parent = nullptr);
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

private:
    friend class AppDelegateProbe; // read-only access for the widget tests

    QString resourcePath(const QString &fileName) const;
    std::unique_ptr<CommandRunner> makeRunner() const;
    std::optional<QString> apkSha256() const;
    int presentAlert(const AlertRequest &request);

    // Window construction and presentation (ui/).
    void buildWindow();
    void showSelectedDevice();
    void setBusy(bool busy, const std::optional<QString> &text = std::nullopt);
    void updateSteps(int completed, std::optional<int> current);
    void showLogText(const QString &text);
    void bindInstallButton(void (AppDelegate::*action)());

    // Scan: started here (app/); its result is shown by the window (ui/) on the main thread.
    void refreshDevices();
    void presentScan(const ScanResult &scan);

    // Installation: the background stage is started here (app/), the click and the report
    // stage belong to the window (ui/).
    void startInstallation(const DeviceInfo &snapshot);
    void reportInstallation(const QString &serial, const InstallOutcome &outcome);

    std::unique_ptr<QWidget> window;
    QPointer<QComboBox> devicePopup;
    QPointer<QLabel> statusBadge;
    QMap<QString, QLabel *> infoLabels;
    QPointer<QPushButton> installButton;
    QPointer<QProgressBar> progress;
    QPointer<QPlainTextEdit> logView;
    QList<DeviceInfo> devices;
    QList<QLabel *> stepLabels;
    const QStringList stepTitles;
    const QColor navy;
    const QColor blue;
    const QColor green;
    const QString expectedApkSha256;
    const QString vazodudazPackage;
    const QString vazodudazService;

    const QString m_resourceDirectory;
    const StopFlag m_stopFlag;
    AlertPresenter m_alertPresenter;
    QMetaObject::Connection m_installButtonConnection;
};
