#include "ui/WifiConnectDialog.h"

#include "bridge/NetworkAddress.h"
#include "ui/WindowStyle.h"
#include "view/NetworkTexts.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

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

} // namespace

WifiConnectDialog::WifiConnectDialog(const QString &prefilledAddress, const QColor &accent,
                                     QWidget *parent)
    : QDialog(parent)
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
    for (const QString &line : {kWhereAddressLine, kPairingCodeLine, kSameNetworkLine, kAllowOnScreenLine})
        addLine(layout, line, interfaceFont(12), secondaryText());
    layout->addSpacing(8);

    QLabel *fieldLabel = addLine(layout, kAddressLabel, interfaceFont(12, QFont::DemiBold),
                                 grey(0.10));
    m_field = new QLineEdit(prefilledAddress);
    m_field->setFont(interfaceFont(14));
    m_field->setPlaceholderText(kAddressPlaceholder);
    m_field->setMaxLength(int(kLongestAddress) + 40); // room for blanks a paste brings along
    m_field->setMinimumHeight(34);
    m_field->setAccessibleName(kAddressLabel);
    m_field->setStyleSheet(QStringLiteral(
        "QLineEdit { background: white; border: 1px solid #c8c8c8; border-radius: 8px;"
        " padding: 2px 8px; color: #212121; }"
        " QLineEdit:focus { border: 2px solid %1; }")
                               .arg(accent.name()));
    fieldLabel->setBuddy(m_field);
    layout->addWidget(m_field);

    m_problem = addLine(layout, QString(), interfaceFont(12), kProblemText);
    m_problem->setVisible(false);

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

    // The field first, then "Подключить", then "Отмена".
    setTabOrder(m_field, m_connect);
    setTabOrder(m_connect, m_cancel);
    m_field->setFocus();
    m_field->selectAll();
}

void WifiConnectDialog::accept()
{
    const CheckedAddress checked = checkNetworkAddress(m_field->text());
    if (checked.problem != AddressProblem::None) {
        const QString text = addressProblemText(checked.problem);
        m_problem->setText(text);
        m_problem->setVisible(true);
        m_field->setAccessibleDescription(text);
        m_field->setFocus();
        m_field->selectAll();
        // A screen reader says the problem at once, not only when the field is read again.
        QAccessibleEvent event(m_problem, QAccessible::Alert);
        QAccessible::updateAccessibility(&event);
        return;
    }
    m_address = checked.address;
    QDialog::accept();
}
