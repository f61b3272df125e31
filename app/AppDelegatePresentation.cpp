#include "app/AppDelegate.h"

#include "bridge/HeadUnitRule.h"
#include "ui/MainWindow.h"
#include "ui/WindowStyle.h"
#include "ui/WindowTexts.h"

#include <QProgressBar>

void AppDelegate::buildWindow()
{
    window = std::make_unique<MainWindow>(resourcePath(QStringLiteral("logo.png")), stepTitles,
                                          MainWindow::Colours{navy, blue, green});
    connect(window.get(), &MainWindow::refreshClicked, this, &AppDelegate::refreshClicked);
    connect(window.get(), &MainWindow::deviceChanged, this, &AppDelegate::deviceChanged);
    connect(window.get(), &MainWindow::installButtonClicked, this,
            &AppDelegate::installButtonClicked);
    window->show();
    window->raise();
    window->activateWindow();
}

void AppDelegate::deviceChanged()
{
    showSelectedDevice();
}

void AppDelegate::showSelectedDevice()
{
    const int index = window->selectedDeviceIndex();
    if (index < 0 || index >= devices.size())
        return;
    const DeviceInfo device = devices.at(index);
    window->showDevice(device, isHeadUnit(device));
    // A button titled for installing installs.
    m_installButtonCloses = false;
}

void AppDelegate::setBusy(bool busy, const std::optional<QString> &text)
{
    const bool wasBusy = !window->progress()->isHidden();
    window->setBusyControls(!busy && !devices.isEmpty(), !busy, busy);
    if (text)
        window->showLogText(*text);
    if (wasBusy != busy)
        emit busyChanged(busy);
}

void AppDelegate::updateSteps(int completed, std::optional<int> current)
{
    const qsizetype count = window->stepLabels().size();
    for (qsizetype i = 0; i < count; ++i) {
        const bool done = i < completed;
        const QString text = (done ? WindowTexts::kStepDone : QString::number(i + 1))
                             + QStringLiteral("   ") + stepTitles.at(i);
        // Green only once all three steps are done.
        QColor colour = WindowStyle::pendingStepText();
        if (completed == 3 && done)
            colour = green;
        else if (done || (current && *current == i))
            colour = Qt::white;
        window->setStep(int(i), text, colour);
    }
}
