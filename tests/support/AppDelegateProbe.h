#pragma once

#include "app/AppDelegate.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

// The tests' view into the delegate's private state and operations.
class AppDelegateProbe
{
public:
    explicit AppDelegateProbe(AppDelegate &delegate) : d(delegate) {}

    QWidget *window() const { return d.window.get(); }
    QComboBox *devicePopup() const { return d.devicePopup; }
    QLabel *statusBadge() const { return d.statusBadge; }
    const QMap<QString, QLabel *> &infoLabels() const { return d.infoLabels; }
    QPushButton *installButton() const { return d.installButton; }
    QProgressBar *progress() const { return d.progress; }
    QPlainTextEdit *logView() const { return d.logView; }
    const QList<DeviceInfo> &devices() const { return d.devices; }
    const QList<QLabel *> &stepLabels() const { return d.stepLabels; }
    const QStringList &stepTitles() const { return d.stepTitles; }
    QColor navy() const { return d.navy; }
    QColor blue() const { return d.blue; }
    QColor green() const { return d.green; }
    QString expectedApkSha256() const { return d.expectedApkSha256; }
    QString vazodudazPackage() const { return d.vazodudazPackage; }
    QString vazodudazService() const { return d.vazodudazService; }
    std::optional<QString> apkSha256() const { return d.apkSha256(); }

    void buildWindow() { d.buildWindow(); }
    void refreshDevices() { d.refreshDevices(); }
    void showSelectedDevice() { d.showSelectedDevice(); }
    void setBusy(bool busy, const std::optional<QString> &text = std::nullopt) { d.setBusy(busy, text); }
    void updateSteps(int completed, std::optional<int> current) { d.updateSteps(completed, current); }
    void setDevices(const QList<DeviceInfo> &devices) { d.devices = devices; }
    QList<DeviceInfo> &mutableDevices() { return d.devices; }
    bool isBusy() const { return d.progress && !d.progress->isHidden(); }
    QStringList popupItems() const
    {
        QStringList items;
        for (int i = 0; i < d.devicePopup->count(); ++i)
            items.append(d.devicePopup->itemText(i));
        return items;
    }

private:
    AppDelegate &d;
};
