#include "ui/MainWindow.h"

#include "ui/CardShadow.h"
#include "ui/OneLineLabel.h"
#include "ui/WindowStyle.h"
#include "view/NetworkTexts.h"
#include "view/RemovalTexts.h"
#include "view/WindowTexts.h"
#include "PelmarBuildInfo.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <iterator>

using namespace WindowStyle;
using namespace WindowTexts;

namespace {

constexpr int kWindowWidth = 980;
constexpr int kWindowHeight = 650;
constexpr int kSidebarWidth = 330;
constexpr int kCardWidth = 534;
constexpr int kCardHeight = 175;
constexpr int kCardCornerRadius = 16;

struct InfoRow
{
    const QString &title;
    const char *key;
};

const InfoRow kInfoRows[] = {
    {kModelRow, "model"},
    {kAndroidRow, "android"},
    {kBuildRow, "build"},
    {kScreenRow, "screen"},
    {kTranslationRow, "installed"},
};

void setBackground(QWidget *widget, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// A read-only wrapping label with no border and no background, its text at the top left.
template <typename Label = QLabel>
Label *addLabel(QWidget *parent, int parentHeight, const QRect &bottomLeftFrame,
                const QString &text, const QFont &font, const QColor &colour)
{
    auto *label = new Label(text, parent);
    label->setGeometry(frameFromBottom(parentHeight, bottomLeftFrame.x(), bottomLeftFrame.y(),
                                       bottomLeftFrame.width(), bottomLeftFrame.height()));
    label->setFont(font);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Plain text always: device answers end up in labels, and markup in a model name must show
    // as the characters it is, never be rendered.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    setTextColour(label, colour);
    return label;
}

QString withoutLineBreaks(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
}

// A pop-up entry ("name  ·  serial") within a width: when it is too long, the name is cut and
// the serial stays whole, since the serial is what tells two units of one model apart.
QString popupEntry(const QString &item, const QFontMetrics &metrics, int width)
{
    const QString whole = withoutLineBreaks(item);
    if (metrics.horizontalAdvance(whole) <= width)
        return whole;
    const QString separator = QStringLiteral("  ·  ");
    const qsizetype at = whole.lastIndexOf(separator);
    if (at > 0) {
        const QString serialPart = whole.mid(at);
        const int nameRoom = width - metrics.horizontalAdvance(serialPart);
        // A name needs room for at least a few letters and the "…".
        if (nameRoom >= metrics.horizontalAdvance(QStringLiteral("WWW…")))
            return metrics.elidedText(whole.left(at), Qt::ElideRight, nameRoom) + serialPart;
    }
    return metrics.elidedText(whole, Qt::ElideRight, width);
}

} // namespace

MainWindow::MainWindow(const QString &logoPath, const QStringList &stepTitles,
                       const Colours &colours)
    : m_colours(colours)
{
    setWindowTitle(kWindowTitle);
    setFixedSize(kWindowWidth, kWindowHeight);
    setBackground(this, grey(0.96));
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }

    auto *root = new QWidget(this);
    root->setGeometry(0, 0, kWindowWidth, kWindowHeight);

    // Sidebar.
    auto *sidebar = new QWidget(root);
    sidebar->setGeometry(frameFromBottom(kWindowHeight, 0, 0, kSidebarWidth, kWindowHeight));
    setBackground(sidebar, m_colours.navy);

    const QPixmap logo(logoPath);
    if (!logo.isNull()) {
        auto *logoView = new QLabel(sidebar);
        const QRect frame = frameFromBottom(kWindowHeight, 42, 548, 210, 70);
        logoView->setGeometry(frame);
        // Shrunk to fit with its proportions kept, never enlarged.
        const QPixmap shown = (logo.width() > frame.width() || logo.height() > frame.height())
            ? logo.scaled(frame.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : logo;
        logoView->setPixmap(shown);
        logoView->setAlignment(Qt::AlignCenter);
    }

    addLabel(sidebar, kWindowHeight, {42, 458, 245, 64}, kHeadline,
             interfaceFont(26, QFont::DemiBold), Qt::white);
    addLabel(sidebar, kWindowHeight, {42, 350, 245, 100}, kIntroduction, interfaceFont(13),
             QColor(0xAD, 0xC4, 0xE8));

    for (int i = 0; i < stepTitles.size(); ++i) {
        QLabel *step = addLabel(sidebar, kWindowHeight, {42, 285 - 46 * i, 245, 28},
                                QString::number(i + 1) + QStringLiteral("   ") + stepTitles.at(i),
                                interfaceFont(13, QFont::DemiBold),
                                i == 0 ? QColor(Qt::white) : pendingStepText());
        m_stepLabels.append(step);
    }

    // The way in over Wi-Fi, a quiet link in the free band between the steps and the scope
    // note: it moves no frame of the window. Its text starts at x 42 like the sidebar's texts.
    m_wifiConnectButton = new QPushButton(NetworkTexts::kConnectControl, sidebar);
    m_wifiConnectButton->setGeometry(frameFromBottom(kWindowHeight, 36, 118, 200, 30));
    m_wifiConnectButton->setFont(interfaceFont(13));
    m_wifiConnectButton->setCursor(Qt::PointingHandCursor);
    m_wifiConnectButton->setAutoDefault(true);
    m_wifiConnectButton->setStyleSheet(QStringLiteral(
        "QPushButton { color: #ADC4E8; background: transparent; border: 2px solid transparent;"
        " border-radius: 8px; padding: 0px 4px; text-align: left; text-decoration: underline; }"
        " QPushButton:hover { color: white; }"
        " QPushButton:focus { color: white; border-color: #5EB8FF; }"
        " QPushButton:pressed { color: #5EB8FF; }"));
    connect(m_wifiConnectButton, &QPushButton::clicked, this, &MainWindow::wifiConnectClicked);

    // The way to take the translation off, as quiet as the link below it and in the same free
    // band, between the last step and the Wi-Fi link: it moves no frame either. Hidden unless
    // the unit shown reads as having the app and nothing runs.
    m_removeButton = new QPushButton(RemovalTexts::kRemoveControl, sidebar);
    m_removeButton->setGeometry(frameFromBottom(kWindowHeight, 36, 155, 270, 30));
    m_removeButton->setFont(interfaceFont(13));
    m_removeButton->setCursor(Qt::PointingHandCursor);
    m_removeButton->setAutoDefault(true);
    m_removeButton->setStyleSheet(m_wifiConnectButton->styleSheet());
    m_removeButton->setVisible(false);
    connect(m_removeButton, &QPushButton::clicked, this, &MainWindow::removeClicked);

    addLabel(sidebar, kWindowHeight, {42, 42, 245, 48}, kScope,
             interfaceFont(11, QFont::DemiBold), QColor(0x5E, 0xB8, 0xFF));
    addLabel(sidebar, kWindowHeight, {42, 18, 220, 16},
             QStringLiteral("Didiroruv Installer ") + QLatin1String(PelmarBuildInfo::kVersion),
             interfaceFont(9), grey(0.55));

    // Content column.
    QLabel *deviceHeading = addLabel(root, kWindowHeight, {374, 575, 420, 36}, kDeviceHeading,
                                     interfaceFont(25, QFont::DemiBold), grey(0.10));
    addLabel(root, kWindowHeight, {374, 548, 360, 22}, kDeviceSubheading, interfaceFont(12),
             secondaryText());

    m_devicePopup = new QComboBox(root);
    m_devicePopup->setGeometry(frameFromBottom(kWindowHeight, 374, 490, 390, 38));
    m_devicePopup->setFont(interfaceFont(13));
    // Its value is the selected entry; the heading above it names it. On Linux Qt gives a
    // pop-up's selected entry as its name too, and the name comes by the label relation
    // (AT-SPI "labelled by"), which the heading's buddy makes.
    m_devicePopup->setAccessibleName(kDeviceHeading);
    deviceHeading->setBuddy(m_devicePopup);
    connect(m_devicePopup, &QComboBox::activated, this, &MainWindow::deviceChanged);

    // The buttons take their accessible names from their titles. Outside a dialog a button
    // answers Space only; auto-default makes Enter press the focused one too.
    m_refreshButton = new QPushButton(kRefresh, root);
    m_refreshButton->setGeometry(frameFromBottom(kWindowHeight, 778, 490, 130, 38));
    m_refreshButton->setFont(interfaceFont(13));
    m_refreshButton->setAutoDefault(true);
    connect(m_refreshButton, &QPushButton::clicked, this, &MainWindow::refreshClicked);

    m_statusBadge = addLabel(root, kWindowHeight, {374, 448, 520, 24}, kSearchingBadge,
                             interfaceFont(11, QFont::DemiBold), m_colours.blue);

    const QRect cardFrame = frameFromBottom(kWindowHeight, 374, 260, kCardWidth, kCardHeight);
    const CardShadow shadow = renderCardShadow(cardFrame.size(), kCardCornerRadius,
                                               QColor(0, 0, 0, qRound(0.06 * 255)), 18, {0, 3});
    // Made before the card, so it lies beneath it.
    new CardShadowView(shadow, cardFrame, root);

    auto *card = new QWidget(root);
    card->setObjectName(QStringLiteral("infoCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    card->setGeometry(cardFrame);
    card->setStyleSheet(QStringLiteral("#infoCard { background-color: white; border-radius: %1px; }")
                            .arg(kCardCornerRadius));

    for (int r = 0; r < int(std::size(kInfoRows)); ++r) {
        const int y = 139 - 31 * r;
        addLabel(card, kCardHeight, {22, y, 130, 22}, kInfoRows[r].title, interfaceFont(11),
                 secondaryText());
        // One line: a value too long for the row is cut with "…", never wrapped into a second
        // line that the row's height would cut in half.
        OneLineLabel *value = addLabel<OneLineLabel>(card, kCardHeight, {165, y, 345, 22},
                                                     kMissingValue, interfaceFont(12, QFont::DemiBold),
                                                     infoValueText());
        value->setWordWrap(false);
        m_infoLabels.insert(QString::fromLatin1(kInfoRows[r].key), value);
        m_infoTitles.insert(value, kInfoRows[r].title);
    }

    m_installButton = new QPushButton(kInstallButton, root);
    m_installButton->setGeometry(frameFromBottom(kWindowHeight, 374, 188, kCardWidth, 50));
    m_installButton->setFont(interfaceFont(13));
    m_installButton->setStyleSheet(installButtonStyleSheet(m_colours.blue));
    m_installButton->setCursor(Qt::PointingHandCursor);
    m_installButton->setAutoDefault(true);
    m_installButton->setEnabled(false);
    connect(m_installButton, &QPushButton::clicked, this, &MainWindow::installButtonClicked);

    m_progress = new QProgressBar(root);
    m_progress->setGeometry(frameFromBottom(kWindowHeight, 374, 163, kCardWidth, 6));
    m_progress->setRange(0, 0); // indeterminate
    m_progress->setTextVisible(false);
    m_progress->setStyleSheet(QStringLiteral(
        "QProgressBar { border: none; border-radius: 3px; background-color: #dcdcdc; }"
        " QProgressBar::chunk { border-radius: 3px; background-color: %1; }")
                                  .arg(m_colours.blue.name()));
    m_progress->setVisible(false);

    m_logView = new QPlainTextEdit(root);
    m_logView->setGeometry(frameFromBottom(kWindowHeight, 374, 42, kCardWidth, 102));
    m_logView->setReadOnly(true);
    m_logView->setFont(fixedPitchFont(10));
    m_logView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_logView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_logView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_logView->setFrameShape(QFrame::NoFrame);
    // Read-only, yet reachable by Tab and readable with the arrow keys; Tab leaves it. Its
    // border, the colour of its background, turns blue while it has the focus.
    m_logView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_logView->setTabChangesFocus(true);
    m_logView->setAccessibleName(kLogName);
    m_logView->setStyleSheet(QStringLiteral(
        "QPlainTextEdit { background-color: #e8e8e8; color: #525252; border: 2px solid #e8e8e8;"
        " border-radius: 10px; padding: 2px; }"
        " QPlainTextEdit:focus { border-color: %1; }")
                                 .arg(m_colours.blue.name()));

    // The keyboard's way through the window; labels take no focus, and a disabled control is
    // passed over. The pop-up has the focus when the window opens.
    setTabOrder(m_devicePopup, m_refreshButton);
    setTabOrder(m_refreshButton, m_installButton);
    setTabOrder(m_installButton, m_logView);
    setTabOrder(m_logView, m_removeButton);
    setTabOrder(m_removeButton, m_wifiConnectButton);
    m_devicePopup->setFocus();

    // What the window shows before anything has happened.
    draw(viewOf(WindowState{}));
}

int MainWindow::selectedDeviceIndex() const
{
    return m_devicePopup->currentIndex();
}

QColor MainWindow::colour(Tone tone) const
{
    switch (tone) {
    case Tone::Blue:
        return m_colours.blue;
    case Tone::Green:
        return m_colours.green;
    case Tone::White:
        return Qt::white;
    case Tone::PendingGrey:
        return pendingStepText();
    case Tone::Value:
        break;
    }
    return infoValueText();
}

void MainWindow::draw(const WindowView &view)
{
    const bool all = !m_drawnOnce;
    const WindowView &old = m_drawn;

    if (all || view.popupItems != old.popupItems)
        drawPopupItems(view.popupItems);
    if (m_devicePopup->currentIndex() != view.popupIndex)
        m_devicePopup->setCurrentIndex(view.popupIndex);

    if (all || view.badge != old.badge)
        m_statusBadge->setText(view.badge);
    if (all || view.badgeTone != old.badgeTone)
        setTextColour(m_statusBadge, colour(view.badgeTone));

    const std::pair<const char *, QString> rows[] = {
        {"model", view.model},   {"android", view.android},         {"build", view.build},
        {"screen", view.screen}, {"installed", view.translation},
    };
    const QString oldRows[] = {old.model, old.android, old.build, old.screen, old.translation};
    for (int i = 0; i < int(std::size(rows)); ++i) {
        QLabel *label = m_infoLabels.value(QString::fromLatin1(rows[i].first));
        if (label && (all || rows[i].second != oldRows[i]))
            drawInfoValue(label, rows[i].second);
    }
    if (all || view.translationTone != old.translationTone) {
        if (QLabel *label = m_infoLabels.value(QStringLiteral("installed")))
            setTextColour(label, colour(view.translationTone));
    }

    for (int i = 0; i < m_stepLabels.size() && i < view.steps.size(); ++i) {
        const StepView &step = view.steps.at(i);
        const bool changed = all || i >= old.steps.size();
        if (changed || step.text != old.steps.at(i).text)
            m_stepLabels.at(i)->setText(step.text);
        if (changed || step.tone != old.steps.at(i).tone)
            setTextColour(m_stepLabels.at(i), colour(step.tone));
    }

    if (all || view.installTitle != old.installTitle)
        m_installButton->setText(view.installTitle);
    // A style sheet polishes the button afresh: set only when the colour changes.
    if (all || view.installTone != old.installTone)
        m_installButton->setStyleSheet(installButtonStyleSheet(colour(view.installTone)));

    drawEnabledStates(view);

    if (all || view.log != old.log)
        drawLog(view.log);

    m_drawn = view;
    m_drawnOnce = true;
}

void MainWindow::drawInfoValue(QLabel *label, const QString &text)
{
    label->setText(text);
    // The whole value, where the row shows a piece of it.
    const auto *line = qobject_cast<OneLineLabel *>(label);
    const QString whole = line && line->isCut() ? text : QString();
    label->setToolTip(whole);
    label->setAccessibleDescription(whole);
    label->setAccessibleName(kInfoValueName.arg(m_infoTitles.value(label), text));
}

void MainWindow::drawPopupItems(const QStringList &items)
{
    QStyleOptionComboBox option;
    option.initFrom(m_devicePopup);
    option.editable = false;
    // The room for the text in the closed pop-up (the open list is at least as wide), less a
    // few pixels that the style keeps free beside the text.
    const int room = m_devicePopup->style()
                         ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField,
                                          m_devicePopup)
                         .width()
                     - 4;
    const QFontMetrics metrics(m_devicePopup->font());
    m_devicePopup->clear();
    for (int i = 0; i < items.size(); ++i) {
        const QString &item = items.at(i);
        const QString shown = popupEntry(item, metrics, room);
        m_devicePopup->addItem(shown);
        // The entry as the view gives it, for a screen reader, and in a tooltip when cut.
        m_devicePopup->setItemData(i, item, Qt::AccessibleTextRole);
        if (shown != item)
            m_devicePopup->setItemData(i, item, Qt::ToolTipRole);
    }
}

void MainWindow::drawEnabledStates(const WindowView &view)
{
    QWidget *focused = focusWidget();
    const bool losesFocus = (focused == m_installButton && !view.installEnabled)
                            || (focused == m_devicePopup && !view.popupEnabled);
    m_installButton->setEnabled(view.installEnabled);
    m_devicePopup->setEnabled(view.popupEnabled);
    m_progress->setVisible(view.barRunning);
    // Hidden while it has the focus, it hands the focus on as a disabled control does.
    m_removeButton->setVisible(view.removeVisible);
    if (losesFocus) {
        m_focusToReturn = focused;
        m_focusHeldInstead = focusWidget();
    } else if (m_focusToReturn && m_focusToReturn->isEnabled()) {
        if (focusWidget() == m_focusHeldInstead)
            m_focusToReturn->setFocus(Qt::OtherFocusReason);
        m_focusToReturn = nullptr;
        m_focusHeldInstead = nullptr;
    }
}

void MainWindow::drawLog(const QString &text)
{
    m_logView->setPlainText(text);
    m_logView->moveCursor(QTextCursor::End);
    m_logView->verticalScrollBar()->setValue(m_logView->verticalScrollBar()->maximum());
}
