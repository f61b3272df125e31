/*
 * Fills the window's device panel from the selected DeviceInfo and keeps the install button,
 * status badge, step list and log view in step with the busy and finished states.
 * showSelectedDevice rebinds the install button to installClicked and resets its colours each time
 * it runs, which undoes what a completed installation set. setBusy and updateSteps are driven from
 * the install flow. bindInstallButton keeps a single clicked connection by dropping the previous
 * one first.
 */
#include "app/AppDelegate.h"
#include "bridge/TextRules.h"
#include "ui/WindowStyle.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>

#include <optional>

using namespace WindowStyle;

namespace {

// Looks for head-unit markers anywhere in the manufacturer and model joined by a space, uppercased
// so the case of either field does not matter.
bool isHeadUnit(const DeviceInfo &device)
{
    const QString name = (device.manufacturer + QLatin1Char(' ') + device.model).toUpper();
    return name.contains(QStringLiteral("LI_AUTO")) || name.contains(QStringLiteral("HU_"));
}

// active is tested first, so a device reported as active reads as installed and active whatever
// installed holds.
QString installedText(const DeviceInfo &device)
{
    if (device.active)
        return QStringLiteral("Установлен и активен");
    if (device.installed)
        return QStringLiteral("Установлен — активация выключена");
    return QStringLiteral("Не установлен");
}

} // namespace

void AppDelegate::deviceChanged()
{
    showSelectedDevice();
}

void AppDelegate::showSelectedDevice()
{
    const int index = devicePopup->currentIndex();
    // Returns early when the popup is empty (index -1) or out of step with devices.
    if (index < 0 || index >= devices.size())
        return;
    const DeviceInfo device = devices.at(index);

    const auto setInfo = [this](const QString &key, const QString &text) {
        // A key with no label in infoLabels is skipped silently.
        if (QLabel *label = infoLabels.value(key))
            label->setText(text);
    };
    const auto shown = shownDeviceText;
    setInfo(QStringLiteral("model"), shownDeviceName(device));
    setInfo(QStringLiteral("android"), QStringLiteral("Android ") + shown(device.android)
                                           + QStringLiteral("  ·  API ") + shown(device.sdk));
    setInfo(QStringLiteral("build"), device.build.isEmpty() ? kMissingValue : shown(device.build));
    setInfo(QStringLiteral("screen"), shown(trimmedBlanks(device.size)) + QStringLiteral("  ·  ")
                                          + shown(trimmedBlanks(device.density))
                                          + QStringLiteral(" dpi"));
    setInfo(QStringLiteral("installed"), installedText(device));

    statusBadge->setText(isHeadUnit(device) ? QStringLiteral("●  МУЛЬТИМЕДИА LI AUTO ГОТОВА")
                                            : QStringLiteral("●  ANDROID-УСТРОЙСТВО ГОТОВО"));
    installButton->setText(device.active ? QStringLiteral("Переустановить и проверить перевод")
                                         : QStringLiteral("Установить и включить перевод"));

    // After a finished installation the button closed the program and the success colours
    // stood; a button titled for installing must install again, in the colours that go
    // with it.
    bindInstallButton(&AppDelegate::installClicked);
    installButton->setStyleSheet(installButtonStyleSheet(blue));
    setTextColour(statusBadge, blue);
    if (QLabel *label = infoLabels.value(QStringLiteral("installed")))
        setTextColour(label, infoValueText());

    installButton->setEnabled(true);
}

void AppDelegate::setBusy(bool busy, const std::optional<QString> &text)
{
    // Leaving the busy state with no devices listed keeps the button disabled.
    installButton->setEnabled(!busy && !devices.isEmpty());
    devicePopup->setEnabled(!busy);
    progress->setVisible(busy);
    if (text)
        showLogText(*text);
}

void AppDelegate::updateSteps(int completed, std::optional<int> current)
{
    const qsizetype count = stepLabels.size();
    for (qsizetype i = 0; i < count; ++i) {
        QLabel *label = stepLabels.at(i);
        // Steps before completed count as done: updateSteps(2, 2) puts a tick on the first two and
        // highlights the third as current.
        const bool done = i < completed;
        label->setText((done ? QStringLiteral("✓") : QString::number(i + 1))
                       + QStringLiteral("   ") + stepTitles.at(i));
        // Green only once all three steps are done.
        if (completed == 3 && done)
            setTextColour(label, green);
        else if (done || (current && *current == i))
            setTextColour(label, Qt::white);
        else
            setTextColour(label, pendingStepText());
    }
}

void AppDelegate::showLogText(const QString &text)
{
    logView->setPlainText(text);
    // Moving the cursor and then the scroll bar to its end keeps the newest log line in view.
    logView->moveCursor(QTextCursor::End);
    logView->verticalScrollBar()->setValue(logView->verticalScrollBar()->maximum());
}

void AppDelegate::bindInstallButton(void (AppDelegate::*action)())
{
    // Without the disconnect, each rebinding would add another connection, so a single click could
    // run both install and close.
    disconnect(m_installButtonConnection);
    m_installButtonConnection = connect(installButton, &QPushButton::clicked, this, action);
}
