#include "app/AppDelegate.h"
#include "ui/WindowStyle.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

void AppDelegate::presentScan(const ScanResult &scan)
{
    devices = scan.ready;
    devicePopup->clear();

    if (!devices.isEmpty()) {
        updateSteps(2, 2);
        for (const DeviceInfo &device : std::as_const(devices)) {
            devicePopup->addItem(WindowStyle::shownDeviceName(device) + QStringLiteral("  ·  ")
                                 + WindowStyle::shownDeviceText(device.serial));
        }
        devicePopup->setCurrentIndex(0);
        statusBadge->setText(QStringLiteral("●  УСТРОЙСТВО ГОТОВО"));
        showLogText(QStringLiteral("Найдено устройств: ") + QString::number(devices.size())
                    + QStringLiteral(". Выполнена только read-only диагностика."));
        showSelectedDevice();
        setBusy(false);
        return;
    }

    updateSteps(0, 0);
    const bool waitsForAuthorization =
        std::any_of(scan.listed.begin(), scan.listed.end(), [](const DeviceInfo &device) {
            return device.state == kUnauthorizedState;
        });
    devicePopup->addItem(waitsForAuthorization ? QStringLiteral("Нужно подтвердить USB-отладку")
                                               : QStringLiteral("Устройство не найдено"));
    for (QLabel *label : std::as_const(infoLabels))
        label->setText(kMissingValue);
    installButton->setEnabled(false);
    statusBadge->setText(scan.listed.isEmpty() ? QStringLiteral("●  ПОДКЛЮЧИТЕ АВТОМОБИЛЬ")
                                               : QStringLiteral("●  ОЖИДАЕТСЯ ПОДТВЕРЖДЕНИЕ"));
    // After a finished installation the badge was green; a call to connect the car is not a
    // success.
    WindowStyle::setTextColour(statusBadge, blue);
    showLogText(QStringLiteral("Подключите кабель и подтвердите запрос RSA на экране автомобиля."));
    setBusy(false);
}
