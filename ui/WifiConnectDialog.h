#pragma once

#include "view/AddressEntryView.h"

#include <QColor>
#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// The small modal dialog behind "Подключить по Wi-Fi…": the address field, three lines on
// where a head unit shows its address and what it takes, "Подключить" and "Отмена".
//
// "Подключить" (also Return in the field) asks the given check what to show for the text typed
// (the delegate gives the core's, addressEntryViewOf): a problem is explained under the field
// and the dialog stays open, with the focus back in the field; an address closes it, accepted,
// and address() gives it as HOST:PORT. Nothing runs here, and nothing is decided.
class WifiConnectDialog final : public QDialog
{
    Q_OBJECT

public:
    using AddressCheck = std::function<AddressEntryView(const QString &typed)>;

    WifiConnectDialog(const QString &prefilledAddress, const QColor &accent, AddressCheck check,
                      QWidget *parent = nullptr);

    // The checked address, HOST:PORT, once the dialog was accepted; empty before.
    QString address() const { return m_address; }

    QLineEdit *addressField() const { return m_field; }
    QLabel *problemLabel() const { return m_problem; }
    QPushButton *connectButton() const { return m_connect; }
    QPushButton *cancelButton() const { return m_cancel; }

public slots:
    void accept() override;

private:
    QLineEdit *m_field = nullptr;
    QLabel *m_problem = nullptr;
    QPushButton *m_connect = nullptr;
    QPushButton *m_cancel = nullptr;
    AddressCheck m_check;
    QString m_address;
};
