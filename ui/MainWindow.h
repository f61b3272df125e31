#pragma once

#include "bridge/DeviceInfo.h"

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
    QLabel *statusBadge() const { return m_statusBadge; }
    const QMap<QString, QLabel *> &infoLabels() const { return m_infoLabels; }
    QPushButton *installButton() const { return m_installButton; }
    QProgressBar *progress() const { return m_progress; }
    QPlainTextEdit *logView() const { return m_logView; }
    const QList<QLabel *> &stepLabels() const { return m_stepLabels; }

    // The pop-up's selected entry, -1 when none.
    int selectedDeviceIndex() const;

    // Replaces the pop-up's entries and selects the first.
    void setDeviceItems(const QStringList &items);

    // The information rows, the badge (blue) and the install button (its title for this
    // device, blue, enabled) for one ready device.
    void showDevice(const DeviceInfo &device, bool headUnit);

    // Every information row "—", the install button disabled, the badge in blue.
    void showNoDevice(const QString &badge);

    void setBadge(const QString &text);
    void setBadge(const QString &text, const QColor &colour);
    void setTranslationRow(const QString &text, const QColor &colour);

    // The install button after a verified installation: it closes the program, in green.
    void showInstallButtonDone(bool enabled);

    // A control disabled here while it has the focus hands it to the next one, and takes it
    // back when it is enabled again, unless the focus has moved on since: the keyboard's place
    // in the window survives a scan or an installation.
    void setBusyControls(bool installEnabled, bool popupEnabled, bool barRunning);

    // Replaces the log's whole text and scrolls to its end.
    void showLogText(const QString &text);

    void setStep(int index, const QString &text, const QColor &colour);

signals:
    void refreshClicked();
    void deviceChanged();
    void installButtonClicked();

private:
    void setInfo(const QString &key, const QString &text);
    // A value's text and, with it, the name a screen reader gives it: its row's title and the
    // value.
    void setInfoValue(QLabel *label, const QString &text);

    const Colours m_colours;
    // Children of the window, alive as long as it is.
    QComboBox *m_devicePopup = nullptr;
    QPushButton *m_refreshButton = nullptr;
    QLabel *m_statusBadge = nullptr;
    QMap<QString, QLabel *> m_infoLabels;
    QHash<const QLabel *, QString> m_infoTitles;
    QPushButton *m_installButton = nullptr;
    QProgressBar *m_progress = nullptr;
    QPlainTextEdit *m_logView = nullptr;
    QList<QLabel *> m_stepLabels;
    // The control that lost the focus by being disabled, and the one that received it.
    QWidget *m_focusToReturn = nullptr;
    QWidget *m_focusHeldInstead = nullptr;
};
