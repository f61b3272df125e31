#include "app/AppDelegate.h"

#include "ui/MainWindow.h"
#include "view/WindowView.h"

void AppDelegate::buildWindow()
{
    window = std::make_unique<MainWindow>(resourcePath(QStringLiteral("logo.png")), stepTitles,
                                          MainWindow::Colours{navy, blue, green});
    connect(window.get(), &MainWindow::refreshClicked, this, &AppDelegate::refreshClicked);
    connect(window.get(), &MainWindow::deviceChanged, this, &AppDelegate::deviceChanged);
    connect(window.get(), &MainWindow::installButtonClicked, this,
            &AppDelegate::installButtonClicked);
    connect(window.get(), &MainWindow::removeClicked, this, &AppDelegate::removeClicked);
    redraw();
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
    // The owner's pick, the one thing besides a unit's going that moves the selection.
    const int index = window->selectedDeviceIndex();
    // A selection outside the list (nothing, or the placeholder entry) changes nothing.
    if (index < 0 || index >= state.devices.size())
        return;
    const QString &picked = state.devices.at(index).serial;
    // Picking another unit ends the report on screen.
    if (picked != state.selectedSerial) {
        state.report.reset();
        state.removal.reset();
        state.notice.reset();
    }
    state.selectedSerial = picked;
    redraw();
}

void AppDelegate::redraw()
{
    if (window)
        window->draw(viewOf(state));
    const bool busy = state.operations.isBusy();
    if (busy != m_announcedBusy) {
        m_announcedBusy = busy;
        emit busyChanged(busy);
    }
}
