#pragma once

#include "view/WindowView.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// The installer's one window: a navy sidebar with the logo, the headline and the three steps;
// the device pop-up, the refresh button, the status badge, the information card, the install
// button, the progress bar and the log. It draws what it is told and reports clicks; what to
// show and when is decided by the application delegate.
class MainWindow final : public QWidget
{
    Q_OBJECT

public:
    struct Colours
    {
        QColor navy;
        QColor blue;
        QColor green;
    };

    MainWindow(const QString &logoPath, const QStringList &stepTitles, const Colours &colours);

    // The widgets, for the delegate's reads and for tests.
    QComboBox *devicePopup() const { return m_devicePopup; }
    QPushButton *refreshButton() const { return m_refreshButton; }
    // "Подключить по Wi-Fi…" in the sidebar; always enabled.
    QPushButton *wifiConnectButton() const { return m_wifiConnectButton; }
    // "Удалить перевод с мультимедиа…" in the sidebar; shown only while the view has it.
    QPushButton *removeButton() const { return m_removeButton; }
    QLabel *statusBadge() const { return m_statusBadge; }
    const QMap<QString, QLabel *> &infoLabels() const { return m_infoLabels; }
    QPushButton *installButton() const { return m_installButton; }
    QProgressBar *progress() const { return m_progress; }
    QPlainTextEdit *logView() const { return m_logView; }
    const QList<QLabel *> &stepLabels() const { return m_stepLabels; }

    // The pop-up's selected entry, -1 when none.
    int selectedDeviceIndex() const;

    // Shows a view: every changing text, colour and enabled state of the window. Only what
    // differs from the view drawn before is touched, so a redraw that changes nothing costs
    // nothing, and a control keeps its place, scroll position and focus.
    //
    // A control disabled here while it has the focus hands it to the next one, and takes it
    // back when it is enabled again, unless the focus has moved on since: the keyboard's place
    // in the window survives a scan or an installation.
    void draw(const WindowView &view);

    // The view drawn last.
    const WindowView &drawn() const { return m_drawn; }

signals:
    void refreshClicked();
    void deviceChanged();
    void installButtonClicked();
    void wifiConnectClicked();
    void removeClicked();

private:
    QColor colour(Tone tone) const;
    void drawEnabledStates(const WindowView &view);
    // An information value on its one line; cut with "…" when too long, the whole value then
    // in its tooltip and accessible description.
    void drawInfoValue(QLabel *label, const QString &text);
    // The pop-up's entries, each fitted to the pop-up's width with its serial kept whole.
    void drawPopupItems(const QStringList &items);
    void drawLog(const QString &text);

    const Colours m_colours;
    // Children of the window, alive as long as it is.
    QComboBox *m_devicePopup = nullptr;
    QPushButton *m_refreshButton = nullptr;
    QPushButton *m_wifiConnectButton = nullptr;
    QPushButton *m_removeButton = nullptr;
    QLabel *m_statusBadge = nullptr;
    QMap<QString, QLabel *> m_infoLabels;
    QHash<const QLabel *, QString> m_infoTitles;
    QPushButton *m_installButton = nullptr;
    QProgressBar *m_progress = nullptr;
    QPlainTextEdit *m_logView = nullptr;
    QList<QLabel *> m_stepLabels;
    WindowView m_drawn;
    bool m_drawnOnce = false;
    // The control that lost the focus by being disabled, and the one that received it.
    QWidget *m_focusToReturn = nullptr;
    QWidget *m_focusHeldInstead = nullptr;
};
