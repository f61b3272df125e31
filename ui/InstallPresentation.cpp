/*
 * Runs the install flow from the button click to the reported result. It checks the bundled APK's
 * digest, asks the user to confirm, marks the window busy and starts the installation on a copy of
 * the selected device. reportInstallation then applies the outcome to the log, the device list,
 * the button and the steps. Alerts go through presentAlert, which uses the injected presenter when
 * one is set and the real modal dialog otherwise.
 */
#include "app/AppDelegate.h"
#include "ui/WindowStyle.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <optional>

void AppDelegate::installClicked()
{
    const int index = devicePopup->currentIndex();
    if (index < 0 || index >= devices.size())
        return;
    // The device is copied, so a rescan that replaces devices does not change what gets installed.
    const DeviceInfo snapshot = devices.at(index);

    // Nothing goes to the car unless the APK is exactly the one this installer was built with.
    const std::optional<QString> digest = apkSha256();
    // A missing digest fails the check in the same way as a mismatching one.
    if (!digest || *digest != expectedApkSha256) {
        presentAlert({QStringLiteral("Проверка Pelmar Didiroruv не пройдена"),
                      QStringLiteral("APK внутри установщика повреждён или был изменён. "
                                     "Установка отменена."),
                      {QStringLiteral("Закрыть")},
                      /*warning=*/true});
        return;
    }

    const int answer = presentAlert(
        {snapshot.installed ? QStringLiteral("Обновить и активировать Pelmar Didiroruv?")
                            : QStringLiteral("Установить и активировать Pelmar Didiroruv?"),
         QStringLiteral("Будет установлен пакет ru.pelmar.vazodudaz и включена только его служба "
                        "специальных возможностей для визуального перевода меню. ECU, CAN, ADAS "
                        "и системные разделы не изменяются."),
         {QStringLiteral("Продолжить"), QStringLiteral("Отмена")}});
    // Only the first button continues; the cancel button (1) and a dismissal (-1) both stop here.
    if (answer != 0)
        return;

    setBusy(true, QStringLiteral("Устанавливаем и активируем Pelmar Didiroruv…"));
    // Shows two of the three steps as done, with the third as current.
    updateSteps(2, 2);
    startInstallation(snapshot);
}

void AppDelegate::reportInstallation(const QString &serial, const InstallOutcome &outcome)
{
    setBusy(false);

    if (outcome.installFailed)
        showLogText(QStringLiteral("Ошибка установки:\n") + outcome.installOutput);
    else if (outcome.verified)
        showLogText(QStringLiteral(
            "Готово: Pelmar Didiroruv установлен, служба перевода включена и проверена."));
    else
        showLogText(QStringLiteral(
                        "Приложение установлено, но службу перевода активировать не удалось.\n")
                    + outcome.activationLog);

    // Both a failed install and a failed activation stop here, before the device entry or the
    // button is changed.
    if (!outcome.verified) {
        statusBadge->setText(QStringLiteral("●  АКТИВАЦИЯ НЕ ЗАВЕРШЕНА"));
        return;
    }

    // The device is found by serial in the list of this moment: a scan may have replaced the
    // list while the installation ran.
    for (DeviceInfo &device : devices) {
        if (device.serial == serial) {
            device.installed = true;
            device.active = true;
            break;
        }
    }

    if (QLabel *label = infoLabels.value(QStringLiteral("installed"))) {
        label->setText(QStringLiteral("Установлен и активен"));
        WindowStyle::setTextColour(label, green);
    }
    installButton->setText(QStringLiteral("Готово — перевод включён"));
    // From here a click closes the program, until showSelectedDevice rebinds the button to
    // installing.
    bindInstallButton(&AppDelegate::closeClicked);
    installButton->setStyleSheet(WindowStyle::installButtonStyleSheet(green));
    installButton->setEnabled(true);
    statusBadge->setText(QStringLiteral("●  ГОТОВО — МОЖНО ЗАКРЫТЬ"));
    WindowStyle::setTextColour(statusBadge, green);
    // With completed at 3 and no current step, updateSteps colours every step green.
    updateSteps(3, std::nullopt);
}

int AppDelegate::presentAlert(const AlertRequest &request)
{
    if (m_alertPresenter)
        return m_alertPresenter(request);
    return showModalAlert(window.get(), request);
}
