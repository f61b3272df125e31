#include "ui/WifiConnectDialog.h"

#include "ui/WindowStyle.h"
#include "view/NetworkTexts.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <utility>

using namespace NetworkTexts;
using namespace WindowStyle;

namespace {

constexpr int kDialogWidth = 440;
// The problem under the field, in a red that reads on the window's grey.
const QColor kProblemText(0xC6, 0x28, 0x28);

QLabel *addLine(QVBoxLayout *layout, const QString &text, const QFont &font, const QColor &colour)
{
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setTextColour(label, colour);
    layout->addWidget(label);
    return label;
}

QLineEdit *addField(QVBoxLayout *layout, const QString &label, const QString &placeholder,
                    const QColor &accent)
{
    QLabel *fieldLabel = addLine(layout, label, interfaceFont(12, QFont::DemiBold), grey(0.10));
    auto *field = new QLineEdit;
    field->setFont(interfaceFont(14));
    field->setPlaceholderText(placeholder);
    field->setMaxLength(addressFieldLength());
    field->setMinimumHeight(34);
    field->setAccessibleName(label);
    field->setStyleSheet(QStringLiteral(
        "QLineEdit { background: white; border: 1px solid #c8c8c8; border-radius: 8px;"
        " padding: 2px 8px; color: #212121; }"
        " QLineEdit:focus { border: 2px solid %1; }")
                             .arg(accent.name()));
    fieldLabel->setBuddy(field);
    layout->addWidget(field);
    return field;
}

QLabel *addProblem(QVBoxLayout *layout)
{
    QLabel *problem = addLine(layout, QString(), interfaceFont(12), kProblemText);
    problem->setVisible(false);
    return problem;
}

// Shows the problem under its field, or hides the label; answers whether there was one.
bool showProblem(QLabel *label, QLineEdit *field, const QString &problem)
{
    label->setText(problem);
    label->setVisible(!problem.isEmpty());
    field->setAccessibleDescription(problem);
    if (!problem.isEmpty()) {
        QAccessibleEvent event(label, QAccessible::Alert);
        QAccessible::updateAccessibility(&event);
    }
    return !problem.isEmpty();
}

} // namespace

WifiConnectDialog::WifiConnectDialog(const QString &prefilledAddress, const QColor &accent,
                                     AddressCheck check, QWidget *parent,
                                     PairingCheck pairingCheck)
    : QDialog(parent), m_check(std::move(check)), m_accent(accent),
      m_pairingCheck(std::move(pairingCheck))
{
    setWindowTitle(kDialogTitle);
    setModal(true);
    setFixedWidth(kDialogWidth);
    QPalette background = palette();
    background.setColor(QPalette::Window, grey(0.96));
    setPalette(background);
    setAutoFillBackground(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 22);
    layout->setSpacing(8);

    addLine(layout, kDialogHeading, interfaceFont(18, QFont::DemiBold), grey(0.10));
    layout->addSpacing(2);
    m_addressWay = new QRadioButton(kWayAddress);
    m_codeWay = new QRadioButton(kWayCode);
    for (QRadioButton *button : {m_addressWay, m_codeWay}) {
        button->setFont(interfaceFont(13));
        layout->addWidget(button);
    }
    m_addressWay->setChecked(true);
    layout->addSpacing(4);

    // The way by address: the lines on where the address is, and its field.
    m_addressPage = new QWidget;
    auto *addressLayout = new QVBoxLayout(m_addressPage);
    addressLayout->setContentsMargins(0, 0, 0, 0);
    addressLayout->setSpacing(8);
    layout->addWidget(m_addressPage);
    for (const QString &line : {kWhereAddressLine, kPairingCodeLine, kSameNetworkLine, kAllowOnScreenLine})
        addLine(addressLayout, line, interfaceFont(12), secondaryText());
    addressLayout->addSpacing(8);

    QLabel *fieldLabel = addLine(addressLayout, kAddressLabel, interfaceFont(12, QFont::DemiBold),
                                 grey(0.10));
    m_field = new QLineEdit(prefilledAddress);
    m_field->setFont(interfaceFont(14));
    m_field->setPlaceholderText(kAddressPlaceholder);
    m_field->setMaxLength(addressFieldLength());
    m_field->setMinimumHeight(34);
    m_field->setAccessibleName(kAddressLabel);
    m_field->setStyleSheet(QStringLiteral(
        "QLineEdit { background: white; border: 1px solid #c8c8c8; border-radius: 8px;"
        " padding: 2px 8px; color: #212121; }"
        " QLineEdit:focus { border: 2px solid %1; }")
                               .arg(accent.name()));
    fieldLabel->setBuddy(m_field);
    addressLayout->addWidget(m_field);

    m_problem = addProblem(addressLayout);

    // The way by code: three fields, each with its problem under it.
    m_codePage = new QWidget;
    auto *codeLayout = new QVBoxLayout(m_codePage);
    codeLayout->setContentsMargins(0, 0, 0, 0);
    codeLayout->setSpacing(8);
    layout->addWidget(m_codePage);
    for (const QString &line : {kCodeWayLine, kSameNetworkLine})
        addLine(codeLayout, line, interfaceFont(12), secondaryText());
    codeLayout->addSpacing(4);
    // The units found on the network, hidden until some are offered.
    m_offeredPage = new QWidget;
    auto *offeredLayout = new QVBoxLayout(m_offeredPage);
    offeredLayout->setContentsMargins(0, 0, 0, 4);
    offeredLayout->setSpacing(6);
    m_offeredHeading = addLine(offeredLayout, QString(), interfaceFont(12, QFont::DemiBold),
                               grey(0.10));
    m_offeredList = new QWidget;
    auto *listLayout = new QVBoxLayout(m_offeredList);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(4);
    offeredLayout->addWidget(m_offeredList);
    m_offeredHint = addLine(offeredLayout, QString(), interfaceFont(12), kProblemText);
    m_offeredHint->setVisible(false);
    m_offeredPage->setVisible(false);
    codeLayout->addWidget(m_offeredPage);
    m_pairingField = addField(codeLayout, kPairingAddressLabel, kPairingAddressPlaceholder, accent);
    m_pairingProblem = addProblem(codeLayout);
    m_codeField = addField(codeLayout, kCodeLabel, kCodePlaceholder, accent);
    m_codeProblem = addProblem(codeLayout);
    m_unitField = addField(codeLayout, kUnitAddressLabel, kUnitAddressPlaceholder, accent);
    m_unitProblem = addProblem(codeLayout);
    m_codePage->setVisible(false);
    connect(m_codeWay, &QRadioButton::toggled, this, &WifiConnectDialog::showWay);

    layout->addSpacing(6);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(kCancelButton);
    m_cancel->setFont(interfaceFont(13));
    m_cancel->setMinimumSize(110, 36);
    m_cancel->setAutoDefault(false);
    m_connect = new QPushButton(kConnectButton);
    m_connect->setFont(interfaceFont(13));
    m_connect->setMinimumSize(140, 36);
    m_connect->setStyleSheet(installButtonStyleSheet(accent));
    m_connect->setCursor(Qt::PointingHandCursor);
    // Return in the field presses it.
    m_connect->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_connect);
    layout->addLayout(buttons);

    connect(m_connect, &QPushButton::clicked, this, &WifiConnectDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &WifiConnectDialog::reject);

    // The way's fields first, then "Подключить", "Отмена", and the choice of the way.
    setTabOrder(m_field, m_pairingField);
    setTabOrder(m_pairingField, m_codeField);
    setTabOrder(m_codeField, m_unitField);
    setTabOrder(m_unitField, m_connect);
    setTabOrder(m_connect, m_cancel);
    setTabOrder(m_cancel, m_addressWay);
    setTabOrder(m_addressWay, m_codeWay);
    m_field->setFocus();
    m_field->selectAll();
    fitHeight();
}

void WifiConnectDialog::fitHeight()
{
    // The width is fixed and the lines wrap: the height is what they take at that width (the
    // plain size hint leaves wrapped lines cut).
    layout()->activate();
    const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width())
                                                     : sizeHint().height();
    setMinimumHeight(height);
    resize(width(), height);
}

WifiConnectDialog::Way WifiConnectDialog::way() const
{
    return m_codeWay->isChecked() ? Way::Code : Way::Address;
}

void WifiConnectDialog::showWay()
{
    const bool code = way() == Way::Code;
    m_addressPage->setVisible(!code);
    m_codePage->setVisible(code);
    (code ? m_pairingField : m_field)->setFocus();
    fitHeight();
    if (code)
        emit codeWayChosen();
}

void WifiConnectDialog::offerUnits(const OfferedUnitsView &view)
{
    // A button of the old offer may hold the focus: it goes to the pairing address.
    QWidget *focused = QApplication::focusWidget();
    const bool focusInOffer = focused && m_offeredList->isAncestorOf(focused);
    qDeleteAll(m_offeredButtons);
    m_offeredButtons.clear();
    m_offeredHint->clear();
    m_offeredHint->setVisible(false);
    m_offeredHeading->setText(view.heading);
    auto *listLayout = static_cast<QVBoxLayout *>(m_offeredList->layout());
    QWidget *previous = m_field;
    for (const OfferedUnit &unit : view.units) {
        auto *button = new QPushButton(unit.line);
        button->setFont(interfaceFont(13));
        button->setAutoDefault(false);
        button->setMinimumHeight(32);
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(QStringLiteral(
            "QPushButton { background: white; border: 1px solid #c8c8c8; border-radius: 8px;"
            " padding: 4px 10px; text-align: left; color: #212121; }"
            " QPushButton:focus, QPushButton:hover { border: 2px solid %1; }")
                                  .arg(m_accent.name()));
        connect(button, &QPushButton::clicked, this, [this, unit] { chooseUnit(unit); });
        listLayout->addWidget(button);
        m_offeredButtons.append(button);
        // Reached by Tab before the fields they fill.
        setTabOrder(previous, button);
        previous = button;
    }
    setTabOrder(previous, m_pairingField);
    m_offeredPage->setVisible(!view.units.isEmpty());
    if (focusInOffer)
        m_pairingField->setFocus();
    fitHeight();
}

void WifiConnectDialog::chooseUnit(const OfferedUnit &unit)
{
    m_pairingField->setText(unit.pairingAddress);
    m_unitField->setText(unit.unitAddress);
    m_offeredHint->setText(unit.hint);
    m_offeredHint->setVisible(!unit.hint.isEmpty());
    if (!unit.hint.isEmpty()) {
        QAccessibleEvent event(m_offeredHint, QAccessible::Alert);
        QAccessible::updateAccessibility(&event);
    }
    QLineEdit *next = unit.pairingAddress.isEmpty() ? m_pairingField : m_codeField;
    next->setFocus();
    next->selectAll();
    fitHeight();
}

void WifiConnectDialog::acceptCode()
{
    const PairingEntryView entry =
        m_pairingCheck(m_pairingField->text(), m_codeField->text(), m_unitField->text());
    QLineEdit *firstWithProblem = nullptr;
    const std::pair<QLabel *, std::pair<QLineEdit *, QString>> shown[] = {
        {m_pairingProblem, {m_pairingField, entry.pairingAddressProblem}},
        {m_codeProblem, {m_codeField, entry.codeProblem}},
        {m_unitProblem, {m_unitField, entry.unitAddressProblem}},
    };
    for (const auto &[label, fieldAndProblem] : shown) {
        if (showProblem(label, fieldAndProblem.first, fieldAndProblem.second) && !firstWithProblem)
            firstWithProblem = fieldAndProblem.first;
    }
    if (firstWithProblem) {
        firstWithProblem->setFocus();
        firstWithProblem->selectAll();
        return;
    }
    m_pairingEntry = entry;
    QDialog::accept();
}

void WifiConnectDialog::accept()
{
    if (way() == Way::Code) {
        acceptCode();
        return;
    }
    const AddressEntryView entry = m_check(m_field->text());
    if (!entry.problem.isEmpty()) {
        m_problem->setText(entry.problem);
        m_problem->setVisible(true);
        m_field->setAccessibleDescription(entry.problem);
        m_field->setFocus();
        m_field->selectAll();
        // A screen reader says the problem at once, not only when the field is read again.
        QAccessibleEvent event(m_problem, QAccessible::Alert);
        QAccessible::updateAccessibility(&event);
        return;
    }
    m_address = entry.address;
    QDialog::accept();
}
