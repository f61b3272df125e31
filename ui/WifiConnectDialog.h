#pragma once

#include "view/AddressEntryView.h"
#include "view/OfferedUnitsView.h"
#include "view/PairingEntryView.h"

#include <QColor>
#include <QDialog>
#include <QList>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWidget;

// The small modal dialog behind "Подключить по Wi-Fi…": the address field, three lines on
// where a head unit shows its address and what it takes, "Подключить" and "Отмена".
//
// "Подключить" (also Return in the field) asks the given check what to show for the text typed
// (the delegate gives the core's, addressEntryViewOf): a problem is explained under the field
// and the dialog stays open, with the focus back in the field; an address closes it, accepted,
// and address() gives it as HOST:PORT. Nothing runs here, and nothing is decided.
//
// Its second way, "По коду (Android 11 и новее)", shows three fields instead: the pairing
// address and the code from the unit's pairing window, and the address of its «Отладка по
// Wi-Fi» screen. "Подключить" asks pairingCheck (the core's pairingEntryViewOf); each problem is
// shown under its own field, the focus goes to the first field with one, and the dialog closes,
// accepted, only when all three passed: pairingEntry() then holds them.
//
// Above the three fields it offers the units found on the network (offerUnits, a core view it
// is given, at any time while it is open): a heading and one button per unit. Choosing a unit
// puts its addresses into their fields, shows its hint if it has one, and moves the focus to
// the code (to the pairing address when the unit gave none). Nothing but that choice changes
// what is in the fields: units offered while the owner types leave the typing alone.
class WifiConnectDialog final : public QDialog
{
    Q_OBJECT

public:
    using AddressCheck = std::function<AddressEntryView(const QString &typed)>;
    using PairingCheck = std::function<PairingEntryView(
        const QString &pairingAddress, const QString &code, const QString &unitAddress)>;
    enum class Way { Address, Code };

    WifiConnectDialog(const QString &prefilledAddress, const QColor &accent, AddressCheck check,
                      QWidget *parent = nullptr, PairingCheck pairingCheck = pairingEntryViewOf);

    // Shows these units instead of those offered before; none hides the offer.
    void offerUnits(const OfferedUnitsView &view);

    // Which way was chosen.
    Way way() const;
    // The three entries, checked, once the dialog was accepted by the way by code.
    const PairingEntryView &pairingEntry() const { return m_pairingEntry; }

    QRadioButton *addressWayButton() const { return m_addressWay; }
    QRadioButton *codeWayButton() const { return m_codeWay; }
    QLineEdit *pairingAddressField() const { return m_pairingField; }
    QLineEdit *codeField() const { return m_codeField; }
    QLineEdit *unitAddressField() const { return m_unitField; }
    QLabel *pairingAddressProblemLabel() const { return m_pairingProblem; }
    QLabel *codeProblemLabel() const { return m_codeProblem; }
    QLabel *unitAddressProblemLabel() const { return m_unitProblem; }
    QLabel *offeredUnitsHeading() const { return m_offeredHeading; }
    const QList<QPushButton *> &offeredUnitButtons() const { return m_offeredButtons; }
    QLabel *offeredUnitHint() const { return m_offeredHint; }

    // The checked address, HOST:PORT, once the dialog was accepted; empty before.
    QString address() const { return m_address; }

    QLineEdit *addressField() const { return m_field; }
    QLabel *problemLabel() const { return m_problem; }
    QPushButton *connectButton() const { return m_connect; }
    QPushButton *cancelButton() const { return m_cancel; }

signals:
    // The owner switched to the way by code.
    void codeWayChosen();

public slots:
    void accept() override;

private:
    QLineEdit *m_field = nullptr;
    QLabel *m_problem = nullptr;
    QPushButton *m_connect = nullptr;
    QPushButton *m_cancel = nullptr;
    AddressCheck m_check;
    QString m_address;
    void acceptCode();
    void showWay();
    QRadioButton *m_addressWay = nullptr;
    QRadioButton *m_codeWay = nullptr;
    QWidget *m_addressPage = nullptr;
    QWidget *m_codePage = nullptr;
    QLineEdit *m_pairingField = nullptr;
    QLineEdit *m_codeField = nullptr;
    QLineEdit *m_unitField = nullptr;
    QLabel *m_pairingProblem = nullptr;
    QLabel *m_codeProblem = nullptr;
    QLabel *m_unitProblem = nullptr;
    void chooseUnit(const OfferedUnit &unit);
    void fitHeight();
    QWidget *m_offeredPage = nullptr;
    QLabel *m_offeredHeading = nullptr;
    QWidget *m_offeredList = nullptr;
    QList<QPushButton *> m_offeredButtons;
    QLabel *m_offeredHint = nullptr;
    QColor m_accent;
    PairingCheck m_pairingCheck;
    PairingEntryView m_pairingEntry;
};
